// Builds, when the site is built, what the page's own compiler needs besides
// itself, with that very compiler (@yowasp/clang, run by node as the page
// runs it): a precompiled header of the standard headers the demos include,
// an object for every source of every demo and for the console support the
// page's build links (and Run my version's end of an uncaught exception),
// and build.json, which tells the page how to compile a
// file and link a demo the same way.
//
//   node build_compiler.mjs [--lessons] MANIFEST NODE_MODULES OUT [DEPFILE]
//
// NODE_MODULES holds the compiler: for the page's builds (Run my version,
// with exceptions), the page's own, with build_runtimes.mjs's libraries;
// with --lessons, for the lessons' own programs (build_lessons.mjs, without
// exceptions), the package as it is.
// MANIFEST is the demos' manifest (demos.json): each demo's files and its
// page_support, the console support sources its page build links. The
// standard headers are those that these files include, found by reading
// them. The compile and link commands are the compiler driver's own for the
// flags below (clang++ -###), so the page runs the compiler and the linker
// directly, each once, with nothing to work out. A diagnostic on any of the
// sources fails the build: the page would show it on an unedited lesson.
// DEPFILE, when given, lists in make's syntax every file read.

import { createHash } from "node:crypto";
import {
  mkdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
  existsSync,
} from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import {
  LESSON_FLAGS,
  LESSON_LINK_FLAGS,
  PAGE_FLAGS,
  PAGE_LINK_FLAGS,
  WARNINGS,
  PLACEHOLDERS,
  TARGET,
  UNCAUGHT,
  driverCommand,
  fileTree,
  runInNode,
  withNames,
} from "./clang_commands.mjs";

const args = process.argv.slice(2);
const forLessons = args[0] === "--lessons";
const [manifestPath, modulesDir, outDir, depfile] = forLessons
  ? args.slice(1)
  : args;
if (!outDir) {
  console.error(
    "usage: build_compiler.mjs [--lessons] MANIFEST NODE_MODULES OUT [DEPFILE]",
  );
  process.exit(2);
}
const { runLLVM } = await import(
  pathToFileURL(
    path.resolve(modulesDir, "@yowasp/clang/gen/bundle.js"),
  ).toString()
);

// The build's flags and the project's warnings.
const FLAGS = [...(forLessons ? LESSON_FLAGS : PAGE_FLAGS), ...WARNINGS];
const LINK_FLAGS = forLessons ? LESSON_LINK_FLAGS : PAGE_LINK_FLAGS;
const HEADER = "std.h";
const PCH = "std.pch";
const { INPUT, OUTPUT, OBJECTS, PROGRAM } = PLACEHOLDERS;

const { version } = JSON.parse(
  readFileSync(path.resolve(modulesDir, "@yowasp/clang/package.json"), "utf8"),
);
const resources = readFileSync(
  path.resolve(modulesDir, "@yowasp/clang/gen/llvm-resources.tar"),
);
const sha256 = (code) => createHash("sha256").update(code).digest("hex");
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const source = (name) => path.resolve(manifest.source_dir, name);
const read = new Set();
function text(name) {
  read.add(source(name));
  return readFileSync(source(name), "utf8");
}

function fail(message) {
  console.error(`build_compiler: ${message}`);
  process.exit(1);
}

// Runs one tool of the package on `files`; returns its output files, its
// diagnostics text and its exit status.
async function run(args, files) {
  const { files: result, text, status } = await runInNode(runLLVM, args, files);
  return { files: result, output: text, status };
}

// The one command that `clang++ -### ARGS` runs; the driver is also shown
// the header and the precompiled header, so that it finds them.
async function oneCommand(args) {
  try {
    return await driverCommand(runLLVM, args, [HEADER, PCH]);
  } catch (error) {
    fail(error.message);
  }
}

// Each demo's files, then its console support and the headers that support
// is included by: quoted includes found in a support source's folder.
const lessons = new Map();
const support = new Map();
const includeDirs = new Set();
for (const entry of manifest.programs) {
  for (const name of entry.files) lessons.set(name, text(name));
  for (const name of entry.page_support) {
    support.set(name, text(name));
    includeDirs.add(path.posix.dirname(name));
  }
}
support.set(UNCAUGHT.source, text(UNCAUGHT.source));
const headers = new Map();
const quoted = (code) =>
  [...code.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm)].map((m) => m[1]);
const pending = [...lessons.entries(), ...support.entries()];
while (pending.length) {
  const [name, code] = pending.pop();
  for (const included of quoted(code)) {
    const beside = path.posix.join(path.posix.dirname(name), included);
    if (lessons.has(beside) || support.has(beside) || headers.has(beside))
      continue;
    const found = [...includeDirs]
      .map((dir) => path.posix.join(dir, included))
      .find((candidate) => existsSync(source(candidate)));
    if (!found) continue; // the compile names it
    if (headers.has(found)) continue;
    headers.set(found, text(found));
    pending.push([found, headers.get(found)]);
  }
}

