// A site in one command: the installed globepack writes a folder from the
// installed page (no compiler involved) and a data file's compact form,
// Python's own static server serves it, and the page shows the planet as the
// native viewer does, from the compact form alone.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { canvasPicture, consoleText, launchBrowser, nativeRun, openPage, temporaryFolder } from './harness.mjs';
import { difference } from './pictures.mjs';

const run = promisify(execFile);
const PAGE_FILES = ['data_form.js', 'globeview.js', 'globeview.wasm', 'index.html', 'page.js'];

let browser, prefix, server;
before(async () => {
  browser = await launchBrowser();
  prefix = temporaryFolder('prefix');
  await run(process.env.CMAKE_COMMAND, ['--install', process.env.BUILD_DIR, '--prefix', prefix]);
});
after(async () => {
  await browser?.close();
  server?.kill();
});

// python3 -m http.server on a free port of 127.0.0.1; resolves to its address.
function servePython(folder) {
  return new Promise((resolve, reject) => {
    server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'], { cwd: folder });
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const port = said.match(/port (\d+)/);
      if (port) {
        resolve(`http://127.0.0.1:${port[1]}/`);
      }
    });
    server.on('exit', (status) => reject(new Error(`python3 -m http.server ended (${status}): ${said}`)));
  });
}

test('globepack web --site writes a folder that any static server publishes', async () => {
  const earth = join(prefix, 'share/globeview/vantor.dat');
  const site = join(temporaryFolder('published'), 'earth site');
  await run(join(prefix, 'bin/globepack'), ['web', earth, '--site', site]);
  const files = readdirSync(site);
  for (const file of [...PAGE_FILES, 'vantor.web']) {
    assert.ok(files.includes(file), `${file} in ${files}`);
  }
  assert.ok(!files.includes('vantor.dat'), 'no data file unless asked');

  const native = await nativeRun('site-earth', earth);
  const page = await openPage(browser, await servePython(site));
  assert.equal(await consoleText(page), native.lines);
  assert.match(await page.locator('#status').textContent(), /^Showing /);
  const { mean, farShare } = difference(await canvasPicture(page, 'site-earth'), native.picture);
  assert.ok(mean <= 2 && farShare <= 0.01, `mean ${mean.toFixed(3)}/255, ${(farShare * 100).toFixed(2)}% far off`);
  assert.deepEqual(page.errors, []);
  assert.ok(!page.requested.some((url) => url.endsWith('/vantor.dat')), 'the compact form was enough');
  await page.close();
});
