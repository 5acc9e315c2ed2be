// Keeps the app shell on the device so that the app starts without the company network.
// API calls are never touched: times and states always come from the server.
const CACHE = 'tavo-v4';
const WARTEN_MS = 2000;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(['/', '/manifest.webmanifest', '/icons/icon-192.png']);
    const start = await cache.match('/');
    const html = start ? await start.text() : '';
    const assets = new Set();
    for (const treffer of html.matchAll(/["'](\/assets\/[^"'?#]+)["']/g)) assets.add(treffer[1]);
    await cache.addAll([...assets]);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  if (url.origin !== self.location.origin || url.pathname.startsWith('/api/')) return;
  if (url.pathname.startsWith('/assets/')) {
    event.respondWith(ausCache(req));
    return;
  }
  event.respondWith(netzZuerst(req, req.mode === 'navigate', appSeite(url.pathname)));
});

// Paths without a file extension are routes of the app and are answered with its start page;
// a navigation to a document such as the terms of use must not replace the stored app.
function appSeite(pfad) {
  return !/\.[a-z0-9]+$/i.test(pfad);
}

// Asset names carry a content hash, so a stored copy never goes stale.
async function ausCache(req) {
  const cache = await caches.open(CACHE);
  const gespeichert = await cache.match(req);
  if (gespeichert) return gespeichert;
  const antwort = await fetch(req);
  if (antwort.ok) await cache.put(req, antwort.clone());
  return antwort;
}

// The network first; after 2 s or a failure the stored copy, and when there is none the
// network after all.
async function netzZuerst(req, seite, app) {
  const cache = await caches.open(CACHE);
  const schluessel = seite ? '/' : req;
  const netz = fetch(req).then(async (antwort) => {
    if (seite && app && antwort.ok) await cache.put('/', antwort.clone());
    return antwort;
  });
  const frist = new Promise((fertig) => setTimeout(() => fertig(null), WARTEN_MS));
  try {
    const schnell = await Promise.race([netz, frist]);
    if (schnell) return schnell;
  } catch (e) {
    // Fall through to the stored copy.
  }
  const gespeichert = await cache.match(schluessel);
  if (gespeichert) return gespeichert;
  return netz;
}
