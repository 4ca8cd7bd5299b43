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
// those files' names and sizes, compressed and plain), so that each build's worker
// differs from the last and the browser installs it. Installing fetches
// every file of FILES, checks each against its hashes and keeps them all in
// the cache named after BUILD, or keeps none: a build is never kept in
// part, nor mixed with another. A file of LATER joins that cache only if it
// is this build's, to the byte. A gzipped file is kept as it came: as it
// is on disk, or unpacked by the browser where the host names its encoding
// (Content-Encoding: gzip); the page unpacks only what is gzip's
// (shared/gzip.js). A new build waits until the page asks it to
// take over (offline.js), and then deletes the caches of every other build.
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

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys())
        if (
          (name.startsWith(SITE_PREFIX) && name !== CACHE) ||
          (name.startsWith(COMPILER.prefix) && name !== COMPILER.cache)
        )
          await caches.delete(name);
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

async function respond(request) {
  const url = new URL(request.url);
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
  event.respondWith(respond(request));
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
