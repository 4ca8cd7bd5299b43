// Runs a traced program (step_build.js, instrument.js) and records, at each
// statement of a lesson function, every stack frame with each variable it
// can see and the lesson's statics, read from the program's memory through
// its DWARF (dwarf.js, values.js). The same in node and in the page: the
// program runs on the WASI runner of Run my version, whose io it is given.
//
// A trace is {steps, objects, functions, statics, output, capped,
// stackTop}. Each step is {event, function, file, line, depth, output,
// frames, statics, heap}; `statics` holds [object id, mark] for each of the
// trace's statics ([name, object id at the end, address]) at that step;
// `heap`, where the step's variables lead to objects on the heap, holds
// [address, object id, mark] for each; `event` is
// "step", "enter" or "leave"; `output` is how many characters of the
// output exist by then; frames, innermost last, are {function, line,
// variables: [[name, object id, address, mark]]}. An object id indexes
// `objects`, the distinct values, each stored once as JSON text: a value is
// a number, {string}, {char}, {bool}, {pointer: address, to: type} (null is
// address 0), {reference: address, to}, {class, dynamic, vtable, fields:
// [[name, value, offset]], bases: [[class, value, offset]]}, {array:
// [values], stride} (a std::vector too, with its data, size and type:
// values.js's readVector), {enum}, or {unreadable}; the offsets and the stride say
// where each part lies, so that a pointer to a part can be named. A
// mark says "uninitialised" (not made yet: declared further on than the
// step's line, or an object whose constructor has not run), "constructing"
// (an object, or the `this` of a constructor, whose constructor is
// running), "destroyed" (its destructor has returned) or "artificial" (a
// variable the compiler wrote).

import { readDwarf, plainType, typeName } from "./dwarf.js";
import { EXCEPTION, instrument } from "./instrument.js";
import { ValueReader } from "./values.js";
import { runWasi } from "../shared/wasi_run.js";
import { functionTable, stackTop, wasmFunctionNames } from "../shared/wasm.js";

export const STEP_LIMIT = 20000;
const HEAP_LIMIT = 64;

// Which functions are traced: those defined in the lesson's files, each
// once (a function of a header that several sources kept once shares one
// body), with the addresses of its statements: the line table's statement
// rows from the end of its prologue, the last row at each address.
export function tracedFunctions(dwarf, isLessonFile) {
  const byLow = new Map();
  for (const fn of dwarf.functions)
    if (fn.file && isLessonFile(fn.file) && !byLow.has(fn.low))
      byLow.set(fn.low, fn);
  const functions = [...byLow.values()].sort((a, b) => a.low - b.low);
  const rows = dwarf.lines.filter((row) => !row.endSequence);
  let index = 0;
  for (const fn of functions) {
    while (index < rows.length && rows[index].address < fn.low) index++;
    const own = [];
    for (let i = index; i < rows.length && rows[i].address < fn.high; i++)
      own.push(rows[i]);
    const prologueEnd = own.find((row) => row.prologueEnd)?.address ?? fn.low;
    const last = new Map();
    for (const row of own)
      if (row.address >= prologueEnd && row.line !== 0)
        last.set(row.address, row);
    fn.rows = new Map([...last].filter(([, row]) => row.isStmt));
    fn.statements = [...fn.rows.keys()].sort((a, b) => a - b);
  }
  return functions;
}

export function lessonFileMatcher(files) {
  return (path) =>
    files.some((name) => path === name || path.endsWith(`/${name}`));
}

// The variables a frame sees at `address`: its parameters, then those of
// each scope around the address, outermost first.
function visibleVariables(fn, address) {
  const list = [...fn.params];
  const walk = (scope) => {
    list.push(...scope.variables);
    for (const inner of scope.scopes)
      if (
        inner.ranges.some(([start, end]) => address >= start && address < end)
      )
        walk(inner);
  };
  walk(fn.scope);
  return list;
}

