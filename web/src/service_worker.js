// The site's service worker: it keeps one build of the site for use without
// the network, and adds to every response it serves the headers that make
// the page cross-origin isolated (a static host cannot send them).
//
// build_offline.mjs writes BUILD (a hash of the build's files), FILES and
// LATER (each file the page can load, but the compressed compiler, with its
// SHA-256, and a gzipped one also with that of its plain bytes: FILES kept
// at install, LATER each once the page first asks for it) and COMPILER (the
// Cache Storage name under which the compiler's Worker keeps the
// compressed compiler once fetched, the prefix of every such name, and
// those files' names and sizes, compressed and plain), so that each
// build's worker differs from the last and the browser installs it. Installing fetches
// every file of FILES, checks each against its hashes and keeps them all in
// the cache named after BUILD, or keeps none: a build is never kept in
// part, nor mixed with another. A file of LATER joins that cache only if it
// is this build's, to the byte. A gzipped file is kept as it came: as it
// is on disk, or unpacked by the browser where the host names its encoding
// (Content-Encoding: gzip); the page unpacks only what is gzip's
// (shared/gzip.js). A new build waits until the page asks it to take over
// (offline.js). Each page (and each Worker it starts) is then served from
// the cache of the build it was loaded from, which a record of the clients
// in IndexedDB keeps across the worker's restarts, and a build's caches are
// deleted once no page or Worker loaded from it is left.
//
// The compressed compiler is not answered here at all, so the browser
// fetches it for the compiler's Worker as if there were no service worker:
// its 34 MB take minutes on a slow link, and a browser may stop a service
// worker that streams a response for that long (Firefox does after 30 s,
// and the download breaks). The Worker keeps those files itself, and a
// same-origin fetch needs none of the isolation's headers.

/* build */
const BUILD = "";
const FILES = [];
const LATER = [];
const COMPILER = { cache: "", prefix: "", files: [] };
/* end of build */

const SITE_PREFIX = "site/";
const CACHE = SITE_PREFIX + BUILD;
const root = new URL("./", self.location.href);
const later = new Map(
  LATER.map(([file, ...hashes]) => [new URL(file, root).href, hashes]),
);
const compressed = new Set(
  COMPILER.files.map(([file]) => new URL(file, root).href),
);

async function sha256(bytes) {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return [...new Uint8Array(digest)]
    .map((byte) => byte.toString(16).padStart(2, "0"))
    .join("");
}

async function install() {
  // Past the browser's HTTP cache, which may hold an earlier build's file.
  const fetched = await Promise.all(
    FILES.map(async ([file, ...hashes]) => {
      const url = new URL(file, root);
      const response = await fetch(url, { cache: "no-cache" });
      if (!response.ok) throw new Error(`${file}: HTTP ${response.status}`);
      const bytes = await response.arrayBuffer();
      if (!hashes.includes(await sha256(bytes)))
        throw new Error(`${file} is not this build's`);
      const headers = { "content-type": response.headers.get("content-type") };
      return [url, bytes, headers];
    }),
  );
  // The page is asked for by its folder's address too.
  const page = fetched.find(
    ([url]) => url.href === new URL("index.html", root).href,
  );
  if (page) fetched.push([root, page[1], page[2]]);
  await caches.delete(CACHE);
  const cache = await caches.open(CACHE);
  try {
    await Promise.all(
      fetched.map(([url, bytes, headers]) =>
        cache.put(url, new Response(bytes, { headers })),
      ),
    );
  } catch (error) {
    await caches.delete(CACHE);
    throw error;
  }
}

self.addEventListener("install", (event) => {
  event.waitUntil(install());
});

