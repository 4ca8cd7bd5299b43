// The step view's trace of a demo against gdb: the demo is traced as the
// page traces it (the page's compiler, -g -O0, wasm32) and built natively
// with clang++ -g -O0, which gdb steps through line by line; at each stop
// on each line the frame's values and dynamic types must agree.
//
// A demo that reads input is given its typed case's input, gdb's run from
// the file and the trace a line at a time as the page's terminal gives it;
// its pauses go on at once in both. So too each answer of the demos' "Try
// it" exercises that runs alike here, with its input.
//
//   node oracle_test.mjs MANIFEST NODE_MODULES CLANGXX GDB ANSWERS_JSON WORK PROGRAM...
//
// The PROGRAM `containers` is the program of fixtures/ of that name, and
// so is `exceptions`, traced as Step through builds an edit (asEdit), as
// the exercises' answers are.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import assert from "node:assert/strict";
import { traceDemo } from "../../web/node/trace_node.mjs";
import { traceStops, compareStops } from "./trace_stops.mjs";
import { answerManifest } from "./answers.mjs";
import {
  PAGE_LINK_FLAGS,
  PAGE_TRACE_FLAGS,
} from "../../web/build/step_build.mjs";
import { buildNative, runStops } from "./gdb_stops.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [manifestPath, modules, clang, gdb, answers, work, ...named] =
  process.argv.slice(2);
const FIXTURES = ["containers", "exceptions"];
const programs = named.filter((name) => !FIXTURES.includes(name));
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));

// The native build links the same console support as the page's build
// but the page's pause, for which it has the terminal's, which goes on at
// once when standard input is not a terminal, as the trace's does here,
// and the page's stop point and abort, which a native program has no use
// for (its C library's abort is the native one).
const nativeSupport = (entry) =>
  entry.page_support
    .filter((name) => !/(stop_point|abort)_wasi/.test(name))
    .map((name) =>
      /console_pause/.test(name)
        ? path.posix.join(path.posix.dirname(name), "console_pause_posix.cpp")
        : name,
    );

// An edit's build, as Step through makes it: with exceptions, by the page's
// compiler (the folder of node modules that DEMO_PAGE_MODULES names, whose
// runtimes are built with them). An exercise's answer is an edit.
function asEdit() {
  const modules = process.env.DEMO_PAGE_MODULES;
  assert.ok(modules, "DEMO_PAGE_MODULES names no page compiler");
  return { modules, flags: PAGE_TRACE_FLAGS, linkFlags: PAGE_LINK_FLAGS };
}

// One program's check: `manifestPath` names the manifest whose sources are
// traced and built (a copy with an exercise's answer applied, for one);
// `input`, the path of what it is given to read, if anything.
// `build`: the compiler's flags and libraries, where not the page's.
async function agree(
  label,
  manifestPath,
  program,
  dir,
  expected,
  input,
  build = {},
) {
  const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
  const entry = manifest.programs.find((each) => each.name === program);
  mkdirSync(dir, { recursive: true });
  const source = (name) => path.resolve(manifest.source_dir, name);
  const includes = [
    ...new Set(
      [...entry.files, ...entry.page_support].map((name) =>
        path.dirname(source(name)),
      ),
    ),
  ];
  const executable = path.join(dir, program);
  const support = nativeSupport(entry);
  buildNative(
    clang,
    [...entry.files, ...support]
      .filter((name) => name.endsWith(".cpp"))
      .map(source),
    includes,
    executable,
  );
  const stopsPath = path.join(dir, "gdb_stops.json");
  const run = runStops(gdb, executable, {
    out: stopsPath,
    files: entry.files,
    input,
  });
  // What gdb printed is kept beside its stops, and a run that wrote none
  // says what it printed.
  const printed = `${run.stdout ?? ""}${run.stderr ?? ""}`;
  writeFileSync(path.join(dir, "gdb.log"), printed);
  const ended =
    run.error?.message ?? `signal ${run.signal}, status ${run.status}`;
  if (run.error || run.status !== 0 || !existsSync(stopsPath))
    assert.fail(
      `${label}: gdb wrote no stops (${ended}); it printed:\n${printed.slice(-4000)}`,
    );
  const { stops: theirs } = JSON.parse(readFileSync(stopsPath, "utf8"));
  const { trace } = await traceDemo(
    manifestPath,
    build.modules ?? modules,
    program,
    input,
    build,
  );
  if (expected !== undefined)
    assert.equal(trace.output, expected, `${label}: the traced output`);
  const ours = traceStops(trace);
  writeFileSync(path.join(dir, "trace_stops.json"), JSON.stringify(ours));
  const { differences, values, unread, uninitialised } = compareStops(
    ours,
    theirs,
  );
  assert.ok(theirs.length > 0, `${label}: gdb stopped nowhere`);
  assert.ok(values > 0, `${label}: no value was compared`);
  assert.deepEqual(
    differences.slice(0, 40),
    [],
    `${label}: ${differences.length} differences in ${values} values over ${theirs.length} stops`,
  );
  console.log(
    `${label}: ${ours.length} stops, ${values} values, 0 differences ` +
      `(besides ${unread} values that gdb could not read and ` +
      `${uninitialised} of objects not yet made)`,
  );
}