// One run's trace: the program's step hooks (imports) push and pop its
// frames, and each step records every frame's variables, the statics and
// the heap objects they lead to, with their marks, each value kept once.
export class Tracer {
  constructor(functions, statics, values, options = {}) {
    this.values = values;
    this.functions = new Map(functions.map((fn) => [fn.low, fn]));
    this.statics = statics;
    this.limit = options.limit ?? STEP_LIMIT;
    this.memory = null;
    this.stack = [];
    this.steps = [];
    this.objects = [];
    this.objectIds = new Map();
    this.output = "";
    this.capped = false;
    this.calls = 0;
    // The classes with a constructor that is traced, and the objects
    // whose constructor has returned, by address.
    this.built = new Set();
    for (const fn of functions) {
      const match = /^(.*)::([^:~]+)$/.exec(fn.name);
      if (match && match[1].split("::").pop() === match[2])
        this.built.add(match[1]);
    }
    this.constructed = new Map();
    this.destroyed = new Map();
    // The objects whose constructor is running at the step being read.
    this.building = new Set();
    // The exceptions thrown and not yet done with, innermost last, each
    // {address, name: its type's, caught}; the types by name that they
    // are read as; and whether the next step is a handler's first.
    this.exceptions = [];
    this.types = options.types ?? new Map();
    this.catching = false;
    this.landed = null;
  }

  imports() {
    return {
      step: {
        enter: (low) => {
          const fn = this.functions.get(low >>> 0);
          this.calls++;
          this.stack.push({
            fn,
            base: 0,
            address: low >>> 0,
            call: this.calls,
          });
          this.record("enter", this.stack[this.stack.length - 1]);
        },
        step: (address, base) => {
          const frame = this.stack[this.stack.length - 1];
          frame.address = address >>> 0;
          frame.base = base >>> 0;
          // Past a try's handler, the line it interrupted goes on
          // (instrument.js).
          const row = frame.fn.rows?.get(frame.address);
          const line = row && `${row.file}:${row.line}`;
          if (frame.fn.goesOn?.has(frame.address) && line === frame.line)
            return;
          frame.line = line;
          this.record("step", frame);
        },
        leave: () => {
          const frame = this.stack[this.stack.length - 1];
          this.record("leave", frame);
          this.stack.pop();
          this.left(frame);
        },
        exception: (what, first, second) =>
          this.exception(what, first >>> 0, second >>> 0),
      },
    };
  }

  // An exception thrown (its object's address and type_info), landed in a
  // traced function (the function and its frame base: every deeper frame
  // has been left), caught by a handler, its handler ended, or rethrown.
  exception(what, first, second) {
    const top = this.stack[this.stack.length - 1];
    if (what === EXCEPTION.THROWN) {
      const view = new DataView(this.memory.buffer);
      const name = demangledType(
        readCString(this.memory, view.getUint32(second + 4, true)),
      );
      this.exceptions.push({ address: first, name, caught: false });
      if (top) this.record("throw", top);
    } else if (what === EXCEPTION.LANDED) {
      let at = this.stack.length - 1;
      while (
        at >= 0 &&
        !(
          this.stack[at].fn.low === first &&
          (!second || !this.stack[at].base || this.stack[at].base === second)
        )
      )
        at--;
      if (at < 0) return;
      while (this.stack.length > at + 1) this.left(this.stack.pop(), true);
      this.landed = { frame: this.stack[at], step: this.steps.length };
    } else if (what === EXCEPTION.CAUGHT) {
      const flying = this.exceptions.findLast((each) => !each.caught);
      if (flying) flying.caught = true;
      // The handler's first step is the first since the exception landed
      // in its frame (the runtime is told only after it).
      const { landed } = this;
      const first = landed?.frame === top ? this.steps[landed.step] : null;
      if (first && flying) {
        first.caught = true;
        const row = first.exceptions?.findLast(
          ([, , address]) => address === flying.address,
        );
        if (row) row[0] = `the ${flying.name} caught`;
      } else this.catching = true;
    } else if (what === EXCEPTION.ENDED) {
      const at = this.exceptions.findLastIndex((each) => each.caught);
      if (at >= 0) this.exceptions.splice(at, 1);
    } else if (what === EXCEPTION.RETHROWN) {
      const caught = this.exceptions.findLast((each) => each.caught);
      if (caught) caught.caught = false;
      if (top) this.record("throw", top);
    }
  }

  // The exceptions alive at a step, in the form of a frame's variables:
  // [what it is, object id, address, null].
  readExceptions(view) {
    return this.exceptions.map(({ address, name, caught }) => {
      const type = this.types.get(name);
      const value = type
        ? this.values.read(view, type, address, 0)
        : this.values.readDeclared(view, name, address);
      return [
        `the ${name} ${caught ? "caught" : "in flight"}`,
        this.intern(value),
        address,
        null,
      ];
    });
  }

