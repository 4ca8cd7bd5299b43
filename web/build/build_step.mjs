// Builds, when the site is built, each demo's traced program for the step
// view: its sources compiled with -g by the page's own compiler and linked
// with the hooks' support (step_build.js), not yet instrumented (the page
// reads its DWARF and instruments it as it traces), each stored gzipped as
// NAME.wasm.gz (level 9, as build_lessons.mjs stores the lessons' programs:
// a static host may compress nothing, and -g makes them ~800 KB each, a
// quarter of that gzipped), and programs.json,
// which names each demo's program and lesson files. For stepping through an
// edit, the page's compiler Worker compiles only the edited files and links
// them with the others' objects, made here (objects/), as build.json says:
// the commands, in the form of build_compiler.mjs's build.json, and each
// demo's files by their hash with their objects, and its support's objects,
// the hooks' last. PREBUILT, the folder of build_compiler.mjs, gives the
// precompiled header of the standard headers, which makes the compiles
// several times faster and their trace no other.
//
//   node build_step.mjs MANIFEST NODE_MODULES OUT [PREBUILT]

import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import {
  PLACEHOLDERS,
  TARGET,
  UNCAUGHT,
  driverCommand,
  fileTree,
  runInNode,
  withNames,
} from "./clang_commands.mjs";
import { buildTraced, TRACE_FLAGS, tracedCommands } from "./step_build.mjs";
import { demoSources, loadCompiler } from "../node/trace_node.mjs";

const [manifestPath, modules, outDir, prebuilt] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: build_step.mjs MANIFEST NODE_MODULES OUT [PREBUILT]");
  process.exit(2);
}
const started = performance.now();
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const runLLVM = await loadCompiler(modules);
mkdirSync(outDir, { recursive: true });
const sha256 = (code) => createHash("sha256").update(code).digest("hex");
const objectOf = (name) => `objects/${name.replace(/\.cpp$/, ".o")}`;
let flags = TRACE_FLAGS;
let precompiled = null;
if (prebuilt) {
  const { header, pch } = JSON.parse(
    readFileSync(path.join(prebuilt, "build.json"), "utf8"),
  );
  precompiled = {
    [header]: readFileSync(path.join(prebuilt, header), "utf8"),
    [pch]: new Uint8Array(readFileSync(path.join(prebuilt, pch))),
  };
  flags = [...TRACE_FLAGS, "-include-pch", pch];
}
const programs = {};
const plans = {};
let commands = null;
let commandDirs = null;
for (const { name } of manifest.programs) {
  const { entry, files, sources, includeDirs } = demoSources(
    manifestPath,
    name,
  );
  Object.assign(files, precompiled);
  const built = await buildTraced(runLLVM, files, sources, includeDirs, flags);
  if (built.error) {
    console.error(`build_step: ${name}:\n${built.error}`);
    process.exit(1);
  }
  const stored = `${name}.wasm.gz`;
  writeFileSync(
    path.join(outDir, stored),
    gzipSync(built.wasm, { level: 9, memLevel: 9 }),
  );
  // An earlier build's unpacked program would ship too.
  rmSync(path.join(outDir, `${name}.wasm`), { force: true });
  programs[name] = {
    wasm: stored,
    files: entry.files,
    readsInput: Boolean(entry.input_prompt),
  };
  // One set of commands serves every demo: they share their include folders.
  const dirs = JSON.stringify(includeDirs);
  if (commandDirs === null) {
    commands = await tracedCommands(runLLVM, flags, includeDirs);
    commandDirs = dirs;
  } else if (dirs !== commandDirs) {
    console.error(`build_step: ${name} has other include folders: ${dirs}`);
    process.exit(1);
  }
  for (const [source, bytes] of Object.entries(built.objects)) {
    const object = path.join(outDir, objectOf(source));
    mkdirSync(path.dirname(object), { recursive: true });
    writeFileSync(object, bytes);
  }
  plans[name] = {
    files: Object.fromEntries(
      entry.files.map((file) => [
        file,
        {
          sha256: sha256(files[file]),
          object: file.endsWith(".cpp") ? objectOf(file) : null,
        },
      ]),
    ),
    support: sources
      .filter((source) => !entry.files.includes(source))
      .map(objectOf),
  };
}
// An edit's traced build ends an exception that leaves main as Run my
// version's does (clang_commands.mjs): the wrapper's object and the link.
const uncaughtObject = objectOf(UNCAUGHT.source);
const uncaughtBuilt = await runInNode(
  runLLVM,
  withNames(commands.compile, {
    [PLACEHOLDERS.INPUT]: UNCAUGHT.source,
    [PLACEHOLDERS.OUTPUT]: "out.o",
  }),
  fileTree({
    ...precompiled,
    [UNCAUGHT.source]: readFileSync(
      path.resolve(manifest.source_dir, UNCAUGHT.source),
      "utf8",
    ),
  }),
);
if (uncaughtBuilt.status !== 0 || uncaughtBuilt.text) {
  console.error(`build_step: ${UNCAUGHT.source}:\n${uncaughtBuilt.text}`);
  process.exit(1);
}
mkdirSync(path.dirname(path.join(outDir, uncaughtObject)), { recursive: true });
writeFileSync(
  path.join(outDir, uncaughtObject),
  uncaughtBuilt.files["out.o"],
);
const uncaughtLink = await driverCommand(runLLVM, [
  TARGET,
  ...UNCAUGHT.link,
  PLACEHOLDERS.OBJECTS,
  "-o",
  PLACEHOLDERS.PROGRAM,
]);

writeFileSync(
  path.join(outDir, "programs.json"),
  JSON.stringify(programs, null, 1) + "\n",
);
writeFileSync(
  path.join(outDir, "build.json"),
  JSON.stringify(
    {
      placeholders: PLACEHOLDERS,
      compileInColour: commands.compileInColour,
      link: commands.link,
      uncaught: { object: uncaughtObject, link: uncaughtLink },
      programs: plans,
    },
    null,
    1,
  ) + "\n",
);
console.log(
  `build_step: ${Object.keys(programs).length} traced programs, ` +
    `${((performance.now() - started) / 1000).toFixed(1)} s`,
);