// Which build each client (a tab, or a Worker it started) was loaded from,
// in IndexedDB, so that it outlives this worker being stopped: a tab loaded
// from an older build goes on being served from that build's cache while
// that cache is kept, and so never mixes two builds' files.
const CLIENTS = "clients";
let database = null;
function clientStore(mode, body) {
  database ??= new Promise((resolve, reject) => {
    const request = indexedDB.open("service-worker", 1);
    request.onupgradeneeded = () => request.result.createObjectStore(CLIENTS);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  database.catch(() => (database = null));
  return database.then(
    (db) =>
      new Promise((resolve, reject) => {
        const transaction = db.transaction(CLIENTS, mode);
        const request = body(transaction.objectStore(CLIENTS));
        transaction.oncomplete = () => resolve(request?.result);
        transaction.onerror = transaction.onabort = () =>
          reject(transaction.error);
      }),
  );
}
// A record, [id, build, when, seen]: seen once a request of the client came,
// so that it is among the clients; one not seen yet may be a page just
// answered, not among them for a while.
const builds = new Map();
const STARTING = 60_000;
async function recordClient(id, build, seen) {
  if (!id) return;
  const entry = [id, build, Date.now(), seen];
  builds.set(id, entry);
  await clientStore("readwrite", (store) => store.put(entry, id));
}
// The build a client was loaded from, or null if none is known.
async function clientBuild(id) {
  if (!id) return null;
  let entry = builds.get(id);
  if (!entry) {
    entry = await clientStore("readonly", (store) => store.get(id));
    if (!entry) return null;
    builds.set(id, entry);
  }
  if (!entry[3]) await recordClient(id, entry[1], true);
  return entry[1];
}
// Each client recorded.
const recordedClients = () =>
  clientStore("readonly", (store) => store.getAll());

// The caches of older builds, and the compiler's caches, but those of this
// build and of the builds whose clients are left.
async function deleteUnused() {
  const recorded = await recordedClients();
  const used = new Set([BUILD]);
  for (const [id, build, when, seen] of recorded)
    if ((!seen && Date.now() - when < STARTING) || (await self.clients.get(id)))
      used.add(build);
    else {
      builds.delete(id);
      await clientStore("readwrite", (store) => store.delete(id));
    }
  const compilers = new Set([COMPILER.cache]);
  for (const build of used) {
    if (build === BUILD) continue;
    const kept = await caches.match(new URL("run/prebuilt/build.json", root), {
      cacheName: SITE_PREFIX + build,
    });
    const cacheName = kept && (await kept.json().catch(() => null))?.cacheName;
    if (cacheName) compilers.add(COMPILER.prefix + cacheName);
  }
  let others = false;
  for (const name of await caches.keys())
    if (
      (name.startsWith(SITE_PREFIX) &&
        !used.has(name.slice(SITE_PREFIX.length))) ||
      (name.startsWith(COMPILER.prefix) && !compilers.has(name))
    )
      await caches.delete(name);
    else if (name.startsWith(SITE_PREFIX) && name !== CACHE) others = true;
  return others;
}

// Whether older builds' caches may be left, to be deleted once the last of
// their clients is gone. One look at a time, and one more after it if asked
// for meanwhile (a client may have gone since the one running began).
let olderKept = true;
let deleting = null;
let again = null;
function deleteOlder() {
  if (!olderKept) return Promise.resolve();
  if (deleting)
    return (again ??= deleting.then(() => {
      again = null;
      return deleteOlder();
    }));
  deleting = deleteUnused()
    .then((others) => (olderKept = others))
    .catch(() => {})
    .finally(() => (deleting = null));
  return deleting;
}

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      try {
        // A client not recorded is the build's before this one (the newest
        // kept, caches.keys() being in the order they were made), which a
        // worker that recorded no clients loaded.
        const older = (await caches.keys()).filter(
          (name) => name.startsWith(SITE_PREFIX) && name !== CACHE,
        );
        const before = older.at(-1)?.slice(SITE_PREFIX.length) ?? BUILD;
        const all = await self.clients.matchAll({
          includeUncontrolled: true,
          type: "all",
        });
        for (const client of all)
          if (
            client.type !== "serviceworker" &&
            (await clientBuild(client.id)) === null
          )
            await recordClient(client.id, before, true);
        await deleteOlder();
      } catch {
        // With no record, every client is this build's.
        for (const name of await caches.keys())
          if (
            (name.startsWith(SITE_PREFIX) && name !== CACHE) ||
            (name.startsWith(COMPILER.prefix) && name !== COMPILER.cache)
          )
            await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

// The headers of cross-origin isolation, on a response of this site.
function isolated(response) {
  if (response.type === "opaque" || response.type === "opaqueredirect")
    return response;
  const headers = new Headers(response.headers);
  headers.set("Cross-Origin-Opener-Policy", "same-origin");
  headers.set("Cross-Origin-Embedder-Policy", "require-corp");
  headers.set("Cross-Origin-Resource-Policy", "same-origin");
  return new Response(response.body, {
    status: response.status,
    statusText: response.statusText,
    headers,
  });
}

// A file of LATER, fetched past the browser's HTTP cache and kept if it is
// this build's and the build is still kept. One that is not (a newer build
// is on the server) is given to the page as it came, and the browser is
// asked to look for that build.
async function fetchLater(url, hashes) {
  const response = await fetch(url, { cache: "no-cache" });
  if (!response.ok) return response;
  const bytes = await response.arrayBuffer();
  const headers = { "content-type": response.headers.get("content-type") };
  if (!hashes.includes(await sha256(bytes))) {
    self.registration.update().catch(() => {});
  } else if (await caches.has(CACHE)) {
    const cache = await caches.open(CACHE);
    await cache.put(url, new Response(bytes, { headers })).catch(() => {});
  }
  return new Response(bytes, { headers });
}

// The build whose files a request is answered with: a page loaded now is
// this build's; a Worker, its page's; any other request, its client's.
async function requestBuild(event) {
  const { request } = event;
  if (request.mode === "navigate") {
    await recordClient(event.resultingClientId, BUILD, false);
    return BUILD;
  }
  const build = (await clientBuild(event.clientId)) ?? BUILD;
  if (
    request.destination === "worker" ||
    request.destination === "sharedworker"
  )
    await recordClient(event.resultingClientId, build, false);
  return build;
}

async function respond(event) {
  const { request } = event;
  const url = new URL(request.url);
  const build = await requestBuild(event).catch(() => BUILD);
  // A client of an older build still kept gets that build's files, or the
  // network's, never this build's.
  if (build !== BUILD && (await caches.has(SITE_PREFIX + build))) {
    const kept = await caches.match(request, {
      cacheName: SITE_PREFIX + build,
    });
    return isolated(kept ?? (await fetch(request)));
  }
  // The page itself, whatever its address's query. (Matched in the named
  // cache without opening it: opening would make it again once a newer
  // build has deleted it.)
  const kept = await caches.match(
    request.mode === "navigate" && url.pathname === root.pathname
      ? root
      : request,
    { cacheName: CACHE },
  );
  if (kept) return isolated(kept);
  const hashes = later.get(request.url);
  return isolated(
    await (hashes ? fetchLater(request.url, hashes) : fetch(request)),
  );
}

self.addEventListener("fetch", (event) => {
  const { request } = event;
  if (
    request.method !== "GET" ||
    !request.url.startsWith(root.href) ||
    request.headers.has("range") ||
    compressed.has(request.url)
  )
    return;
  const response = respond(event);
  event.respondWith(response);
  // An older build's cache goes once the last of its clients has.
  event.waitUntil(response.then(deleteOlder, deleteOlder));
});

// Whether a kept compressed file of the compiler is whole: gzip's, and of
// the size the build made, or as the browser unpacked it, not gzip's and
// of its plain size (so neither cut short nor a host's error page).
async function compressedWhole(response, size, plainSize) {
  if (!response) return false;
  const bytes = await response.blob();
  const magic = new Uint8Array(await bytes.slice(0, 2).arrayBuffer());
  const gzip = magic[0] === 0x1f && magic[1] === 0x8b;
  return bytes.size === (gzip ? size : plainSize);
}

// {type: "take over"}: this build, installed, replaces the one in use.
// {type: "status"}, with a port: this build, whether it is kept, and
// whether the compiler is kept too, whole, as {build, site, compiler}.
self.addEventListener("message", (event) => {
  const { type } = event.data ?? {};
  if (type === "take over") {
    event.waitUntil(self.skipWaiting());
  } else if (type === "status" && event.ports[0]) {
    event.waitUntil(
      (async () => {
        const site = await caches.has(CACHE);
        let compiler = false;
        if (site && (await caches.has(COMPILER.cache))) {
          const kept = await caches.open(COMPILER.cache);
          const whole = await Promise.all(
            COMPILER.files.map(async ([file, size, plainSize]) =>
              compressedWhole(
                await kept.match(new URL(file, root)),
                size,
                plainSize,
              ),
            ),
          );
          compiler = whole.every(Boolean);
        }
        event.ports[0].postMessage({ build: BUILD, site, compiler });
      })(),
    );
  }
});
