// A map picture made into a globe in the page, held to globepack build of
// the same picture file: the layout (every header, size and offset) byte for
// byte, the grid byte for byte, the base within a level on average where the
// page's Lanczos 3 and libvips' resampling differ; the made globe shown as the
// native viewer shows globepack's file. And what the page says, in its status
// line, for a picture it cannot take and a file it cannot fetch.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import {
  canvasPicture, consoleText, launchBrowser, nativeRun, openPage, siteWith, startServer,
  temporaryFolder, waitForReady,
} from './harness.mjs';
import { definePageHelpers, drawnPicture } from './drawn_pictures.mjs';
import { pngDeclaring } from './forms.mjs';
import { difference } from './pictures.mjs';

const run = promisify(execFile);
const DEFAULT_DATA = () => process.env.GLOBEVIEW_DEFAULT_DATA;
const status = (page) => page.locator('#status').textContent();
const HEADER = 18;
const ADOBE_RGB = '/usr/share/color/icc/compatibleWithAdobeRGB1998.icc';

let browser, site, folder, siteFolder;
before(async () => {
  browser = await launchBrowser();
  siteFolder = siteWith(DEFAULT_DATA());
  site = await startServer(siteFolder);
  folder = temporaryFolder('pictures');
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

// The four images of a data file: where each starts, its header and body.
function imagesOf(data) {
  const images = [];
  for (let at = 0, slot = 0; slot < 4; slot++) {
    const header = data.subarray(at, at + HEADER);
    const mapped = header[2] === 1;
    const width = header.readInt16LE(12), height = header.readInt16LE(14), depth = header[16];
    const bytes = (mapped ? 768 : 0) + width * height * (depth / 8);
    images.push({ at, header, width, height, depth, body: data.subarray(at + HEADER, at + HEADER + bytes) });
    at += HEADER + bytes;
  }
  return images;
}

// The base's mean difference per channel, in levels.
function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) {
    sum += Math.abs(a[i] - b[i]);
  }
  return sum / a.length;
}

// The data file the page made, as the save link gives it.
async function madeDataFile(page) {
  await definePageHelpers(page);
  const bytes = await page.evaluate(async () => {
    const link = document.getElementById('save-data-file');
    return asBase64(await (await fetch(link.href)).blob());
  });
  return Buffer.from(bytes, 'base64');
}

async function nativeBuild(picture, ...options) {
  const out = picture.replace(/\.\w+$/, '.native.dat');
  await run(process.env.GLOBEPACK, ['build', '--base', picture, ...options, '-o', out]);
  return readFileSync(out);
}

function assertSameLayout(made, native, label) {
  assert.equal(made.length, native.length, `${label}: the whole file's size`);
  const ours = imagesOf(made), theirs = imagesOf(native);
  for (let slot = 0; slot < 4; slot++) {
    assert.equal(ours[slot].at, theirs[slot].at, `${label}: where slot ${slot} starts`);
    assert.deepEqual(ours[slot].header, theirs[slot].header, `${label}: slot ${slot}'s header`);
  }
  return { ours, theirs };
}

