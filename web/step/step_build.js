// Compiles and links a program for tracing with the page's compiler
// (@yowasp/clang, given as its runLLVM), in node as in the page: every
// source with -g -O0, and step_hooks.cpp, whose imports are the calls that
// instrument.js inserts. The compiler cannot start programs of its own, so
// the commands are the driver's own for these flags (clang++ -###), run one
// by one.

import { runTool } from "../edit/llvm_run.js";

// The page's flags (build_compiler.mjs's), and debug information. The
// warnings change no object; an edit compiled with them is told what Run
// my version tells of it.
export const TRACE_FLAGS = [
  "--target=wasm32-wasip1",
  "-std=c++17",
  "-fno-exceptions",
  "-O0",
  "-Wall",
  "-Wextra",
  "-Wpedantic",
  "-g",
  "-gdwarf-5",
];
// The stand-ins of build_compiler.mjs's commands, so that the page runs
// these as it runs those.
export const PLACEHOLDERS = {
  INPUT: "__input__.cpp",
  OUTPUT: "__output__.o",
  OBJECTS: "__objects__.o",
  PROGRAM: "__program__.wasm",
};
const { INPUT, OUTPUT, OBJECTS, PROGRAM } = PLACEHOLDERS;

async function run(runLLVM, args, files) {
  return runTool(runLLVM, args, files, { fetchProgress: () => {} });
}

// The one command that `clang++ -### ARGS` runs, as its argument list.
async function driverCommand(runLLVM, args) {
  const { text, status } = await run(runLLVM, ["clang++", "-###", ...args], {
    [INPUT]: "",
    [OBJECTS]: "",
  });
  const commands = text
    .split("\n")
    .filter((line) => line.startsWith(' "'))
    .map((line) =>
      [...line.matchAll(/ "((?:[^"\\]|\\.)*)"/g)]
        .map((match) => match[1].replace(/\\(.)/g, "$1"))
        .filter((arg, index) => index > 0 || arg !== ""),
    );
  if (status !== 0 || commands.length !== 1)
    throw new Error(`clang++ -### ${args.join(" ")}:\n${text}`);
  return commands[0];
}

const replaced = (command, names) => command.map((arg) => names[arg] ?? arg);

// The commands to compile a source for tracing (in colour too, as the page
// shows clang's messages) and to link the objects, each with the stand-ins.
export async function tracedCommands(
  runLLVM,
  flags = TRACE_FLAGS,
  includeDirs = [],
) {
  const compileArgs = [
    ...flags,
    ...includeDirs.map((dir) => `-I${dir}`),
    "-c",
    INPUT,
    "-o",
    OUTPUT,
  ];
  return {
    compile: await driverCommand(runLLVM, compileArgs),
    compileInColour: await driverCommand(runLLVM, [
      "-fcolor-diagnostics",
      "-fansi-escape-codes",
      ...compileArgs,
    ]),
    link: await driverCommand(runLLVM, [
      "--target=wasm32-wasip1",
      OBJECTS,
      "-o",
      PROGRAM,
    ]),
  };
}

// files: every source and header by its path; sources: the .cpp files to
// link, hooks included, in the order they are linked; includeDirs: the
// folders of quoted includes; flags: the compiler's, TRACE_FLAGS unless a
// test asks for others. Gives {wasm, objects: {source: bytes}, text}, text
// being the compiler's messages, or {error}, the compiler's text.
export async function buildTraced(
  runLLVM,
  files,
  sources,
  includeDirs = [],
  flags = TRACE_FLAGS,
) {
  const { compile, link } = await tracedCommands(runLLVM, flags, includeDirs);
  const tree = {};
  for (const [name, text] of Object.entries(files)) {
    const parts = name.split("/");
    let dir = tree;
    for (const part of parts.slice(0, -1)) dir = dir[part] ??= {};
    dir[parts[parts.length - 1]] = text;
  }
  const objects = {};
  const made = {};
  let text = "";
  for (const [index, name] of sources.entries()) {
    const object = `object${index}.o`;
    const compiled = await run(
      runLLVM,
      replaced(compile, { [INPUT]: name, [OUTPUT]: object }),
      tree,
    );
    text += compiled.text;
    if (compiled.status !== 0) return { error: text };
    objects[object] = compiled.files[object];
    made[name] = compiled.files[object];
  }
  const at = link.indexOf(OBJECTS);
  const linkArgs = [
    ...link.slice(0, at),
    ...Object.keys(objects),
    ...link.slice(at + 1),
  ];
  const linked = await run(
    runLLVM,
    replaced(linkArgs, { [PROGRAM]: "program.wasm" }),
    objects,
  );
  if (linked.status !== 0) return { error: linked.text };
  return { wasm: linked.files["program.wasm"], objects: made, text };
}
