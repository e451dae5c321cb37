// The globe as an element (<globe-view>, element.html) in the page
// benchmark's run, against globe.gl on the same map and link: the first
// frame on the local link and at 10 Mbit/s, 40 ms; two on one page, each
// turning (the first by a mouse drag, the second by the page, a step a
// frame), in frames a second of each canvas; and the memory a second element
// adds (all of the browser's processes, proportional set size), held to what
// it brings: its program's WebAssembly memory, the files in the program's
// file system (the data file it read) and the bytes of the textures it
// uploads.
import { readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';

const OURS = { name: 'element', path: 'element.html', map: 'vantor.web' };
const PEER = { name: 'globe.gl', path: 'peer.html', map: 'earth.jpg' };
const TWO = { ours: 'element.html?globes=2', peer: 'peer_two.html' };
const SETTLE_MS = 1500;
const TWO_WIDE = { width: 1000, height: 520 };

export function addElementPages(here, folder) {
  for (const page of ['element.html', 'peer_two.html']) {
    symlinkSync(join(here, page), join(folder, page));
  }
}

// Before any page script: each canvas's frames (the animation frame in which
// it clears), the first drawing, the programs' memories and the bytes each
// canvas uploads as textures.
function instrumentCanvases() {
  window.canvasFrames = new Map();
  window.textureBytes = new Map();
  window.memories = [];
  const BYTES = { 0x1907: 3, 0x1908: 4, 0x1909: 1, 0x1906: 1, 0x190a: 2 }; // RGB RGBA LUMINANCE ALPHA LA
  const api = WebGL2RenderingContext.prototype;
  const { clear, texImage2D } = api;
  api.clear = function (mask) {
    const frames = window.canvasFrames.get(this.canvas) || new Set();
    frames.add(document.timeline.currentTime);
    window.canvasFrames.set(this.canvas, frames);
    return clear.call(this, mask);
  };
  api.texImage2D = function (...args) {
    if (args.length >= 9 && typeof args[3] === 'number') {
      const [, , , width, height, , format] = args;
      const sum = (window.textureBytes.get(this.canvas) || 0) + width * height * (BYTES[format] || 4);
      window.textureBytes.set(this.canvas, sum);
    }
    return texImage2D.apply(this, args);
  };
  const instantiate = WebAssembly.instantiate.bind(WebAssembly);
  WebAssembly.instantiate = async (...args) => {
    const result = await instantiate(...args);
    const instance = result.instance || result;
    window.memories.push(...Object.values(instance.exports).filter((value) => value instanceof WebAssembly.Memory));
    return result;
  };
}

// The browser's processes (as it lists them): their proportional set sizes, in bytes.
async function browserMemory(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  let bytes = 0;
  for (const { id } of processInfo) {
    try {
      bytes += 1024 * Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${id}/smaps_rollup`, 'utf8'))[1]);
    } catch {
      // gone meanwhile
    }
  }
  return bytes;
}

async function openSettled(browser, url, globes) {
  const tab = await browser.newPage({ viewport: TWO_WIDE });
  await tab.addInitScript(instrumentCanvases);
  await tab.goto(url);
  await tab.waitForFunction((globes) => window.canvasFrames.size >= globes, globes, { timeout: 120000 });
  await tab.waitForTimeout(SETTLE_MS);
  const cdp = await tab.context().newCDPSession(tab);
  await cdp.send('HeapProfiler.collectGarbage');
  await tab.waitForTimeout(300);
  return tab;
}

// The second canvas turned a step a frame by the page, the first by a mouse
// drag to and fro: the frames each canvas draws a second.
async function twoTurning(tab, turnMs, ours) {
  const box = await tab.locator('canvas').first().boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await tab.mouse.move(x, y);
  await tab.mouse.down();
  await tab.evaluate((ours) => {
    window.turnStarted = document.timeline.currentTime;
    window.turning = true;
    const turn = (now) => {
      if (!window.turning) {
        return;
      }
      if (ours) {
        document.querySelectorAll('globe-view')[1].key('ArrowLeft');
      } else {
        window.globes[1].pointOfView({ lat: 0, lng: (now / 10) % 360, altitude: 2.5 }, 0);
      }
      requestAnimationFrame(turn);
    };
    requestAnimationFrame(turn);
  }, ours);
  const started = Date.now();
  for (let step = 0; Date.now() - started < turnMs; step++) {
    await tab.mouse.move(x + 60 * Math.sin(step / 10), y);
  }
  await tab.mouse.up();
  return tab.evaluate(() => {
    window.turning = false;
    const ended = document.timeline.currentTime;
    const seconds = (ended - window.turnStarted) / 1000;
    return [...window.canvasFrames.values()].map((frames) =>
      [...frames].filter((at) => at > window.turnStarted && at <= ended).length / seconds);
  });
}

export async function measureElements({ browser, base, load, rounds, throttled, turnMs }) {
  const figures = {
    firstFrame: { element: [], 'globe.gl': [] },
    slowFirstFrame: { element: [], 'globe.gl': [] },
    twoFps: { element: [], 'globe.gl': [] },
    added: [], brought: [],
  };
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 ? [PEER, OURS] : [OURS, PEER];
    for (const page of order) {
      const fast = await load(browser, page, null);
      figures.firstFrame[page.name].push(fast.firstFrame);
      await fast.tab.close();
      const slow = await load(browser, page, throttled);
      figures.slowFirstFrame[page.name].push(slow.firstFrame);
      await slow.tab.close();
      const ours = page === OURS;
      const two = await openSettled(browser, base + (ours ? TWO.ours : TWO.peer), 2);
      figures.twoFps[page.name].push(await twoTurning(two, turnMs, ours));
      await two.close();
    }
    const one = await openSettled(browser, base + 'element.html', 1);
    const withOne = await browserMemory(browser);
    await one.close();
    const two = await openSettled(browser, base + TWO.ours, 2);
    const withTwo = await browserMemory(browser);
    const brought = await two.evaluate(() => {
      const globe = document.querySelectorAll('globe-view')[1];
      const canvas = globe.shadowRoot.querySelector('canvas');
      const memory = window.memories[1].buffer.byteLength; // the two programs are alike
      const files = globe.module.FS.readdir('.').filter((name) => globe.module.FS.isFile(globe.module.FS.stat(name).mode));
      const fileBytes = files.reduce((sum, name) => sum + globe.module.FS.stat(name).size, 0);
      return memory + window.textureBytes.get(canvas) + fileBytes;
    });
    await two.close();
    figures.added.push(withTwo - withOne);
    figures.brought.push(brought);
  }
  return figures;
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

export function printElementRows(figures) {
  const MB = 1 / 1048576;
  const line = (what, unit, ours, peer, target, met, peerName = 'globe.gl') => {
    const ratio = Number((ours / peer).toFixed(2));
    console.log(`${what.padEnd(44)} ${unit.padEnd(4)} ${ours.toFixed(1).padStart(9)}   ` +
                `${peer.toFixed(1).padStart(9)}  ${ratio.toFixed(2).padStart(5)} ${met(ratio) ? 'met   ' : 'MISSED'}` +
                `   (against ${peerName})   target ${target}`);
  };
  console.log('the element (<globe-view>), against globe.gl');
  line('  local link: first frame', 'ms', median(figures.firstFrame.element),
       median(figures.firstFrame['globe.gl']), '<= 0.5', (r) => r <= 0.5);
  line('  10 Mbit/s, 40 ms: first frame', 'ms', median(figures.slowFirstFrame.element),
       median(figures.slowFirstFrame['globe.gl']), '<= 0.5', (r) => r <= 0.5);
  // Each round's slower canvas; every canvas of every round below it.
  const slower = (name) => figures.twoFps[name].map((canvases) => Math.min(...canvases));
  line('  two on a page, turning: the slower of the two', 'fps', median(slower('element')),
       median(slower('globe.gl')), '>= 1, and 60', (r) => r >= 1);
  const each = (name) => figures.twoFps[name].map((canvases) => canvases.map((fps) => fps.toFixed(0)).join('/')).join(' ');
  console.log(`    each canvas, round by round: ours ${each('element')}; globe.gl ${each('globe.gl')}`);
  line('  memory a second element adds', 'MB', median(figures.added) * MB, median(figures.brought) * MB,
       '<= 1', (r) => r <= 1, 'what it brings');
}
