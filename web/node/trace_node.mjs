// Traces one demo in node: compiles its files with the page's compiler
// (step_build.js) and runs the traced program as the page runs it, in the
// page's program Worker (edit/program_worker.js, here in a worker thread),
// whose reads and pauses wait in Atomics.wait on shared memory as they do
// in a browser without JavaScript Promise Integration. Each read is given
// the next line of INPUT, as a terminal gives a typed line, and then the
// end of input; each pause goes on at once. Writes the trace as JSON and
// the program's output.
//
//   node trace_node.mjs MANIFEST NODE_MODULES PROGRAM TRACE OUTPUT [INPUT]

import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import { buildTraced } from "../build/step_build.mjs";
import { answerOnChannel, sharedChannel } from "../src/shared/channel.js";
import { FROM_PROGRAM, TO_PROGRAM } from "../src/shared/protocols.js";

const here = path.dirname(fileURLToPath(import.meta.url));

// A demo's files as the page compiles them: its own, its console support
// and the headers that support includes, and the hooks' source.
export function demoSources(manifestPath, program) {
  const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
  const entry = manifest.programs.find((each) => each.name === program);
  if (!entry) throw new Error(`no program ${program} in ${manifestPath}`);
  const files = {};
  const read = (name) =>
    readFileSync(path.resolve(manifest.source_dir, name), "utf8");
  for (const name of [...entry.files, ...entry.page_support])
    files[name] = read(name);
  const includeDirs = [
    ...new Set(entry.page_support.map((name) => path.posix.dirname(name))),
  ];
  for (const dir of includeDirs)
    for (const code of Object.values({ ...files }))
      for (const [, header] of code.matchAll(/^\s*#\s*include\s*"([^"]+)"/gm)) {
        const name = path.posix.join(dir, header);
        if (files[name] === undefined) {
          try {
            files[name] = read(name);
          } catch {
            // a header of the lesson's own folder
          }
        }
      }
  files["console/step_hooks_wasi.cpp"] = readFileSync(
    path.join(here, "..", "..", "console", "step_hooks_wasi.cpp"),
    "utf8",
  );
  const sources = [
    ...entry.files.filter((name) => name.endsWith(".cpp")),
    ...entry.page_support,
    "console/step_hooks_wasi.cpp",
  ];
  return { entry, files, sources, includeDirs };
}

export async function loadCompiler(modulesDir) {
  const { runLLVM } = await import(
    pathToFileURL(path.resolve(modulesDir, "@yowasp/clang/gen/bundle.js"))
  );
  return runLLVM;
}

// The input as a terminal hands it over: a line at a time, each with its
// line end, the last one without if it has none.
function inputLines(bytes) {
  const lines = [];
  let start = 0;
  for (let at = 0; at < bytes.length; at++)
    if (bytes[at] === 10) {
      lines.push(bytes.subarray(start, at + 1));
      start = at + 1;
    }
  if (start < bytes.length) lines.push(bytes.subarray(start));
  return lines;
}

// Runs the traced program `wasm` for the lesson's `files` in the program
// Worker, `input` (bytes) typed a line at a time. Resolves to {status,
// trace, timing, pauses, reads}: how many pauses it made, and reads.
export function traceInWorker(
  wasm,
  files,
  input = new Uint8Array(),
  options = {},
) {
  const lines = inputLines(input);
  const shared = sharedChannel().buffer;
  const worker = new Worker(new URL("./node_worker.mjs", import.meta.url));
  let pauses = 0;
  let reads = 0;
  return new Promise((resolve, reject) => {
    worker.on("error", reject);
    worker.on("message", (message) => {
      if (message.type === FROM_PROGRAM.READY)
        worker.postMessage({
          type: TO_PROGRAM.START,
          wasm: wasm.slice(),
          shared: { buffer: shared },
          trace: { files, limit: options.limit },
        });
      else if (message.type === FROM_PROGRAM.WRITE)
        answerOnChannel(shared, {
          type: TO_PROGRAM.ACK,
          bytes: message.bytes.length,
          messages: 1,
        });
      else if (message.type === FROM_PROGRAM.READ) {
        reads++;
        const line = lines[0] ?? new Uint8Array();
        const given = line.subarray(0, message.capacity);
        if (line.length > given.length) lines[0] = line.subarray(given.length);
        else lines.shift();
        answerOnChannel(shared, { type: TO_PROGRAM.INPUT, bytes: given });
      } else if (message.type === FROM_PROGRAM.PAUSE) {
        pauses++;
        answerOnChannel(shared, { type: TO_PROGRAM.KEY });
      } else if (message.type === FROM_PROGRAM.EXIT) {
        worker.terminate();
        resolve({
          status: message.status,
          trace: message.trace,
          timing: message.timing,
          pauses,
          reads,
        });
      } else if (message.type === FROM_PROGRAM.ERROR) {
        worker.terminate();
        reject(new Error(`${message.name}: ${message.message}`));
      }
    });
  });
}

// Builds one demo's traced program: {entry, wasm, compile}, the time the
// compile took. build: the compiler's flags and the link's, as buildTraced
// takes them, where they are not those of the lessons' traced builds.
export async function buildDemo(manifestPath, modulesDir, program, build = {}) {
  const { entry, files, sources, includeDirs } = demoSources(
    manifestPath,
    program,
  );
  const runLLVM = await loadCompiler(modulesDir);
  const started = performance.now();
  const built = await buildTraced(
    runLLVM,
    files,
    sources,
    includeDirs,
    build.flags,
    build.linkFlags,
  );
  if (built.error) throw new Error(built.error);
  return { entry, wasm: built.wasm, compile: performance.now() - started };
}

// Builds and traces one demo; `input`, the path of what is typed, if any;
// build, as buildDemo takes it.
export async function traceDemo(
  manifestPath,
  modulesDir,
  program,
  input,
  build = {},
) {
  const { entry, wasm, compile } = await buildDemo(
    manifestPath,
    modulesDir,
    program,
    build,
  );
  const bytes = input ? new Uint8Array(readFileSync(input)) : undefined;
  const result = await traceInWorker(wasm, entry.files, bytes);
  result.timing.compile = compile;
  result.wasm = wasm;
  return result;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [manifest, modules, program, tracePath, outputPath, input] =
    process.argv.slice(2);
  const result = await traceDemo(manifest, modules, program, input);
  writeFileSync(tracePath, JSON.stringify(result.trace));
  writeFileSync(outputPath, result.trace.output);
  console.log(
    JSON.stringify({
      status: result.status,
      ...result.timing,
      objects: result.trace.objects.length,
    }),
  );
  process.exitCode = result.status;
}
