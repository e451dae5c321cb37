'use strict';
// The page around the viewer: it fetches the data file beside it, writes it
// into the program's file system as vantor.dat and runs the program on it,
// with the command line from the address (?args=80). A file opened or
// dropped on the page starts the program afresh on that file, on a new
// canvas, the old run stopped and its context released.
(function () {
  const consolePanel = document.getElementById('console');
  const statusLine = document.getElementById('status');
  const picker = document.getElementById('data-file');
  const DATA_FILE = 'vantor.dat';

  // All the files are asked for at once. The module is compiled once; every
  // run instantiates it anew.
  const compiled = WebAssembly.compileStreaming(fetch('globeview.wasm'));
  const defaultData = fetchDataFile();
  const glue = new Promise((loaded, failed) => {
    const script = document.createElement('script');
    script.src = 'globeview.js'; // defines createGlobeview
    script.onload = loaded;
    script.onerror = () => failed(new Error('globeview.js did not load'));
    document.head.append(script);
  });
  let current = null; // the running program's module

  function commandLine() {
    const args = new URLSearchParams(location.search).get('args');
    return args ? args.trim().split(/\s+/).filter(Boolean) : [];
  }

  function show(text) {
    statusLine.textContent = text;
  }

  function printer(log) {
    return (line) => {
      consolePanel.textContent += line + '\n';
      log(line);
    };
  }

  // The canvas gets its GL context now, while the files arrive: the
  // browser's first context is slow to make (its GPU process starts). The
  // program draws with the context the page gives it, opaque as a desktop
  // window and with no buffers the GL layer does not use.
  const CONTEXT_ATTRIBUTES = { alpha: false, depth: false, stencil: false, antialias: false };
  let canvas = document.getElementById('canvas');
  canvas.getContext('webgl2', CONTEXT_ATTRIBUTES);
  const keepMenuAway = (event) => event.preventDefault();
  canvas.addEventListener('contextmenu', keepMenuAway);

  // A new canvas for a new run; the old run's context is given up at once.
  function replaceCanvas() {
    const loser = canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
    if (loser) {
      loser.loseContext();
    }
    const fresh = canvas.cloneNode(false);
    fresh.addEventListener('contextmenu', keepMenuAway);
    canvas.replaceWith(fresh);
    canvas = fresh;
  }

  let latestRun = 0;

  async function run(data, source) {
    const thisRun = ++latestRun;
    if (current) {
      current._webGlutStop();
      current = null;
      replaceCanvas();
    }
    consolePanel.textContent = '';
    const wasm = await compiled;
    await glue;
    const module = await createGlobeview({
      canvas,
      preinitializedWebGLContext: canvas.getContext('webgl2', CONTEXT_ATTRIBUTES),
      thisProgram: 'globeview', // the window's title, as natively
      print: printer(console.log),
      printErr: printer(console.error),
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
      onExit(status) {
        show(`The program ended with status ${status}.`);
      },
    });
    if (thisRun !== latestRun) {
      return; // another file came while this one was being set up
    }
    if (data) {
      module.FS.writeFile(DATA_FILE, data);
    }
    current = module;
    show(source);
    module.callMain(commandLine());
  }

  // The file's bytes, with progress shown; null when there is none.
  async function fetchDataFile() {
    show(`Loading ${DATA_FILE}…`);
    let response;
    try {
      response = await fetch(DATA_FILE);
    } catch (error) {
      return null;
    }
    if (!response.ok || !response.body) {
      return null;
    }
    const total = Number(response.headers.get('Content-Length')) || 0;
    const reader = response.body.getReader();
    const megabytes = (bytes) => (bytes / 1048576).toFixed(1);
    let data = new Uint8Array(total);
    let received = 0, shownAt = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        break;
      }
      if (received + value.length > data.length) { // more than announced
        const larger = new Uint8Array(Math.max(2 * data.length, received + value.length));
        larger.set(data.subarray(0, received));
        data = larger;
      }
      data.set(value, received);
      received += value.length;
      if (performance.now() - shownAt > 100) {
        shownAt = performance.now();
        show(`Loading ${DATA_FILE}: ${megabytes(received)}` +
             (total ? ` of ${megabytes(total)} MB` : ' MB'));
      }
    }
    data = data.subarray(0, received);
    return data;
  }

  async function runFile(file) {
    show(`Reading ${file.name}…`);
    const data = new Uint8Array(await file.arrayBuffer());
    await run(data, `Showing ${file.name}.`);
  }

  // The page's keys, for screens without a keyboard: each sends its key as
  // the keyboard would (a click lets "f" ask for full screen, as a key does).
  for (const button of document.querySelectorAll('#keys [data-key]')) {
    button.addEventListener('click', () =>
      window.dispatchEvent(new KeyboardEvent('keydown', { key: button.dataset.key })));
  }

  picker.addEventListener('change', () => {
    if (picker.files.length > 0) {
      runFile(picker.files[0]);
    }
    picker.value = ''; // the same file may be opened again
  });

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('receiving');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('receiving'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('receiving');
    const files = event.dataTransfer.files;
    if (files.length > 0) {
      runFile(files[0]);
    }
  });

  defaultData.then((data) =>
    run(data, data ? `Showing the ${DATA_FILE} beside this page.`
                   : `No ${DATA_FILE} beside this page: open one or drop it here.`));
})();
