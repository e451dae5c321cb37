// The page against globe.gl on the same map behind a plain, a gzip and a
// brotli host (compressing_server.mjs), in one run on the cores this
// process may use (run it under taskset to choose them), the pages and hosts
// alternated round by round: time from navigation to the first frame with
// the globe on the local link, at 10 Mbit/s and 40 ms, and at 1.6 Mbit/s
// down, 750 kbit/s up and 150 ms (the browser's own network emulation), and
// the bytes that crossed the wire. CesiumJS, far behind both on a first
// frame (bench_web.mjs), is left out of these rows, which its 5.5 MB would
// hold up for minutes a round at 1.6 Mbit/s. Each figure is the median of
// the rounds; the ratios are ours over globe.gl's.
//
//   node bench_compressed.mjs SITE EARTH_JPG [ROUNDS]
import { availableParallelism } from 'node:os';
import { chromium } from 'playwright-core';
import { HEADLESS_CHROMIUM } from '../../web/headless_chromium.mjs';
import { serveFolder } from '../../web/serve.mjs';
import { ENCODINGS, serveCompressed } from './compressing_server.mjs';
import { benchFolder, benchPages, loadPage, median } from './page_loads.mjs';

const [site, earthJpg, roundsArgument] = process.argv.slice(2);
if (!site || !earthJpg) {
  console.error('usage: node bench_compressed.mjs SITE EARTH_JPG [ROUNDS]');
  process.exit(1);
}
const ROUNDS = Number(roundsArgument || 5);
const LINKS = [
  { name: 'local link', network: null },
  { name: '10 Mbit/s, 40 ms latency',
    network: { offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 } },
  { name: '1.6 Mbit/s down, 750 kbit/s up, 150 ms latency',
    network: { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 } },
];

const folder = benchFolder(site, earthJpg);
const PAGES = benchPages(site).slice(0, 2); // ours and globe.gl
const HOSTS = [{ name: 'plain', server: await serveFolder(folder) }];
for (const encoding of Object.keys(ENCODINGS)) {
  HOSTS.push({ name: encoding, server: await serveCompressed(folder, encoding) });
}
const baseOf = (host) => `http://127.0.0.1:${host.server.address().port}/`;

const browser = await chromium.launch(HEADLESS_CHROMIUM);
const figures = new Map(); // host, link, page → { firstFrame: [], bytes: [] }
const of = (host, link, page) => {
  const key = `${host.name}|${link.name}|${page.name}`;
  if (!figures.has(key)) {
    figures.set(key, { firstFrame: [], bytes: [] });
  }
  return figures.get(key);
};
// Untimed: the browser's first load starts its GPU process, and each host's
// first answer of a file compresses it.
for (const host of HOSTS) {
  for (const page of PAGES) {
    await (await loadPage(browser, baseOf(host), page, null)).tab.close();
  }
}
for (let round = 0; round < ROUNDS; round++) {
  for (const link of LINKS) {
    for (const [h, host] of HOSTS.entries()) {
      // Each round starts with the next page, so that none is always first.
      for (const page of PAGES.map((_, i) => PAGES[(i + round + h) % PAGES.length])) {
        const load = await loadPage(browser, baseOf(host), page, link.network);
        of(host, link, page).firstFrame.push(load.firstFrame);
        of(host, link, page).bytes.push(load.bytes.all);
        await load.tab.close();
      }
    }
  }
}
await browser.close();
HOSTS.forEach((host) => host.server.close());

const [ours, peer] = PAGES;
console.log(`\nweb page against globe.gl behind a plain and a compressing host, headless Chromium ` +
            `(SwiftShader), ${availableParallelism()} cores, medians of ${ROUNDS} alternated loads each`);
console.log(`${''.padEnd(52)} ${'ours'.padStart(9)} ${'globe.gl'.padStart(9)}  ratio`);
for (const link of LINKS) {
  console.log(link.name);
  for (const host of HOSTS) {
    const cell = (figure, scale) => [ours, peer].map((page) => median(of(host, link, page)[figure]) * scale);
    const [frameOurs, framePeer] = cell('firstFrame', 1);
    const [bytesOurs, bytesPeer] = cell('bytes', 1 / 1024);
    const ratio = frameOurs / framePeer;
    console.log(`  ${`${host.name}: first frame with the globe`.padEnd(45)} ms   ${frameOurs.toFixed(1).padStart(9)} ` +
                `${framePeer.toFixed(1).padStart(9)}  ${ratio.toFixed(2)} ${ratio <= 0.5 ? 'met   ' : 'MISSED'}  target <= 0.5`);
    console.log(`  ${`${host.name}: bytes transferred, the map included`.padEnd(45)} KiB  ${bytesOurs.toFixed(1).padStart(9)} ` +
                `${bytesPeer.toFixed(1).padStart(9)}  ${(bytesOurs / bytesPeer).toFixed(2)}`);
  }
}
