// The page under a long stream of input in headless Chromium, as the native
// soak (bench/soak) holds the viewer: mouse drags with every button, wheel
// steps, two-finger pinches, the keys the program reads and some it does not,
// and resizes of the page around the globe, for a chosen time. Every second
// it samples the page's JavaScript heap (after a collection) and the
// program's WebAssembly memory, and a frame loop of its own records the
// longest gap between two frames the page drew. It prints the heaps' slopes
// in MB an hour after the warm-up and the longest gaps, and exits 1 when a
// slope passes MAX_MB_AN_HOUR or a gap 200 ms.
//
//   node soak_page.mjs SITE [SECONDS] [WARMUP_SECONDS] [MAX_MB_AN_HOUR]
import { chromium } from 'playwright-core';
import { HEADLESS_CHROMIUM } from '../../web/headless_chromium.mjs';
import { serveFolder } from '../../web/serve.mjs';

const [site, secondsArgument, warmupArgument, maxArgument] = process.argv.slice(2);
if (!site) {
  console.error('usage: node soak_page.mjs SITE [SECONDS] [WARMUP_SECONDS] [MAX_MB_AN_HOUR]');
  process.exit(2);
}
const SECONDS = Number(secondsArgument || 600);
const WARMUP = Number(warmupArgument || 60);
const MAX_SLOPE = Number(maxArgument || 10);
const MAX_GAP_MS = 200;

// Before any page script: the program's memory as it is instantiated, and
// the longest gap between frames, kept by a frame loop that never stops.
function instrument() {
  const instantiate = WebAssembly.instantiate.bind(WebAssembly);
  WebAssembly.instantiate = async (...args) => {
    const result = await instantiate(...args);
    const instance = result.instance || result;
    for (const value of Object.values(instance.exports)) {
      if (value instanceof WebAssembly.Memory) {
        window.soakMemory = value;
      }
    }
    return result;
  };
  window.soakLongestGap = 0;
  let last = 0;
  const tick = (now) => {
    if (last > 0) {
      window.soakLongestGap = Math.max(window.soakLongestGap, now - last);
    }
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// Least squares of y against t (seconds), in y an hour.
function slopePerHour(samples, field) {
  const kept = samples.filter((sample) => sample.t >= WARMUP);
  const n = kept.length;
  const st = kept.reduce((sum, s) => sum + s.t, 0);
  const sy = kept.reduce((sum, s) => sum + s[field], 0);
  const stt = kept.reduce((sum, s) => sum + s.t * s.t, 0);
  const sty = kept.reduce((sum, s) => sum + s.t * s[field], 0);
  const denominator = n * stt - st * st;
  return n < 2 || denominator === 0 ? 0 : ((n * sty - st * sy) / denominator) * 3600;
}

const KEYS = ['+', '-', 'm', 'k', 'q', 'l', 'n', 'f', 'w', 'Escape', 'M', 'a', 'ArrowLeft', 'ArrowRight',
              'ArrowUp', 'ArrowDown', 'F1', 'Home', '1', 'Enter'];
const SIZES = [[800, 900], [640, 480], [480, 800], [1024, 768], [360, 640]];
let seed = 2812;
const chance = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};

const server = await serveFolder(site);
const browser = await chromium.launch(HEADLESS_CHROMIUM);
const tab = await browser.newPage({ viewport: { width: 800, height: 900 }, hasTouch: true });
await tab.addInitScript(instrument);
const cdp = await tab.context().newCDPSession(tab);
await cdp.send('HeapProfiler.enable');
await tab.goto(`http://127.0.0.1:${server.address().port}/index.html`);
await tab.waitForFunction(() => document.getElementById('console')?.textContent.includes('Ready!'),
                          null, { timeout: 120000 });
const canvas = tab.locator('canvas').first();

// Each action's kind, for the frame gaps it is followed by.
const KINDS = ['drag', 'wheel', 'pinch', 'key', 'resize'];

async function act() {
  const kind = chance(5);
  const box = await canvas.boundingBox();
  const [x, y] = [box.x + chance(Math.max(1, box.width)), box.y + chance(Math.max(1, box.height))];
  switch (kind) {
  case 0: { // a drag with any button, to anywhere on the page
    const button = ['left', 'middle', 'right'][chance(3)];
    await tab.mouse.move(x, y);
    await tab.mouse.down({ button });
    for (let step = 2 + chance(10); step > 0; step--) {
      await tab.mouse.move(chance(800), chance(900));
    }
    await tab.mouse.up({ button });
    break;
  }
  case 1:
    await tab.mouse.move(x, y);
    await tab.mouse.wheel(0, chance(2) ? 100 : -100);
    break;
  case 2: { // two fingers moving apart or together over the globe
    const touch = (spread) => [{ x: x - spread, y }, { x: x + spread, y }];
    const [from, to] = chance(2) ? [10, 60] : [60, 10];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: touch(from) });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: touch((from + to) / 2) });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: touch(to) });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    break;
  }
  case 3:
    await canvas.focus();
    await tab.keyboard.press(KEYS[chance(KEYS.length)]);
    break;
  default: {
    const [width, height] = SIZES[chance(SIZES.length)];
    await tab.setViewportSize({ width, height });
  }
  }
  return KINDS[kind];
}

