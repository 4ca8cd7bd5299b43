// Builds, when the site is built, each demo's own program, the one the
// page's Run button runs: the objects that build_compiler.mjs made with the
// page's compiler (@yowasp/clang) linked by its wasm-ld with the link
// command of build.json, exactly as Run my version links an unedited lesson,
// then rewritten by binaryen's asyncify (wasm-opt), so that the program can
// wait for a line, a key or the terminal in any browser: it unwinds its own
// stack at a wait and the runner (wasi_run.js) calls it again to rewind
// once the answer is there. The waiting imports are the page's pause and the
// reads of standard input (the page's terminal takes every write at once).
// wasm-opt optimises before asyncify, which then has fewer locals to keep,
// and after it. Asyncify takes every indirect call for one that may wait,
// and in C++ (virtual functions, locale facets, stream buffers) that is most
// of the program, which comes out over half as large again; the program is
// stored gzipped (level 9, which every browser's DecompressionStream reads,
// as the page reads the compiler's files), a quarter of its size, since a
// static host may send it as it is.
//
//   node build_lessons.mjs MANIFEST NODE_MODULES PREBUILT OUT WASM_OPT
//
// PREBUILT is build_compiler.mjs's folder. OUT gets NAME.wasm.gz for every
// demo and sizes.json, each program's bytes as linked, as asyncified and as
// stored.

import { spawnSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { runInNode, withNames, withObjects } from "./clang_commands.mjs";

const [manifestPath, modulesDir, prebuilt, outDir, wasmOpt] =
  process.argv.slice(2);
if (!wasmOpt) {
  console.error(
    "usage: build_lessons.mjs MANIFEST NODE_MODULES PREBUILT OUT WASM_OPT",
  );
  process.exit(2);
}
function fail(message) {
  console.error(`build_lessons: ${message}`);
  process.exit(1);
}

// The imports at which a program waits (see wasi_run.js).
const WAITING_IMPORTS = ["wasi_snapshot_preview1.fd_read", "page.waitForKey"];
const ASYNCIFY = [
  "-O2",
  "--asyncify",
  `--pass-arg=asyncify-imports@${WAITING_IMPORTS.join(",")}`,
  "-O2",
];

const { runLLVM } = await import(
  pathToFileURL(
    path.resolve(modulesDir, "@yowasp/clang/gen/bundle.js"),
  ).toString()
);
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const build = JSON.parse(
  readFileSync(path.join(prebuilt, "build.json"), "utf8"),
);
const { PROGRAM } = build.placeholders;

const started = performance.now();
rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
const work = mkdtempSync(path.join(tmpdir(), "build_lessons-"));
const sizes = {};
try {
  for (const { name } of manifest.programs) {
    const program = build.programs[name];
    if (!program) fail(`${name} is not in ${prebuilt}/build.json`);
    const objects = [
      ...Object.values(program.files)
        .map(({ object }) => object)
        .filter(Boolean),
      ...program.support,
    ];
    const files = {};
    objects.forEach((object, index) => {
      files[`object${index}.o`] = new Uint8Array(
        readFileSync(path.join(prebuilt, object)),
      );
    });
    const link = withNames(withObjects(build.link, Object.keys(files)), {
      [PROGRAM]: "program.wasm",
    });
    const linked = await runInNode(runLLVM, link, files);
    if (linked.status !== 0 || linked.text)
      fail(`linking ${name}:\n${linked.text}`);
    const plain = path.join(work, `${name}.wasm`);
    writeFileSync(plain, linked.files["program.wasm"]);
    const out = path.join(work, `${name}.asyncified.wasm`);
    const rewritten = spawnSync(wasmOpt, [plain, ...ASYNCIFY, "-o", out], {
      encoding: "utf8",
    });
    if (rewritten.error) fail(`${wasmOpt}: ${rewritten.error.message}`);
    if (rewritten.status !== 0 || rewritten.stderr)
      fail(`asyncify of ${name}:\n${rewritten.stderr}`);
    const stored = gzipSync(readFileSync(out), { level: 9, memLevel: 9 });
    writeFileSync(path.join(outDir, `${name}.wasm.gz`), stored);
    sizes[name] = {
      linked: statSync(plain).size,
      asyncified: statSync(out).size,
      stored: stored.length,
    };
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
writeFileSync(
  path.join(outDir, "sizes.json"),
  JSON.stringify(sizes, null, 1) + "\n",
);
const total = (key) =>
  Object.values(sizes).reduce((sum, size) => sum + size[key], 0);
console.log(
  `build_lessons: ${Object.keys(sizes).length} programs, ` +
    `${total("linked")} bytes linked, ${total("asyncified")} asyncified, ` +
    `${total("stored")} stored, ` +
    `${((performance.now() - started) / 1000).toFixed(1)} s`,
);
