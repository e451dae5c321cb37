// The page over a long session, in short: the soak's stream of drags, wheel
// steps, pinches, keys and resizes for 80 s, the page's heaps and the
// program's flat once they have settled, and no frame held up long after
// start-up. The page's heaps (the JavaScript objects and the page's own
// objects they hold) drift by a few MB an hour while the page settles, so
// their bounds leave room for that on a loaded machine of two cores; keeping
// every pointer event passes them by far (500 MB an hour). The program's
// heap holds the same bytes from one sample to the next when nothing leaks,
// so its bound is tight: 64 bytes kept for every motion passes it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { chromium } from 'playwright-core';
import { describe, soakPage } from '../../bench/web/soak_page.mjs';

const SECONDS = 80;
const WARMUP = 30;
const MAX_PAGE_MB_AN_HOUR = 30;
const MAX_PROGRAM_MB_AN_HOUR = 1;
const MAX_GAP_MS = 1000;

test('the page holds its memory and keeps drawing under a stream of input', { timeout: 300000 }, async () => {
  const site = process.env.GLOBEVIEW_SITE;
  assert.ok(site, 'GLOBEVIEW_SITE must be set (ctest sets it)');
  const figures = await soakPage(chromium, site, { seconds: SECONDS, warmup: WARMUP });
  const report = describe(figures);
  console.log(report);
  assert.ok(figures.pageEvents >= 10 * SECONDS, `too few input events reached the page\n${report}`);
  assert.ok(figures.js.slope <= MAX_PAGE_MB_AN_HOUR, `the JavaScript heap grew\n${report}`);
  assert.ok(figures.dom.slope <= MAX_PAGE_MB_AN_HOUR, `the page's objects grew\n${report}`);
  assert.ok(figures.heap.slope <= MAX_PROGRAM_MB_AN_HOUR, `the program's heap grew\n${report}`);
  assert.ok(figures.wasm.slope <= MAX_PROGRAM_MB_AN_HOUR, `the program's memory grew\n${report}`);
  assert.ok(figures.longestGapAfterWarmup <= MAX_GAP_MS, `a frame was held up\n${report}`);
});