  // A constructor that returns has made its object whole (one left by an
  // exception, `unwound`, has not); a destructor that returns, or the end
  // of the frame that held it, ends it.
  left(frame, unwound = false) {
    const { fn } = frame;
    const match = /^(.*)::(~?)([^:]+)$/.exec(fn.name);
    const self = fn.params.find((param) => param.name === "this");
    if (match && self && frame.base) {
      const view = new DataView(this.memory.buffer);
      const address = view.getUint32(frame.base + self.location.frame, true);
      const owner = match[1];
      const last = owner.split("::").pop();
      if (last === match[3] && !(unwound && !match[2])) {
        if (match[2]) {
          if (this.constructed.get(address) === owner) {
            this.constructed.delete(address);
            this.destroyed.set(address, owner);
          }
        } else if (
          !this.constructed.has(address) ||
          this.constructed.get(address) !== owner
        ) {
          this.constructed.set(address, owner);
          this.destroyed.delete(address);
        }
      }
    }
    if (frame.base)
      for (const variable of visibleVariables(fn, frame.address))
        if (
          variable.location?.frame !== undefined &&
          !variable.location.deref
        ) {
          this.constructed.delete(frame.base + variable.location.frame);
          this.destroyed.delete(frame.base + variable.location.frame);
        }
  }

  intern(value) {
    const text = JSON.stringify(value);
    let id = this.objectIds.get(text);
    if (id === undefined) {
      id = this.objects.length;
      this.objects.push(text);
      this.objectIds.set(text, id);
    }
    return id;
  }

  record(event, frame) {
    // A frame is only read once its prologue has set its frame base.
    if (event === "enter") return;
    if (this.steps.length >= this.limit) {
      this.capped = true;
      return;
    }
    const view = new DataView(this.memory.buffer);
    this.building.clear();
    for (const each of this.stack) {
      const self = each.fn.params.find((param) => param.name === "this");
      if (each.base && self && /(^|::)([^:]+)::\2$/.test(each.fn.name))
        this.building.add(
          view.getUint32(each.base + self.location.frame, true),
        );
    }
    this.heapPointed = [];
    const frames = this.stack.map((each) => this.readFrame(view, each));
    const statics = this.statics.map((variable) =>
      this.readStatic(view, variable),
    );
    const heap = this.readHeap(view);
    const exceptions = this.readExceptions(view);
    const caught = this.catching && event === "step";
    if (caught) this.catching = false;
    const row = frame.fn.rows.get(frame.address);
    this.steps.push({
      event,
      function: frame.fn.title,
      file: row?.file ?? frame.fn.file,
      line: row?.line ?? null,
      depth: this.stack.length,
      call: frame.call,
      output: this.output.length,
      frames,
      statics,
      ...(heap.length ? { heap } : {}),
      ...(exceptions.length ? { exceptions } : {}),
      ...(caught ? { caught: true } : {}),
    });
  }

  // A class object a pointer or a reference leads to, kept for readHeap
  // when it lies on the heap: above the stack's top, and in no static.
  pointedAt(address, type) {
    if (!this.heapPointed || !this.stackTop || address < this.stackTop) return;
    for (const variable of this.statics) {
      const start = variable.location.address;
      const size = plainType(variable.type)?.size ?? 0;
      if (address >= start && address < start + size) return;
    }
    this.heapPointed.push([address, type]);
  }

  // The heap objects that the step's variables lead to, and those they
  // lead to in turn: [address, object id, mark], each read as its dynamic
  // type where it has one. A mark says "destroyed" once its destructor
  // has returned. An exception's object, which the runtime allocates, is
  // shown with the exceptions instead.
  readHeap(view) {
    const heap = [];
    const seen = new Set(this.exceptions.map(({ address }) => address));
    for (
      let at = 0;
      at < this.heapPointed.length && heap.length < HEAP_LIMIT;
      at++
    ) {
      const [address, declared] = this.heapPointed[at];
      if (seen.has(address)) continue;
      seen.add(address);
      const type = this.values.dynamicType(view, declared, address);
      const value = this.values.read(view, type, address, 0);
      const mark =
        this.destroyed.get(address) === type.name
          ? "destroyed"
          : this.building.has(address)
            ? "constructing"
            : null;
      heap.push([address, this.intern(value), mark]);
    }
    this.heapPointed = null;
    return heap;
  }

