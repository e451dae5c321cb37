// The page when it cannot start or show: opened as a file, in a browser
// without WebGL 2, served with the module's type wrong or a file missing, a
// data file whose images are all refused or that is cut short, a header
// claiming far more than the file holds (refused at once, the page
// responsive); and the page's server on a busy port.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  canvasPicture, consoleText, fixtures, launchBrowser, nativeRun, openFileOnPage, openPage, siteWith,
  startServer, watchFrames,
} from './harness.mjs';
import { difference, litShare } from './pictures.mjs';

const DEFAULT_DATA = () => process.env.GLOBEVIEW_DEFAULT_DATA;
const status = (page) => page.locator('#status').textContent();

let browser, site, made;
before(async () => {
  browser = await launchBrowser();
  site = await startServer(siteWith(DEFAULT_DATA()));
  made = await fixtures();
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

describe('cannot start', () => {
  test('opened as a file, the page says to serve its folder', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto('file://' + join(process.env.GLOBEVIEW_SITE, 'index.html'));
    await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
    const said = await status(page);
    assert.match(said, /served/);
    assert.match(said, /scripts\/run-web/);
    assert.match(said, /python3 -m http\.server/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The browser will not compile a module of another type while it arrives;
  // the page compiles it from its bytes, and nothing alarming is said.
  test('a module served as application/octet-stream still runs, as natively', async () => {
    const native = await nativeRun('earth-octet-stream', DEFAULT_DATA());
    const page = await browser.newPage({ viewport: { width: 800, height: 900 } });
    const logged = [];
    page.on('console', (message) => logged.push(message.text()));
    await page.route('**/globeview.wasm', async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, headers: { ...response.headers(), 'content-type': 'application/octet-stream' } });
    });
    await page.goto(site.url + 'index.html');
    await page.waitForFunction(() => document.getElementById('console').textContent.includes('Ready!\n'));
    assert.equal(await consoleText(page), native.lines);
    assert.deepEqual(logged.filter((line) => !line.includes('404')), native.lines.trim().split('\n'),
                     'only the program\'s lines (and the missing vantor.web)');
    assert.equal(await status(page), 'Showing the vantor.dat beside this page.');
    await page.evaluate(() => new Promise(requestAnimationFrame));
    const web = await canvasPicture(page, 'earth-octet-stream');
    assert.ok(litShare(web, 15) > 0.5 && difference(web, native.picture).mean <= 2);
    await page.close();
  });

  // A browser without WebGL 2 (here Chromium with it switched off) is told
  // so, and no data is loaded and nothing printed for a program that cannot draw.
  test('without WebGL 2 the status says so and what to use', async () => {
    const plain = await launchBrowser(['--disable-webgl2']);
    try {
      const page = await plain.newPage();
      const errors = [], requested = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('request', (request) => requested.push(new URL(request.url()).pathname));
      await page.goto(site.url + 'index.html');
      await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
      assert.match(await status(page), /^This browser gives the page no WebGL 2, .* Chrome, Edge, Firefox or Safari/);
      assert.equal(await consoleText(page), '');
      assert.deepEqual(errors, []);
      // (the module is asked for by the page's preload hint, before any script runs)
      assert.deepEqual(requested.filter((path) => /vantor/.test(path)), [], 'no data file fetched');
    } finally {
      await plain.close();
    }
  });

  // Each failure in its own words, and the program never started on half a file.
  const FAILURES = [
    { file: 'globeview.wasm', answer: { status: 404 }, says: /could not start: globeview\.wasm: 404/ },
    { file: 'globeview.js', answer: { status: 404 }, says: /could not start: globeview\.js did not load/ },
    { file: 'vantor.dat', answer: { status: 500 }, says: /^The server answered 500 Internal Server Error for vantor\.dat \(http:\/\/127\.0\.0\.1:\d+\/vantor\.dat\)\.$/ },
    { file: 'vantor.dat', answer: 'abort', says: /vantor\.dat could not be fetched from http:\/\/127\.0\.0\.1:\d+\/vantor\.dat \(.+\): check the address/ },
  ];
  for (const { file, answer, says } of FAILURES) {
    test(`${file} answered ${answer.status || answer}: the status says what failed`, async () => {
      const page = await browser.newPage();
      await page.route(`**/${file}`, (route) => (answer === 'abort' ? route.abort() : route.fulfill(answer)));
      await page.goto(site.url + 'index.html');
      await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
      assert.match(await status(page), says);
      assert.equal(await consoleText(page), '', 'the program did not run');
      await page.close();
    });
  }
});

describe('cannot show', () => {
  // The program's lines stay the native ones; the status adds what they mean.
  const SAID = [
    ['all-refused.dat', /^None of the four images in all-refused\.dat could be shown/],
    ['three-images.dat', /^three-images\.dat is cut short: it ends at byte \d+, before the end of its four images/],
    ['cut-header.dat', /^cut-header\.dat is cut short/],
    ['run-length.dat', /^Showing run-length\.dat; 3 of its four images could not be shown/], // read on out of step
    ['marked.dat', /^Showing marked\.dat\.$/],
  ];
  test('the status says when every image is refused, some are, or the file is cut short', async () => {
    const page = await openPage(browser, site.url + 'index.html');
    for (const [name, says] of SAID) {
      const fixture = made.cases.find((c) => c.file === name);
      await openFileOnPage(page, fixture.path);
      assert.match(await status(page), says, name);
      assert.equal(await consoleText(page), (await nativeRun(name, fixture.path)).lines, name);
    }
    await page.close();
  });

  // 1 GiB claimed by a header followed by 1 MB: refused before it is
  // allocated, as natively, with no frame of the page held up.
  test('a header claiming far more than the file holds is refused at once, the page responsive', async () => {
    const fixture = made.cases.find((c) => c.file === 'claims-a-gigabyte.dat');
    const native = await nativeRun('claims-a-gigabyte', fixture.path);
    assert.match(native.lines, /far larger than the rest of the file - vantor\.dat/);
    const page = await openPage(browser, site.url + 'index.html');
    await watchFrames(page);
    const started = Date.now();
    await openFileOnPage(page, fixture.path);
    const took = Date.now() - started;
    assert.equal(await consoleText(page), native.lines);
    const gap = await page.evaluate(() => window.longestGap);
    assert.ok(gap < 200, `the longest frame gap was ${gap.toFixed(0)} ms`);
    assert.ok(took < 3000, `Ready after ${took} ms`);
    const memory = await page.evaluate(() => performance.memory.usedJSHeapSize);
    assert.ok(memory < 200 << 20, `${memory >> 20} MB of script heap`);
    await page.close();
  });
});

test('a file that takes long to load is announced before the program holds the page', async () => {
  const fixture = made.cases.find((c) => c.file === 'large.dat');
  const page = await openPage(browser, site.url + 'index.html');
  await page.evaluate(() => {
    window.statuses = [];
    const line = document.getElementById('status');
    new MutationObserver(() => statuses.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
  });
  await openFileOnPage(page, fixture.path);
  const said = await page.evaluate(() => window.statuses);
  const announced = said.indexOf('Loading large.dat (48.0 MB) into the program…');
  assert.ok(announced >= 0 && announced < said.indexOf('Showing large.dat.'), said.join(' | '));
  await page.close();
});

test('the page\'s server answers a malformed address and keeps serving', async () => {
  assert.equal((await fetch(site.url + '%E0%A4%A')).status, 400);
  assert.equal((await fetch(site.url + '..%2f..%2fetc%2fpasswd')).status, 404);
  assert.equal((await fetch(site.url + 'index.html')).status, 200);
});

test('the page\'s server on a busy port says so in one line and takes the next', async () => {
  const busy = createServer();
  await new Promise((done) => busy.listen(0, '127.0.0.1', done));
  const port = busy.address().port;
  const serve = fileURLToPath(new URL('../../web/serve.mjs', import.meta.url));
  const child = execFile('node', [serve, process.env.GLOBEVIEW_SITE, String(port)]);
  let out = '', errors = '';
  child.stderr.on('data', (text) => { errors += text; });
  await new Promise((done) => child.stdout.on('data', (text) => {
    out += text;
    if (out.includes('Serving')) {
      done();
    }
  }));
  child.kill();
  busy.close();
  const lines = out.trim().split('\n');
  assert.equal(lines[0], `Port ${port} is busy; trying ${port + 1}.`);
  assert.match(lines[1], /^Serving .* at http:\/\/127\.0\.0\.1:\d+\/$/);
  assert.notEqual(lines[1].match(/:(\d+)\/$/)[1], String(port));
  assert.equal(errors, '');
});
