// Modules with exceptions, made here byte by byte, one a form of each
// exception-handling instruction (legacy try, catch, catch_all, rethrow,
// delegate; try_table with each kind of catch clause, throw_ref) and a tag
// section, and what Run my version's stop points and the step view's calls
// must leave of each: read by node's unit test, and run in each browser by
// a browser test, through the page's own modules.

import { uleb } from "../../web/src/shared/wasm.js";

const text = (string) => [string.length, ...new TextEncoder().encode(string)];
const section = (id, content) => [id, ...uleb(content.length), ...content];
const I32 = 0x7f;

// Each body: its instructions (a loop in each, which a stop point is put
// in), and the opcodes they begin with, in order.
export const BODIES = {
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
export function module(body, references = false) {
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

// Each body's module and where its body lies: {name, wasm (its bytes as
// numbers), start: the body's offset in the module, low: in the Code
// section}.
export const CASES = Object.entries(BODIES).map(([name, [body]]) => {
  const wasm = module(body, name.startsWith("try_table"));
  return {
    name,
    wasm: [...wasm],
    // The Code section's one body begins after its size.
    start: wasm.length - body.length - 2,
    low: 2,
  };
});

// What running a case gives: the opcodes its body is walked as, then the
// calls made by the module with stop points and by the instrumented one.
export function expected(name, landedHook) {
  const [, ops] = BODIES[name];
  const landed = `exception ${landedHook} 2`;
  return {
    walked: [...ops, 0x0b],
    calls: [
      "stop",
      "enter",
      landed,
      ...(name.includes("rethrow") || name.includes("throw_ref")
        ? [landed]
        : []),
      "leave",
    ],
  };
}

// Walks and runs each case (CASES) with the page's modules, found at `base`
// (a URL of web/src/ or of the site): gives, for each, the opcodes walked,
// whether the engine validates the module, and if it does, whether each
// rewritten module validates and the calls that running both made. Self-
// contained, so that a browser test can run it in a page as it is.
export async function runCases(cases, base) {
  const load = (file) => import(new URL(file, base).href);
  const { bodyStart, nextInstruction } = await load("shared/wasm.js");
  const { addStopPoints } = await load("run/stop_points.js");
  const { EXCEPTION, instrument } = await load("step/instrument.js");
  const results = [];
  for (const { name, wasm: bytes, start, low } of cases) {
    const wasm = Uint8Array.from(bytes);
    const walked = [];
    for (let p = bodyStart(wasm, start); p < wasm.length;) {
      walked.push(wasm[p]);
      p = nextInstruction(wasm, p);
    }
    const result = { name, walked, validates: WebAssembly.validate(wasm) };
    results.push(result);
    if (!result.validates) continue;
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
    const instrumented = instrument(wasm, [
      { low, statements: [], frameBase: null },
    ]);
    result.stopPointPut = stopped.length !== wasm.length;
    result.rewrittenValidate = [stopped, instrumented].map((each) =>
      WebAssembly.validate(each),
    );
    for (const each of [stopped, instrumented]) {
      const { instance } = await WebAssembly.instantiate(each, hooks);
      instance.exports.run();
    }
    result.calls = calls;
    result.landed = EXCEPTION.LANDED;
  }
  return results;
}
