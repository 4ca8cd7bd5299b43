// Compiles and links a program for tracing with the page's compiler
// (@yowasp/clang, given as its runLLVM), in node as in the page: every
// source with -g -O0, and console/step_hooks_wasi.cpp, whose imports are the calls that
// instrument.js inserts. The compiler cannot start programs of its own, so
// the commands are the driver's own for these flags (clang++ -###, see
// clang_commands.mjs), run one by one.

import {
  PAGE_FLAGS,
  PLACEHOLDERS,
  TARGET,
  WARNINGS,
  driverCommand,
  fileTree,
  runInNode,
  withNames,
  withObjects,
} from "./clang_commands.mjs";

// The page's flags and warnings, and debug information. The warnings
// change no object; an edit compiled with them is told what Run my version
// tells of it.
export const TRACE_FLAGS = [...PAGE_FLAGS, ...WARNINGS, "-g", "-gdwarf-5"];
const { INPUT, OUTPUT, OBJECTS, PROGRAM } = PLACEHOLDERS;

// The commands to compile a source for tracing (in colour too, as the page
// shows clang's messages) and to link the objects, each with the stand-ins;
// linkArgs go after the objects (such as -L and -l of libraries given).
export async function tracedCommands(
  runLLVM,
  flags = TRACE_FLAGS,
  includeDirs = [],
  linkArgs = [],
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
      ...linkArgs,
      "-o",
      PROGRAM,
    ]),
  };
}

// files: every source and header by its path; sources: the .cpp files to
// link, hooks included, in the order they are linked; includeDirs: the
// folders of quoted includes; flags: the compiler's, TRACE_FLAGS unless a
// test asks for others; libraries: what the link is given besides the
// objects, {args, files: {path: bytes}} (a folder of archives, named by -L
// and -l in args). Gives {wasm, objects: {source: bytes}, text}, text
// being the compiler's messages, or {error}, the compiler's text.
export async function buildTraced(
  runLLVM,
  files,
  sources,
  includeDirs = [],
  flags = TRACE_FLAGS,
  libraries = { args: [], files: {} },
) {
  const { compile, link } = await tracedCommands(
    runLLVM,
    flags,
    includeDirs,
    libraries.args,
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
    { ...fileTree(libraries.files), ...objects },
  );
  if (linked.status !== 0) return { error: linked.text };
  return { wasm: linked.files["program.wasm"], objects: made, text };
}
