// Builds, when the site is built, each demo's traced program for the step
// view: its sources compiled with -g by the page's own compiler and linked
// with the hooks' support (step_build.js), not yet instrumented (the page
// reads its DWARF and instruments it as it traces), and programs.json,
// which names each demo's program and lesson files. PREBUILT, the folder of
// build_compiler.mjs, gives the precompiled header of the standard headers,
// which makes the compiles several times faster and their trace no other.
//
//   node build_step.mjs MANIFEST NODE_MODULES OUT [PREBUILT]

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { buildTraced, TRACE_FLAGS } from "./step_build.js";
import { demoSources, loadCompiler } from "./trace_node.mjs";

const [manifestPath, modules, outDir, prebuilt] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: build_step.mjs MANIFEST NODE_MODULES OUT [PREBUILT]");
  process.exit(2);
}
const started = performance.now();
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const runLLVM = await loadCompiler(modules);
mkdirSync(outDir, { recursive: true });
const programs = {};
for (const { name } of manifest.programs) {
  const { entry, files, sources, includeDirs } = demoSources(
    manifestPath,
    name,
  );
  let flags = TRACE_FLAGS;
  if (prebuilt) {
    const { header, pch } = JSON.parse(
      readFileSync(path.join(prebuilt, "build.json"), "utf8"),
    );
    files[header] = readFileSync(path.join(prebuilt, header), "utf8");
    files[pch] = new Uint8Array(readFileSync(path.join(prebuilt, pch)));
    flags = [...TRACE_FLAGS, "-include-pch", pch];
  }
  const built = await buildTraced(runLLVM, files, sources, includeDirs, flags);
  if (built.error) {
    console.error(`build_step: ${name}:\n${built.error}`);
    process.exit(1);
  }
  writeFileSync(path.join(outDir, `${name}.wasm`), built.wasm);
  programs[name] = {
    wasm: `${name}.wasm`,
    files: entry.files,
    readsInput: Boolean(entry.input_prompt),
  };
}
writeFileSync(
  path.join(outDir, "programs.json"),
  JSON.stringify(programs, null, 1) + "\n",
);
console.log(
  `build_step: ${Object.keys(programs).length} traced programs, ` +
    `${((performance.now() - started) / 1000).toFixed(1)} s`,
);
