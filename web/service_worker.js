'use strict';
// Keeps the page's files for a visit without the network. The network comes
// first, so that a rebuilt page shows at once; each answer it gives is kept,
// and when it gives none the kept copy answers instead. Installing fetches
// the files the first visit loaded before this worker ran.
importScripts('form_layout.js'); // the data files' names
const CACHE = 'globeview';
const PAGE_FILES = ['./', 'index.html', 'page.js', 'page_input.js', 'page_link.js', 'view_link.js',
                    'picture_globe.js', 'form_layout.js', 'data_form.js', 'form_worker.js', 'globeview.js',
                    'globeview.wasm'];
const DATA_FILES = [WEB_FORM_NAME, DATA_FILE_NAME]; // either may be missing

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(PAGE_FILES);
    for (const name of DATA_FILES) {
      const response = await fetch(name);
      if (response.ok) {
        await cache.put(name, response);
        break; // the page uses the first one it finds
      }
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

async function answer(event) {
  const request = event.request;
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok) {
      // The body goes on to the page as it arrives, its copy into the cache
      // meanwhile, so that the page sees its progress; a body cut off is
      // not kept.
      event.waitUntil(cache.put(request, response.clone()).catch(() => {}));
    }
    return response;
  } catch (offline) {
    const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
    if (kept) {
      return kept;
    }
    // The data file the page tries first and the server never had.
    if (DATA_FILES.some((name) => new URL(name, self.location).href === request.url)) {
      return new Response('', { status: 404, statusText: 'Not kept' });
    }
    throw offline;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method === 'GET' && new URL(request.url).origin === self.location.origin) {
    event.respondWith(answer(event));
  }
});