  // A static as the step sees it: [object id, mark]. A function's static
  // of a class with a constructor of the lesson is made on the function's
  // first call; until then it is not yet initialised.
  readStatic(view, variable) {
    const { address } = variable.location;
    const type = plainType(variable.type);
    let mark = null;
    if (type?.kind === "class" && this.built.has(type.name)) {
      if (this.destroyed.get(address) === type.name) mark = "destroyed";
      else if (this.constructed.get(address) !== type.name)
        mark = this.building.has(address) ? "constructing" : "uninitialised";
    }
    return [
      this.intern(this.values.read(view, variable.type, address, 0)),
      mark,
    ];
  }

  readFrame(view, frame) {
    const { fn } = frame;
    const row = fn.rows.get(frame.address);
    const variables = [];
    if (frame.base) {
      const constructor = /(^|::)([^:]+)::\2$/.test(fn.name);
      for (const variable of visibleVariables(fn, frame.address)) {
        if (!variable.location || variable.location.frame === undefined)
          continue;
        let address = frame.base + variable.location.frame;
        if (variable.location.deref) address = view.getUint32(address, true);
        let mark = null;
        const type = plainType(variable.type);
        const isParam = fn.params.includes(variable);
        if (!isParam && (variable.artificial || variable.line === undefined))
          mark = "artificial";
        else if (
          !isParam &&
          type?.kind === "class" &&
          this.built.has(type.name)
        ) {
          // An object of a class with a constructor of the lesson is
          // whole once that constructor has returned, however many lines
          // its initialiser takes.
          if (this.destroyed.get(address) === type.name) mark = "destroyed";
          else if (this.constructed.get(address) !== type.name)
            mark = this.building.has(address)
              ? "constructing"
              : "uninitialised";
        } else if (
          !isParam &&
          row &&
          variable.line >= row.line &&
          variable.file === row.file
        )
          mark = "uninitialised";
        const value = this.values.read(view, variable.type, address, 0);
        if (constructor && variable.name === "this") mark = "constructing";
        variables.push([
          variable.name ?? "",
          this.intern(value),
          address,
          mark,
        ]);
      }
    }
    return {
      function: fn.title,
      line: row?.line ?? null,
      file: row?.file ?? fn.file,
      variables,
    };
  }

  readStatics() {
    const view = new DataView(this.memory.buffer);
    return this.statics.map((variable) => [
      variable.name,
      this.intern(
        this.values.read(view, variable.type, variable.location.address, 0),
      ),
      variable.location.address,
    ]);
  }
}

// Compiles nothing: traces `wasm`, a program that step_build.js linked.
// files: the lesson's file names, as the DWARF names them (a suffix of its
// paths). Resolves to the trace and the exit status.
export async function traceProgram(wasm, files, io, options = {}) {
  const started = performance.now();
  const dwarf = readDwarf(wasm);
  const isLesson = lessonFileMatcher(files);
  const functions = tracedFunctions(dwarf, isLesson);
  nameOverloads(functions);
  const statics = dwarf.statics.filter(
    (variable) =>
      variable.file &&
      isLesson(variable.file) &&
      !/\(anonymous\)$/.test(variable.name),
  );
  const instrumented = instrument(wasm, functions);
  const prepared = performance.now();
  let tracer = null;
  const values = new ValueReader(dwarf, {
    table: functionTable(wasm),
    functionNames: functionNames(wasm, dwarf),
    pointedAt: (address, type) => tracer.pointedAt(address, type),
  });
  tracer = new Tracer(functions, statics, values, {
    ...options,
    types: typesByName(dwarf),
  });
  tracer.stackTop = stackTop(wasm);
  const tracedIo = {
    ...io,
    write(fd, bytes) {
      tracer.output += new TextDecoder().decode(bytes);
      return io.write(fd, bytes);
    },
  };
  const status = await runWasi(instrumented, tracedIo, {
    imports: tracer.imports(),
    started(instance) {
      tracer.instance = instance;
      tracer.memory = instance.exports.memory;
    },
  });
  const statusSteps = tracer.steps.length;
  return {
    status,
    trace: {
      steps: tracer.steps,
      objects: tracer.objects,
      statics: tracer.memory ? tracer.readStatics() : [],
      output: tracer.output,
      capped: tracer.capped,
      stackTop: tracer.stackTop,
      functions: functions.map((fn) => ({
        name: fn.title,
        file: fn.file,
        line: fn.line,
        artificial: fn.artificial,
      })),
    },
    timing: {
      prepare: prepared - started,
      run: performance.now() - prepared,
      steps: statusSteps,
    },
  };
}

