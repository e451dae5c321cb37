// The page under a long stream of input in headless Chromium, as the native
// soak (bench/soak) holds the viewer: mouse drags with every button, wheel
// steps, two-finger pinches, the keys the program reads and some it does not,
// and resizes of the page around the globe, for a chosen time. A drag's
// events are sent at once, as a quick hand makes them, and the browser hands
// the page what it can. Every second it samples the page's JavaScript heap
// and the page's own objects that heap holds (DOM nodes, events), after a
// collection, the bytes the program's heap holds and the program's
// WebAssembly memory, and a frame loop of its own records the longest gap
// between two frames the page drew. It prints the slopes in MB an hour after
// the warm-up and the longest gaps, and exits 1 when a slope passes
// MAX_MB_AN_HOUR or a gap 200 ms.
//
//   node soak_page.mjs SITE [SECONDS] [WARMUP_SECONDS] [MAX_MB_AN_HOUR] [SAMPLES_FILE]
//
// SAMPLES_FILE gets every sample: seconds, then the three memories in MB.
// The page's tests run a short form of it through soakPage.
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { HEADLESS_CHROMIUM } from '../../web/headless_chromium.mjs';
import { serveFolder } from '../../web/serve.mjs';

// Before any page script: the program's module as it is made, its memory as
// it is instantiated, and the longest gap between frames, kept by a frame
// loop that never stops. The glue script declares createGlobeview with var,
// which assigns through the property set here.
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
  let create = null;
  Object.defineProperty(window, 'createGlobeview', {
    configurable: true,
    get: () => create && ((settings) => {
      window.soakModule = settings; // the module is the object it is made from
      return create(settings);
    }),
    set: (value) => { create = value; },
  });
  window.soakEvents = 0;
  for (const type of ['pointermove', 'pointerdown', 'pointerup', 'wheel', 'keydown', 'keyup',
                      'touchstart', 'touchmove', 'touchend', 'resize']) {
    window.addEventListener(type, () => window.soakEvents++, { capture: true, passive: true });
  }
  window.soakLongestGap = 0;
  window.soakLongGaps = 0; // gaps over 200 ms
  let last = 0;
  const tick = (now) => {
    if (last > 0) {
      window.soakLongestGap = Math.max(window.soakLongestGap, now - last);
      window.soakLongGaps += now - last > 200 ? 1 : 0;
    }
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// Least squares of y against t (seconds) from `from` on, in y an hour.
function slopePerHour(samples, field, from) {
  const kept = samples.filter((sample) => sample.t >= from);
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
// Each action's kind, for the frame gaps it is followed by.
const KINDS = ['drag', 'wheel', 'pinch', 'key', 'resize'];

// Soaks the page in site (a folder) for `seconds`, driving Chromium through
// the given playwright-core `chromium`; the slopes are taken after `warmup`.
// Resolves to the figures: actions, input events the page received, seconds
// run, for each of js (the JavaScript heap), dom (the page's objects it
// holds), heap (the program's heap) and wasm (its memory) the MB at the start
// and the end and the slope, the longest frame gaps, and every sample.
export async function soakPage(chromium, site, { seconds = 600, warmup = 60 } = {}) {
  let seed = 2812;
  const chance = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const server = await serveFolder(site);
  const browser = await chromium.launch(HEADLESS_CHROMIUM);
  try {
    const tab = await browser.newPage({ viewport: { width: 800, height: 900 }, hasTouch: true });
    await tab.addInitScript(instrument);
    const cdp = await tab.context().newCDPSession(tab);
    await cdp.send('HeapProfiler.enable');
    await tab.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await tab.waitForFunction(() => document.getElementById('console')?.textContent.includes('Ready!'),
                              null, { timeout: 120000 });
    const canvas = tab.locator('canvas').first();

    const act = async () => {
      const kind = chance(5);
      const box = await canvas.boundingBox();
      const [x, y] = [box.x + chance(Math.max(1, box.width)), box.y + chance(Math.max(1, box.height))];
      switch (kind) {
      case 0: { // a drag with any button, to anywhere on the page, its events sent at once
        const button = ['left', 'middle', 'right'][chance(3)];
        const buttons = { left: 1, right: 2, middle: 4 }[button];
        const mouse = (type, at, held, more = {}) =>
          cdp.send('Input.dispatchMouseEvent', { type, x: at[0], y: at[1], button, buttons: held, ...more });
        const path = Array.from({ length: 10 + chance(90) }, () => [chance(800), chance(900)]);
        await Promise.all([
          mouse('mouseMoved', [x, y], 0, { button: 'none' }),
          mouse('mousePressed', [x, y], buttons, { clickCount: 1 }),
          ...path.map((at) => mouse('mouseMoved', at, buttons)),
          mouse('mouseReleased', path[path.length - 1], 0, { clickCount: 1 }),
        ]);
        break;
      }
      case 1:
        await cdp.send('Input.dispatchMouseEvent', {
          type: 'mouseWheel', x, y, deltaX: 0, deltaY: chance(2) ? 100 : -100,
        });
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
    };

    // The longest gap between frames since the last call, and the program's memory.
    const readPage = () => tab.evaluate(() => {
      const gap = window.soakLongestGap;
      const longGaps = window.soakLongGaps;
      window.soakLongestGap = 0;
      window.soakLongGaps = 0;
      const module = window.soakModule;
      return {
        events: window.soakEvents,
        wasm: window.soakMemory ? window.soakMemory.buffer.byteLength : 0,
        heap: module && module._webHeapInUse ? module._webHeapInUse() : -1,
        gap,
        longGaps,
      };
    });

    const samples = [];
    const started = Date.now();
    let actions = 0;
    let pageEvents = 0;
    let nextSample = 0;
    let longestGap = 0;
    let longestGapAfterWarmup = 0;
    let longGapsAfterWarmup = 0;
    const gapsByKind = Object.fromEntries(KINDS.map((kind) => [kind, 0]));
    for (let t = 0; t < seconds; t = (Date.now() - started) / 1000) {
      const kind = await act();
      actions++;
      const { gap, longGaps } = await readPage();
      longestGap = Math.max(longestGap, gap);
      if (t >= warmup) {
        longestGapAfterWarmup = Math.max(longestGapAfterWarmup, gap);
        longGapsAfterWarmup += longGaps;
        gapsByKind[kind] = Math.max(gapsByKind[kind], gap);
      }
      if (t >= nextSample) {
        // The collection stops the page for a while: its pause is not counted as a gap.
        await cdp.send('HeapProfiler.collectGarbage');
        const { usedSize, embedderHeapUsedSize = 0 } = await cdp.send('Runtime.getHeapUsage');
        const { wasm, heap, events } = await readPage();
        pageEvents = events;
        if (heap < 0) {
          throw new Error('the program does not say how much heap it holds (webHeapInUse)');
        }
        samples.push({ t, js: usedSize / 1048576, dom: embedderHeapUsedSize / 1048576, heap: heap / 1048576,
                       wasm: wasm / 1048576 });
        nextSample += 1;
      }
    }
    const figures = { actions, pageEvents, ranFor: samples[samples.length - 1].t, warmup, longestGap,
                      longestGapAfterWarmup, longGapsAfterWarmup, gapsByKind, samples };
    for (const field of ['js', 'dom', 'heap', 'wasm']) {
      figures[field] = { first: samples[0][field], last: samples[samples.length - 1][field],
                         slope: slopePerHour(samples, field, warmup) };
    }
    return figures;
  } finally {
    await browser.close();
    server.close();
  }
}

// The figures as lines for a person.
export function describe(figures) {
  const signed = (value) => `${value >= 0 ? '+' : ''}${value.toFixed(1)}`;
  const memory = (label, { first, last, slope }, digits = 1) =>
    `${label}: ${first.toFixed(digits)} MB at start, ${last.toFixed(digits)} MB at the end, ` +
    `${signed(slope)} MB an hour after the first ${figures.warmup} s`;
  return [
    `page soak: ${figures.actions} actions in ${figures.ranFor.toFixed(0)} s ` +
      `(${(figures.actions / figures.ranFor).toFixed(0)} a second), ${figures.pageEvents} input events ` +
      `reached the page (${(figures.pageEvents / figures.ranFor).toFixed(0)} a second)`,
    memory('JavaScript heap', figures.js),
    memory("the page's objects it holds", figures.dom),
    memory("program's heap", figures.heap, 3), // a few KB while it runs
    memory('program memory', figures.wasm),
    `longest frame gap: ${figures.longestGap.toFixed(0)} ms, ` +
      `${figures.longestGapAfterWarmup.toFixed(0)} ms after the first ${figures.warmup} s, ` +
      `${figures.longGapsAfterWarmup} gaps over 200 ms then`,
    `  after each kind of action: ${
      KINDS.map((kind) => `${kind} ${figures.gapsByKind[kind].toFixed(0)} ms`).join(', ')}`,
  ].join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [site, secondsArgument, warmupArgument, maxArgument, samplesFile] = process.argv.slice(2);
  if (!site) {
    console.error('usage: node soak_page.mjs SITE [SECONDS] [WARMUP_SECONDS] [MAX_MB_AN_HOUR] [SAMPLES_FILE]');
    process.exit(2);
  }
  const maxSlope = Number(maxArgument || 10);
  const maxGapMs = 200;
  const { chromium } = await import('playwright-core');
  const figures = await soakPage(chromium, site,
                                 { seconds: Number(secondsArgument || 600), warmup: Number(warmupArgument || 60) });
  console.log(describe(figures));
  if (samplesFile) {
    writeFileSync(samplesFile, figures.samples.map(({ t, js, dom, heap, wasm }) =>
      `${t.toFixed(2)} ${js.toFixed(4)} ${dom.toFixed(4)} ${heap.toFixed(6)} ${wasm.toFixed(2)}\n`).join(''));
  }
  const failed = [figures.js, figures.dom, figures.heap, figures.wasm].some(({ slope }) => slope > maxSlope) ||
                 figures.longestGapAfterWarmup > maxGapMs;
  if (failed) {
    console.log(`FAILED: a slope above ${maxSlope} MB an hour or a frame gap above ${maxGapMs} ms`);
  }
  process.exit(failed ? 1 : 0);
}