describe('a picture becomes a globe', () => {
  // Enlarged, reduced, not 2:1 either way, with alpha; PNG, JPEG and WebP.
  const cases = [
    { name: 'enlarged.png', width: 1500, height: 750, type: 'image/png', alpha: true },
    { name: 'reduced.jpg', width: 2400, height: 1200, type: 'image/jpeg' },
    { name: 'narrow.png', width: 1000, height: 400, type: 'image/png' },
    { name: 'tall.png', width: 2048, height: 4096, type: 'image/png' }, // a quarter of its height
    { name: 'as-stored.webp', width: 512, height: 256, type: 'image/webp', dropped: true },
    // Its colours are read through its own profile, on both sides.
    { name: 'adobe-rgb.jpg', width: 1024, height: 512, type: 'image/png', profile: ADOBE_RGB },
  ];
  for (const picture of cases) {
    const how = picture.dropped ? 'dropped' : 'picked';
    test(`${picture.name} (${picture.width} × ${picture.height}), ${how}, is made as globepack build makes it`, async () => {
      const page = await openPage(browser, site.url + 'index.html');
      const path = join(folder, picture.name);
      if (picture.profile) {
        const drawn = join(folder, `${picture.name}.png`);
        writeFileSync(drawn, await drawnPicture(page, picture));
        await run('vips', ['icc_transform', drawn, `${path}[Q=95]`, picture.profile, '--input-profile', 'srgb']);
      } else {
        writeFileSync(path, await drawnPicture(page, picture));
      }
      const native = await nativeBuild(path);
      if (picture.dropped) {
        const dropped = await page.evaluateHandle(({ bytes, name }) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
          return transfer;
        }, { bytes: readFileSync(path).toString('base64'), name: picture.name });
        await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
      } else {
        await page.setInputFiles('#data-file', path);
      }
      const offer = page.getByRole('button', { name: `Make a globe from ${picture.name}` });
      await offer.waitFor();
      assert.match(await status(page), new RegExp(`^${picture.name.replace('.', '\\.')} is a map picture, not a data file\\.`));
      await page.evaluate(() => { document.getElementById('console').textContent = ''; });
      await offer.click();
      await waitForReady(page);
      assert.equal(await status(page), `Showing the globe made from ${picture.name}.`);
      const made = await madeDataFile(page);
      const { ours, theirs } = assertSameLayout(made, native, picture.name);
      const mean = meanDifference(ours[0].body, theirs[0].body);
      console.log(`${picture.name}: base ${ours[0].width} × ${ours[0].height}, mean difference ${mean.toFixed(3)} levels`);
      assert.ok(mean <= 1, `${picture.name}: the base is ${mean.toFixed(3)} levels off on average`);
      for (const slot of [1, 2, 3]) {
        assert.deepEqual(ours[slot].body, theirs[slot].body, `${picture.name}: slot ${slot}`);
      }
      // Shown as the native viewer shows globepack's own file.
      const nativeFile = join(folder, `${picture.name}.dat`);
      writeFileSync(nativeFile, native);
      const viewer = await nativeRun(`picture-${picture.name.replace(/\.\w+$/, '')}`, nativeFile);
      assert.equal(await consoleText(page), viewer.lines);
      const shown = difference(await canvasPicture(page, `picture-${picture.name.replace(/\.\w+$/, '')}`), viewer.picture);
      assert.ok(shown.mean < 3 && shown.farShare < 0.01, JSON.stringify(shown));
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('?map= with ?grid=: the grid byte for byte, and the picture never fetched as a data file', async () => {
    const page = await openPage(browser, site.url + 'index.html');
    const path = join(folder, 'gridded.jpg');
    writeFileSync(path, await drawnPicture(page, { width: 800, height: 400, type: 'image/jpeg' }));
    await page.close();
    symlinkSync(path, join(siteFolder, 'gridded.jpg'));
    const native = await nativeBuild(path, '--grid', '15');
    const mapped = await openPage(browser, site.url + 'index.html?map=gridded.jpg&grid=15');
    assert.equal(await status(mapped), 'Showing the globe made from gridded.jpg.');
    assert.ok(!mapped.requested.some((url) => /vantor\.(dat|web)$/.test(url)), mapped.requested.join(' '));
    const made = await madeDataFile(mapped);
    const { ours, theirs } = assertSameLayout(made, native, 'gridded.jpg');
    assert.equal(ours[2].width, 4096);
    assert.ok(ours[2].body.equals(theirs[2].body), 'the grid differs from globepack\'s');
    assert.ok(meanDifference(ours[0].body, theirs[0].body) <= 1);
    // Overlay two on: the grid shows as natively.
    const nativeFile = join(folder, 'gridded.dat');
    writeFileSync(nativeFile, native);
    const viewer = await nativeRun('picture-grid', nativeFile, ['key:k']);
    await mapped.locator('#canvas').focus();
    await mapped.keyboard.press('k');
    await waitForReady(mapped);
    const shown = difference(await canvasPicture(mapped, 'picture-grid'), viewer.picture);
    assert.ok(shown.mean < 3 && shown.farShare < 0.01, JSON.stringify(shown));
    await mapped.close();
  });
});

describe('the sun and the night lights', () => {
  // By day, at twilight and by night somewhere on the globe at each moment.
  const moments = [
    { query: 'sun-at=2026-06-21T12:00:00Z', options: ['--sun-at', '2026-06-21T12:00:00Z'] },
    {
      query: 'sun-at=2026-12-21T18:30:00Z&night=lights.jpg',
      options: ['--sun-at', '2026-12-21T18:30:00Z', '--night', 'lights.jpg'],
      withoutLights: ['--sun-at', '2026-12-21T18:30:00Z'],
    },
  ];
  for (const { query, options, withoutLights } of moments) {
    test(`?${query} is lit as globepack build ${options.join(' ')} lights it`, async () => {
      const page = await openPage(browser, site.url + 'index.html');
      for (const [name, picture] of [
        ['day.jpg', { width: 2400, height: 1200, type: 'image/jpeg' }],
        ['lights.jpg', { width: 1500, height: 750, type: 'image/jpeg', lights: true }],
      ]) {
        writeFileSync(join(siteFolder, name), await drawnPicture(page, picture));
      }
      await page.close();
      const native = await run(process.env.GLOBEPACK, ['build', '--base', 'day.jpg', ...options, '-o', 'lit.dat'],
                               { cwd: siteFolder }).then(() => readFileSync(join(siteFolder, 'lit.dat')));
      const lit = await openPage(browser, `${site.url}index.html?map=day.jpg&${query}`);
      assert.equal(await status(lit), 'Showing the globe made from day.jpg.');
      const made = await madeDataFile(lit);
      const { ours, theirs } = assertSameLayout(made, native, query);
      const mean = meanDifference(ours[0].body, theirs[0].body);
      console.log(`?${query}: base mean difference ${mean.toFixed(3)} levels`);
      assert.ok(mean <= 1, `${query}: the base is ${mean.toFixed(3)} levels off on average`);
      // Lit it is: a map merely copied would be far off.
      const unlit = await nativeBuild(join(siteFolder, 'day.jpg'));
      assert.ok(meanDifference(imagesOf(unlit)[0].body, theirs[0].body) > 10);
      if (withoutLights) { // and the lights show: their levels matter
        const dark = await nativeBuild(join(siteFolder, 'day.jpg'), ...withoutLights);
        const lightsAdd = meanDifference(imagesOf(dark)[0].body, theirs[0].body);
        console.log(`the night lights add ${lightsAdd.toFixed(3)} levels on average`);
        assert.ok(lightsAdd > 4 * mean, `the lights add only ${lightsAdd.toFixed(3)} levels`);
      }
      await lit.close();
    });
  }
});

describe('what the page says', () => {
  // Each in one line of the status, which a screen reader announces; the
  // globe shown before stays as it was.
  const cases = [
    {
      label: 'a picture declaring more pixels than the page holds is refused before it is decoded',
      file: 'huge.png', bytes: () => pngDeclaring(40000, 20000, 3),
      says: /^huge\.png is 40000 × 20000 pixels \(800 million\), more than the 134 million the page makes a globe from: shrink it to 16384 × 8192 or less, or build its data file with globepack build\.$/,
    },
    {
      label: 'a picture that cannot be decoded',
      file: 'damaged.png', bytes: () => pngDeclaring(64, 32, 3),
      says: /^damaged\.png could not be decoded as a PNG: it may be damaged or cut short\.$/,
    },
    {
      label: 'night lights without a moment',
      file: 'small.png', query: '?night=lights.jpg', picture: { width: 64, height: 32, type: 'image/png' },
      says: /^\?night= needs \?sun-at=: the night lights show where the sun is down\.$/,
    },
    {
      label: 'a moment the sun is not placed for',
      file: 'small.png', query: '?sun-at=3500-01-01T00:00Z', picture: { width: 64, height: 32, type: 'image/png' },
      says: /^\?sun-at=3500-01-01T00:00Z: the page places the sun only for the years 1902 to 2037 \(globepack build for 1000 to 3000\)\.$/,
    },
    {
      label: 'a moment that is no time',
      file: 'small.png', query: '?sun-at=noon', picture: { width: 64, height: 32, type: 'image/png' },
      says: /^\?sun-at=noon: not a time: give UTC as YYYY-MM-DDTHH:MM\[:SS\]Z, or now\.$/,
    },
    {
      label: 'a grid the build would refuse',
      file: 'small.png', query: '?grid=7', picture: { width: 64, height: 32, type: 'image/png' },
      says: /^\?grid=7: the spacing must be a number of degrees dividing 90/,
    },
  ];
  for (const { label, file, bytes, query = '', picture, says } of cases) {
    test(label, async () => {
      const page = await openPage(browser, site.url + 'index.html' + query);
      const path = join(folder, file);
      writeFileSync(path, picture ? await drawnPicture(page, picture) : bytes());
      const before = await canvasPicture(page, `before-${file}`);
      await page.setInputFiles('#data-file', path);
      await page.getByRole('button', { name: `Make a globe from ${file}` }).click();
      await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
      assert.match(await status(page), says);
      assert.equal(await page.locator('#status').getAttribute('role'), 'status');
      assert.equal(difference(await canvasPicture(page, `after-${file}`), before).mean, 0);
      assert.match(await consoleText(page), /Ready!\n$/);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a ?map= the server does not have names its address and the answer', async () => {
    const page = await browser.newPage();
    await page.goto(site.url + 'index.html?map=nowhere.jpg');
    await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
    assert.equal(await status(page), `nowhere.jpg is not there (${site.url}nowhere.jpg answered 404 Not Found).`);
    await page.close();
  });

  test('a data file the server will not give names its address and the answer', async () => {
    const page = await browser.newPage();
    await page.route('**/vantor.*', (route) => route.fulfill({ status: 503, body: '' }));
    await page.goto(site.url + 'index.html');
    await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
    assert.match(await status(page), new RegExp(`^The server answered 503 Service Unavailable for vantor\\.dat \\(${site.url.replace(/\./g, '\\.')}vantor\\.dat\\)`));
    await page.close();
  });
});
