// Compiles and links a program for tracing with the page's compiler
// (@yowasp/clang, given as its runLLVM), in node as in the page: every
// source with -g -O0, and step_hooks.cpp, whose imports are the calls that
// instrument.js inserts. The compiler cannot start programs of its own, so
// the commands are the driver's own for these flags (clang++ -###), run one
// by one.

import { runTool } from "../edit/llvm_run.js";

export const TRACE_FLAGS = [
  "--target=wasm32-wasip1",
  "-std=c++17",
  "-fno-exceptions",
  "-O0",
  "-g",
  "-gdwarf-5",
];
const INPUT = "__input__.cpp";
const OUTPUT = "__output__.o";
const OBJECTS = "__objects__.o";
const PROGRAM = "__program__.wasm";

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

// files: every source and header by its path; sources: the .cpp files to
// link, hooks included; includeDirs: the folders of quoted includes; flags:
// the compiler's, TRACE_FLAGS unless a test asks for others. Gives
// {wasm} or {error}, the compiler's text.
export async function buildTraced(
  runLLVM,
  files,
  sources,
  includeDirs = [],
  flags = TRACE_FLAGS,
) {
  const compile = await driverCommand(runLLVM, [
    ...flags,
    ...includeDirs.map((dir) => `-I${dir}`),
    "-c",
    INPUT,
    "-o",
    OUTPUT,
  ]);
  const link = await driverCommand(runLLVM, [
    "--target=wasm32-wasip1",
    OBJECTS,
    "-o",
    PROGRAM,
  ]);
  const tree = {};
  for (const [name, text] of Object.entries(files)) {
    const parts = name.split("/");
    let dir = tree;
    for (const part of parts.slice(0, -1)) dir = dir[part] ??= {};
    dir[parts[parts.length - 1]] = text;
  }
  const objects = {};
  for (const [index, name] of sources.entries()) {
    const object = `object${index}.o`;
    const made = await run(
      runLLVM,
      replaced(compile, { [INPUT]: name, [OUTPUT]: object }),
      tree,
    );
    if (made.status !== 0) return { error: made.text };
    objects[object] = made.files[object];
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
  return { wasm: linked.files["program.wasm"] };
}
