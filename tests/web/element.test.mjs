// <globe-view>, the globe as an element of any page: two on one page, each
// its own program, sized by its box or by its attributes, drawn as the
// native viewer draws the same window; keys reach only the one with the
// focus; toBlob gives the drawn globe; a map picture given as src is shown
// as globepack build's file of it; a missing file, a page given as data, a
// data file whose header lies and a picture the page cannot take say so in
// an error event and a status line.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { launchBrowser, siteWith, startServer, temporaryFolder } from './harness.mjs';
import { drawnPicture } from './drawn_pictures.mjs';
import { pngDeclaring } from './forms.mjs';
import { decodePng, difference, litShare } from './pictures.mjs';

let browser, site, folder;
before(async () => {
  browser = await launchBrowser();
  const earth = process.env.GLOBEVIEW_DEFAULT_DATA;
  folder = siteWith(earth, earth.replace(/\.dat$/, '.web'));
  site = await startServer(folder);
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

// The page's globes, once each has said ready or error: what each said.
// The events are heard from the start, however soon they come.
async function openGlobes(html, path = 'test.html') {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.addInitScript(() => {
    window.said = new Map();
    for (const type of ['ready', 'error']) {
      document.addEventListener(type, (event) => {
        if (event.target.localName === 'globe-view') {
          window.said.set(event.target, type === 'ready' ? { ready: event.detail.lines } : { error: event.detail.message });
        }
      }, true);
    }
  });
  await page.route(`**/${path}`, (route) => route.fulfill({ contentType: 'text/html', body: html }));
  await page.goto(site.url + path);
  await page.waitForFunction(() => window.said.size === document.querySelectorAll('globe-view').length);
  const said = await page.evaluate(() => [...document.querySelectorAll('globe-view')].map((globe) => window.said.get(globe)));
  return { page, said };
}

async function elementPicture(page, index, name) {
  const png = await page.locator('globe-view').nth(index).screenshot();
  writeFileSync(join(process.env.ARTIFACT_DIR || temporaryFolder('pictures'), `web-element-${name}.png`), png);
  return decodePng(png);
}

const TWO = `<!doctype html><script src="globe_view.js"></script>
  <div style="width: 400px; height: 300px"><globe-view src="vantor.web" style="width: 100%; height: 100%"></globe-view></div>
  <globe-view src="vantor.dat" width="240" height="240" style="margin-top: 12px"></globe-view>`;

test('two elements, two programs, each its own size, both drawn', async () => {
  const { page, said } = await openGlobes(TWO);
  assert.deepEqual(said, [{ ready: 'Loading, please wait...\nReady!\n' }, { ready: 'Loading, please wait...\nReady!\n' }]);
  const sizes = await page.evaluate(() => [...document.querySelectorAll('globe-view')].map((globe) => {
    const canvas = globe.shadowRoot.querySelector('canvas');
    return [canvas.clientWidth, canvas.clientHeight];
  }));
  assert.deepEqual(sizes, [[400, 300], [240, 240]]);
  const [wide, small] = [await elementPicture(page, 0, 'box'), await elementPicture(page, 1, 'sized')];
  // A globe a little less high than its window, on black: the deep ocean is
  // dark, hence the low threshold.
  assert.ok(litShare(wide, 12) > 0.4, `the box's globe is drawn (${litShare(wide, 12)})`);
  assert.ok(litShare(small, 12) > 0.5, `the second globe is drawn (${litShare(small, 12)})`);
  assert.deepEqual(page.errors, []);

  // A key pressed with the second focused turns only the second.
  const before = [wide, small];
  await page.locator('globe-view').nth(1).click();
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('ArrowRight');
  }
  await page.waitForTimeout(300);
  const after = [await elementPicture(page, 0, 'box-after-keys'), await elementPicture(page, 1, 'sized-after-keys')];
  assert.equal(difference(after[0], before[0]).farShare, 0, 'the first did not move');
  assert.ok(difference(after[1], before[1]).farShare > 0.05, 'the second turned');

  // toBlob: the drawn globe, not a black picture.
  const png = await page.evaluate(async () => {
    const blob = await document.querySelector('globe-view').toBlob();
    return [...new Uint8Array(await blob.arrayBuffer())];
  });
  const picture = decodePng(Buffer.from(png));
  assert.equal(picture.width, 400);
  assert.ok(litShare(picture, 12) > 0.4, `toBlob shows the globe (${litShare(picture, 12)})`);
  await page.close();
});

test('starting keys, and failures that say what to do', async () => {
  const pictureFolder = temporaryFolder('picture');
  copyFileSync(join(process.env.GLOBEVIEW_SITE, 'globeview.wasm'), join(pictureFolder, 'not-a-globe.png'));
  // 4096 x 4096 pixels of 24 bits claimed, 8 MB there: the program would allocate and zero 48 MB.
  const lie = Buffer.alloc(18 + (8 << 20));
  lie[2] = 2;
  lie.writeInt16LE(4096, 12);
  lie.writeInt16LE(4096, 14);
  lie[16] = 24;
  writeFileSync(join(folder, 'lying.dat'), lie);
  const { page, said } = await openGlobes(`<!doctype html><script src="globe_view.js"></script>
    <globe-view src="vantor.web" width="300" height="300"></globe-view>
    <globe-view src="vantor.web" width="300" height="300" keys="ArrowRight ArrowRight ArrowRight ArrowRight +"></globe-view>
    <globe-view src="nowhere.web"></globe-view>
    <globe-view src="index.html"></globe-view>
    <globe-view src="lying.dat"></globe-view>`);
  assert.ok(said[0].ready && said[1].ready, JSON.stringify(said));
  assert.ok(difference(await elementPicture(page, 0, 'unturned'), await elementPicture(page, 1, 'turned')).farShare > 0.05,
            'the keys gave the second its own starting view');
  assert.match(said[2].error, /nowhere\.web: the server answered 404/);
  assert.match(said[3].error, /None of the four images in index\.html could be shown: is it a data file\?/);
  assert.match(said[4].error,
               /^http:\/\/\S+\/lying\.dat is cut short: image 1 claims 4096 × 4096 pixels of 24 bits \(48\.0 MB\), and only 8\.0 MB follow its header\.$/);
  const status = await page.locator('globe-view').nth(2).evaluate((globe) => {
    const line = globe.shadowRoot.querySelector('[role=status]');
    return line.textContent;
  });
  assert.equal(status, said[2].error);
  await page.close();
});

// The controls attribute: the page's own controls inside the element, none
// without it; each presses the program's key and shows what its state says.
// The view attribute and the link reach exactly the state the program shows.
test('controls, a view to start from and a link to the view', async () => {
  const { page, said } = await openGlobes(`<!doctype html><script src="globe_view.js"></script>
    <globe-view src="vantor.web" width="480" height="480" controls></globe-view>
    <globe-view src="vantor.web" width="300" height="300"></globe-view>`);
  assert.ok(said[0].ready && said[1].ready, JSON.stringify(said));
  const buttonsOf = (index) => page.locator('globe-view').nth(index).getByRole('button');
  assert.deepEqual(await buttonsOf(0).allTextContents(),
                   ['Overlay one', 'Overlay two', 'Linear filter', 'Nearest filter', 'Full screen', 'Copy link']);
  assert.equal(await buttonsOf(1).count(), 0, 'no controls without the attribute');

  const globe = page.locator('globe-view').first();
  const overlayOne = globe.getByRole('button', { name: 'Overlay one' });
  assert.equal(await overlayOne.getAttribute('aria-pressed'), 'false');
  const plain = await elementPicture(page, 0, 'controls-plain');
  await overlayOne.click();
  await globe.getByRole('button', { name: 'Nearest filter' }).click();
  assert.equal(await overlayOne.getAttribute('aria-pressed'), 'true', 'pressed as the program says');
  assert.equal(await globe.getByRole('button', { name: 'Linear filter' }).getAttribute('aria-pressed'), 'false');
  // A real drag on the globe, below the bar, and a key with it focused.
  const box = await globe.boundingBox();
  await page.mouse.move(box.x + 240, box.y + 240);
  await page.mouse.down();
  await page.mouse.move(box.x + 301, box.y + 203, { steps: 23 });
  await page.mouse.up();
  await page.keyboard.press('-');
  const view = await globe.evaluate((element) => element.view);
  assert.match(view, /^y-?[\d.]+,x-?[\d.]+,d-3\.0010002,m,nearest$/, view);
  await page.waitForTimeout(100);
  const turned = await elementPicture(page, 0, 'controls-turned');
  assert.ok(difference(turned, plain).farShare > 0.05, 'the controls and the drag changed the picture');

  // Removing the attribute takes the controls away; they come back with it.
  await globe.evaluate((element) => element.removeAttribute('controls'));
  assert.equal(await buttonsOf(0).count(), 0);
  const withoutBar = await elementPicture(page, 0, 'controls-removed');
  await globe.evaluate((element) => element.setAttribute('controls', ''));
  assert.equal(await buttonsOf(0).count(), 6);

  // Copy link: the page beside the script, on this data file, in this view.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.url });
  await globe.getByRole('button', { name: 'Copy link' }).click();
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(link, `${site.url}index.html?data=${encodeURIComponent(site.url + 'vantor.web')}#view=${view}`);
  const linked = await browser.newPage({ viewport: { width: 800, height: 900 } });
  await linked.goto(link);
  await linked.waitForFunction(() => document.getElementById('status').textContent.startsWith('Showing'));
  await linked.waitForTimeout(400);
  assert.equal(decodeURIComponent(new URL(linked.url()).hash), `#view=${view}`, 'the page shows the same state');
  const onPage = decodePng(await linked.locator('#canvas').screenshot());
  await linked.close();

  // The same view as another element's attribute: the same state and, with
  // the controls gone, the same picture as the page's.
  const again = await openGlobes(`<!doctype html><script src="globe_view.js"></script>
    <globe-view src="vantor.web" width="480" height="480" view="${view}"></globe-view>
    <globe-view src="vantor.web" width="200" height="200" view="y1,x1,wobble"></globe-view>`);
  assert.equal(await again.page.locator('globe-view').first().evaluate((element) => element.view), view);
  assert.equal(difference(await elementPicture(again.page, 0, 'view-attribute'), onPage).mean, 0);
  assert.equal(difference(withoutBar, onPage).mean, 0);
  const status = await again.page.locator('globe-view').nth(1).evaluate((element) => ({
    view: element.view, line: element.shadowRoot.querySelector('[role=status]').textContent,
  }));
  assert.deepEqual(status, { view: 'y0,x0,d-2.801', line: 'The view "y1,x1,wobble" cannot be shown: "wobble" is none of its fields; ' +
    'a view takes y and x (degrees of turn), d (the distance, -4.601 to -2.001), m and k (the overlays) and linear or nearest (the filter), as y30,x-12.4,d-2.401,m.' });
  assert.deepEqual([...page.errors, ...again.page.errors], []);
  await Promise.all([page.close(), again.page.close()]);
});

// A map picture as src: made into a data file in the page and shown as the
// same element shows globepack build's file of that picture. The page sits
// in a folder below the scripts, which are found beside globe_view.js.
test('a map picture as src is shown as globepack build makes it', async () => {
  const drawing = await openGlobes('<!doctype html>');
  const pictures = [
    { name: 'map.jpg', width: 1200, height: 600, type: 'image/jpeg' },
    { name: 'map.png', width: 900, height: 500, type: 'image/png', alpha: true },
  ];
  for (const picture of pictures) {
    const path = join(folder, picture.name);
    writeFileSync(path, await drawnPicture(drawing.page, picture));
    await promisify(execFile)(process.env.GLOBEPACK, ['build', '--base', path, '-o', `${path}.dat`]);
  }
  await drawing.page.close();
  writeFileSync(join(folder, 'huge.png'), pngDeclaring(40000, 20000, 3));
  writeFileSync(join(folder, 'damaged.png'), pngDeclaring(64, 32, 3));
  const globe = (src) => `<globe-view src="${src}" width="260" height="260"></globe-view>`;
  const { page, said } = await openGlobes(`<!doctype html><script src="../globe_view.js"></script>
    ${pictures.map(({ name }) => globe(`../${name}`) + globe(`../${name}.dat`)).join('\n')}
    ${globe('../huge.png')}${globe('../damaged.png')}`, 'inner/test.html');
  for (const [index, { name }] of pictures.entries()) {
    const [made, built] = [said[2 * index], said[2 * index + 1]];
    assert.ok(made.ready && built.ready, `${name}: ${JSON.stringify([made, built])}`);
    assert.equal(made.ready, built.ready, `${name}: the program's lines`);
    const shown = await elementPicture(page, 2 * index, `picture-${name}`);
    const native = await elementPicture(page, 2 * index + 1, `picture-${name}-built`);
    const apart = difference(shown, native);
    console.log(`${name}: made in the page against globepack build's, ${JSON.stringify(apart)}`);
    assert.ok(litShare(shown, 12) > 0.4, `${name}: a globe is drawn (${litShare(shown, 12)})`);
    assert.ok(apart.mean < 3 && apart.farShare < 0.01, `${name}: ${JSON.stringify(apart)}`);
  }
  assert.deepEqual(said.slice(4), [
    { error: '../huge.png is 40000 × 20000 pixels (800 million), more than the 134 million the page makes a globe ' +
             'from: shrink it to 16384 × 8192 or less, or build its data file with globepack build.' },
    { error: '../damaged.png could not be decoded as a PNG: it may be damaged or cut short.' },
  ]);
  const status = await page.locator('globe-view').nth(5)
    .evaluate((element) => element.shadowRoot.querySelector('[role=status]').textContent);
  assert.equal(status, said[5].error);
  assert.deepEqual(page.errors, []);
  await page.close();
});
