// Stores the page's compiler files compressed, as the site serves them: a
// static host may compress nothing, and these are over 100 MB plain. Each
// file is written gzipped (level 9, which every browser's
// DecompressionStream reads) under a name that holds a hash of its plain
// bytes, so a page of one build never reads another build's compiler; one
// already there under that name is not compressed again (when only the
// lessons changed, say). The list, files.json, maps each file's place
// under edit/ to its compressed file, its plain size, its compressed
// size and the CRC-32 of its plain bytes (gzip's own, from the file's
// trailer), by which the page checks a file however the host sent it.
//
//   node compress_compiler.mjs OUT_DIR PLACE=FILE...
//
// PLACE is the file's path under edit/ as the package and the Worker ask for
// it (compiler/llvm.core.wasm, prebuilt/std.pch).

import { createHash } from "node:crypto";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";

const [outDir, ...pairs] = process.argv.slice(2);
if (!outDir || !pairs.length || pairs.some((pair) => !pair.includes("="))) {
  console.error("usage: compress_compiler.mjs OUT_DIR PLACE=FILE...");
  process.exit(2);
}
const started = performance.now();
mkdirSync(outDir, { recursive: true });
const files = {};
let plainTotal = 0;
let compressedTotal = 0;
for (const pair of pairs) {
  const at = pair.indexOf("=");
  const place = pair.slice(0, at);
  const plain = readFileSync(pair.slice(at + 1));
  const hash = createHash("sha256").update(plain).digest("hex").slice(0, 16);
  const base = path.posix.basename(place);
  const dot = base.lastIndexOf(".");
  const name = `${base.slice(0, dot)}.${hash}${base.slice(dot)}.gz`;
  // A file compressed before, named by the same hash, is the same.
  const target = path.join(outDir, name);
  let compressed;
  if (existsSync(target)) {
    compressed = readFileSync(target);
  } else {
    compressed = gzipSync(plain, { level: 9, memLevel: 9 });
    writeFileSync(target, compressed);
  }
  files[place] = {
    file: `compressed/${name}`,
    size: plain.length,
    compressedSize: compressed.length,
    crc32: compressed.readUInt32LE(compressed.length - 8),
  };
  plainTotal += plain.length;
  compressedTotal += compressed.length;
}
const kept = new Set([
  "files.json",
  ...Object.values(files).map((entry) => path.posix.basename(entry.file)),
]);
for (const old of readdirSync(outDir))
  if (!kept.has(old)) rmSync(path.join(outDir, old));
writeFileSync(
  path.join(outDir, "files.json"),
  JSON.stringify({ files }, null, 1) + "\n",
);
const mb = (bytes) => (bytes / 1e6).toFixed(1);
console.log(
  `compress_compiler: ${mb(plainTotal)} MB in ${mb(compressedTotal)} MB, ` +
    `${((performance.now() - started) / 1000).toFixed(1)} s`,
);
