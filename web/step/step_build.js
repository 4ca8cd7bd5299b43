// Compiles and links a program for tracing with the page's compiler
// (@yowasp/clang, given as its runLLVM), in node as in the page: every
// source with -g -O0, and step_hooks.cpp, whose imports are the calls that
// instrument.js inserts. The compiler cannot start programs of its own, so
// the commands are the driver's own for these flags (clang++ -###, see
// clang_commands.mjs), run one by one.

import {
  PAGE_FLAGS,
  PLACEHOLDERS,
  TARGET,
  driverCommand,
  fileTree,
  runInNode,
  withNames,
  withObjects,
} from "../clang_commands.mjs";

export const TRACE_FLAGS = [...PAGE_FLAGS, "-g", "-gdwarf-5"];
const { INPUT, OUTPUT, OBJECTS, PROGRAM } = PLACEHOLDERS;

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
  const link = await driverCommand(runLLVM, [TARGET, OBJECTS, "-o", PROGRAM]);
  const tree = fileTree(files);
  const objects = {};
  for (const [index, name] of sources.entries()) {
    const object = `object${index}.o`;
    const made = await runInNode(
      runLLVM,
      withNames(compile, { [INPUT]: name, [OUTPUT]: object }),
      tree,
    );
    if (made.status !== 0) return { error: made.text };
    objects[object] = made.files[object];
  }
  const linked = await runInNode(
    runLLVM,
    withNames(withObjects(link, Object.keys(objects)), {
      [PROGRAM]: "program.wasm",
    }),
    objects,
  );
  if (linked.status !== 0) return { error: linked.text };
  return { wasm: linked.files["program.wasm"] };
}
