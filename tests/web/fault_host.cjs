// A static host of the built site on 127.0.0.1 that serves files its own
// way and fails on cue, as hosts and links do: the downloads' tests start
// one each (download_test.cjs). It sends the headers of cross-origin
// isolation, an ETag, and answers a Range request of one range (bytes=N-)
// with 206, unless `ranges` is false. Its ways, each an option:
//
//   encoded   a RegExp of paths (say /\.gz$/) sent with Content-Encoding:
//             gzip, as a host that names a .gz file's encoding does (the
//             browser unpacks them); encode(RegExp or null) changes it, as
//             a host's setting that is changed
//   types     {".wasm": "application/octet-stream"}: the Content-Type of
//             files by extension, in place of the usual
//
// and its faults, each for the next `times` requests (1 by default) of a
// path that ends with `path`, set with fail({path, ...}) and all ended
// with heal():
//
//   {status: 404}   that status, with a short HTML page
//   {page: true}    200 with an HTML "Page not found", as some hosts do
//   {cut: 0.3, length: true|false}
//                   the file's first 30 % and then the connection closed:
//                   with its Content-Length sent (a connection that breaks)
//                   or with none (a clean close that looks like the end);
//                   with `hold`, the connection stays open after that part,
//                   sending nothing more, until down(true) breaks it (so a
//                   test can let the page read the part first)
//
// down(true) ends every connection and refuses new ones, as when the network
// is gone, until down(false). counts() gives the bytes of bodies sent by
// path, asked() the requests ({path, range}), since reset().

"use strict";

const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
};
const NOT_FOUND =
  "<!doctype html><html><head><title>Page not found</title></head><body><h1>Page not found</h1></body></html>\n";

function startFaultHost(
  site,
  { encoded = null, types = {}, ranges = true } = {},
) {
  const faults = [];
  const counts = new Map();
  const asked = [];
  const open = new Set();
  let isDown = false;
  let encoding = encoded;
  const count = (where, bytes) =>
    counts.set(where, (counts.get(where) ?? 0) + bytes);
  const down = (on) => {
    isDown = on;
    if (on) for (const socket of open) socket.destroy();
  };

  const root = path.resolve(site);
  const server = http.createServer((request, response) => {
    const where = decodeURIComponent(new URL(request.url, "http://x").pathname);
    let file = path.join(root, where);
    if (!file.startsWith(root)) file = null;
    else if (where.endsWith("/")) file = path.join(file, "index.html");
    const headers = {
      "Cross-Origin-Opener-Policy": "same-origin",
      "Cross-Origin-Embedder-Policy": "require-corp",
      "Cache-Control": "no-cache",
    };
    if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { ...headers, "Content-Type": "text/html" });
      response.end(NOT_FOUND);
      return;
    }
    const fault = faults.find(
      (one) => where.endsWith(one.path) && one.times > 0,
    );
    if (fault) fault.times--;
    asked.push({ path: where, range: request.headers.range ?? null });
    if (process.env.FAULT_HOST_LOG)
      console.error(
        `${request.method} ${where} ${request.headers.range ?? ""} ${fault ? JSON.stringify(fault) : ""}`,
      );
    if (fault?.status || fault?.page) {
      response.writeHead(fault.status ?? 200, {
        ...headers,
        "Content-Type": "text/html",
      });
      response.end(NOT_FOUND);
      return;
    }
    const bytes = fs.readFileSync(file);
    const extension = path.extname(file.replace(/\.gz$/, ""));
    headers["Content-Type"] =
      types[path.extname(file)] ??
      TYPES[path.extname(file)] ??
      (where.endsWith(".gz") ? "application/gzip" : TYPES[extension]) ??
      "application/octet-stream";
    headers.ETag = `"${bytes.length}-${fs.statSync(file).mtimeMs}"`;
    if (encoding?.test(where)) {
      headers["Content-Encoding"] = "gzip";
      headers["Content-Type"] = TYPES[extension] ?? "application/octet-stream";
    }
    let start = 0;
    const range = /^bytes=(\d+)-$/.exec(request.headers.range ?? "");
    const matches =
      !request.headers["if-range"] ||
      request.headers["if-range"] === headers.ETag;
    if (ranges && range && matches && Number(range[1]) < bytes.length) {
      start = Number(range[1]);
      headers["Content-Range"] =
        `bytes ${start}-${bytes.length - 1}/${bytes.length}`;
    }
    if (ranges) headers["Accept-Ranges"] = "bytes";
    const body = bytes.subarray(start);
    const status = start ? 206 : 200;
    if (fault?.cut !== undefined) {
      const sent = body.subarray(0, Math.floor(body.length * fault.cut));
      if (fault.length) headers["Content-Length"] = String(body.length);
      else {
        // A body that the connection's close ends, as HTTP/1.0 sends one.
        headers.Connection = "close";
        response.useChunkedEncodingByDefault = false;
      }
      response.writeHead(status, headers);
      count(where, sent.length);
      if (fault.hold) {
        response.write(sent);
        return;
      }
      response.write(sent, () => {
        // With its length sent, the connection breaks; without, the body
        // ends where it was cut, as a clean close.
        if (fault.length) response.socket?.destroy();
        else response.end();
      });
      return;
    }
    headers["Content-Length"] = String(body.length);
    response.writeHead(status, headers);
    count(where, body.length);
    response.end(body);
  });
  server.on("connection", (socket) => {
    if (isDown) return void socket.destroy();
    open.add(socket);
    socket.on("close", () => open.delete(socket));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({
        origin: `http://127.0.0.1:${server.address().port}`,
        fail: (fault) => faults.push({ times: 1, ...fault }),
        down,
        encode: (pattern) => (encoding = pattern),
        heal: () => faults.splice(0),
        counts: () => new Map(counts),
        asked: () => [...asked],
        reset: () => {
          counts.clear();
          asked.splice(0);
        },
        close: () =>
          new Promise((done) => {
            for (const socket of open) socket.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}

module.exports = { startFaultHost };
