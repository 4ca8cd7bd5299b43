// Inserts the tracer's calls into a linked wasm32 program, in the Code
// section only: `enter(function)` where a traced function's body begins,
// `step(address, frame base)` before each statement the line table marks,
// and `leave(function)` before each return and the body's final end. The
// three are imports the program already has (console/step_hooks_wasi.cpp), so no
// function index changes and the rest of the module is copied as it is.
// `function` is the body's offset in the Code section, as DWARF's low_pc
// names it, and `address` the original offset of the statement, so the
// tracer reads both in the DWARF of the program as linked. The DWARF
// sections, which no longer match the code, are left out.

import {
  bodyStart,
  nextInstruction,
  rewriteCode,
  sleb,
  uleb,
  wasmImports,
  wasmSections,
} from "../shared/wasm.js";

// functions: the traced functions, each {low, high, frameBase,
// statements: the sorted addresses of its steps}. Gives the new module.
export function instrument(wasm, functions) {
  const { bytes, sections } = wasmSections(wasm);
  const imported = wasmImports(bytes, sections).functions;
  const hooks = {};
  for (const hook of ["enter", "step", "leave"]) {
    hooks[hook] = imported.get(`step.${hook}`);
    if (hooks[hook] === undefined)
      throw new Error(`the program does not import step.${hook}`);
  }
  const code = sections.find((section) => section.id === 10);
  const byLow = new Map(functions.map((fn) => [fn.low, fn]));
  const call = (index) => [0x10, ...uleb(index)];
  return rewriteCode(bytes, (bytes, at, end, low) => {
    const fn = byLow.get(low);
    if (!fn) return null;
    const out = [];
    let p = bodyStart(bytes, at);
    out.push(bytes.subarray(at, p));
    const function_ = sleb(fn.low | 0);
    out.push(Uint8Array.from([0x41, ...function_, ...call(hooks.enter)]));
    const frameBase =
      fn.frameBase?.kind === "global"
        ? [0x23, ...uleb(fn.frameBase.index)]
        : fn.frameBase?.kind === "local"
          ? [0x20, ...uleb(fn.frameBase.index)]
          : [0x41, 0];
    const statements = new Set(fn.statements);
    let copied = p;
    while (p < end) {
      const address = p - code.start;
      const op = bytes[p];
      const next = nextInstruction(bytes, p);
      let inserted = null;
      if (statements.has(address))
        inserted = [
          0x41,
          ...sleb(address | 0),
          ...frameBase,
          ...call(hooks.step),
        ];
      if (op === 0x0f || (op === 0x0b && next === end))
        inserted = [
          ...(inserted ?? []),
          0x41,
          ...function_,
          ...call(hooks.leave),
        ];
      if (inserted) {
        out.push(bytes.subarray(copied, p), Uint8Array.from(inserted));
        copied = p;
      }
      p = next;
    }
    out.push(bytes.subarray(copied, end));
    return out;
  });
}