// The longest gap between frames since the last call, and the program's memory.
const readPage = () => tab.evaluate(() => {
  const gap = window.soakLongestGap;
  window.soakLongestGap = 0;
  return { wasm: window.soakMemory ? window.soakMemory.buffer.byteLength : 0, gap };
});

const samples = [];
const started = Date.now();
let actions = 0;
let nextSample = 0;
let longestGap = 0;
let longestGapAfterWarmup = 0;
const gapsByKind = Object.fromEntries(KINDS.map((kind) => [kind, 0]));
for (let t = 0; t < SECONDS; t = (Date.now() - started) / 1000) {
  const kind = await act();
  actions++;
  const { wasm, gap } = await readPage();
  longestGap = Math.max(longestGap, gap);
  if (t >= WARMUP) {
    longestGapAfterWarmup = Math.max(longestGapAfterWarmup, gap);
    gapsByKind[kind] = Math.max(gapsByKind[kind], gap);
  }
  if (t >= nextSample) {
    // The collection stops the page for a while: its pause is not counted as a gap.
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    samples.push({ t, js: usedSize / 1048576, wasm: wasm / 1048576 });
    await readPage();
    nextSample += 1;
  }
}
await browser.close();
server.close();

const first = samples[0];
const last = samples[samples.length - 1];
const jsSlope = slopePerHour(samples, 'js');
const wasmSlope = slopePerHour(samples, 'wasm');
console.log(`page soak: ${actions} actions in ${last.t.toFixed(0)} s (${(actions / last.t).toFixed(0)} a second)`);
console.log(`JavaScript heap: ${first.js.toFixed(1)} MB at start, ${last.js.toFixed(1)} MB at the end, ` +
            `${jsSlope >= 0 ? '+' : ''}${jsSlope.toFixed(1)} MB an hour after the first ${WARMUP} s`);
console.log(`program memory: ${first.wasm.toFixed(1)} MB at start, ${last.wasm.toFixed(1)} MB at the end, ` +
            `${wasmSlope >= 0 ? '+' : ''}${wasmSlope.toFixed(1)} MB an hour after the first ${WARMUP} s`);
console.log(`longest frame gap: ${longestGap.toFixed(0)} ms, ${longestGapAfterWarmup.toFixed(0)} ms after the first ${WARMUP} s`);
console.log(`  after each kind of action: ${KINDS.map((kind) => `${kind} ${gapsByKind[kind].toFixed(0)} ms`).join(', ')}`);
const failed = jsSlope > MAX_SLOPE || wasmSlope > MAX_SLOPE || longestGapAfterWarmup > MAX_GAP_MS;
if (failed) {
  console.log(`FAILED: a slope above ${MAX_SLOPE} MB an hour or a frame gap above ${MAX_GAP_MS} ms`);
}
process.exit(failed ? 1 : 0);
