// The page's static server under what a host meets: other methods, folders
// without their slash, validators that follow the file's content, files
// that vanish or are not files, clients that go away mid-download and
// connections left idle; it answers each and keeps no file open after.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  mkdirSync, mkdtempSync, readdirSync, readlinkSync, rmSync, statSync, utimesSync, writeFileSync,
} from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { serveFolder } from '../../web/serve.mjs';

const BIG_BYTES = 16 << 20; // large enough that a download is still going when it is cut off
let folder, server, base;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'globeview-serve-'));
  writeFileSync(join(folder, 'index.html'), '<!doctype html><title>top</title>\n');
  mkdirSync(join(folder, 'sub'));
  writeFileSync(join(folder, 'sub', 'index.html'), '<!doctype html><title>sub</title>\n');
  mkdirSync(join(folder, 'empty'));
  writeFileSync(join(folder, 'big.bin'), Buffer.alloc(BIG_BYTES, 7));
  execFileSync('mkfifo', [join(folder, 'pipe')]);
  server = await serveFolder(folder);
  base = `http://127.0.0.1:${server.address().port}`;
});

after(() => {
  server?.close();
  rmSync(folder, { recursive: true, force: true });
});

// One request on a connection of its own; resolves to its status, headers and body.
function ask(path, { method = 'GET', headers = {} } = {}) {
  return new Promise((done, failed) => {
    const asked = request(`${base}${path}`, { method, headers, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers,
                                      body: Buffer.concat(chunks).toString() }));
      response.on('error', failed);
    });
    asked.on('error', failed);
    asked.end();
  });
}

const descriptors = () => readdirSync('/proc/self/fd').length;
const openOnBigFile = () => readdirSync('/proc/self/fd').filter((fd) => {
  try {
    return readlinkSync(`/proc/self/fd/${fd}`) === join(folder, 'big.bin');
  } catch {
    return false; // closed while being listed
  }
}).length;

// Waits up to 5 s for the process's descriptors to come back to at most count.
// Waits, ten seconds at most, until the server holds no more descriptors
// than count and none on the big file (a cut-off download's file is closed
// once its stream has seen the abort, which a loaded machine takes a while to
// get to).
async function descriptorsBackTo(count) {
  const deadline = Date.now() + 10000;
  while ((descriptors() > count || openOnBigFile() > 0) && Date.now() < deadline) {
    await new Promise((done) => setTimeout(done, 50));
  }
  return descriptors();
}

