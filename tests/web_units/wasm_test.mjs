// The wasm binary primitives the tracer and the stop points share, on
// numbers at LEB128's edges and on a small module made here byte by byte:
// its sections, imports, names and stack top read, its one body walked an
// instruction at a time, and the module made again, valid, with its body
// as it was or rewritten and its DWARF left out.

import { test } from "node:test";
import assert from "node:assert/strict";
import {
  Reader,
  bodyStart,
  nextInstruction,
  readUleb,
  rewriteCode,
  sleb,
  stackTop,
  uleb,
  wasmFunctionNames,
  wasmImports,
  wasmSections,
} from "../../web/src/shared/wasm.js";

test("LEB128 numbers read back as they were written", () => {
  for (const value of [0, 1, 63, 64, 127, 128, 16383, 16384, 2 ** 32 - 1]) {
    const bytes = Uint8Array.from([...uleb(value), 0xff]);
    assert.deepEqual(readUleb(bytes, 0), [value, bytes.length - 1], `${value}`);
  }
  for (const value of [0, 1, -1, 63, 64, -64, -65, 2 ** 31 - 1, -(2 ** 31)]) {
    const reader = new Reader(Uint8Array.from([...sleb(value), 0xff]));
    assert.equal(reader.sleb(), value, `${value}`);
    assert.equal(reader.u8(), 0xff, `${value} ends where it should`);
  }
});

const text = (string) => [string.length, ...new TextEncoder().encode(string)];
const section = (id, content) => [id, ...uleb(content.length), ...content];
// A body: no locals, `loop end`, end.
const BODY = [0x00, 0x03, 0x40, 0x0b, 0x0b];
const module = (debug) =>
  Uint8Array.from([
    ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
    ...section(1, [1, 0x60, 0, 0]), // type 0: () -> ()
    ...section(2, [1, ...text("page"), ...text("stopPoint"), 0x00, 0]),
    ...section(3, [1, 0]),
    // the stack pointer: mutable i32, 4096
    ...section(6, [1, 0x7f, 1, 0x41, ...sleb(4096), 0x0b]),
    ...section(10, [1, BODY.length, ...BODY]),
    ...section(0, [
      ...text("name"),
      ...[1, 13, 2, 0, ...text("stop"), 1, ...text("main")],
    ]),
    ...(debug ? section(0, [...text(".debug_info"), 0, 0]) : []),
  ]);

test("a module's sections, imports, names and stack top", () => {
  const wasm = module(true);
  assert.ok(WebAssembly.validate(wasm));
  const { bytes, sections, custom } = wasmSections(wasm);
  assert.deepEqual(
    sections.map(({ id }) => id),
    [1, 2, 3, 6, 10, 0, 0],
  );
  assert.deepEqual(Object.keys(custom), ["name", ".debug_info"]);
  const imports = wasmImports(bytes, sections);
  assert.deepEqual([...imports.functions], [["page.stopPoint", 0]]);
  assert.equal(imports.globals, 0);
  assert.equal(stackTop(wasm), 4096);
  assert.deepEqual(
    [...wasmFunctionNames(wasm)],
    [
      [0, "stop"],
      [1, "main"],
    ],
  );
});

test("a body walked, and the module made again without its DWARF", () => {
  const wasm = module(true);
  const bodies = [];
  const same = rewriteCode(wasm, (bytes, at, end) => {
    const ops = [];
    for (let p = bodyStart(bytes, at); p < end; p = nextInstruction(bytes, p))
      ops.push(bytes[p]);
    bodies.push(ops);
    return null;
  });
  assert.deepEqual(bodies, [[0x03, 0x0b, 0x0b]]);
  assert.deepEqual(same, module(false));
  // A nop put in the loop: the Code section's sizes follow.
  const rewritten = rewriteCode(wasm, (bytes, at, end) => [
    bytes.subarray(at, at + 3),
    Uint8Array.from([0x01]),
    bytes.subarray(at + 3, end),
  ]);
  assert.ok(WebAssembly.validate(rewritten));
  assert.equal(rewritten.length, same.length + 1);
});
