'use strict';
// <globe-view src="planet.web">: the globe as an element of any page, one
// program of its own in each. Load this script beside globeview.js,
// globeview.wasm, form_layout.js, data_form.js and form_worker.js (and, for
// map pictures, picture_globe.js, picture_worker.js and picture_maker.js),
// then:
//
//   <globe-view src="vantor.web" keys="m ArrowRight ArrowRight +"></globe-view>
//
// Attributes
//   src     a data file or its compact form (globepack web), or a map
//           picture (PNG, JPEG, WebP, GIF or BMP), made into a data file in
//           the page as globepack build makes it; read when the element is
//           put in the page or src changes
//   width, height
//           its size in CSS pixels; without them it fills the box its page's
//           style gives it (300 x 300 when nothing does)
//   keys    the program's keys pressed once the globe is up, in order and
//           separated by spaces: the starting view (ArrowLeft, ArrowRight,
//           ArrowUp, ArrowDown turn it; + and - bring it nearer or farther;
//           m and k switch the overlays on; l and n the filter)
//   view    the starting view as a link gives it (y30,x-12.4,d-2.401,m:
//           view_link.js), reached exactly through the program's own drag
//           and keys, after any keys
//   slices  the program's command-line number of slices
//   controls
//           shows the page's own controls over the globe: the overlays, the
//           filter, full screen and "Copy link"; without it, none
// Methods and properties
//   key(name)   presses one of the program's keys
//   toBlob(type, quality)
//               a promise of a picture of what it shows, as canvas.toBlob
//   view        the view it shows, read from its program, as the view attribute takes it
//   link        a link to it in that view, on the page (index.html) beside this script
// Events
//   ready   the data file is loaded and drawn; detail.lines are the program's lines
//   error   it cannot be shown; detail.message says why and what to do
// The keyboard reaches the program while the element has the focus (a click
// on it gives it); drags and touches on it turn the globe.
(function () {
  const base = new URL('.', document.currentScript.src);
  const CONTEXT_WISHES = { keepFrame: true }; // so that toBlob sees the last frame, not a cleared buffer
  // The loader's line for each image it refuses; the name and the count
  // come from form_layout.js, loaded before any program runs.
  const loaderLine = (line) => line.endsWith(` - ${DATA_FILE_NAME}`);
  const DEFAULT_SIZE = 300;

  function loadScript(name) {
    return new Promise((loaded, failed) => {
      const script = document.createElement('script');
      script.src = new URL(name, base).href;
      script.onload = loaded;
      script.onerror = () => failed(new Error(`${script.src} did not load`));
      document.head.append(script);
    });
  }

  // Shared by every element: the names, the layout and how the drawing
  // context is made (DRAWING_CONTEXT), loaded once, before any context.
  let layout = null;
  function formLayout() {
    if (!layout) {
      layout = typeof DRAWING_CONTEXT === 'object' ? Promise.resolve() : loadScript('form_layout.js');
      layout.catch(() => { layout = null; }); // a later element tries again
    }
    return layout;
  }

  // Shared by every element: the picture maker's script, loaded by the first
  // element given something that is no compact form.
  let pictures = null;
  function pictureMaker() {
    if (!pictures) {
      pictures = self.globeviewPictures ? Promise.resolve() : loadScript('picture_globe.js');
      pictures.catch(() => { pictures = null; }); // a later element tries again
    }
    return pictures;
  }

  // Shared by every element: the scripts and the module, compiled once.
  let shared = null;
  function program() {
    if (!shared) {
      const wasm = fetch(new URL('globeview.wasm', base)).then((response) => {
        if (!response.ok) {
          throw new Error(`${response.url}: the server answered ${response.status} ${response.statusText}`.trim());
        }
        return response.arrayBuffer();
      }).then((bytes) => WebAssembly.compile(bytes));
      const scripts = Promise.all([
        typeof createGlobeview === 'function' ? null : loadScript('globeview.js'),
        // the compact form's reader needs the layout it is written with
        typeof rebuildDataFile === 'function' ? null
          : formLayout().then(() => loadScript('data_form.js')),
        self.globeViewLink ? null : loadScript('view_link.js'),
        self.addGlobeControls ? null : loadScript('globe_view_controls.js'),
      ]);
      shared = Promise.all([wasm, scripts]).then(([compiled]) => compiled);
      shared.catch(() => { shared = null; }); // a later element tries again
    }
    return shared;
  }

  // The data file at src, rebuilt from its compact form or made from a map
  // picture; name is src as the page gave it, for the picture maker's lines.
  async function fetchData(src, name) {
    let response;
    try {
      response = await fetch(src);
    } catch (error) {
      throw new Error(`${src} could not be fetched (${error.message}): check the address and that its server allows this page`);
    }
    if (!response.ok) {
      throw new Error(`${response.url}: the server answered ${response.status} ${response.statusText}`.trim());
    }
    const bytes = new Uint8Array(await response.arrayBuffer());
    await program(); // the compact form's reader is one of its scripts
    if (!isWebForm(bytes)) {
      await pictureMaker();
      if (globeviewPictures.wholePicture(bytes)) {
        return globeviewPictures.makeDataFile(bytes, name); // its lines name the picture already
      }
      const trouble = dataFileTrouble(bytes);
      if (trouble) {
        throw new Error(`${src} ${trouble}`);
      }
      return bytes;
    }
    try {
      return await rebuildOffThread(bytes); // the page keeps drawing meanwhile
    } catch (error) {
      throw new Error(`${src} ${error.message}`);
    }
  }

  const copyOfKey = (event) => new KeyboardEvent('keydown', {
    key: event.key, code: event.code, location: event.location, repeat: event.repeat,
    ctrlKey: event.ctrlKey, altKey: event.altKey, shiftKey: event.shiftKey, metaKey: event.metaKey,
    cancelable: true,
  });

  class GlobeView extends HTMLElement {
    static get observedAttributes() { return ['src', 'width', 'height', 'controls']; }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      root.innerHTML = `<style>
          :host { display: block; width: ${DEFAULT_SIZE}px; height: ${DEFAULT_SIZE}px; position: relative;
                  background: #000; overflow: hidden; touch-action: none; }
          :host(:focus-visible) { outline: 3px solid #7ab8ff; outline-offset: 2px; }
          canvas { display: block; }
          p { position: absolute; inset: auto 0 0 0; margin: 0; padding: 4px 6px; color: #fc6;
              font: 13px/1.35 system-ui, sans-serif; }
          p:empty { display: none; }
        </style><p role="status"></p>`;
      this.statusLine = root.querySelector('p');
      this.addEventListener('pointerdown', () => this.focus({ preventScroll: true }));
      this.module = null;
      this.run = 0;
    }

    connectedCallback() {
      if (!this.hasAttribute('tabindex')) {
        this.tabIndex = 0;
      }
      this.setAttribute('role', this.getAttribute('role') || 'application');
      this.applySize();
      this.resizing = new ResizeObserver(() => this.followSize());
      this.resizing.observe(this);
      this.start();
    }

    disconnectedCallback() {
      this.resizing?.disconnect();
      this.stop();
    }

    attributeChangedCallback(name, before, after) {
      if (!this.isConnected || before === after) {
        return;
      }
      if (name === 'src') {
        this.start();
      } else if (name === 'controls') {
        this.showControls();
      } else {
        this.applySize();
      }
    }

    // Attributes size it; without them its page's style does, which is left alone.
    applySize() {
      for (const side of ['width', 'height']) {
        const value = Number(this.getAttribute(side));
        if (value > 0) {
          this.style[side] = `${value}px`;
        } else if (this.sizedBy?.[side]) {
          this.style[side] = '';
        }
        this.sizedBy = { ...this.sizedBy, [side]: value > 0 };
      }
    }

    // The window is the element's inner box, in CSS pixels.
    followSize() {
      if (this.module && this.clientWidth > 0 && this.clientHeight > 0) {
        this.module._webGlutResize(this.clientWidth, this.clientHeight);
      }
    }

    // Presses one of the program's keys, as the keyboard does while the element has the focus.
    key(name) {
      if (this.windowEvents) {
        this.windowEvents.dispatchEvent(new KeyboardEvent('keydown', { key: name, cancelable: true }));
      }
    }

    toBlob(type = 'image/png', quality) {
      return new Promise((done, failed) => {
        if (!this.canvas) {
          failed(new Error('nothing is shown yet'));
          return;
        }
        this.canvas.toBlob((blob) => (blob ? done(blob) : failed(new Error('no picture'))), type, quality);
      });
    }

    // The program's view: readView's fields, or null before it runs.
    get state() {
      return this.module ? globeViewLink.readView(this.module) : null;
    }

    get view() {
      return this.module ? globeViewLink.viewText(this.state) : null;
    }

    get link() {
      const link = new URL('index.html', base);
      link.searchParams.set('data', new URL(this.getAttribute('src'), document.baseURI).href);
      link.hash = `view=${this.view}`;
      return link.href;
    }

    // A message for a moment (forMs) is taken away then, unless another replaced it.
    say(message, forMs = 0) {
      this.statusLine.textContent = message;
      if (forMs > 0) {
        setTimeout(() => this.statusLine.textContent === message && this.say(''), forMs);
      }
    }

    showControls() {
      this.controlsBar?.dropListeners();
      this.controlsBar?.remove();
      this.controlsBar = null;
      if (this.module && this.hasAttribute('controls')) {
        this.controlsBar = addGlobeControls(this);
        this.shadowRoot.append(this.controlsBar);
      }
    }

    // The view attribute, once the program is up, through its own input.
    restoreView() {
      const text = this.getAttribute('view');
      const view = globeViewLink.parseView(text);
      if (view.error) {
        this.say(`The view "${text.slice(0, 60)}" cannot be shown: ${view.error}.`);
        return;
      }
      const drag = globeViewLink.dragOn(this.canvas, this.windowEvents);
      const reached = globeViewLink.restoreView(this.module, view, { key: (name) => this.key(name), drag });
      if (!globeViewLink.sameView(reached, view)) {
        this.say(`The view ${globeViewLink.viewText(view)} lies between the steps the program turns and moves by; ` +
                 `showing the nearest it reaches (${globeViewLink.viewText(reached)}).`);
      }
    }

    fail(message) {
      this.statusLine.textContent = message;
      this.dispatchEvent(new CustomEvent('error', { detail: { message } }));
    }

    stop() {
      this.run++;
      if (this.module) {
        this.module._webGlutStop();
        this.module = null;
      }
      this.forwarding?.abort();
      this.showControls(); // none without a program
      if (this.canvas) {
        DRAWING_CONTEXT.release(this.canvas);
      }
      this.canvas?.remove();
      this.canvas = null;
      this.windowEvents = null;
    }

    // The window's and the document's events as this program hears them: keys
    // only while this element has the focus, the pointer everywhere (a drag
    // started on it is followed outside it, as X follows a held button), and
    // a change of full screen only when it is this element's canvas that
    // enters or leaves it.
    listenFor(canvas) {
      this.forwarding = new AbortController();
      const options = { signal: this.forwarding.signal };
      const windowEvents = new EventTarget();
      this.windowEvents = windowEvents;
      window.addEventListener('keydown', (event) => {
        if (document.activeElement === this) {
          const copy = copyOfKey(event);
          windowEvents.dispatchEvent(copy);
          if (copy.defaultPrevented) {
            event.preventDefault();
          }
        }
      }, options);
      for (const type of ['mousemove', 'mouseup']) {
        window.addEventListener(type, (event) => windowEvents.dispatchEvent(new MouseEvent(type, event)), options);
      }
      let fullScreenWasMine = false;
      const wrappers = new Map();
      const documentEvents = new Proxy(document, {
        get(target, name) {
          if (name === 'addEventListener') {
            return (type, handler, capture) => {
              const wrapper = type !== 'fullscreenchange' ? handler : (event) => {
                const mine = document.fullscreenElement === canvas;
                if (mine || fullScreenWasMine) {
                  handler(event);
                }
                fullScreenWasMine = mine;
              };
              wrappers.set(handler, wrapper);
              document.addEventListener(type, wrapper, capture);
            };
          }
          if (name === 'removeEventListener') {
            return (type, handler, capture) => document.removeEventListener(type, wrappers.get(handler) || handler, capture);
          }
          const value = Reflect.get(target, name);
          return typeof value === 'function' ? value.bind(target) : value;
        },
      });
      return { windowEvents, documentEvents };
    }

    async start() {
      this.stop();
      const thisRun = this.run;
      const src = this.getAttribute('src');
      this.statusLine.textContent = '';
      if (!src) {
        this.fail('No data file: give the element a src, the address of a data file or its compact form (globepack web).');
        return;
      }
      try {
        await formLayout();
      } catch (error) {
        if (thisRun === this.run) {
          this.fail(`${error.message}.`);
        }
        return;
      }
      if (thisRun !== this.run) {
        return;
      }
      const canvas = document.createElement('canvas');
      const context = DRAWING_CONTEXT.make(canvas, CONTEXT_WISHES);
      if (!context) {
        this.fail(`This browser shows no ${DRAWING_CONTEXT.name}, which the globe needs: try another browser or turn on its hardware acceleration.`);
        return;
      }
      this.canvas = canvas;
      this.shadowRoot.prepend(canvas);
      canvas.addEventListener('contextmenu', (event) => event.preventDefault());
      const lines = [];
      let module, data;
      try {
        const [compiled, bytes] = await Promise.all([program(), fetchData(new URL(src, document.baseURI).href, src)]);
        data = bytes;
        module = await createGlobeview({
          canvas,
          ...DRAWING_CONTEXT.handOver(context),
          thisProgram: 'globeview',
          print: (line) => lines.push(line),
          printErr: (line) => lines.push(line),
          instantiateWasm(imports, done) {
            WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
            return {};
          },
        });
      } catch (error) {
        if (thisRun === this.run) {
          this.fail(`${error.message}.`);
        }
        return;
      }
      if (thisRun !== this.run) {
        module._webGlutStop();
        return;
      }
      this.module = module;
      const { windowEvents, documentEvents } = this.listenFor(canvas);
      module.specialHTMLTargets['#canvas'] = canvas;
      module.specialHTMLTargets[1] = documentEvents;
      module.specialHTMLTargets[2] = windowEvents;
      module.FS.writeFile(DATA_FILE_NAME, data, { canOwn: true });
      const slices = this.getAttribute('slices');
      module.callMain(slices ? [slices] : []);
      // The program has read the file for good by now: each element would
      // otherwise keep its own copy of it as long as it shows the globe.
      module.FS.unlink(DATA_FILE_NAME);
      this.followSize();
      const refused = lines.filter(loaderLine).length;
      if (refused >= DATA_FILE_IMAGES) {
        this.fail(`None of the four images in ${src} could be shown: is it a data file? ` +
                  'A map picture (PNG, JPEG, WebP, GIF or BMP) can be given as it is; other maps become one with globepack build.');
        return;
      }
      for (const name of (this.getAttribute('keys') || '').split(/\s+/).filter(Boolean)) {
        this.key(name);
      }
      if (this.hasAttribute('view')) {
        // After the first frame, as on the page (page_link.js says why).
        await new Promise((drawn) => requestAnimationFrame(drawn));
        if (thisRun !== this.run) {
          return;
        }
        this.restoreView();
      }
      this.showControls();
      await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
      if (thisRun === this.run) {
        this.dispatchEvent(new CustomEvent('ready', { detail: { lines: lines.join('\n') + '\n' } }));
      }
    }
  }

  customElements.define('globe-view', GlobeView);
})();
