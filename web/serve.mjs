// A static server for the page's folder, on 127.0.0.1 only: what a web
// server would send, with the types the browser needs (application/wasm
// lets it compile the module while it arrives).
//   node web/serve.mjs FOLDER [PORT]   (PORT 0 or none: any free port; a busy
//                                      one gives way to the next free one)
import { createServer } from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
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

// Starts serving folder; resolves to the server once it listens. A busy
// port is said in one line (through tell) and the next one tried.
export function serveFolder(folder, port = 0, tell = () => {}) {
  const root = resolve(folder);
  const server = createServer((request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400, { 'Content-Type': 'text/plain' }).end('Bad request\n');
      return;
    }
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    let status = null;
    if (file === root || file.startsWith(root + sep)) {
      try {
        status = statSync(file);
      } catch {
        status = null;
      }
    }
    if (!status?.isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found\n');
      return;
    }
    // Asked again with the date it was sent (the page's offline copy is
    // refreshed so), an unchanged file is not sent again.
    const modified = Math.floor(status.mtimeMs / 1000) * 1000;
    const since = Date.parse(request.headers['if-modified-since'] || '');
    if (since >= modified) {
      response.writeHead(304, { 'Cache-Control': 'no-cache' }).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
      'Content-Length': status.size,
      'Cache-Control': 'no-cache',
      'Last-Modified': new Date(modified).toUTCString(),
    });
    if (request.method === 'HEAD') {
      response.end();
    } else {
      createReadStream(file).pipe(response);
    }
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
