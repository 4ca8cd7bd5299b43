// Writes the site's service worker (service_worker.js at the site's root)
// for the site as it is in SITE: every file the page can load, each with
// its SHA-256 (a gzipped one also with that of its plain bytes, which is
// what comes from a host that has the browser unpack it), but the compressed compiler (run/compressed/*.gz), which the
// compiler's Worker keeps once it has fetched it; of those, FILES, kept
// when the worker installs, and LATER, each kept when the page first asks
// for it: the step view's traced programs and their objects, over 2 MB
// that only Step through needs, one lesson's at a time; the build's hash,
// from those files and the worker's code; and where the compiler is kept,
// with each of its compressed files' size, compressed and plain. Run last, once every file of the
// site is in place.
//
//   node build_offline.mjs SITE

import { createHash } from "node:crypto";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gunzipSync } from "node:zlib";
import { COMPILER_CACHE_PREFIX } from "../src/shared/storage_keys.js";
import { SERVICE_WORKER as WORKER } from "./module_graph.mjs";

const [siteDir] = process.argv.slice(2);
if (!siteDir) {
  console.error("usage: build_offline.mjs SITE");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const COMPRESSED = "run/compressed/";
const later = (name) =>
  name.startsWith("step/objects/") ||
  (name.startsWith("step/") && name.endsWith(".wasm.gz"));

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
function walk(folder, prefix) {
  return readdirSync(folder, { withFileTypes: true })
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .flatMap((entry) => {
      const name = prefix + entry.name;
      const file = path.join(folder, entry.name);
      return entry.isDirectory() ? walk(file, `${name}/`) : [[name, file]];
    });
}
const all = walk(siteDir, "")
  .filter(
    ([name]) =>
      name !== WORKER && !(name.startsWith(COMPRESSED) && name.endsWith(".gz")),
  )
  .map(([name, file]) => {
    const bytes = readFileSync(file);
    return name.endsWith(".gz")
      ? [name, sha256(bytes), sha256(gunzipSync(bytes))]
      : [name, sha256(bytes)];
  });
const files = all.filter(([name]) => !later(name));
const laterFiles = all.filter(([name]) => later(name));

const buildJson = JSON.parse(
  readFileSync(path.join(siteDir, "run/prebuilt/build.json"), "utf8"),
);
const compressed = JSON.parse(
  readFileSync(path.join(siteDir, "run/compressed/files.json"), "utf8"),
);
const compiler = {
  cache: COMPILER_CACHE_PREFIX + buildJson.cacheName,
  prefix: COMPILER_CACHE_PREFIX,
  files: Object.values(compressed.files).map((entry) => [
    `run/${entry.file}`,
    entry.compressedSize,
    entry.size,
  ]),
};

const template = readFileSync(path.join(here, "..", "src", WORKER), "utf8");
// The worker's own code is part of the build: a new one keeps its files
// under a name of its own.
const build = sha256(JSON.stringify(all) + template).slice(0, 16);
const marks = /\/\* build \*\/\n[^]*?\/\* end of build \*\/\n/;
if (!marks.test(template)) {
  console.error(`build_offline: ${WORKER} has no /* build */ part`);
  process.exit(1);
}
const values =
  "/* build */\n" +
  `const BUILD = ${JSON.stringify(build)};\n` +
  `const FILES = ${JSON.stringify(files, null, 1)};\n` +
  `const LATER = ${JSON.stringify(laterFiles, null, 1)};\n` +
  `const COMPILER = ${JSON.stringify(compiler, null, 1)};\n` +
  "/* end of build */\n";
writeFileSync(
  path.join(siteDir, WORKER),
  template.replace(marks, () => values),
);
console.log(
  `build_offline: build ${build}, ${files.length} files kept offline, ` +
    `${laterFiles.length} when first used`,
);
