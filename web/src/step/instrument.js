// Inserts the tracer's calls into a linked wasm32 program, in the Code
// section only: `enter(function)` where a traced function's body begins,
// `step(address, frame base)` before each statement the line table marks,
// and `leave(function)` before each return and the body's final end. Where
// the program has exceptions, `exception(what, ...)` too: landed
// (function, frame base) where an exception lands in a traced function
// (past each catch and catch_all, and past the end of each block that a
// try_table's catch leads to), so that the tracer knows every deeper frame
// has gone; and thrown (object, type_info), caught, ended and rethrown at
// the start of the C++ runtime's __cxa_throw, __cxa_begin_catch,
// __cxa_end_catch and __cxa_rethrow. The hooks are imports the program
// already has (console/step_hooks_wasi.cpp), so no function index changes
// and the rest of the module is copied as it is. `function` is the body's
// offset in the Code section, as DWARF's low_pc names it, and `address`
// the original offset of the statement, so the tracer reads both in the
// DWARF of the program as linked. The DWARF sections, which no longer
// match the code, are left out.

import {
  bodyStart,
  nextInstruction,
  readUleb,
  rewriteCode,
  sleb,
  tryTable,
  uleb,
  wasmFunctionNames,
  wasmImports,
  wasmSections,
} from "../shared/wasm.js";

// exception's first argument.
export const EXCEPTION = {
  THROWN: 0,
  LANDED: 1,
  CAUGHT: 2,
  ENDED: 3,
  RETHROWN: 4,
};

// The runtime's functions whose start tells the tracer of an exception,
// with the arguments each passes: its own first two parameters, or none.
const RUNTIME = new Map([
  ["__cxa_throw", [EXCEPTION.THROWN, 2]],
  ["__cxa_begin_catch", [EXCEPTION.CAUGHT, 1]],
  ["__cxa_end_catch", [EXCEPTION.ENDED, 0]],
  ["__cxa_rethrow", [EXCEPTION.RETHROWN, 0]],
]);

const BLOCKS = new Set([0x02, 0x03, 0x04, 0x06, 0x1f]);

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
  // A program built before the exception hook existed has none.
  hooks.exception = imported.get("step.exception");
  const runtime = new Map();
  if (hooks.exception !== undefined)
    for (const [index, name] of wasmFunctionNames(bytes))
      if (RUNTIME.has(name)) runtime.set(index - imported.size, name);
  const code = sections.find((section) => section.id === 10);
  const byLow = new Map(functions.map((fn) => [fn.low, fn]));
  const call = (index) => [0x10, ...uleb(index)];
  return rewriteCode(bytes, (bytes, at, end, low, body) => {
    const fn = byLow.get(low);
    if (runtime.has(body)) {
      const [what, count] = RUNTIME.get(runtime.get(body));
      const p = bodyStart(bytes, at);
      const args = [0, 1].map((local) =>
        local < count ? [0x20, local] : [0x41, 0],
      );
      return [
        bytes.subarray(at, p),
        Uint8Array.from([0x41, what, ...args.flat(), ...call(hooks.exception)]),
        bytes.subarray(p, end),
      ];
    }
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
    const landed =
      hooks.exception === undefined
        ? []
        : [
            0x41,
            EXCEPTION.LANDED,
            0x41,
            ...function_,
            ...frameBase,
            ...call(hooks.exception),
          ];
    const statements = new Set(fn.statements);
    // The blocks open at `p`, each whether a try_table's catch leads to
    // its end.
    const open = [];
    // A try's handler runs only while an exception unwinds. A native build
    // puts it apart from the function's other code; here it sits inside the
    // line it interrupts, whose code goes on past the try's end (or past the
    // end of a block that a branch leaves the try's body for) in a row of
    // its own. The statements there are told to the tracer (fn.goesOn),
    // which goes on with the line, as natively, where it is the line of the
    // frame's last step.
    fn.goesOn = new Set();
    let afterEnd = false;
    let landing = false;
    // A statement at a catch, which its handler's first instruction takes.
    let pending = null;
    let copied = p;
    while (p < end) {
      const address = p - code.start;
      const op = bytes[p];
      const next = nextInstruction(bytes, p);
      let inserted = landing ? landed : null;
      landing = false;
      if (afterEnd && statements.has(address)) fn.goesOn.add(address);
      afterEnd = false;
      // A statement that begins at a catch or catch_all begins in its
      // handler, past the instruction: before it is the try's body.
      const handler = op === 0x07 || op === 0x19;
      let statement = null;
      if (handler) pending = statements.has(address) ? address : null;
      else {
        statement = statements.has(address) ? address : pending;
        pending = null;
      }
      if (statement !== null)
        inserted = [
          ...(inserted ?? []),
          0x41,
          ...sleb(statement | 0),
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
      if (op === 0x1f) {
        for (const { label } of tryTable(bytes, p).catches)
          if (open.length - 1 - label >= 0)
            open[open.length - 1 - label].target = true;
      }
      if (BLOCKS.has(op)) open.push({ target: false, op, handled: false });
      else if (op === 0x0b || op === 0x18) {
        const block = open.pop();
        landing = (block?.target ?? false) && landed.length > 0;
        afterEnd = Boolean(
          block?.leftTry || (block?.op === 0x06 && block.handled),
        );
      } else if (op === 0x07 || op === 0x19) {
        if (open.length) open[open.length - 1].handled = true;
        landing = landed.length > 0;
      } else if (op === 0x0c || op === 0x0d) {
        const at = open.length - 1 - readUleb(bytes, p + 1)[0];
        const inTry = open
          .slice(at + 1)
          .some((block) => block.op === 0x06 && !block.handled);
        if (at >= 0 && inTry && open[at].op !== 0x03) open[at].leftTry = true;
      }
      p = next;
    }
    out.push(bytes.subarray(copied, end));
    return out;
  });
}
