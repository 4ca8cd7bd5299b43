// Stop's stop points on a small module made here byte by byte: a loop run
// 3 * STOP_EVERY times calls page.stopPoint three times and ends, and one
// whose stop point says stopped ends there by a trap, which no catch in
// WebAssembly takes, where a JavaScript exception would be taken by a
// catch_all on its way out.

import { test } from "node:test";
import assert from "node:assert/strict";
import { STOP_EVERY, addStopPoints } from "../../web/src/run/stop_points.js";
import { sleb, uleb } from "../../web/src/shared/wasm.js";

const text = (string) => [string.length, ...new TextEncoder().encode(string)];
const section = (id, content) => [id, ...uleb(content.length), ...content];
// run: counts the mutable global 1 up to 3 * STOP_EVERY in a loop, then
// returns it.
const RUN = [
  0x00, // no locals
  ...[0x03, 0x40], // loop
  ...[0x23, 1, 0x41, 1, 0x6a, 0x24, 1], // global 1 += 1
  ...[0x23, 1, 0x41, ...sleb(3 * STOP_EVERY), 0x48, 0x0d, 0], // br_if 0 while <
  0x0b, // end
  ...[0x23, 1, 0x0b], // global 1, end
];
const wasm = Uint8Array.from([
  ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
  ...section(1, [1, 0x60, 0, 1, 0x7f]), // type 0: () -> (i32)
  ...section(2, [1, ...text("page"), ...text("stopPoint"), 0x00, 0]),
  ...section(3, [1, 0]),
  // the stack pointer and the count, mutable i32s
  ...section(6, [2, 0x7f, 1, 0x41, 0, 0x0b, 0x7f, 1, 0x41, 0, 0x0b]),
  ...section(7, [1, ...text("run"), 0x00, 1]),
  ...section(10, [1, RUN.length, ...RUN]),
]);

async function run(stopPoint) {
  const { instance } = await WebAssembly.instantiate(addStopPoints(wasm), {
    page: { stopPoint },
  });
  return instance.exports.run();
}

test("a loop calls its stop point once every STOP_EVERY times round", async () => {
  assert.ok(WebAssembly.validate(wasm));
  let calls = 0;
  assert.equal(
    await run(() => {
      calls++;
      return 0;
    }),
    3 * STOP_EVERY,
  );
  assert.equal(calls, 3);
});

test("a stopped program ends at its stop point by a trap", async () => {
  let calls = 0;
  await assert.rejects(
    run(() => {
      calls++;
      return calls === 2 ? 1 : 0;
    }),
    WebAssembly.RuntimeError,
  );
  assert.equal(calls, 2);
});
