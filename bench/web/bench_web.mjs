// The page against two peer web globes (globe.gl, drawing with three.js, and
// CesiumJS) in the same headless Chromium, in one run, the three pages
// alternated round by round. On the local link: time from navigation to the
// first frame with the globe drawn, bytes transferred less the map data, and
// frames per second (and the script's time a frame) while a drag turns the
// globe. Over a throttled link (10 Mbit/s each way, 40 ms latency, through
// the browser's own network emulation): the first frame again, and the
// bytes with the map. Each figure is the median of the rounds; the ratios
// are ours over each peer's. And the picture-to-globe path: a 4096 x 2048
// JPEG given to our page (?map=) against globe.gl given the same JPEG, the
// first frame on the local link.
//
//   node bench_web.mjs SITE EARTH_JPG [ROUNDS]
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { HEADLESS_CHROMIUM } from '../../web/headless_chromium.mjs';
import { serveFolder } from '../../web/serve.mjs';
import { addElementPages, measureElements, printElementRows } from './element_rows.mjs';
import { benchFolder, benchPages, loadPage, median } from './page_loads.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const [site, earthJpg, roundsArgument] = process.argv.slice(2);
if (!site || !earthJpg) {
  console.error('usage: node bench_web.mjs SITE EARTH_JPG [ROUNDS]');
  process.exit(1);
}
const ROUNDS = Number(roundsArgument || 9);
const TURN_MS = 2000;
const THROTTLED = { offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 };

const folder = benchFolder(site, earthJpg);
addElementPages(here, folder);
execFileSync('vips', ['resize', resolve(earthJpg), join(folder, 'picture.jpg[Q=90]'), '2']); // 4096 x 2048
const PAGES = benchPages(site);
const load = (browser, page, network) => loadPage(browser, base, page, network);
const PICTURE_PAGES = [
  { name: 'ours', path: 'index.html?map=picture.jpg', map: 'picture.jpg' },
  { name: 'globe.gl', path: 'peer.html?map=picture.jpg', map: 'picture.jpg' },
];

// A left drag to and fro across the globe for TURN_MS: the frames drawn a second.
async function turningRate(tab) {
  const box = await tab.locator('canvas').first().boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await tab.mouse.move(x, y);
  await tab.mouse.down();
  await tab.evaluate(() => { window.benchFrames = []; });
  const started = Date.now();
  for (let step = 0; Date.now() - started < TURN_MS; step++) {
    await tab.mouse.move(x + 60 * Math.sin(step / 10), y);
  }
  await tab.mouse.up();
  const frames = await tab.evaluate(() => window.benchFrames);
  const drawn = new Set(frames.map((frame) => frame.now)).size;
  const span = frames.length > 1 ? frames[frames.length - 1].now - frames[0].now : 1;
  const busy = frames.reduce((sum, frame) => sum + frame.busy, 0);
  return { fps: (drawn - 1) / (span / 1000), busy: busy / Math.max(1, drawn) };
}

const server = await serveFolder(folder);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch(HEADLESS_CHROMIUM);
const results = Object.fromEntries(PAGES.map((page) => [page.name, {
  firstFrame: [], bytesLessMap: [], fps: [], busy: [], slowFirstFrame: [], slowBytes: [],
  pictureFirstFrame: [],
}]));
// One load left out of the figures: the browser's first also starts its GPU
// process, which whichever page came first would pay for.
await (await load(browser, PAGES[0], null)).tab.close();
for (let round = 0; round < ROUNDS; round++) {
  // Each round starts with the next page, so that none is always first.
  const order = PAGES.map((_, i) => PAGES[(i + round) % PAGES.length]);
  for (const page of order) {
    const figures = results[page.name];
    const fast = await load(browser, page, null);
    figures.firstFrame.push(fast.firstFrame);
    figures.bytesLessMap.push(fast.bytes.all - fast.bytes.map);
    const { fps, busy } = await turningRate(fast.tab);
    figures.fps.push(fps);
    figures.busy.push(busy);
    await fast.tab.close();
    const slow = await load(browser, page, THROTTLED);
    figures.slowFirstFrame.push(slow.firstFrame);
    figures.slowBytes.push(slow.bytes.all);
    await slow.tab.close();
  }
  for (const page of round % 2 ? PICTURE_PAGES.slice().reverse() : PICTURE_PAGES) {
    const pictured = await load(browser, page, null);
    results[page.name].pictureFirstFrame.push(pictured.firstFrame);
    await pictured.tab.close();
  }
}
const elements = await measureElements({ browser, base, load, rounds: ROUNDS, throttled: THROTTLED, turnMs: TURN_MS });
await browser.close();
server.close();

const m = (which, figure) => median(results[which][figure]);
const PEERS = PAGES.slice(1).map((page) => page.name);
const row = (what, figure, unit, target, met, scale = 1) => {
  const ours = m('ours', figure) * scale;
  const cells = PEERS.map((peer) => {
    if (results[peer][figure].length === 0) {
      return `${'-'.padStart(9)}         ${'     '}`; // not measured for this peer
    }
    // Held to its target as printed: 60 frames a second against 60 is 1.00.
    const ratio = Number((ours / (m(peer, figure) * scale)).toFixed(2));
    return `${(m(peer, figure) * scale).toFixed(1).padStart(9)}  ${ratio.toFixed(2).padStart(5)}` +
           ` ${met(ratio) ? 'met   ' : 'MISSED'}`;
  });
  console.log(`${what.padEnd(44)} ${unit.padEnd(4)} ${ours.toFixed(1).padStart(9)}   ${cells.join('   ')}` +
              `   target ${target}`);
};
const counts = [...new Set(Object.values(results).map((figures) => figures.firstFrame.length))];
console.log(`\nweb page against globe.gl and CesiumJS, headless Chromium (SwiftShader), ` +
            `medians of ${counts.join(', ')} alternated loads each`);
console.log(`${''.padEnd(49)} ${'ours'.padStart(9)}   ${PEERS.map((peer) => `${peer.padStart(9)}  ratio       `).join('   ')}`);
console.log('local link');
row('  navigation to first frame with the globe', 'firstFrame', 'ms', '<= 0.5', (r) => r <= 0.5);
row('  bytes transferred, less the map data', 'bytesLessMap', 'KiB', '<= 0.2', (r) => r <= 0.2, 1 / 1024);
row('  frames a second while turning', 'fps', 'fps', '>= 1', (r) => r >= 1);
// All may reach the browser's frame rate; the script's time a frame tells them apart.
row('  script time a frame while turning', 'busy', 'ms', '<= 1', (r) => r <= 1);
console.log('10 Mbit/s, 40 ms latency');
row('  navigation to first frame with the globe', 'slowFirstFrame', 'ms', '<= 0.5', (r) => r <= 0.5);
row('  bytes transferred, the map included', 'slowBytes', 'KiB', '<= 0.5', (r) => r <= 0.5, 1 / 1024);
console.log('a 4096 x 2048 JPEG made a globe (ours: ?map=), local link');
row('  navigation to first frame with the globe', 'pictureFirstFrame', 'ms', '<= 1.5', (r) => r <= 1.5);
printElementRows(elements);
