// What the page's tests share: the built page served on 127.0.0.1, Debian's
// Chromium driven headless (WebGL through SwiftShader), and the native
// viewer run under Xvfb for the pictures and lines the page must match.
import { execFile } from 'node:child_process';
import {
  copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { HEADLESS_CHROMIUM } from '../../web/headless_chromium.mjs';
import { serveFolder } from '../../web/serve.mjs';
import { decodePng } from './pictures.mjs';

const run = promisify(execFile);

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} must be set (ctest sets it)`);
  }
  return value;
}

const SITE = () => required('GLOBEVIEW_SITE');
const ARTIFACTS = () => {
  const folder = process.env.ARTIFACT_DIR || tmpdir();
  mkdirSync(folder, { recursive: true });
  return folder;
};

const temporaryFolders = [];
export function temporaryFolder(label) {
  const folder = mkdtempSync(join(tmpdir(), `globeview-web-${label}-`));
  temporaryFolders.push(folder);
  return folder;
}
process.on('exit', () => temporaryFolders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

const DATA_FILES = ['vantor.dat', 'vantor.web'];

// A copy of the installed page's folder with dataFile as its vantor.dat, or
// none, and webForm, when given, as its vantor.web.
export function siteWith(dataFile, webForm = null) {
  const folder = temporaryFolder('site');
  for (const file of readdirSync(SITE()).filter((file) => !DATA_FILES.includes(file))) {
    symlinkSync(join(SITE(), file), join(folder, file));
  }
  if (dataFile) {
    symlinkSync(dataFile, join(folder, 'vantor.dat'));
  }
  if (webForm) {
    symlinkSync(webForm, join(folder, 'vantor.web'));
  }
  return folder;
}

export async function startServer(folder) {
  const server = await serveFolder(folder);
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

export async function launchBrowser(args = []) {
  return chromium.launch({ ...HEADLESS_CHROMIUM, args: [...HEADLESS_CHROMIUM.args, ...args] });
}

export const consoleText = (page) => page.locator('#console').textContent();

// Waits until the program has printed "Ready!" and drawn the frames it asked for.
export async function waitForReady(page) {
  await page.waitForFunction(() => document.getElementById('console').textContent.includes('Ready!\n'));
  await frames(page, 3);
}

// Lets the browser draw count frames, so that posted redisplays are done.
export function frames(page, count = 2) {
  return page.evaluate((count) => new Promise((done) => {
    const next = (left) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)));
    next(count);
  }), count);
}

// Opens a file with the page's picker and waits for the program's new run.
// The panel is emptied first, so that the last run's "Ready!" is not taken
// for this one's.
export async function openFileOnPage(page, path) {
  await page.evaluate(() => { document.getElementById('console').textContent = ''; });
  await page.setInputFiles('#data-file', path);
  await waitForReady(page);
}

export async function openPage(browser, url, options = {}) {
  const page = await browser.newPage({ viewport: { width: 800, height: 900 }, ...options });
  page.errors = [];
  page.requested = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('request', (request) => page.requested.push(request.url()));
  page.logged = []; // the browser console's lines
  page.loggedWhere = []; // and the address of what each is about
  page.on('console', (message) => {
    page.logged.push(message.text());
    page.loggedWhere.push(message.location().url);
  });
  await page.goto(url);
  await waitForReady(page);
  return page;
}

// Watches the page's frames from now on: window.longestGap, in ms.
export const watchFrames = (page) => page.evaluate(() => {
  window.longestGap = 0;
  let last = performance.now();
  const watch = (now) => {
    window.longestGap = Math.max(window.longestGap, now - last);
    last = now;
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
});

export async function canvasPicture(page, name) {
  const png = await page.locator('#canvas').screenshot();
  writeFileSync(join(ARTIFACTS(), `web-${name}.png`), png);
  return decodePng(png);
}

// The native viewer in a folder holding dataFile (or nothing) after steps
// (key:NAME, drag:X0,Y0,X1,Y1): its last picture and its console lines.
export async function nativeRun(name, dataFile, steps = [], args = []) {
  const folder = temporaryFolder('native');
  const work = join(folder, 'work');
  mkdirSync(work);
  if (dataFile) {
    copyFileSync(dataFile, join(work, 'vantor.dat'));
  }
  const out = join(folder, name);
  await run(required('NATIVE_PICTURE'), [work, out, ...steps, '--', ...args], { timeout: 60000 });
  copyFileSync(`${out}.png`, join(ARTIFACTS(), `native-${name}.png`));
  return { picture: decodePng(readFileSync(`${out}.png`)), lines: readFileSync(`${out}.txt`, 'utf8') };
}

// The fixture files (marked map, broken files) and what each one's lines mention.
export async function fixtures() {
  const folder = temporaryFolder('fixtures');
  await run(required('WEB_FIXTURES'), [folder]);
  const cases = readFileSync(join(folder, 'cases.txt'), 'utf8').trim().split('\n').map((line) => {
    const [file, mentions] = line.split('\t');
    return { file, path: join(folder, file), mentions };
  });
  return { folder, cases };
}

// The compact form globepack writes of dataFile, with its options.
export async function webFormOf(dataFile, ...options) {
  const out = join(temporaryFolder('web-form'), 'vantor.web');
  await run(required('GLOBEPACK'), ['web', dataFile, '-o', out, ...options]);
  return out;
}
