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

  // The module is compiled once; every run instantiates it anew.
  const compiled = WebAssembly.compileStreaming(fetch('globeview.wasm'));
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

  function freshCanvas() {
    const old = document.getElementById('canvas');
    const gl = old.getContext('webgl2');
    const loser = gl && gl.getExtension('WEBGL_lose_context');
    if (loser) {
      loser.loseContext();
    }
    const canvas = old.cloneNode(false);
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    old.replaceWith(canvas);
    return canvas;
  }

  async function run(data, source) {
    if (current) {
      current._webGlutStop();
      current = null;
    }
    consolePanel.textContent = '';
    const canvas = freshCanvas();
    const wasm = await compiled;
    const module = await createGlobeview({
      canvas,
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
    if (data) {
      module.FS.writeFile(DATA_FILE, data);
    }
    current = module;
    show(source);
    module.callMain(commandLine());
  }

  // The file's bytes, with progress shown; null when there is none.
  async function fetchDataFile() {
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
    const pieces = [];
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        break;
      }
      pieces.push(value);
      received += value.length;
      const megabytes = (bytes) => (bytes / 1048576).toFixed(1);
      show(`Loading ${DATA_FILE}: ${megabytes(received)}` +
           (total ? ` of ${megabytes(total)} MB` : ' MB'));
    }
    const data = new Uint8Array(received);
    let at = 0;
    for (const piece of pieces) {
      data.set(piece, at);
      at += piece.length;
    }
    return data;
  }

  async function runFile(file) {
    show(`Reading ${file.name}…`);
    const data = new Uint8Array(await file.arrayBuffer());
    await run(data, `Showing ${file.name}.`);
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

  show(`Loading ${DATA_FILE}…`);
  fetchDataFile().then((data) =>
    run(data, data ? `Showing the ${DATA_FILE} beside this page.`
                   : `No ${DATA_FILE} beside this page: open one or drop it here.`));
})();
