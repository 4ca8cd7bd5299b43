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
// the hooks' last. The lessons' traced programs are built as their
// programs for Run are, without exceptions, by the package's compiler
// (NODE_MODULES) with the precompiled header of LESSON_PREBUILT; the
// objects and commands for an edit as Run my version builds, with
// exceptions, by the page's compiler (PAGE_MODULES, build_runtimes.mjs) with
// the header of PREBUILT, which the page compiles an edit with. Each is a
// folder of build_compiler.mjs; its precompiled header of the standard
// headers makes the compiles several times faster and their trace no other.
//
//   node build_step.mjs MANIFEST NODE_MODULES PAGE_MODULES OUT LESSON_PREBUILT PREBUILT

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
import {
  buildTraced,
  PAGE_LINK_FLAGS,
  PAGE_TRACE_FLAGS,
  TRACE_FLAGS,
  tracedCommands,
} from "./step_build.mjs";
import { demoSources, loadCompiler } from "../node/trace_node.mjs";

const [manifestPath, modules, pageModules, outDir, lessonPrebuilt, prebuilt] =
  process.argv.slice(2);
if (!prebuilt) {
  console.error(
    "usage: build_step.mjs MANIFEST NODE_MODULES PAGE_MODULES OUT LESSON_PREBUILT PREBUILT",
  );
  process.exit(2);
}
const started = performance.now();
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const runLLVM = await loadCompiler(modules);
const pageLLVM = await loadCompiler(pageModules);
mkdirSync(outDir, { recursive: true });
const sha256 = (code) => createHash("sha256").update(code).digest("hex");
const objectOf = (name) => `objects/${name.replace(/\.cpp$/, ".o")}`;
// A folder's header and precompiled header, and the flags that use it.
function precompiledIn(folder, flags) {
  const { header, pch } = JSON.parse(
    readFileSync(path.join(folder, "build.json"), "utf8"),
  );
  return {
    files: {
      [header]: readFileSync(path.join(folder, header), "utf8"),
      [pch]: new Uint8Array(readFileSync(path.join(folder, pch))),
    },
    flags: [...flags, "-include-pch", pch],
  };
}
const lesson = precompiledIn(lessonPrebuilt, TRACE_FLAGS);
const page = precompiledIn(prebuilt, PAGE_TRACE_FLAGS);
const programs = {};
const plans = {};
let commands = null;
let commandDirs = null;
for (const { name } of manifest.programs) {
  const { entry, files, sources, includeDirs } = demoSources(
    manifestPath,
    name,
  );
  const built = await buildTraced(
    runLLVM,
    { ...files, ...lesson.files },
    sources,
    includeDirs,
    lesson.flags,
  );
  // The objects for an edit, linked too, so that objects which would not
  // link fail the site's build rather than the page's.
  const forEdit = await buildTraced(
    pageLLVM,
    { ...files, ...page.files },
    sources,
    includeDirs,
    page.flags,
    PAGE_LINK_FLAGS,
  );
  for (const { error } of [built, forEdit])
    if (error) {
      console.error(`build_step: ${name}:\n${error}`);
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
    commands = await tracedCommands(
      pageLLVM,
      page.flags,
      includeDirs,
      PAGE_LINK_FLAGS,
    );
    commandDirs = dirs;
  } else if (dirs !== commandDirs) {
    console.error(`build_step: ${name} has other include folders: ${dirs}`);
    process.exit(1);
  }
  for (const [source, bytes] of Object.entries(forEdit.objects)) {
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
  pageLLVM,
  withNames(commands.compile, {
    [PLACEHOLDERS.INPUT]: UNCAUGHT.source,
    [PLACEHOLDERS.OUTPUT]: "out.o",
  }),
  fileTree({
    ...page.files,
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
const uncaughtLink = await driverCommand(pageLLVM, [
  TARGET,
  ...UNCAUGHT.link,
  PLACEHOLDERS.OBJECTS,
  ...PAGE_LINK_FLAGS,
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
