// The compact form of a data file (globepack web) as the page loads it: the
// data file rebuilt byte for byte from a lossless form, the default Earth's
// lossy form drawn as natively from the raw file; the page kept for a visit
// without the network, never stale after a rebuild and showing its progress
// through the offline copy; and the drawing buffer at the screen's pixel
// ratio. Damaged forms: hostile_forms.test.mjs.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, rmSync, statSync, symlinkSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  canvasPicture, consoleText, fixtures, frames, launchBrowser, nativeRun, openPage, siteWith,
  startServer, waitForReady, webFormOf,
} from './harness.mjs';
import { difference, litShare } from './pictures.mjs';

const DEFAULT_DATA = () => process.env.GLOBEVIEW_DEFAULT_DATA;

let browser, made;
const servers = [];
async function serve(dataFile, webForm) {
  const site = await startServer(siteWith(dataFile, webForm));
  servers.push(site.server);
  return site;
}

before(async () => {
  browser = await launchBrowser();
  made = await fixtures();
});

after(async () => {
  await browser?.close();
  servers.forEach((server) => server.close());
});

describe('the compact form', () => {
  // Every kind of part: true colour, colour map and indices, 32 bits (gzip),
  // greyscale; and the default Earth's large blocks. The page fetches each
  // form and its raw file from beside it.
  test('a lossless form rebuilds the data file byte for byte', async () => {
    const folder = siteWith(null);
    const files = ['marked.dat', 'marked-mapped.dat', 'marked-32.dat']
      .map((name) => made.cases.find((c) => c.file === name).path);
    const names = [];
    for (const [i, file] of [...files, DEFAULT_DATA()].entries()) {
      const form = await webFormOf(file, '--lossless');
      assert.ok(statSync(form).size < statSync(file).size, `${file}: the form is smaller`);
      symlinkSync(file, join(folder, `case-${i}.dat`));
      symlinkSync(form, join(folder, `case-${i}.web`));
      names.push(`case-${i}`);
    }
    const site = await startServer(folder);
    servers.push(site.server);
    const page = await openPage(browser, site.url + 'index.html');
    for (const [i, name] of names.entries()) {
      const outcome = await page.evaluate(async (name) => {
        const fetched = async (file) => new Uint8Array(await (await fetch(file)).arrayBuffer());
        const [form, raw] = [await fetched(`${name}.web`), await fetched(`${name}.dat`)];
        const rebuilt = await rebuildDataFile(form);
        const differs = rebuilt.findIndex((byte, at) => byte !== raw[at]);
        return { sizes: [rebuilt.length, raw.length], differs };
      }, name);
      const size = statSync(i < files.length ? files[i] : DEFAULT_DATA()).size;
      assert.deepEqual(outcome.sizes, [size, size], `${name}: rebuilt and raw sizes`);
      assert.equal(outcome.differs, -1, `${name}: the first byte that differs`);
    }
    await page.close();
  });

  test('the default Earth from its compact form: small, and drawn as natively from the raw file', async () => {
    const form = await webFormOf(DEFAULT_DATA());
    assert.ok(readFileSync(form).length < readFileSync(DEFAULT_DATA()).length / 10, 'a tenth of the raw file');
    const site = await serve(DEFAULT_DATA(), form);
    for (const [keys, name] of [[[], 'web-form'], [['m', 'k', 'ArrowLeft'], 'web-form-keys']]) {
      const native = await nativeRun(name, DEFAULT_DATA(), keys.map((key) => `key:${key === 'ArrowLeft' ? 'Left' : key}`));
      const page = await openPage(browser, site.url + 'index.html');
      for (const key of keys) {
        await page.keyboard.press(key);
        await frames(page);
      }
      const web = await canvasPicture(page, name);
      const { mean, farShare } = difference(web, native.picture);
      assert.ok(mean <= 2 && farShare <= 0.01, `${name}: mean ${mean.toFixed(3)}/255, ${(farShare * 100).toFixed(2)}% far off`);
      assert.ok(litShare(web, 15) > 0.5, 'the globe is drawn');
      assert.equal(await consoleText(page), native.lines);
      assert.equal(page.logged.map((line) => line + '\n').join(''), native.lines, 'the browser console');
      assert.ok(page.requested.some((url) => url.endsWith('/vantor.web')));
      assert.ok(!page.requested.some((url) => url.endsWith('/vantor.dat')), 'the raw file is not fetched');
      assert.equal(await page.locator('#status').textContent(), 'Showing the vantor.dat beside this page.');
      await page.close();
    }
  });
});

