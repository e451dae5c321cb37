'use strict';
// The page's own controls as an optional part of <globe-view controls>: a
// bar over the top of the globe with the overlays, the filter, full screen
// and "Copy link". Each button presses the program's key, as the page's do,
// and shows as pressed what the program's state says. An element without
// the attribute has none of it.
(function (scope) {
  const BUTTONS = [
    { key: 'm', label: 'Overlay one', on: (view) => view.m },
    { key: 'k', label: 'Overlay two', on: (view) => view.k },
    { key: 'l', label: 'Linear filter', on: (view) => view.filter === 'linear' },
    { key: 'n', label: 'Nearest filter', on: (view) => view.filter === 'nearest' },
    { key: 'f', label: 'Full screen' },
  ];
  const SAID_FOR_MS = 5000; // the line that says the link was copied
  const STYLE = `
    .controls { position: absolute; inset: 0 0 auto 0; display: flex; flex-wrap: wrap; gap: 3px;
                padding: 4px; background: rgb(0 0 0 / 55%); }
    .controls button { padding: 2px 6px; font: 12px system-ui, sans-serif; color: #ddd;
                       background: #222; border: 1px solid #555; border-radius: 4px; }
    .controls button[aria-pressed=true] { background: #345; border-color: #7ab8ff; }
    .controls button:focus-visible { outline: 2px solid #7ab8ff; }`;

  // Adds the bar to globe's shadow root; globe.key presses a key, globe.state
  // reads the program's view, globe.link is the link to it and globe.say
  // writes the status line. Returns the bar, to be removed with the run.
  function addGlobeControls(globe) {
    const bar = document.createElement('div');
    bar.className = 'controls';
    bar.setAttribute('role', 'toolbar');
    bar.setAttribute('aria-label', 'Globe controls');
    bar.innerHTML = `<style>${STYLE}</style>`;
    const buttons = BUTTONS.map(({ key, label, on }) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.title = `${label} (${key})`;
      button.addEventListener('click', () => {
        globe.key(key);
        showState();
      });
      bar.append(button);
      return { button, on };
    });
    function showState() {
      const view = globe.state;
      for (const { button, on } of buttons) {
        if (on && view) {
          button.setAttribute('aria-pressed', String(on(view)));
        }
      }
    }
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.textContent = 'Copy link';
    copy.title = 'Copy a link to this globe in this view';
    copy.addEventListener('click', async () => {
      const link = globe.link;
      try {
        await navigator.clipboard.writeText(link);
        globe.say(`Copied the link to this view: ${link}`, SAID_FOR_MS);
      } catch (error) {
        globe.say(`The browser would not copy the link; this is it: ${link}`);
      }
    });
    bar.append(copy);
    // Keys and drags on the globe change the state too.
    globe.addEventListener('keyup', showState);
    bar.dropListeners = () => globe.removeEventListener('keyup', showState);
    showState();
    return bar;
  }

  scope.addGlobeControls = addGlobeControls;
})(self);
