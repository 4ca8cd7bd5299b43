// Modules with exceptions, made here byte by byte, one a form of each
// exception-handling instruction (legacy try, catch, catch_all, rethrow,
// delegate; try_table with each kind of catch clause, throw_ref) and a tag
// section: each body is walked an instruction at a time, and given Run my
// version's stop points and the step view's calls, it still validates and
// runs, every exception caught, with the calls made.

import { test } from "node:test";
import assert from "node:assert/strict";
import { bodyStart, nextInstruction, uleb } from "../../web/src/shared/wasm.js";
import { addStopPoints } from "../../web/src/run/stop_points.js";
import { EXCEPTION, instrument } from "../../web/src/step/instrument.js";

const text = (string) => [string.length, ...new TextEncoder().encode(string)];
const section = (id, content) => [id, ...uleb(content.length), ...content];
const I32 = 0x7f;

// Each body: its instructions (a loop in each, which a stop point is put
// in), and the opcodes they begin with, in order.
const BODIES = {
  "try, catch": [
    [0x06, 0x40, 0x03, 0x40, 0x0b, 0x41, 7, 0x08, 0, 0x07, 0, 0x1a, 0x0b],
    [0x06, 0x03, 0x0b, 0x41, 0x08, 0x07, 0x1a, 0x0b],
  ],
  "catch_all, rethrow": [
    [
      0x06, 0x40, 0x06, 0x40, 0x03, 0x40, 0x0b, 0x41, 1, 0x08, 0, 0x19, 0x09, 0,
    ].concat([0x0b, 0x19, 0x0b]),
    [0x06, 0x06, 0x03, 0x0b, 0x41, 0x08, 0x19, 0x09, 0x0b, 0x19, 0x0b],
  ],
  delegate: [
    [
      0x06, 0x40, 0x06, 0x40, 0x03, 0x40, 0x0b, 0x41, 2, 0x08, 0, 0x18, 0,
    ].concat([0x07, 0, 0x1a, 0x0b]),
    [0x06, 0x06, 0x03, 0x0b, 0x41, 0x08, 0x18, 0x07, 0x1a, 0x0b],
  ],
  "try_table, catch": [
    [
      0x02,
      I32,
      0x1f,
      0x40,
      1,
      0x00,
      0,
      0,
      0x03,
      0x40,
      0x0b,
      0x41,
      3,
      0x08,
      0,
    ].concat([0x0b, 0x00, 0x0b, 0x1a]),
    [0x02, 0x1f, 0x03, 0x0b, 0x41, 0x08, 0x0b, 0x00, 0x0b, 0x1a],
  ],
  // block type 2: () -> (i32 exnref)
  "try_table, catch_ref": [
    [
      0x02, 2, 0x1f, 0x40, 1, 0x01, 0, 0, 0x03, 0x40, 0x0b, 0x41, 4, 0x08, 0,
    ].concat([0x0b, 0x00, 0x0b, 0x1a, 0x1a]),
    [0x02, 0x1f, 0x03, 0x0b, 0x41, 0x08, 0x0b, 0x00, 0x0b, 0x1a, 0x1a],
  ],
  "try_table, catch_all": [
    [
      0x02, 0x40, 0x1f, 0x40, 1, 0x02, 0, 0x03, 0x40, 0x0b, 0x41, 5, 0x08, 0,
    ].concat([0x0b, 0x0b]),
    [0x02, 0x1f, 0x03, 0x0b, 0x41, 0x08, 0x0b, 0x0b],
  ],
  // an exception caught by reference, thrown again and caught outside
  "try_table, catch_all_ref, throw_ref": [
    [0x02, 0x69, 0x1f, 0x40, 1, 0x03, 0, 0x02, 0x69, 0x1f, 0x40, 1, 0x03, 0]
      .concat([0x03, 0x40, 0x0b, 0x41, 6, 0x08, 0, 0x0b, 0x00, 0x0b, 0x0a])
      .concat([0x0b, 0x00, 0x0b, 0x1a]),
    [
      0x02, 0x1f, 0x02, 0x1f, 0x03, 0x0b, 0x41, 0x08, 0x0b, 0x00, 0x0b, 0x0a,
    ].concat([0x0b, 0x00, 0x0b, 0x1a]),
  ],
};

// A module whose function 5, exported as "run", has `body` (no locals),
// and its imports: page.stopPoint and the step view's four calls.
function module(body, references = false) {
  const code = [0x00, ...body, 0x0b];
  const imports = [
    ["page", "stopPoint", 0],
    ["step", "enter", 1],
    ["step", "step", 3],
    ["step", "leave", 1],
    ["step", "exception", 4],
  ];
  return Uint8Array.from([
    ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
    ...section(1, [
      5,
      ...[0x60, 0, 0], // 0: () -> ()
      ...[0x60, 1, I32, 0], // 1: (i32) -> ()
      // 2: () -> (i32 exnref), which an engine without exnref refuses
      ...(references ? [0x60, 0, 2, I32, 0x69] : [0x60, 0, 0]),
      ...[0x60, 2, I32, I32, 0], // 3: (i32 i32) -> ()
      ...[0x60, 3, I32, I32, I32, 0], // 4: (i32 i32 i32) -> ()
    ]),
    ...section(2, [
      imports.length,
      ...imports.flatMap(([m, f, type]) => [...text(m), ...text(f), 0, type]),
    ]),
    ...section(3, [1, 0]),
    ...section(13, [1, 0, 1]), // tag 0: (i32)
    ...section(6, [1, I32, 1, 0x41, 0x80, 0x20, 0x0b]), // the stack pointer
    ...section(7, [1, ...text("run"), 0, 5]),
    ...section(10, [1, ...uleb(code.length), ...code]),
  ]);
}

const tryTables = WebAssembly.validate(
  module(BODIES["try_table, catch"][0], true),
);

for (const [name, [body, ops]] of Object.entries(BODIES))
  test(`${name}: read, and rewritten it runs`, async (t) => {
    const wasm = module(body, name.startsWith("try_table"));
    const walked = [];
    // The Code section's one body begins after its size.
    const start = wasm.length - body.length - 2;
    for (let p = bodyStart(wasm, start); p < wasm.length;)
      [walked[walked.length], p] = [wasm[p], nextInstruction(wasm, p)];
    assert.deepEqual(walked, [...ops, 0x0b]);
    if (name.startsWith("try_table") && !tryTables)
      return t.skip("this engine has no try_table");
    const calls = [];
    const hooks = {
      page: { stopPoint: () => calls.push("stop") },
      step: {
        enter: () => calls.push("enter"),
        step: () => calls.push("step"),
        leave: () => calls.push("leave"),
        exception: (what, fn) => calls.push(`exception ${what} ${fn}`),
      },
    };
    const stopped = addStopPoints(wasm);
    assert.notDeepEqual(stopped, wasm, "a stop point is put in");
    const code = wasm.length - body.length - 4;
    const instrumented = instrument(wasm, [
      { low: start - code, statements: [], frameBase: null },
    ]);
    for (const each of [stopped, instrumented]) {
      assert.ok(WebAssembly.validate(each));
      const { instance } = await WebAssembly.instantiate(each, hooks);
      instance.exports.run();
    }
    const landed = `exception ${EXCEPTION.LANDED} ${start - code}`;
    assert.deepEqual(calls, [
      "stop",
      "enter",
      ...(name === "delegate" ? [landed] : [landed]),
      ...(name.includes("rethrow") || name.includes("throw_ref")
        ? [landed]
        : []),
      "leave",
    ]);
  });
