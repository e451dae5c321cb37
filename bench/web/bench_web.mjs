// The page against a peer web globe (globe.gl, drawing with three.js) in the
// same headless Chromium, in one run: time from navigation to the first
// frame with the globe drawn, bytes transferred less the map data, and
// frames per second (and the script's time a frame) while a drag turns the
// globe. Each figure is the median
// of several loads; the ratios are ours over the peer's.
//
//   node bench_web.mjs SITE EARTH_JPG [ROUNDS]
import { mkdtempSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { HEADLESS_CHROMIUM } from '../../web/headless_chromium.mjs';
import { serveFolder } from '../../web/serve.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const [site, earthJpg, roundsArgument] = process.argv.slice(2);
if (!site || !earthJpg) {
  console.error('usage: node bench_web.mjs SITE EARTH_JPG [ROUNDS]');
  process.exit(1);
}
const ROUNDS = Number(roundsArgument || 5);
const TURN_MS = 2000;

// One folder for both pages, so that both come from the same server.
const folder = mkdtempSync(join(tmpdir(), 'globeview-bench-web-'));
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
for (const file of readdirSync(site)) { // the installed page, its vantor.dat included
  symlinkSync(resolve(site, file), join(folder, file));
}
symlinkSync(resolve(earthJpg), join(folder, 'earth.jpg'));
symlinkSync(join(here, 'peer.html'), join(folder, 'peer.html'));
symlinkSync(join(here, 'node_modules/globe.gl/dist/globe.gl.min.js'), join(folder, 'globe.gl.min.js'));

// Installed before any page script: the moment of the first frame with the
// globe, and a count of the frames the page draws.
function instrument() {
  window.benchFrames = [];
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((now) => {
    const started = performance.now();
    callback(now);
    window.benchFrames.push({ now, busy: performance.now() - started });
  });
  const stamp = () => request(() => { window.firstFrameAt = performance.now(); });
  window.benchGlobeReady = stamp; // the peer's page calls it when its globe is ready
  // Ours prints "Ready!" just before its first frame is drawn.
  new MutationObserver((changes, observer) => {
    const panel = document.getElementById('console');
    if (panel && panel.textContent.includes('Ready!')) {
      observer.disconnect();
      stamp();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const MAP_DATA = { ours: 'vantor.dat', peer: 'earth.jpg' };

async function load(browser, url, which) {
  const page = await browser.newPage({ viewport: { width: 800, height: 900 } });
  await page.addInitScript(instrument);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  const urls = new Map();
  let bytes = 0;
  cdp.on('Network.responseReceived', (event) => urls.set(event.requestId, event.response.url));
  cdp.on('Network.loadingFinished', (event) => {
    const name = basename(new URL(urls.get(event.requestId) || 'http://x/').pathname);
    if (name !== MAP_DATA[which]) {
      bytes += event.encodedDataLength;
    }
  });
  await page.goto(url);
  await page.waitForFunction(() => window.firstFrameAt !== undefined, null, { timeout: 60000 });
  const firstFrame = await page.evaluate(() => window.firstFrameAt);
  await page.waitForTimeout(300); // late requests
  return { page, firstFrame, bytes };
}

// A left drag to and fro across the globe for TURN_MS: the frames drawn a second.
async function turningRate(page) {
  const box = await page.locator('canvas').first().boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.evaluate(() => { window.benchFrames = []; });
  const started = Date.now();
  for (let step = 0; Date.now() - started < TURN_MS; step++) {
    await page.mouse.move(x + 60 * Math.sin(step / 10), y);
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => window.benchFrames);
  const drawn = new Set(frames.map((frame) => frame.now)).size;
  const span = frames.length > 1 ? frames[frames.length - 1].now - frames[0].now : 1;
  const busy = frames.reduce((sum, frame) => sum + frame.busy, 0);
  return { fps: (drawn - 1) / (span / 1000), busy: busy / Math.max(1, drawn) };
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serveFolder(folder);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch(HEADLESS_CHROMIUM);
const figures = () => ({ firstFrame: [], bytes: [], fps: [], busy: [] });
const results = { ours: figures(), peer: figures() };
for (let round = 0; round < ROUNDS; round++) {
  for (const [which, url] of [['ours', base + 'index.html'], ['peer', base + 'peer.html']]) {
    const { page, firstFrame, bytes } = await load(browser, url, which);
    results[which].firstFrame.push(firstFrame);
    results[which].bytes.push(bytes);
    const { fps, busy } = await turningRate(page);
    results[which].fps.push(fps);
    results[which].busy.push(busy);
    await page.close();
  }
}
await browser.close();
server.close();

const row = (what, ours, peer, unit, target, met) => {
  const ratio = ours / peer;
  console.log(`${what.padEnd(40)} ${ours.toFixed(1).padStart(9)} ${peer.toFixed(1).padStart(9)} ${unit.padEnd(4)}` +
              `  ratio ${ratio.toFixed(2).padStart(5)}  target ${target}  ${met(ratio) ? 'met' : 'MISSED'}`);
};
console.log(`\nweb page against globe.gl, headless Chromium (SwiftShader), median of ${ROUNDS}`);
console.log(`${''.padEnd(40)} ${'ours'.padStart(9)} ${'peer'.padStart(9)}`);
const m = (which, figure) => median(results[which][figure]);
row('navigation to first frame with the globe', m('ours', 'firstFrame'), m('peer', 'firstFrame'), 'ms', '<= 0.5', (r) => r <= 0.5);
row('bytes transferred, less the map data', m('ours', 'bytes') / 1024, m('peer', 'bytes') / 1024, 'KiB', '<= 0.2', (r) => r <= 0.2);
row('frames a second while turning', m('ours', 'fps'), m('peer', 'fps'), 'fps', '>= 1', (r) => r >= 1);
// Both may reach the browser's frame rate; the script's time a frame tells them apart.
row('script time a frame while turning', m('ours', 'busy'), m('peer', 'busy'), 'ms', '<= 1', (r) => r <= 1);
