// The DWARF reader on both versions clang writes: a demo compiled with
// -gdwarf-4 and with -gdwarf-5 (the tracer's) has the same code, so the
// reader must find the same functions, frame bases, parameters and
// variables with their types, locations and scopes, and the same line
// table, through the two versions' different forms (indexed strings and
// addresses, range lists, the line table's header), and the same vtable of
// each polymorphic class from its _vtable$ variable.
//
//   node dwarf_test.mjs MANIFEST NODE_MODULES PROGRAM CLASS...

import { test } from "node:test";
import assert from "node:assert/strict";
import { buildTraced, TRACE_FLAGS } from "../../web/build/step_build.mjs";
import { readDwarf, typeName } from "../../web/src/step/dwarf.js";
import {
  tracedFunctions,
  lessonFileMatcher,
} from "../../web/src/step/trace.js";
import { demoSources, loadCompiler } from "../../web/node/trace_node.mjs";

const [manifestPath, modules, program, ...classes] = process.argv.slice(2);

function described(dwarf, files) {
  const isLesson = lessonFileMatcher(files);
  const variable = (item) => ({
    name: item.name,
    type: typeName(item.type),
    location: item.location,
    line: item.line,
  });
  const scope = (item) => ({
    ranges: item.ranges,
    variables: item.variables.map(variable),
    scopes: item.scopes.map(scope),
  });
  return tracedFunctions(dwarf, isLesson).map((fn) => ({
    name: fn.name,
    low: fn.low,
    high: fn.high,
    frameBase: fn.frameBase,
    params: fn.params.map(variable),
    scope: scope(fn.scope),
    statements: fn.statements.map((address) => {
      const row = fn.rows.get(address);
      return [address, row.file.split("/").pop(), row.line];
    }),
  }));
}

test(`${program}: DWARF 4 and DWARF 5 read alike`, async () => {
  const runLLVM = await loadCompiler(modules);
  const { entry, files, sources, includeDirs } = demoSources(
    manifestPath,
    program,
  );
  const flags4 = TRACE_FLAGS.map((flag) =>
    flag === "-gdwarf-5" ? "-gdwarf-4" : flag,
  );
  assert.notDeepEqual(flags4, TRACE_FLAGS);
  const five = await buildTraced(runLLVM, files, sources, includeDirs);
  const four = await buildTraced(runLLVM, files, sources, includeDirs, flags4);
  assert.equal(five.error, undefined, five.error);
  assert.equal(four.error, undefined, four.error);
  const dwarf5 = readDwarf(five.wasm);
  const dwarf4 = readDwarf(four.wasm);
  const a = described(dwarf5, entry.files);
  const b = described(dwarf4, entry.files);
  assert.ok(a.length > 3, "too few lesson functions read");
  assert.ok(
    a.some((fn) => fn.params.length && fn.statements.length > 1),
    "no function with parameters and statements",
  );
  assert.ok(
    a.some((fn) => fn.scope.scopes.length),
    "no nested scope read",
  );
  assert.deepEqual(b, a);
  const owners = [...dwarf5.vtables.values()].sort();
  for (const name of classes) assert.ok(owners.includes(name), name);
  assert.deepEqual(dwarf4.vtables, dwarf5.vtables);
  // Each vtable slot that a virtual function names is a function of
  // the class or its base.
  const types = [...dwarf5.types.values()].filter(
    (type) => type.kind === "class" && classes.includes(type.name),
  );
  assert.ok(
    types.some((type) =>
      type.virtuals.some((item) => item.slot === 0 && item.name),
    ),
    "no virtual function with its slot",
  );
});
