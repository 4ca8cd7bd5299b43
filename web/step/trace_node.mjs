// Traces one demo in node: compiles its files with the page's compiler
// (step_build.js), runs the traced program (trace.js) and writes the trace
// as JSON and the program's output.
//
//   node trace_node.mjs MANIFEST NODE_MODULES PROGRAM TRACE OUTPUT [INPUT]
//
// A node without JavaScript Promise Integration runs the program without
// suspending it: a write never waits there, and a program that reads
// standard input cannot be traced.

import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";
import { buildTraced } from "./step_build.js";
import { traceProgram } from "./trace.js";

import "./no_jspi.js";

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
  files["step/step_hooks.cpp"] = readFileSync(
    path.join(here, "step_hooks.cpp"),
    "utf8",
  );
  const sources = [
    ...entry.files.filter((name) => name.endsWith(".cpp")),
    ...entry.page_support,
    "step/step_hooks.cpp",
  ];
  return { entry, files, sources, includeDirs };
}

export async function loadCompiler(modulesDir) {
  const { runLLVM } = await import(
    pathToFileURL(path.resolve(modulesDir, "@yowasp/clang/gen/bundle.js"))
  );
  return runLLVM;
}

export async function traceDemo(manifestPath, modulesDir, program, input) {
  const { entry, files, sources, includeDirs } = demoSources(
    manifestPath,
    program,
  );
  const runLLVM = await loadCompiler(modulesDir);
  const compileStarted = performance.now();
  const built = await buildTraced(runLLVM, files, sources, includeDirs);
  if (built.error) throw new Error(built.error);
  const compiled = performance.now() - compileStarted;
  const bytes = input ? new Uint8Array(readFileSync(input)) : new Uint8Array();
  let offered = false;
  const io = {
    write: () => null,
    readInput: async (capacity) => {
      if (offered) return new Uint8Array();
      offered = true;
      return bytes.subarray(0, capacity);
    },
    pause: async () => {},
  };
  const result = await traceProgram(built.wasm, entry.files, io);
  result.timing.compile = compiled;
  result.wasm = built.wasm;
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
