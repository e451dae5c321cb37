'use strict';
// The page's address carries its view: index.html?data=mars.web#view=y30,x-12.4,d-2.401,m
// (view_link.js reads and writes the view). A view in the address the page
// is opened with is brought back as the program starts; from then on the
// address follows the view the program shows, replaced, never pushed, so
// that Back leaves the page. "Copy link" copies it.
(function () {
  const statusLine = document.getElementById('status');
  const copyButton = document.getElementById('copy-link');
  const { readView, viewText, parseView, restoreView, dragOn, sameView, isStartView } = globeViewLink;
  const FOLLOW_MS = 200; // the address follows input at most this often
  const VIEW_PREFIX = '#view=';
  let program = null; // the running program's module
  let fromAddress = true; // whether it shows the data file the address names

  function addStatus(text) {
    statusLine.textContent = `${statusLine.textContent} ${text}`.trim();
    statusLine.classList.add('trouble');
  }

  const linkedName = () => new URLSearchParams(location.search).get('data') || 'the data file beside this page';

  const linkOf = (view) => {
    const address = new URL(location.href);
    address.hash = isStartView(view) ? '' : VIEW_PREFIX + viewText(view);
    return address.href;
  };

  function follow() {
    if (!program) {
      return;
    }
    const link = linkOf(readView(program));
    if (link !== location.href) {
      history.replaceState(history.state, '', link);
    }
  }

  let following = null;
  function followSoon() {
    if (following === null) {
      following = setTimeout(() => {
        following = null;
        follow();
      }, FOLLOW_MS);
    }
  }
  // Input is all that changes the view; whatever it was, the address catches up.
  for (const type of ['keydown', 'mouseup', 'mousemove', 'wheel', 'touchend', 'click']) {
    window.addEventListener(type, () => program && followSoon(), { capture: true, passive: true });
  }

  // The first run brings back the address's view; a file opened later starts at the start.
  const decoded = (text) => {
    try {
      return decodeURIComponent(text);
    } catch {
      return text; // a stray % is the view's to refuse
    }
  };
  const asked = location.hash.startsWith(VIEW_PREFIX) ? decoded(location.hash.slice(VIEW_PREFIX.length)) : null;
  let toRestore = asked;

  // The view is brought back once the program has drawn its first frame,
  // as input reaches it on the desktop: a filter changed before any frame
  // is drawn shows otherwise than one changed after.
  const firstFrameDrawn = () => new Promise((drawn) => requestAnimationFrame(drawn));

  document.addEventListener('globeview-started', async (event) => {
    const { module } = event.detail;
    program = module;
    fromAddress = event.detail.fromAddress;
    const text = toRestore;
    toRestore = null;
    if (text !== null) {
      await firstFrameDrawn(); // the program asked for it first, so it is drawn before this
      if (program !== module) {
        return; // another file came meanwhile
      }
      const view = parseView(text);
      if (view.error) {
        addStatus(`The view in this address (${text.slice(0, 60)}) cannot be shown: ${view.error}. ` +
                  'Showing the view at start.');
      } else {
        const key = (name) => window.dispatchEvent(new KeyboardEvent('keydown', { key: name }));
        const canvas = document.getElementById('canvas');
        const reached = restoreView(program, view, { key, drag: dragOn(canvas, window) });
        if (!sameView(reached, view)) {
          addStatus(`The view in this address (${viewText(view)}) lies between the steps the program ` +
                    `turns and moves by; showing the nearest it reaches (${viewText(reached)}).`);
        }
      }
    }
    follow();
  });

  copyButton.addEventListener('click', async () => {
    follow();
    try {
      await navigator.clipboard.writeText(location.href);
      statusLine.textContent = `Copied the link to this view: ${location.href}` + (fromAddress ? '' :
        `. It opens ${linkedName()}, since a file opened from this computer has no address to link to.`);
    } catch (error) {
      statusLine.textContent = `The browser would not copy the link; this is it: ${location.href}`;
    }
    statusLine.classList.remove('trouble');
  });
})();