describe('offline and dense screens', () => {
  test('a second visit starts without the network', async () => {
    const site = await serve(DEFAULT_DATA(), await webFormOf(DEFAULT_DATA()));
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(site.url + 'index.html?args=40');
    await waitForReady(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const kept = await page.evaluate(async () =>
      (await (await caches.open('globeview')).keys()).map((request) => new URL(request.url).pathname).sort());
    assert.deepEqual(kept, ['/', '/data_form.js', '/form_layout.js', '/form_worker.js', '/globeview.js',
                            '/globeview.wasm', '/index.html', '/page.js', '/page_input.js', '/page_link.js',
                            '/picture_globe.js', '/vantor.web', '/view_link.js']);
    const online = await canvasPicture(page, 'online');
    await context.setOffline(true);
    await page.evaluate(() => { document.getElementById('console').textContent = ''; });
    await page.reload();
    await waitForReady(page);
    assert.match(await consoleText(page), /^The globe model will use 40 slices\.\n/);
    assert.equal(await page.locator('#status').textContent(), 'Showing the vantor.dat beside this page.');
    assert.equal(difference(await canvasPicture(page, 'offline'), online).mean, 0);
    await context.close();
  });

  // A rebuild that installs an older-dated file (an install keeps the
  // source's time) shows at the next reload though the offline copy is in
  // control; and a slow file shows its progress through it.
  test('a reload after switching to an older-dated data file shows the new one, with progress', async () => {
    const marked = made.cases.find((c) => c.file === 'marked.dat').path;
    const folder = siteWith(null);
    const data = join(folder, 'vantor.web'); // small enough for the browser's cache to keep
    copyFileSync(await webFormOf(DEFAULT_DATA()), data);
    const served = await startServer(folder);
    servers.push(served.server);
    let slow = false; // vantor.web then sent half at once, the rest after a pause
    let halfSent = null;
    const [handler] = served.server.listeners('request');
    served.server.removeAllListeners('request');
    served.server.on('request', (request, response) => {
      if (!slow || request.url !== '/vantor.web') {
        handler(request, response);
        return;
      }
      const bytes = readFileSync(data);
      response.writeHead(200, { 'Content-Length': String(bytes.length), 'Cache-Control': 'no-cache' });
      response.write(bytes.subarray(0, bytes.length >> 1), () => halfSent());
      setTimeout(() => response.end(bytes.subarray(bytes.length >> 1)), 1500);
    });
    const context = await browser.newContext();
    await context.addInitScript(() => document.addEventListener('DOMContentLoaded', () => {
      window.statuses = [];
      const line = document.getElementById('status');
      new MutationObserver(() => statuses.push(line.textContent))
        .observe(line, { childList: true, characterData: true, subtree: true });
    }));
    const page = await context.newPage();
    await page.goto(served.url + 'index.html');
    await waitForReady(page);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await page.reload(); // through the offline copy, the browser now holding the file's validators
    await waitForReady(page);
    const earth = await canvasPicture(page, 'before-switch');

    rmSync(data);
    copyFileSync(await webFormOf(marked, '--lossless'), data);
    const older = new Date(statSync(DEFAULT_DATA()).mtimeMs - 86400e3);
    utimesSync(data, older, older);
    const native = await nativeRun('after-switch', marked);
    for (const [round, slowly] of [[1, false], [2, true]]) {
      slow = slowly;
      const half = new Promise((done) => { halfSent = done; });
      await page.evaluate(() => { document.getElementById('console').textContent = ''; });
      await page.reload({ waitUntil: 'commit' });
      if (slowly) {
        // While the rest is held back, the page already counts what came.
        await half;
        await page.waitForFunction(() => window.statuses?.some((said) => /^Loading vantor\.web: /.test(said)),
                                   null, { timeout: 1000 });
      }
      await waitForReady(page);
      assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), `${round}: in control`);
      assert.equal(await consoleText(page), native.lines, `round ${round}`);
      const shown = await canvasPicture(page, `after-switch-${round}`);
      assert.ok(difference(shown, native.picture).mean <= 2, `round ${round}: the new file is shown`);
      assert.ok(difference(shown, earth).farShare > 0.2, `round ${round}: not the old one`);
    }
    await context.close();
  });

  // At a ratio of 2 the buffer has twice the pixels each way; halved, the
  // picture is the native one, and a drag still counts in CSS pixels.
  test('the drawing buffer follows devicePixelRatio, the window stays in CSS pixels', async () => {
    const site = await serve(DEFAULT_DATA());
    const native = await nativeRun('earth-drag-dense', DEFAULT_DATA(), ['drag:240,240,290,240']);
    const page = await openPage(browser, site.url + 'index.html', { deviceScaleFactor: 2 });
    const size = () => page.evaluate(() => {
      const box = canvas.getBoundingClientRect();
      return [canvas.width, canvas.height, box.width, box.height];
    });
    assert.deepEqual(await size(), [960, 960, 480, 480]);
    const box = await page.locator('#canvas').boundingBox();
    await page.mouse.move(box.x + 240.5, box.y + 240.5);
    await page.mouse.down();
    await page.mouse.move(box.x + 290.5, box.y + 240.5);
    await page.mouse.up();
    await frames(page);
    const dense = await canvasPicture(page, 'earth-drag-dense');
    assert.equal(dense.width, 960);
    const halved = { width: 480, height: 480, rgb: Buffer.alloc(480 * 480 * 3) };
    for (let y = 0; y < 480; y++) {
      for (let x = 0; x < 480; x++) {
        for (let c = 0; c < 3; c++) {
          const at = (dx, dy) => dense.rgb[((2 * y + dy) * 960 + 2 * x + dx) * 3 + c];
          halved.rgb[(y * 480 + x) * 3 + c] = (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) >> 2;
        }
      }
    }
    const { mean, farShare } = difference(halved, native.picture);
    assert.ok(mean <= 3 && farShare <= 0.02, `halved: mean ${mean.toFixed(3)}/255, ${(farShare * 100).toFixed(2)}% far off`);
    await page.keyboard.press('w');
    await page.waitForFunction(() => canvas.width === 1000);
    assert.deepEqual(await size(), [1000, 1000, 500, 500]);
    await page.close();
  });
});
