// A view you can link to: the page's address follows the view the program
// shows as real input turns and zooms it, a fresh page opened on that
// address shows exactly the same state and picture, the address is replaced
// (Back leaves the page), ?data= names the data file, "Copy link" copies
// it (and says when the globe shows a file the link cannot carry), and a
// view the page cannot read says so and shows the view at start.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  canvasPicture, consoleText, frames, launchBrowser, openFileOnPage, openPage, siteWith, startServer,
} from './harness.mjs';
import { difference } from './pictures.mjs';

const DEFAULT_DATA = () => process.env.GLOBEVIEW_DEFAULT_DATA;

let browser, site;
before(async () => {
  browser = await launchBrowser();
  const earth = DEFAULT_DATA();
  site = await startServer(siteWith(earth, earth.replace(/\.dat$/, '.web')));
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

const viewOf = (address) => decodeURIComponent(new URL(address).hash).replace(/^#view=/, '');

// The address once it has caught up with the input (it follows within 200 ms).
async function settledAddress(page) {
  await frames(page, 2);
  await page.waitForTimeout(400);
  return page.url();
}

async function dragOnGlobe(page, [dx, dy], steps) {
  const box = await page.locator('#canvas').boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps });
  await page.mouse.up();
}

test('the address follows real input and brings the same view back in a fresh page', async () => {
  const page = await openPage(browser, site.url + 'index.html');
  assert.equal(new URL(page.url()).hash, '', 'the view at start adds nothing to the address');
  // Many small moves gather float rounding that no single drag gives: the
  // hard case for bringing the turn back exactly.
  await dragOnGlobe(page, [137, -53], 41);
  await page.mouse.move(300, 300);
  await page.mouse.wheel(0, -100); // one notch nearer: the program's +
  await page.locator('#canvas').focus();
  for (const key of ['m', 'k', 'ArrowLeft', 'l', '+']) {
    await page.keyboard.press(key);
  }
  await dragOnGlobe(page, [-29, 88], 17);
  const address = await settledAddress(page);
  const view = viewOf(address);
  // Two + from the start; both overlays and the linear filter on.
  assert.match(view, /^y-?[\d.]+,x-?[\d.]+,d-2\.401,m,k,linear$/, view);
  // Neither angle is one a single drag gives (the input ran through the
  // rounding of many moves), so bringing them back exactly is the hard case.
  for (const angle of view.match(/^y([^,]+),x([^,]+)/).slice(1).map(Number)) {
    const pixels = Math.round(angle / 0.2);
    assert.ok([pixels - 1, pixels, pixels + 1].every((k) => Math.fround(k * 0.2) !== Math.fround(angle)), view);
  }
  const picture = await canvasPicture(page, 'link-turned');

  const fresh = await openPage(browser, address);
  assert.equal(viewOf(await settledAddress(fresh)), view, 'the fresh page reads back the same state');
  assert.equal(difference(await canvasPicture(fresh, 'link-restored'), picture).mean, 0, 'the same picture');
  assert.equal(await fresh.locator('#status').textContent(), 'Showing the vantor.dat beside this page.');
  // ... and it keeps following from there.
  await fresh.locator('#canvas').focus();
  await fresh.keyboard.press('m');
  assert.equal(viewOf(await settledAddress(fresh)), view.replace(',m,', ','));
  assert.deepEqual([...page.errors, ...fresh.errors], []);
  await Promise.all([page.close(), fresh.close()]);
});

test('Back leaves the page; ?data= names the data file; Copy link copies the address', async () => {
  const context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.url });
  const page = await context.newPage();
  await page.goto(site.url + 'two_globes.html');
  await page.goto(site.url + 'index.html?data=vantor.dat&args=30');
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('Ready!\n'));
  assert.match(await consoleText(page), /^The globe model will use 30 slices\./);
  assert.equal(await page.locator('#status').textContent(), 'Showing vantor.dat.');
  for (let i = 0; i < 4; i++) {
    await dragOnGlobe(page, [25, 0], 5);
  }
  const address = await settledAddress(page);
  assert.match(address, /\?data=vantor\.dat&args=30#view=y20,x0,d-2\.801$/);
  await page.getByRole('button', { name: 'Copy link' }).click();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
  assert.match(await page.locator('#status').textContent(), /^Copied the link to this view: /);
  // A file opened from the disk has no address: the link says what it opens instead.
  await openFileOnPage(page, DEFAULT_DATA());
  await page.getByRole('button', { name: 'Copy link' }).click();
  assert.match(await page.locator('#status').textContent(),
               /\. It opens vantor\.dat, since a file opened from this computer has no address to link to\.$/);
  await page.goBack();
  assert.equal(new URL(page.url()).pathname, '/two_globes.html', 'one step back is the page before');
  await context.close();
});

test('a view or a data file the page cannot use says so in the status line', async () => {
  const CASES = [
    { hash: '#view=banana', status: /The view in this address \(banana\) cannot be shown: "banana" is none of its fields; a view takes y and x .*Showing the view at start\.$/ },
    { hash: '#view=y10,y20', status: /cannot be shown: it names y twice/ },
    { hash: '#view=d-1e9', status: /cannot be shown: d-1e9 is out of range/ },
    { hash: '#view=', status: /cannot be shown: it is empty/ },
    { hash: '#view=y1%E0', status: /cannot be shown: "y1%E0" is none of its fields/ },
    // Well formed, but between the program's steps: the nearest it reaches.
    { hash: '#view=y12.3,d-3', status: /lies between the steps .* showing the nearest it reaches \(y12\.4,x0,d-3\.0010002\)\.$/, reached: 'y12.4,x0,d-3.0010002' },
  ];
  for (const { hash, status, reached } of CASES) {
    const page = await openPage(browser, site.url + 'index.html' + hash);
    assert.match(await page.locator('#status').textContent(), status, hash);
    assert.ok(await page.locator('#status.trouble').count(), `${hash}: shown as trouble`);
    assert.equal(viewOf(await settledAddress(page)), reached || '', `${hash}: the address shows the view shown`);
    await page.close();
  }
  const start = await openPage(browser, site.url + 'index.html');
  const malformed = await openPage(browser, site.url + 'index.html#view=y1,,x2');
  assert.equal(difference(await canvasPicture(malformed, 'link-malformed'), await canvasPicture(start, 'link-start')).mean, 0,
               'a malformed view shows the view at start');
  await Promise.all([start.close(), malformed.close()]);

  const page = await browser.newPage();
  for (const [data, said] of [['nowhere.web', /^The server has no nowhere\.web \(404\), which this address names as its data file\.$/],
                              ['javascript:alert(1)', /is not the address of a file: give \?data= a file beside this page or an http address\.$/]]) {
    await page.goto(site.url + 'index.html?data=' + encodeURIComponent(data));
    await page.waitForFunction(() => document.getElementById('status').classList.contains('trouble'));
    assert.match(await page.locator('#status').textContent(), said);
  }
  await page.close();
});
