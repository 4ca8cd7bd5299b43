// Compiles and links a program for tracing with the page's compiler
// (@yowasp/clang, given as its runLLVM), in node as in the page: every
// source with -g -O0, and console/step_hooks_wasi.cpp, whose imports are the calls that
// instrument.js inserts. The compiler cannot start programs of its own, so
// the commands are the driver's own for these flags (clang++ -###, see
// clang_commands.mjs), run one by one.

import {
  LESSON_FLAGS,
  LESSON_LINK_FLAGS,
  PAGE_FLAGS,
  PAGE_LINK_FLAGS,
  PLACEHOLDERS,
  TARGET,
  WARNINGS,
  driverCommand,
  fileTree,
  runInNode,
  withNames,
  withObjects,
} from "./clang_commands.mjs";

// The build's flags and warnings, and debug information: the lessons' own
// traced programs are built without exceptions, as their programs for Run
// are; an edit is stepped through as Run my version builds it, with them.
// The warnings change no object; an edit compiled with them is told what
// Run my version tells of it.
export const TRACE_FLAGS = [...LESSON_FLAGS, ...WARNINGS, "-g", "-gdwarf-5"];
export const PAGE_TRACE_FLAGS = [...PAGE_FLAGS, ...WARNINGS, "-g", "-gdwarf-5"];
export { LESSON_LINK_FLAGS, PAGE_LINK_FLAGS };
const { INPUT, OUTPUT, OBJECTS, PROGRAM } = PLACEHOLDERS;

// The commands to compile a source for tracing (in colour too, as the page
// shows clang's messages) and to link the objects, each with the stand-ins.
export async function tracedCommands(
  runLLVM,
  flags = TRACE_FLAGS,
  includeDirs = [],
  linkFlags = LESSON_LINK_FLAGS,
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
      TARGET,
      OBJECTS,
      ...linkFlags,
      "-o",
      PROGRAM,
    ]),
  };
}

// files: every source and header by its path; sources: the .cpp files to
// link, hooks included, in the order they are linked; includeDirs: the
// folders of quoted includes; flags: the compiler's, TRACE_FLAGS unless a
// test asks for others, and linkFlags the link's to match. Gives {wasm, objects: {source: bytes}, text}, text
// being the compiler's messages, or {error}, the compiler's text.
export async function buildTraced(
  runLLVM,
  files,
  sources,
  includeDirs = [],
  flags = TRACE_FLAGS,
  linkFlags = LESSON_LINK_FLAGS,
) {
  const { compile, link } = await tracedCommands(
    runLLVM,
    flags,
    includeDirs,
    linkFlags,
  );
  const tree = fileTree(files);
  const objects = {};
  const made = {};
  let text = "";
  for (const [index, name] of sources.entries()) {
    const object = `object${index}.o`;
    const compiled = await runInNode(
      runLLVM,
      withNames(compile, { [INPUT]: name, [OUTPUT]: object }),
      tree,
    );
    text += compiled.text;
    if (compiled.status !== 0) return { error: text };
    objects[object] = compiled.files[object];
    made[name] = compiled.files[object];
  }
  const linked = await runInNode(
    runLLVM,
    withNames(withObjects(link, Object.keys(objects)), {
      [PROGRAM]: "program.wasm",
    }),
    objects,
  );
  if (linked.status !== 0) return { error: linked.text };
  return { wasm: linked.files["program.wasm"], objects: made, text };
}
