// The site's service worker: it keeps one build of the site for use without
// the network, and adds to every response it serves the headers that make
// the page cross-origin isolated (a static host cannot send them).
//
// build_offline.mjs writes BUILD (a hash of the build's files), FILES (each
// file the page can load, but the compressed compiler, with its SHA-256)
// and COMPILER (the Cache Storage name under which the compiler's Worker
// keeps the compressed compiler once fetched, the prefix of every such
// name, and those files' names), so
// that each build's worker differs from the last and the browser installs
// it. Installing fetches every file of FILES, checks each against its hash
// and keeps them all in the cache named after BUILD, or keeps none: a build
// is never kept in part, nor mixed with another. A new build waits until
// the page asks it to take over (offline.js), and then deletes the caches
// of every other build.

/* build */
const BUILD = "";
const FILES = [];
const COMPILER = { cache: "", prefix: "", files: [] };
/* end of build */

const SITE_PREFIX = "site/";
const CACHE = SITE_PREFIX + BUILD;
const root = new URL("./", self.location.href);

async function sha256(bytes) {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return [...new Uint8Array(digest)]
    .map((byte) => byte.toString(16).padStart(2, "0"))
    .join("");
}

async function install() {
  // Past the browser's HTTP cache, which may hold an earlier build's file.
  const fetched = await Promise.all(
    FILES.map(async ([file, hash]) => {
      const url = new URL(file, root);
      const response = await fetch(url, { cache: "no-cache" });
      if (!response.ok) throw new Error(`${file}: HTTP ${response.status}`);
      const bytes = await response.arrayBuffer();
      if ((await sha256(bytes)) !== hash)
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
  return isolated(kept ?? (await fetch(request)));
}

self.addEventListener("fetch", (event) => {
  const { request } = event;
  if (
    request.method !== "GET" ||
    !request.url.startsWith(root.href) ||
    request.headers.has("range")
  )
    return;
  event.respondWith(respond(request));
});

// {type: "take over"}: this build, installed, replaces the one in use.
// {type: "status"}, with a port: this build and whether the compiler is
// kept too, as {build, compiler}.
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
          const found = await Promise.all(
            COMPILER.files.map((file) => kept.match(new URL(file, root))),
          );
          compiler = found.every(Boolean);
        }
        event.ports[0].postMessage({ build: BUILD, site, compiler });
      })(),
    );
  }
});