describe('answers', () => {
  test('methods other than GET and HEAD are 405; HEAD sends the headers alone', async () => {
    for (const method of ['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS']) {
      const { status, headers } = await ask('/index.html', { method });
      assert.equal(status, 405, method);
      assert.equal(headers.allow, 'GET, HEAD', method);
    }
    const head = await ask('/big.bin', { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(head.headers['content-length'], String(BIG_BYTES));
    assert.equal(head.body, '');
  });

  const PATHS = [
    ['/sub', 301, '/sub/'],
    ['/sub?args=80', 301, '/sub/?args=80'],
    ['//sub', 301, '/sub/'], // never a redirect to another host
    ['/sub/', 200, /<title>sub/],
    ['/', 200, /<title>top/],
    ['/empty/', 404, /Not found/],
    ['/missing.js', 404, /Not found/],
    ['/index.html/', 404, /Not found/],
    ['/pipe', 404, /Not found/], // answered at once, not waiting for a writer
    ['/..%2f..%2fetc%2fpasswd', 404, /Not found/],
    ['/index.html%00.js', 404, /Not found/],
    ['/%E0%A4%A', 400, /Bad request/],
  ];
  for (const [path, status, what] of PATHS) {
    test(`${path} is ${status}`, async () => {
      const answer = await ask(path);
      assert.equal(answer.status, status);
      if (status === 301) {
        assert.equal(answer.headers.location, what);
      } else {
        assert.match(answer.body, what);
      }
    });
  }

  // A file replaced by an older one of the same size, as an install that
  // keeps the source's time does: neither its tag nor its date may match.
  test('304 only for the very file the browser holds, even one put back with an older date', async () => {
    const file = join(folder, 'data.bin');
    writeFileSync(file, 'new contents');
    const first = await ask('/data.bin');
    assert.equal(first.status, 200);
    const { etag, 'last-modified': modified } = first.headers;
    assert.match(etag, /^"[^"]+"$/);
    const ASKED = [
      [{ 'If-None-Match': etag }, 304],
      [{ 'If-None-Match': `W/${etag}` }, 304],
      [{ 'If-None-Match': `"other", ${etag}` }, 304],
      [{ 'If-None-Match': '"other"', 'If-Modified-Since': modified }, 200], // the tag decides
      [{ 'If-Modified-Since': modified }, 304],
      [{ 'If-Modified-Since': new Date(Date.now() + 3600e3).toUTCString() }, 200],
    ];
    for (const [headers, status] of ASKED) {
      const answer = await ask('/data.bin', { headers });
      assert.equal(answer.status, status, JSON.stringify(headers));
      assert.equal(answer.headers.etag, etag);
    }
    rmSync(file);
    writeFileSync(file, 'old contents');
    const older = new Date(statSync(join(folder, 'index.html')).mtimeMs - 86400e3);
    utimesSync(file, older, older);
    for (const headers of [{ 'If-None-Match': etag }, { 'If-Modified-Since': modified }]) {
      const answer = await ask('/data.bin', { headers });
      assert.equal(answer.status, 200, JSON.stringify(headers));
      assert.equal(answer.body, 'old contents');
      assert.notEqual(answer.headers.etag, etag);
    }
  });
});

describe('under stress', () => {
  // Deleted and created again as fast as the server is asked for it: each
  // request is answered whole or 404, and the server lives on.
  test('a file vanishing and coming back between requests', async () => {
    const file = join(folder, 'flicker.bin');
    const body = 'x'.repeat(100000);
    let flickering = true;
    const flicker = (async () => {
      while (flickering) {
        rmSync(file, { force: true });
        await new Promise((done) => setImmediate(done));
        writeFileSync(file, body);
        await new Promise((done) => setImmediate(done));
      }
    })();
    const seen = { 200: 0, 404: 0 };
    for (let round = 0; round < 20; round++) {
      const answers = await Promise.all(Array.from({ length: 20 }, () => ask('/flicker.bin')));
      for (const { status, body: received } of answers) {
        assert.ok(status === 404 || (status === 200 && received === body), `status ${status}, ${received.length} bytes`);
        seen[status]++;
      }
    }
    flickering = false;
    await flicker;
    assert.equal(seen[200] + seen[404], 400);
    assert.equal((await ask('/index.html')).status, 200);
  });

  test('200 downloads cut off by their clients leave no file open', async () => {
    const before = descriptors();
    let mostOpen = 0;
    await Promise.all(Array.from({ length: 200 }, () => new Promise((done, failed) => {
      const asked = request(`${base}/big.bin`, { agent: false }, (response) => {
        response.once('data', () => {
          mostOpen = Math.max(mostOpen, openOnBigFile());
          asked.destroy();
          done();
        });
      });
      asked.on('error', (error) => (error.code === 'ECONNRESET' ? done() : failed(error)));
      asked.end();
    })));
    assert.ok(mostOpen > 0, 'the downloads were under way when cut off');
    const after = await descriptorsBackTo(before);
    assert.equal(openOnBigFile(), 0, 'files still open');
    assert.ok(after <= before, `${before} descriptors before, ${after} after`);
    assert.equal((await ask('/index.html')).status, 200);
  });

  // Connections that never finish asking, or never ask, do not keep the
  // server from the next client.
  test('200 idle connections, and the server still answers at once', async () => {
    const before = descriptors();
    const sockets = await Promise.all(Array.from({ length: 200 }, (_, i) => new Promise((done, failed) => {
      const socket = connect(server.address().port, '127.0.0.1', () => {
        if (i % 2) {
          socket.write('GET /index.html HTTP/1.1\r\nHost: 127'); // never finished
        }
        done(socket);
      });
      socket.on('error', failed);
    })));
    const started = performance.now();
    const answer = await ask('/index.html');
    const took = performance.now() - started;
    assert.equal(answer.status, 200);
    assert.ok(took < 1000, `answered in ${took.toFixed(0)} ms`);
    sockets.forEach((socket) => socket.destroy());
    const after = await descriptorsBackTo(before);
    assert.ok(after <= before, `${before} descriptors before, ${after} after`);
  });
});