// Each traced function's title, by which the trace names it: its name, and
// where traced functions of that name take other parameters (overloads,
// the copy and the move constructor) its parameters' types too, as
// car::operator+=(double). The bodies the compiler makes of one
// constructor or destructor (a virtual destructor's deleting one) take
// the same parameters, and keep the one name.
export function nameOverloads(functions) {
  const signatures = new Map();
  const typesOf = (fn) =>
    fn.params
      .filter((param) => !(param.artificial && param.name === "this"))
      .map((param) => shortType(typeName(param.type)))
      .join(", ");
  for (const fn of functions) {
    if (!signatures.has(fn.name)) signatures.set(fn.name, new Set());
    signatures.get(fn.name).add(typesOf(fn));
  }
  for (const fn of functions)
    fn.title =
      signatures.get(fn.name).size > 1 ? `${fn.name}(${typesOf(fn)})` : fn.name;
}

// A type's name as the lesson writes it: std::string, not libc++'s own.
const shortType = (name) =>
  name
    .replace(
      /std::__2::basic_string<char, std::__2::char_traits<char>, std::__2::allocator<char> >/g,
      "std::string",
    )
    .replace(/std::__2::/g, "std::");

// Function index -> the traced function's name: the module's name
// section's function names, matched to DWARF's linkage names.
function functionNames(wasm, dwarf) {
  const byLinkage = new Map();
  for (const fn of dwarf.functions)
    if (fn.linkage) byLinkage.set(fn.linkage, fn.name);
  const names = new Map();
  for (const [index, text] of wasmFunctionNames(wasm))
    names.set(index, byLinkage.get(text) ?? text);
  return names;
}

// The types an exception may be read as, by name: each class defined, and
// each base type.
function typesByName(dwarf) {
  const types = new Map();
  for (const type of dwarf.types.values())
    if (
      (type.kind === "class" && !type.declaration) ||
      (type.kind === "base" && type.name)
    )
      if (!types.has(type.name)) types.set(type.name, type);
  return types;
}

function readCString(memory, address) {
  const bytes = new Uint8Array(memory.buffer);
  const end = bytes.indexOf(0, address);
  return new TextDecoder().decode(bytes.subarray(address, end));
}

const BUILTINS = {
  b: "bool",
  c: "char",
  a: "signed char",
  h: "unsigned char",
  s: "short",
  t: "unsigned short",
  i: "int",
  j: "unsigned int",
  l: "long",
  m: "unsigned long",
  x: "long long",
  y: "unsigned long long",
  f: "float",
  d: "double",
  e: "long double",
};

// A type_info's name as C++ writes the type: "St16invalid_argument" is
// std::invalid_argument, "N3bank7accountE" bank::account, "PKc" const
// char *; a name this does not read is given as it is.
export function demangledType(mangled) {
  let at = 0;
  const source = () => {
    const match = /^\d+/.exec(mangled.slice(at));
    if (!match) throw new Error(mangled);
    at += match[0].length;
    const length = Number(match[0]);
    at += length;
    return mangled.slice(at - length, at);
  };
  const type = () => {
    const c = mangled[at];
    if (c === "P") {
      at++;
      return `${type()} *`;
    }
    if (c === "K") {
      at++;
      return `const ${type()}`;
    }
    if (BUILTINS[c]) {
      at++;
      return BUILTINS[c];
    }
    if (mangled.startsWith("St", at)) {
      at += 2;
      return `std::${source()}`;
    }
    if (c === "N") {
      at++;
      const parts = [];
      if (mangled.startsWith("St", at)) {
        at += 2;
        parts.push("std");
      }
      while (mangled[at] !== "E") parts.push(source());
      at++;
      return parts.join("::");
    }
    return source();
  };
  try {
    const name = type();
    return at === mangled.length ? name : mangled;
  } catch {
    return mangled;
  }
}
