// What the site's builders (build_compiler.mjs, step/step_build.js) share
// about the page's compiler, @yowasp/clang, run by node as the page runs it:
// the flags of the page's builds and of the lessons' own, the stand-ins for
// file names in a command, the commands the compiler driver itself would run
// for given flags (the package's clang cannot start programs of its own, so
// each is run directly), and the tree of files a tool is given.

import { runTool } from "../src/shared/llvm_run.js";

export const TARGET = "--target=wasm32-wasip1";
// Run my version, and Step through of an edit: C++17 with exceptions, whose
// runtimes the page's compiler carries (build_runtimes.mjs), and no
// optimisation, which compiles fastest. The link adds the unwinder, the
// library a throw calls into.
export const PAGE_FLAGS = [TARGET, "-std=c++17", "-fwasm-exceptions", "-O0"];
export const PAGE_LINK_FLAGS = ["-lunwind"];
// The lessons' own programs, which binaryen's asyncify rewrites (Debian's
// wasm-opt fails on a module with exceptions), and their traced builds:
// without exceptions, as the package's own libc++ is built.
export const LESSON_FLAGS = [TARGET, "-std=c++17", "-fno-exceptions", "-O0"];
export const LESSON_LINK_FLAGS = [];
// The console support of the builds with exceptions (Run my version, Step
// through of an edit), not of the lessons' own: main called inside a catch
// that sends an exception no catch takes to std::terminate, as a native
// build ends it, linked in place of main by the linker's --wrap; and the
// exceptions in flight recorded, which std::terminate names.
export const UNCAUGHT = {
  source: "console/uncaught_wasi.cpp",
  link: [
    "-Wl,--wrap=__main_void",
    "-Wl,--wrap=_Unwind_RaiseException",
    "-Wl,--wrap=__cxa_begin_catch",
    "-Wl,--wrap=_ZSt9terminatev",
  ],
};
// The warnings of the project's own builds, which an edit is told of too.
export const WARNINGS = ["-Wall", "-Wextra", "-Wpedantic"];
// Stand-ins for the names in a command, replaced for each file.
export const PLACEHOLDERS = {
  INPUT: "__input__.cpp",
  OUTPUT: "__output__.o",
  OBJECTS: "__objects__.o",
  PROGRAM: "__program__.wasm",
};

// One run of a tool of the package on `files`, in node.
export function runInNode(runLLVM, args, files) {
  return runTool(runLLVM, args, files, { fetchProgress: () => {} });
}

// The commands `clang++ -### ARGS` would run, each as its argument list.
// The driver wants the inputs to exist, so empty stand-ins are given for
// the placeholders' and for the names in `inputs`. Throws with the
// driver's text where it fails.
export async function driverCommands(runLLVM, args, inputs = []) {
  const files = { [PLACEHOLDERS.INPUT]: "", [PLACEHOLDERS.OBJECTS]: "" };
  for (const name of inputs) files[name] = "";
  const { text, status } = await runInNode(
    runLLVM,
    ["clang++", "-###", ...args],
    files,
  );
  if (status !== 0) throw new Error(`clang++ -### ${args.join(" ")}:\n${text}`);
  return text
    .split("\n")
    .filter((line) => line.startsWith(' "'))
    .map((line) =>
      [...line.matchAll(/ "((?:[^"\\]|\\.)*)"/g)]
        .map((match) => match[1].replace(/\\(.)/g, "$1"))
        // An in-process command begins with an empty name.
        .filter((arg, index) => index > 0 || arg !== ""),
    );
}

// The one command that `clang++ -### ARGS` runs.
export async function driverCommand(runLLVM, args, inputs = []) {
  const commands = await driverCommands(runLLVM, args, inputs);
  if (commands.length !== 1)
    throw new Error(
      `clang++ ${args.join(" ")} runs ${commands.length} commands, not one`,
    );
  return commands[0];
}

// A command with its placeholders replaced by the names given.
export const withNames = (command, names) =>
  command.map((arg) => names[arg] ?? arg);

// The link command with the objects named in place of OBJECTS.
export function withObjects(link, objects) {
  const at = link.indexOf(PLACEHOLDERS.OBJECTS);
  return [...link.slice(0, at), ...objects, ...link.slice(at + 1)];
}

// Files given by their paths ("a/b.h") as the nested folders a tool takes.
export function fileTree(files) {
  const tree = {};
  for (const [name, content] of Object.entries(files)) {
    const parts = name.split("/");
    let dir = tree;
    for (const part of parts.slice(0, -1)) dir = dir[part] ??= {};
    dir[parts[parts.length - 1]] = content;
  }
  return tree;
}