const inputOf = (file) => file && path.resolve(manifest.source_dir, file);

for (const program of programs) {
  const entry = manifest.programs.find((each) => each.name === program);
  const typed = entry.cases.find((each) => each.name === entry.typed_case);
  test(`${program}: the trace agrees with gdb at every stop`, () =>
    agree(
      program,
      manifestPath,
      program,
      path.join(work, program),
      undefined,
      inputOf(typed?.input),
    ));
}

// A program of the fixtures, described as a demo is, by a manifest of its
// own.
function fixtureManifest(name, dir) {
  mkdirSync(dir, { recursive: true });
  const fixture = path.join(dir, "demos.json");
  writeFileSync(
    fixture,
    JSON.stringify({
      source_dir: path.join(here, "fixtures"),
      programs: [
        {
          name,
          files: [`${name}.cpp`],
          page_support: [],
          exercises: [],
          cases: [],
        },
      ],
    }),
  );
  return fixture;
}

// The standard containers that no lesson uses.
if (named.includes("containers"))
  test("the standard containers agree with gdb", async () => {
    const dir = path.join(work, "containers");
    const fixture = fixtureManifest("containers", dir);
    await agree("containers", fixture, "containers", dir, "10\n");
  });

// Exceptions thrown and caught, a frame left by one, a destructor run on
// the way.
if (named.includes("exceptions"))
  test("a program that throws agrees with gdb", async () => {
    const dir = path.join(work, "exceptions");
    const fixture = fixtureManifest("exceptions", dir);
    await agree(
      "exceptions",
      fixture,
      "exceptions",
      dir,
      "enter deposit\nleave deposit\nenter deposit\nleave deposit\n" +
        "refused: negative balance\nno area: negative side\n10\n",
      undefined,
      asEdit(),
    );
  });

// Each answer of a "Try it" exercise of these demos that compiles and
// prints alike on wasm32 and natively: its files (with its start's
// changes) over a copy of the demo's, given the answer's input.
for (const program of programs) {
  const entry = manifest.programs.find((each) => each.name === program);
  for (const answer of entry.exercises) {
    if (!answer.patch || answer.error || answer.expected_wasm32) continue;
    test(`${program} exercise ${answer.name}: the trace agrees with gdb`, async () => {
      const dir = path.join(work, program, answer.name);
      const copy = answerManifest(manifestPath, program, answer, dir, answers, [
        ...nativeSupport(entry),
      ]);
      await agree(
        `${program} exercise ${answer.name}`,
        copy,
        program,
        dir,
        readFileSync(
          path.resolve(manifest.source_dir, answer.expected),
          "utf8",
        ),
        inputOf(answer.input),
        asEdit(),
      );
    });
  }
}
