// What the page's benchmarks share: one folder holding our installed page
// and the peers' pages with the same map, and one timed load of a page in
// headless Chromium, from navigation to its first frame with the globe, with
// the bytes it transferred.
import { mkdtempSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// One folder for our page and the peers' pages, so that all come from the
// same server: the installed site (its data files included), earthJpg as
// earth.jpg, globe.gl and CesiumJS. Removed when the process ends.
export function benchFolder(site, earthJpg) {
  const folder = mkdtempSync(join(tmpdir(), 'globeview-bench-web-'));
  process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
  for (const file of readdirSync(site)) {
    symlinkSync(resolve(site, file), join(folder, file));
  }
  symlinkSync(resolve(earthJpg), join(folder, 'earth.jpg'));
  for (const page of ['peer.html', 'cesium.html']) {
    symlinkSync(join(here, page), join(folder, page));
  }
  symlinkSync(join(here, 'node_modules/globe.gl/dist/globe.gl.min.js'), join(folder, 'globe.gl.min.js'));
  symlinkSync(join(here, 'node_modules/cesium/Build/Cesium'), join(folder, 'cesium'));
  return folder;
}

// The pages, and the file that holds each one's map.
export function benchPages(site) {
  const ourMap = readdirSync(site).includes('vantor.web') ? 'vantor.web' : 'vantor.dat';
  return [
    { name: 'ours', path: 'index.html', map: ourMap },
    { name: 'globe.gl', path: 'peer.html', map: 'earth.jpg' },
    { name: 'CesiumJS', path: 'cesium.html', map: 'earth.jpg' },
  ];
}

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
  window.benchGlobeReady = stamp; // a peer's page calls it when its globe is drawn
  // Ours prints "Ready!" just before its first frame is drawn.
  new MutationObserver((changes, observer) => {
    const panel = document.getElementById('console');
    if (panel && panel.textContent.includes('Ready!')) {
      observer.disconnect();
      stamp();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

// One load of page from base, cache off, under network's conditions (none:
// the local link): the tab, its first frame in ms and the bytes it
// transferred as they came over the wire, all and those of its map.
export async function loadPage(browser, base, page, network) {
  const tab = await browser.newPage({ viewport: { width: 800, height: 900 } });
  await tab.addInitScript(instrument);
  const cdp = await tab.context().newCDPSession(tab);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (network) {
    await cdp.send('Network.emulateNetworkConditions', network);
  }
  const urls = new Map();
  const bytes = { all: 0, map: 0 };
  cdp.on('Network.responseReceived', (event) => urls.set(event.requestId, event.response.url));
  cdp.on('Network.loadingFinished', (event) => {
    const name = basename(new URL(urls.get(event.requestId) || 'http://x/').pathname);
    bytes.all += event.encodedDataLength;
    if (name === page.map) {
      bytes.map += event.encodedDataLength;
    }
  });
  await tab.goto(base + page.path);
  await tab.waitForFunction(() => window.firstFrameAt !== undefined, null, { timeout: 120000 });
  const firstFrame = await tab.evaluate(() => window.firstFrameAt);
  await tab.waitForTimeout(300); // late requests
  return { tab, firstFrame, bytes };
}

export const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
