// Stop and Ctrl-C end a program of Run my version by terminating its
// Worker. V8 and SpiderMonkey end a terminated Worker wherever it is, but
// JavaScriptCore (Safari's engine; WebKitGTK 2.50 here) may not end one
// whose code is in a loop: `while (true) {}` goes on in its thread, a core
// busy, until the browser itself ends. So before a program runs, each of its
// loops is given a stop point: once in STOP_EVERY times round, it calls the
// program's import page.stopPoint (console/stop_point_wasi.cpp). There a
// program that waits in Atomics.wait (the way of a browser without
// JavaScript Promise Integration, WebKit's) reads the stop flag that Stop
// sets in the run's shared memory and returns 1 once it is set, and the
// program then traps (unreachable), which ends it: no catch in WebAssembly
// takes a trap, where a JavaScript exception thrown by the import would be
// taken by every catch_all on its way out, a destructor's cleanup or a
// noexcept function's std::terminate, which would run on after Stop. A
// countdown in a global of its own, added to the module, keeps the cost to
// a few instructions a time round; no function or global index changes. A
// stop point whose import returns nothing is only called. A program that
// does not import page.stopPoint, or has no global of its own (the linker
// always defines the stack pointer), is left as it is.

import {
  bodyStart,
  nextInstruction,
  readUleb,
  rewriteCode,
  sleb,
  uleb,
  wasmImports,
  wasmSections,
} from "../shared/wasm.js";

export const STOP_EVERY = 65536;
const I32 = 0x7f;
const MUTABLE = 1;

// An instruction that nextInstruction does not read (none that the page's
// clang emits) leaves the program as it is: it runs, with no stop points.
export function addStopPoints(wasm) {
  try {
    return withStopPoints(wasm);
  } catch {
    return wasm;
  }
}

function withStopPoints(wasm) {
  const { bytes, sections } = wasmSections(wasm);
  const imports = wasmImports(bytes, sections);
  const stopPoint = imports.functions.get("page.stopPoint");
  if (stopPoint === undefined) return wasm;
  const trapsWhenStopped = returnsI32(
    bytes,
    sections,
    imports.types.get("page.stopPoint"),
  );
  const globalSection = sections.find((section) => section.id === 6);
  if (!globalSection) return wasm;
  // The countdown: a new global, after the imported and the defined ones.
  const [defined, entries] = readUleb(bytes, globalSection.start);
  const countdown = uleb(imports.globals + defined);
  const globals = Uint8Array.from([
    ...uleb(defined + 1),
    ...bytes.subarray(entries, globalSection.end),
    ...[I32, MUTABLE, 0x41, 0, 0x0b], // i32, mutable, i32.const 0 end
  ]);
  // At the top of each loop: when the countdown is at 0, set it again and
  // call the stop point, and trap if it says stopped; then count one down.
  const check = Uint8Array.from([
    0x23,
    ...countdown, // global.get
    0x45, // i32.eqz
    0x04,
    0x40, // if
    0x41,
    ...sleb(STOP_EVERY), // i32.const
    0x24,
    ...countdown, // global.set
    0x10,
    ...uleb(stopPoint), // call
    ...(trapsWhenStopped ? [0x04, 0x40, 0x00, 0x0b] : []), // if unreachable end
    0x0b, // end
    0x23,
    ...countdown, // global.get
    0x41,
    1, // i32.const 1
    0x6b, // i32.sub
    0x24,
    ...countdown, // global.set
  ]);
  return rewriteCode(
    bytes,
    (bytes, at, end) => {
      let p = bodyStart(bytes, at);
      const out = [];
      let copied = at;
      while (p < end) {
        const next = nextInstruction(bytes, p);
        if (bytes[p] === 0x03) {
          out.push(bytes.subarray(copied, next), check);
          copied = next;
        }
        p = next;
      }
      if (!out.length) return null;
      out.push(bytes.subarray(copied, end));
      return out;
    },
    { 6: globals },
  );
}

// Whether the module's type `index` returns an i32 (stop_point_wasi.cpp's
// () -> (i32)). Each value type of a type that clang emits is one byte.
function returnsI32(bytes, sections, index) {
  const typeSection = sections.find((section) => section.id === 1);
  if (!typeSection) return false;
  const [count, first] = readUleb(bytes, typeSection.start);
  let at = first;
  for (let i = 0; i < count && bytes[at] === 0x60; i++) {
    let params;
    let results;
    [params, at] = readUleb(bytes, at + 1);
    [results, at] = readUleb(bytes, at + params);
    if (i === index) return results === 1 && bytes[at] === I32;
    at += results;
  }
  return false;
}