// The standard headers: every angle-bracket include of those files.
const standard = new Set();
for (const code of [
  ...lessons.values(),
  ...support.values(),
  ...headers.values(),
]) {
  for (const match of code.matchAll(/^\s*#\s*include\s*<([^>]+)>/gm))
    standard.add(match[1]);
}
const headerText = [...standard]
  .sort()
  .map((name) => `#include <${name}>\n`)
  .join("");

const started = performance.now();
rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });

const includeFlags = [...includeDirs].sort().map((dir) => `-I${dir}`);
const pchCommand = await oneCommand([
  ...FLAGS,
  "-x",
  "c++-header",
  HEADER,
  "-o",
  PCH,
]);
const compileArgs = [
  ...FLAGS,
  ...includeFlags,
  "-include-pch",
  PCH,
  "-c",
  INPUT,
  "-o",
  OUTPUT,
];
const compile = await oneCommand(compileArgs);
// The page shows diagnostics in colour, which changes nothing else.
const compileInColour = await oneCommand([
  "-fcolor-diagnostics",
  "-fansi-escape-codes",
  ...compileArgs,
]);
const link = await oneCommand([TARGET, OBJECTS, ...LINK_FLAGS, "-o", PROGRAM]);
const uncaughtLink = await oneCommand([
  TARGET,
  ...UNCAUGHT.link,
  OBJECTS,
  ...LINK_FLAGS,
  "-o",
  PROGRAM,
]);

const made = await run(pchCommand, { [HEADER]: headerText });
if (made.status !== 0 || made.output)
  fail(
    `the precompiled header of ${[...standard].join(", ")}:\n${made.output}`,
  );
const pch = made.files[PCH];
writeFileSync(path.join(outDir, HEADER), headerText);
writeFileSync(path.join(outDir, PCH), pch);

// Every source file at its path, the console headers and the precompiled
// header: the tree every compile sees.
const tree = fileTree({
  [HEADER]: headerText,
  [PCH]: pch,
  ...Object.fromEntries([...lessons, ...support, ...headers]),
});

const objectOf = (name) => `objects/${name.replace(/\.cpp$/, ".o")}`;
const objects = new Map();
for (const name of [...lessons.keys(), ...support.keys()]) {
  if (!name.endsWith(".cpp") || objects.has(name)) continue;
  const compiled = await run(
    withNames(compile, { [INPUT]: name, [OUTPUT]: "out.o" }),
    tree,
  );
  if (compiled.status !== 0 || compiled.output)
    fail(`${name}:\n${compiled.output}`);
  const object = objectOf(name);
  mkdirSync(path.dirname(path.join(outDir, object)), { recursive: true });
  writeFileSync(path.join(outDir, object), compiled.files["out.o"]);
  objects.set(name, object);
}

const programs = {};
for (const entry of manifest.programs) {
  programs[entry.name] = {
    // The lesson's text of each file, by its hash, and the object made of it.
    files: Object.fromEntries(
      entry.files.map((name) => [
        name,
        {
          sha256: sha256(lessons.get(name)),
          object: objects.get(name) ?? null,
        },
      ]),
    ),
    support: entry.page_support.map((name) => objects.get(name)),
  };
}
writeFileSync(
  path.join(outDir, "build.json"),
  JSON.stringify(
    {
      placeholders: { INPUT, OUTPUT, OBJECTS, PROGRAM },
      header: HEADER,
      pch: PCH,
      pchSize: pch.length,
      // Where the page keeps the compiler, its libraries and the header
      // between visits.
      cacheName: `clang-${version}-${sha256(Buffer.concat([pch, resources])).slice(0, 16)}`,
      compile,
      compileInColour,
      // The lessons' own link; Run my version's adds the uncaught
      // exception's end, its object and its link.
      link,
      uncaught: { object: objects.get(UNCAUGHT.source), link: uncaughtLink },
      // How the page reads clang's diagnostics, as the exercise check does.
      diagnostic: JSON.parse(text("tools/lessons/patterns.json")).diagnostic,
      headers: Object.fromEntries(headers),
      programs,
    },
    null,
    1,
  ) + "\n",
);
if (depfile) {
  const escape = (file) => file.replace(/([ #\\])/g, "\\$1");
  writeFileSync(
    depfile,
    `${escape(path.resolve(outDir, "build.json"))}: ${[...read].map(escape).join(" \\\n  ")}\n`,
  );
}
console.log(
  `build_compiler: ${standard.size} standard headers precompiled, ${objects.size} objects, ` +
    `${((performance.now() - started) / 1000).toFixed(1)} s`,
);
