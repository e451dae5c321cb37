// A compressing static host, on 127.0.0.1, in front of the page's own
// server: what most hosts do for scripts, WebAssembly and text. Each such
// file is compressed once, as hosts precompress what they serve (gzip at
// level 9, or brotli at quality 11), kept, and sent with its
// Content-Encoding to a browser that accepts the encoding; pictures and
// other binary data go as they are, as hosts leave them.
import { createServer, request as forward } from 'node:http';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { serveFolder } from '../../web/serve.mjs';

const COMPRESSED_TYPES = /^(text\/|application\/(javascript|json|wasm|xml)|image\/svg\+xml)/;
export const ENCODINGS = {
  gzip: (bytes) => gzipSync(bytes, { level: 9 }),
  br: (bytes) => brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }),
};

const accepts = (request, encoding) => (request.headers['accept-encoding'] || '').split(',')
  .some((offered) => offered.trim().split(';')[0] === encoding);

// Serves folder with encoding (a key of ENCODINGS); resolves to the server
// once it listens. Closing it closes the server behind it.
export async function serveCompressed(folder, encoding) {
  const plain = await serveFolder(folder);
  const kept = new Map(); // address and tag → the compressed body
  const server = createServer((request, response) => {
    // Asked afresh each time, so that a compressed answer never stands on a
    // validator of the plain one.
    const headers = { ...request.headers, 'accept-encoding': 'identity' };
    delete headers['if-none-match'];
    delete headers['if-modified-since'];
    const asked = forward({ host: '127.0.0.1', port: plain.address().port, path: request.url,
                            method: request.method, headers }, (answer) => {
      const compress = answer.statusCode === 200 && accepts(request, encoding) &&
                       COMPRESSED_TYPES.test(answer.headers['content-type'] || '');
      if (!compress) {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
        return;
      }
      const chunks = [];
      answer.on('data', (chunk) => chunks.push(chunk));
      answer.on('error', () => response.destroy());
      answer.on('end', () => {
        const key = `${request.url} ${answer.headers.etag}`;
        if (!kept.has(key)) {
          kept.set(key, ENCODINGS[encoding](Buffer.concat(chunks)));
        }
        const body = kept.get(key);
        response.writeHead(200, {
          ...answer.headers, 'content-encoding': encoding, 'content-length': String(body.length),
          etag: answer.headers.etag.replace(/"$/, `-${encoding}"`), vary: 'Accept-Encoding',
        });
        response.end(request.method === 'HEAD' ? undefined : body);
      });
    });
    asked.on('error', () => response.destroy());
    response.on('close', () => asked.destroy());
    request.pipe(asked);
  });
  server.on('close', () => plain.close());
  await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
  return server;
}
