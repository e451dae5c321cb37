'use strict';
// The page around the viewer: it fetches the data file beside it (its
// compact form, vantor.web, when there is one), writes it into the program's
// file system as vantor.dat and runs the program on it, with the command
// line from the address (?args=80). A file opened or dropped on the page
// starts the program afresh on that file, on a new canvas, the old run
// stopped and its context released. A map picture (opened, dropped, or
// given as ?map=ADDRESS) is made into a data file in the page first. The status line says what the page is
// doing and, in words, what went wrong; the panel above it shows the
// program's own lines and nothing else.
(function () {
  const consolePanel = document.getElementById('console');
  const statusLine = document.getElementById('status');
  const picker = document.getElementById('data-file');
  const DATA_FILE = DATA_FILE_NAME; // these from form_layout.js
  const WEB_FORM = WEB_FORM_NAME;
  const IMAGES = DATA_FILE_IMAGES;
  const loaderLine = (line) => line.endsWith(` - ${DATA_FILE}`); // one for each image the loader refuses
  const BIG_FILE = 32 << 20; // bytes the program takes long enough to load to say so first
  const MOST_FETCHED = 1 << 30; // bytes of a file the page takes: the program's memory holds 2 GiB
  const linkedData = new URLSearchParams(location.search).get('data'); // ?data=mars.web

  function show(text, trouble = false) {
    statusLine.textContent = text;
    statusLine.classList.toggle('trouble', trouble);
  }

  // Opened from the disk, the browser refuses the page its own files.
  if (location.protocol === 'file:') {
    show('This page has to be served, not opened as a file. In the source folder run ' +
         'scripts/run-web, or in this folder run python3 -m http.server, ' +
         'and open the address it prints.', true);
    return;
  }

  const megabytes = (bytes) => (bytes / 1048576).toFixed(1);
  // A clause as a sentence; one that begins with a file's name keeps its spelling.
  const sentence = (clause) =>
    (/^\S+\.\w/.test(clause) ? clause : clause[0].toUpperCase() + clause.slice(1)) + '.';

  // The canvas gets its GL context first, while the files arrive: the
  // browser's first context is slow to make (its GPU process starts). The
  // program draws with the context the page gives it, made as the GL
  // layer's backend makes it (DRAWING_CONTEXT, from form_layout.js). Without
  // one the globe cannot be drawn, and nothing is fetched.
  let canvas = document.getElementById('canvas');
  if (!DRAWING_CONTEXT.make(canvas)) {
    show(`This browser gives the page no ${DRAWING_CONTEXT.name}, which it needs to draw the globe: use a ` +
         'current Chrome, Edge, Firefox or Safari with hardware acceleration switched on.', true);
    return;
  }

  // A server that sends the module without its type (application/wasm) keeps
  // the browser from compiling it while it arrives: it is compiled from its
  // bytes instead.
  async function compileProgram() {
    const response = await fetch('globeview.wasm');
    if (!response.ok) {
      throw new Error(`globeview.wasm: ${response.status} ${response.statusText}`.trim());
    }
    if (response.headers.get('Content-Type') === 'application/wasm') {
      return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
  }

  // All the files are asked for at once. The module is compiled once; every
  // run instantiates it anew.
  const compiled = compileProgram();
  const glue = new Promise((loaded, failed) => {
    const script = document.createElement('script');
    script.src = 'globeview.js'; // defines createGlobeview
    script.onload = loaded;
    script.onerror = () => failed(new Error('globeview.js did not load'));
    document.head.append(script);
  });
  // ?map=ADDRESS: a map picture made into a globe in place of the data file.
  const mapAddress = new URLSearchParams(location.search).get('map');
  const defaultData = mapAddress ? Promise.resolve(null) : fetchDefaultData();
  for (const started of [compiled, glue, defaultData]) {
    started.catch(() => {}); // each is awaited, and its failure shown, by the first run
  }
  let current = null; // the running program's module

  function commandLine() {
    const args = new URLSearchParams(location.search).get('args');
    return args ? args.trim().split(/\s+/).filter(Boolean) : [];
  }

  // The program prints only to its standard output; what comes on the error
  // stream is the runtime's own and goes to the browser's console alone.
  let linesOfRun = []; // the program's lines since its run began
  function printLine(line) {
    consolePanel.textContent += line + '\n';
    linesOfRun.push(line);
    console.log(line);
  }

  const keepMenuAway = (event) => event.preventDefault();
  canvas.addEventListener('contextmenu', keepMenuAway);

  // A new canvas for a new run; the old run's context is given up at once.
  function replaceCanvas() {
    DRAWING_CONTEXT.release(canvas);
    const fresh = canvas.cloneNode(false);
    const hadFocus = document.activeElement === canvas;
    fresh.addEventListener('contextmenu', keepMenuAway);
    canvas.replaceWith(fresh);
    canvas = fresh;
    if (hadFocus) {
      canvas.focus({ preventScroll: true });
    }
  }

  // Lets the browser show the status line before a long step that holds it.
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));

  // What the status says once the program has loaded data (null: no file).
  function verdict(data, shown) {
    if (!data) {
      return [`No ${DATA_FILE} beside this page: open one or drop it here.`, false];
    }
    const refused = linesOfRun.filter(loaderLine).length;
    const end = dataFileEnd(data);
    if (end !== null && end > data.length) {
      return [`${shown} is cut short: it ends at byte ${data.length}, before the end of its ` +
              `four images (byte ${end}).`, true];
    }
    if (refused >= IMAGES) {
      return [`None of the four images in ${shown} could be shown: the lines above say why.`, true];
    }
    if (refused > 0) {
      return [`Showing ${shown}; ${refused} of its four images could not be shown (see above).`, true];
    }
    return [`Showing ${shown}.`, false];
  }

  let latestRun = 0;

  // A program instance on the current canvas, ready for main to be called.
  async function startProgram() {
    const wasm = await compiled;
    await glue;
    return createGlobeview({
      canvas,
      ...DRAWING_CONTEXT.handOver(DRAWING_CONTEXT.make(canvas)),
      thisProgram: 'globeview', // the window's title, as natively
      print: printLine,
      printErr: (line) => console.error(line),
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
      onExit(status) {
        show(`The program ended with status ${status}.`, true);
      },
    });
  }

  // The program is set up while the data still arrives (or is unpacked);
  // data resolves to the file's bytes, or null for none.
  async function run(data, shown) {
    const thisRun = ++latestRun;
    const replacing = current !== null;
    if (replacing) {
      current._webGlutStop();
      current = null;
      replaceCanvas();
    }
    consolePanel.textContent = '';
    const starting = startProgram();
    starting.catch(() => {}); // shown below, once the data is in
    try {
      data = await data;
    } catch (error) {
      if (thisRun === latestRun) {
        show(sentence(error.message), true);
      }
      return;
    }
    let module;
    try {
      module = await starting;
    } catch (error) {
      if (thisRun === latestRun) {
        show(`The program could not start: ${error.message}.`, true);
      }
      return;
    }
    if (thisRun !== latestRun) {
      return; // another file came while this one was being set up
    }
    current = module;
    if (data) {
      module.FS.writeFile(DATA_FILE, data, { canOwn: true }); // no copy of a large file
      if (data.length > BIG_FILE) {
        show(`Loading ${shown} (${megabytes(data.length)} MB) into the program…`);
      }
      // After another run, a frame goes by between giving up its context and
      // making the new one, and the program's loading of its textures, so
      // that no one step holds the page's thread for both.
      if (data.length > BIG_FILE || replacing) {
        await painted();
        if (thisRun !== latestRun) {
          return;
        }
      }
    }
    linesOfRun = [];
    module.callMain(commandLine());
    show(...verdict(data, shown));
    // The first run shows the data file the address names; a later one, a file opened here.
    document.dispatchEvent(new CustomEvent('globeview-started', { detail: { module, fromAddress: thisRun === 1 } }));
  }

  // What fetchFile's null means for a file that had to be there.
  const notThere = (name) =>
    new Error(`${name} is not there (${new URL(name, location.href).href} answered 404 Not Found)`);

  // A file's bytes, read in steps with progress shown; null when the server
  // has none. Throws an Error that says what failed. judge, when given, is
  // asked as the bytes arrive what keeps the file from being shown (as
  // dataFileTrouble answers), so that a file is refused on its first bytes.
  async function fetchFile(name, judge = null) {
    show(`Loading ${name}…`);
    const address = new URL(name, location.href).href;
    let response;
    try {
      response = await fetch(name);
    } catch (error) {
      throw new Error(`${name} could not be fetched from ${address} (${error.message}): check the address, ` +
                      'and that its server is up and lets this page read it');
    }
    if (response.status === 404) {
      return null;
    }
    if (!response.ok || !response.body) {
      throw new Error(`the server answered ${response.status} ${response.statusText}`.trim() + ` for ${name} (${address})`);
    }
    const total = Number(response.headers.get('Content-Length')) || 0;
    if (response.headers.get('Content-Encoding')) {
      judge = null; // its length is not the file's
    }
    const tooLarge = () => new Error(`${name} is larger than the page can hold (${megabytes(MOST_FETCHED)} MB)`);
    if (total > MOST_FETCHED) {
      response.body.cancel().catch(() => {});
      throw tooLarge();
    }
    const reader = response.body.getReader();
    let data = new Uint8Array(total);
    let received = 0, shownAt = 0;
    const soFar = () => megabytes(received) + (total ? ` of ${megabytes(total)} MB` : ' MB');
    for (;;) {
      let chunk;
      try {
        chunk = await reader.read();
      } catch (error) {
        throw new Error(`${name} stopped arriving after ${soFar()} (${error.message})`);
      }
      if (chunk.done) {
        break;
      }
      const { value } = chunk;
      if (received + value.length > MOST_FETCHED) {
        reader.cancel().catch(() => {});
        throw tooLarge();
      }
      if (received + value.length > data.length) { // more than announced
        const larger = new Uint8Array(Math.max(2 * data.length, received + value.length));
        larger.set(data.subarray(0, received));
        data = larger;
      }
      data.set(value, received);
      received += value.length;
      const trouble = judge && total && judge(data.subarray(0, received), total);
      if (trouble) {
        reader.cancel().catch(() => {});
        throw new Error(`${name} ${trouble}`);
      }
      if (trouble !== undefined) {
        judge = null; // nothing more to look for
      }
      if (performance.now() - shownAt > 100) {
        shownAt = performance.now();
        show(`Loading ${name}: ${soFar()}`);
      }
    }
    if (total && received < total) {
      throw new Error(`${name} stopped arriving after ${soFar()}`);
    }
    return data.subarray(0, received);
  }

  // A data file as it is, once its images' sizes are found to fit the bytes
  // present and the page's memory. A failure says what is wrong after the name.
  function checked(bytes, name) {
    const trouble = dataFileTrouble(bytes);
    if (trouble) {
      throw new Error(`${name} ${trouble}`);
    }
    return bytes;
  }

  // The data file a compact form stands for, rebuilt off the page's thread,
  // or the bytes as they are, checked. A failure says what went wrong after the name.
  async function unpacked(bytes, name) {
    if (!isWebForm(bytes)) {
      return checked(bytes, name);
    }
    show(`Unpacking ${name}…`);
    try {
      return await rebuildOffThread(bytes);
    } catch (error) {
      throw new Error(`${name} ${error.message}`);
    }
  }

  // The data file the address names, which has to be there.
  async function fetchLinkedData() {
    const address = new URL(linkedData, location.href);
    if (!['http:', 'https:'].includes(address.protocol)) {
      throw new Error(`the address names ${linkedData.slice(0, 80)} as its data file, which is not the address of a file: ` +
                      'give ?data= a file beside this page or an http address');
    }
    const data = await fetchFile(linkedData);
    if (data === null) {
      throw new Error(`the server has no ${linkedData} (404), which this address names as its data file`);
    }
    return unpacked(data, linkedData);
  }

  // The compact form when the server has one, else the data file itself. A
  // form that cannot be fetched or rebuilt gives way to the data file, and
  // the status says why.
  let defaultNote = null, defaultMissing = false;
  async function fetchDefaultData() {
    if (linkedData) {
      return fetchLinkedData();
    }
    try {
      const packed = await fetchFile(WEB_FORM);
      if (packed) {
        if (!isWebForm(packed)) {
          throw new Error(`${WEB_FORM} is not a compact data file`);
        }
        return await unpacked(packed, WEB_FORM);
      }
    } catch (error) {
      defaultNote = error.message;
    }
    const data = await fetchFile(DATA_FILE, dataFileTrouble);
    defaultMissing = data === null;
    return data && checked(data, DATA_FILE);
  }

  // The status of the first run once a damaged compact form gave way.
  function afterFallback(said, trouble) {
    if (defaultMissing) {
      return [`${sentence(defaultNote).slice(0, -1)}, and there is no ${DATA_FILE} beside this page ` +
              'to show instead: open one or drop it here.', true];
    }
    if (!current) {
      return [`${said.replace(/\.$/, '')}, and ${defaultNote}.`, true];
    }
    if (!trouble) {
      return [`${said.replace(/\.$/, '')}, since ${defaultNote}.`, true];
    }
    return [`${said} (It stands in for ${WEB_FORM}, since ${defaultNote}.)`, true];
  }

  // The globe made from a map picture's bytes (picture_globe.js), with what
  // the address asks for as globepack build's options: a grid (?grid=15),
  // the sun at a moment (?sun-at=2026-12-21T12:00:00Z) and, with it, the
  // night lights (?night=lights.jpg). The data file is made before the run
  // starts, so that a picture refused leaves the globe shown as it is.
  async function runPicture(bytes, name) {
    const asked = new URLSearchParams(location.search);
    const grid = Number(asked.get('grid') || 0), sunAt = asked.get('sun-at') || '';
    const nightAddress = asked.get('night');
    const runBefore = latestRun;
    let data;
    try {
      if (nightAddress && !sunAt) {
        throw new Error('?night= needs ?sun-at=: the night lights show where the sun is down');
      }
      const night = nightAddress ? await fetchFile(nightAddress) : null;
      if (nightAddress && !night) {
        throw notThere(nightAddress);
      }
      show(`Making a globe from ${name}…`);
      await painted();
      data = await globeviewPictures.makeDataFile(bytes, name, {
        grid, sunAt, night: night ? { bytes: night, name: nightAddress } : null,
      });
    } catch (error) {
      if (latestRun === runBefore) {
        show(sentence(error.message), true);
      }
      return;
    }
    if (latestRun === runBefore) { // no other file came meanwhile
      offerMadeDataFile(data);
      await run(Promise.resolve(data), `the globe made from ${name}`);
    }
  }

  // A picture given for a data file: the status says so and offers to make
  // the globe from it.
  function offerGlobe(bytes, name) {
    show(`${name} is a map picture, not a data file. `);
    const make = document.createElement('button');
    make.type = 'button';
    make.textContent = `Make a globe from ${name}`;
    make.addEventListener('click', () => runPicture(bytes, name));
    statusLine.append(make);
  }

  // The made data file, to keep for the desktop viewer.
  const saveLink = document.getElementById('save-data-file');
  function offerMadeDataFile(data) {
    URL.revokeObjectURL(saveLink.href);
    saveLink.href = URL.createObjectURL(new Blob([data]));
    saveLink.download = DATA_FILE;
    saveLink.parentElement.hidden = false;
  }

  async function runFile(file) {
    if (file.size > MOST_FETCHED) {
      show(`${file.name} is larger than the page can hold (${megabytes(MOST_FETCHED)} MB).`, true);
      return;
    }
    saveLink.parentElement.hidden = true;
    show(`Reading ${file.name} (${megabytes(file.size)} MB)…`);
    let data;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (globeviewPictures.wholePicture(bytes)) {
        offerGlobe(bytes, file.name);
        return;
      }
      data = await unpacked(bytes, file.name);
    } catch (error) {
      show(sentence(error.message), true);
      return;
    }
    await run(Promise.resolve(data), file.name);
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

  // Once the globe is up, the page keeps its files for a visit without the
  // network; where the browser will not, the page simply needs it.
  function keepForOffline() {
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('service_worker.js').catch(() => {});
    }
  }

  const firstRun = mapAddress
    ? fetchFile(mapAddress).then((bytes) => {
      if (!bytes) {
        throw notThere(mapAddress);
      }
      return runPicture(bytes, mapAddress);
    }).catch((error) => show(sentence(error.message), true))
    : run(defaultData, linkedData || `the ${DATA_FILE} beside this page`);
  firstRun.then(() => {
    if (defaultNote && latestRun === 1) {
      show(...afterFallback(statusLine.textContent, statusLine.classList.contains('trouble')));
    }
    if (current) {
      keepForOffline();
    }
  });
})();
