// A static server for the page's folder, on 127.0.0.1 only: what a web
// server would send, with the types the browser needs (application/wasm
// lets it compile the module while it arrives).
//   node web/serve.mjs FOLDER [PORT]   (PORT 0 or none: any free port; a busy
//                                      one gives way to the next free one)
import { createServer } from 'node:http';
import { constants } from 'node:fs';
import { open } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pipeline } from 'node:stream';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.jpg': 'image/jpeg',
  '.png': 'image/png',
  '.webp': 'image/webp',
};
const PORTS_TRIED = 20; // after a busy port, before giving up
// What an error opening a file is answered with; anything else is 500.
const OPEN_ERRORS = {
  ENOENT: [404, 'Not found'], ENOTDIR: [404, 'Not found'], ENAMETOOLONG: [404, 'Not found'],
  EACCES: [403, 'Forbidden'], EPERM: [403, 'Forbidden'],
};

function answerPlain(response, status, text, headers = {}) {
  response.writeHead(status, { 'Content-Type': 'text/plain', ...headers }).end(`${text}\n`);
}

// A validator that changes whenever the file may have: a file put back with
// an older time, or rewritten within the same second, still gets a new one
// (the change time cannot be set back, and a replaced file has a new inode).
function entityTag(status) {
  return `"${[status.ino, status.size, status.mtimeNs, status.ctimeNs].map((n) => n.toString(36)).join('-')}"`;
}

// Whether the browser's copy is the file as it is now: its tag among those
// asked with, or, asked with a date only, exactly the file's date.
function unchanged(request, tag, modified) {
  const tags = request.headers['if-none-match'];
  if (tags !== undefined) {
    return tags.split(',').some((asked) => asked.trim().replace(/^W\//, '') === tag || asked.trim() === '*');
  }
  return request.headers['if-modified-since'] === modified;
}

// Sends one file, opened once so that what is sent is what was examined; a
// file error is answered, and the file is closed however the answer ends.
async function sendFile(request, response, file, asked) {
  let handle;
  try {
    // Not waiting for a writer, should the name be a pipe.
    handle = await open(file, constants.O_RDONLY | constants.O_NONBLOCK);
  } catch (error) {
    const [status, text] = OPEN_ERRORS[error.code] || [500, 'Cannot read this file'];
    answerPlain(response, status, text);
    return;
  }
  let status;
  try {
    status = await handle.stat({ bigint: true });
  } catch {
    await handle.close().catch(() => {});
    answerPlain(response, 500, 'Cannot read this file');
    return;
  }
  if (status.isDirectory()) {
    await handle.close().catch(() => {});
    // The folder's own address ends in a slash, so that its page's
    // relative addresses resolve inside it.
    const location = '/' + asked.pathname.replace(/^\/+/, '') + '/' + asked.search;
    answerPlain(response, 301, 'Moved', { Location: location });
    return;
  }
  if (!status.isFile()) {
    await handle.close().catch(() => {});
    answerPlain(response, 404, 'Not found');
    return;
  }
  const tag = entityTag(status);
  const modified = new Date(Number(status.mtimeMs)).toUTCString();
  const validators = { 'Cache-Control': 'no-cache', ETag: tag, 'Last-Modified': modified };
  if (unchanged(request, tag, modified)) {
    await handle.close().catch(() => {});
    response.writeHead(304, validators).end();
    return;
  }
  response.writeHead(200, {
    'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
    'Content-Length': String(status.size),
    ...validators,
  });
  if (request.method === 'HEAD') {
    await handle.close().catch(() => {});
    response.end();
    return;
  }
  // A client that goes away, or a read that fails, ends both streams and
  // closes the file; the response then ends short, as the browser sees.
  pipeline(handle.createReadStream(), response, () => {});
}

// Starts serving folder; resolves to the server once it listens. A busy
// port is said in one line (through tell) and the next one tried.
export function serveFolder(folder, port = 0, tell = () => {}) {
  const root = resolve(folder);
  const server = createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      answerPlain(response, 405, 'Only GET and HEAD', { Allow: 'GET, HEAD' });
      return;
    }
    let asked, path;
    try {
      // An address starting "//" is a path here, not another host.
      const url = request.url;
      asked = new URL(url.startsWith('/') ? `http://localhost${url}` : url);
      path = decodeURIComponent(asked.pathname);
    } catch {
      answerPlain(response, 400, 'Bad request');
      return;
    }
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (path.includes('\0') || (file !== root && !file.startsWith(root + sep))) {
      answerPlain(response, 404, 'Not found');
      return;
    }
    sendFile(request, response, file, asked).catch(() => response.destroy());
  });
  return new Promise((resolveServer, failed) => {
    let trying = port;
    server.on('error', (error) => {
      if (error.code !== 'EADDRINUSE' || port === 0 || trying >= port + PORTS_TRIED) {
        failed(error);
        return;
      }
      tell(`Port ${trying} is busy; trying ${trying + 1}.`);
      server.listen(++trying, '127.0.0.1');
    });
    server.listen(port, '127.0.0.1', () => resolveServer(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.mjs FOLDER [PORT]');
    process.exit(1);
  }
  try {
    const server = await serveFolder(folder, Number(port || 0), (line) => console.log(line));
    console.log(`Serving ${resolve(folder)} at http://127.0.0.1:${server.address().port}/`);
  } catch (error) {
    console.error(`serve.mjs: port ${port}: ${error.message}`);
    process.exit(1);
  }
}
