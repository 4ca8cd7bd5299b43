// What the step view shows of a trace (trace.js), without the page: which
// step is shown and which steps a key leads to, the name of each object a
// step holds (a variable, a static, a part of one, an object on the heap
// by where new made it), the words for each value and the step's
// sentence, and the boxes a step has. The view (step_view.js) draws them.

import { callEvents, exceptionType } from "./events.js";

const base = (path) => (path ?? "").split("/").pop();
// A function's name as the scope of its variables: car::operator+()::copy,
// or car::operator+=(double)::x where the name already gives its
// parameters.
const scoped = (name) => (name.endsWith(")") ? name : `${name}()`);
// A member function's name, less its parameters: its class (and
// namespaces) and its own name.
const CONSTRUCTOR = /^(.*)::([^:]+)$/;

// The words a variable's mark shows, for the marks that show any.
export const MARK_WORDS = {
  uninitialised: "not yet initialised",
  constructing: "under construction",
  destroyed: "destroyed",
};

// address -> each construction of an object there that no constructor
// around it made as its own part: [{step, owner, file, line}], from the
// first step of each constructor's call, `owner` its class and the place
// its caller called it from. objects: the trace's objects, parsed.
export function constructions(trace, objects) {
  const made = new Map();
  const seen = new Set();
  const self = (frame) => {
    const match = frame && CONSTRUCTOR.exec(frame.function.split("(")[0]);
    if (!match || match[1].split("::").pop() !== match[2]) return null;
    const found = frame.variables.find(([name]) => name === "this");
    const value = found && objects[found[1]];
    return value?.pointer ? [match[1], value.pointer] : null;
  };
  trace.steps.forEach((step, index) => {
    if (step.event !== "step" || seen.has(step.call)) return;
    seen.add(step.call);
    const frame = step.frames[step.frames.length - 1];
    const caller = step.frames[step.frames.length - 2];
    const found = self(frame);
    if (!found || !caller) return;
    const [owner, address] = found;
    if (self(caller)?.[1] === address) return;
    if (!made.has(address)) made.set(address, []);
    made
      .get(address)
      .push({ step: index, owner, file: base(caller.file), line: caller.line });
  });
  return made;
}

// The last construction at `address` up to step `index`, or null.
export function madeAt(made, address, index) {
  let found = null;
  for (const each of made.get(address) ?? [])
    if (each.step <= index) found = each;
  return found;
}

// A heap object's name: "the triangle made by new at main.cpp line 49".
export function heapName(made, address, value, index) {
  const found = madeAt(made, address, index);
  if (found)
    return `the ${found.owner} made by new at ${found.file} line ${found.line}`;
  return `the ${value?.class ?? "object"} at 0x${address.toString(16)}`;
}

// What a value is drawn as: a class's box, an array's, a pointer (or a
// reference), or words.
export function valueKind(value) {
  if (!value || typeof value !== "object") return "words";
  if ("class" in value) return "class";
  if ("array" in value) return "array";
  if ("pointer" in value || "reference" in value) return "pointer";
  return "words";
}

// The address a pointer's arrow leads from, or none: a null pointer, and
// a pointer to text (shown as the text), have none.
export function pointerAddress(value) {
  if (value.text !== undefined) return null;
  return value.reference ?? value.pointer ?? null;
}

// A std::vector's type as the lesson would write it, and its size.
export function arrayWords(value) {
  const type = value.of
    .replace(/std::__2::/g, "std::")
    .replace(
      /std::basic_string<char, std::char_traits<char>, std::allocator<char> >/g,
      "std::string",
    )
    .replace(/, std::allocator<.*> >$/, ">");
  return `${type}, ${value.size} element${value.size === 1 ? "" : "s"}`;
}

export function typeWords(value) {
  return value.dynamic && value.dynamic !== value.class
    ? `${value.class} (dynamic type ${value.dynamic})`
    : value.class;
}

export function vptrWords(value) {
  return value.dynamic
    ? `vptr → vtable of ${value.dynamic}: ${value.vtable
        .map(([slot, target]) => `${slot ?? "?"} → ${target ?? "?"}`)
        .join(", ")}`
    : "vptr → no vtable yet";
}

// One trace as the view shows it: the step shown (`index`), whether the
// compiler-written functions are shown, and all that follows from the two.
// A step hidden with those functions is one no key leads to.
export class StepModel {
  constructor(trace) {
    this.trace = trace;
    this.objects = trace.objects.map((text) => JSON.parse(text));
    this.events = callEvents(trace);
    this.compilerWritten = new Set(
      trace.functions.filter((fn) => fn.artificial).map((fn) => fn.name),
    );
    this.showCompilerWritten = true;
    this.index = 0;
  }

  visible(index) {
    const step = this.trace.steps[index];
    return this.showCompilerWritten || !this.compilerWritten.has(step.function);
  }

  // The step `direction` (1 or -1) from the one shown, past those hidden,
  // or null at either end.
  moved(direction) {
    let next = this.index + direction;
    while (next >= 0 && next < this.trace.steps.length && !this.visible(next))
      next += direction;
    return next >= 0 && next < this.trace.steps.length ? next : null;
  }

  // The next step at this depth or shallower, or null.
  over() {
    const depth = this.trace.steps[this.index].depth;
    return this.seek((step) => step.depth <= depth);
  }

  out() {
    const depth = this.trace.steps[this.index].depth;
    return this.seek((step) => step.depth < depth);
  }

  seek(test) {
    for (let next = this.index + 1; next < this.trace.steps.length; next++)
      if (test(this.trace.steps[next]) && this.visible(next)) return next;
    return null;
  }

  // address -> the name of the object there: each frame's variables, then
  // the statics, then the parts of each (a field, a base's part, an
  // element), so that a pointer to a part names it.
  namesAt(step) {
    const names = new Map();
    const parts = [];
    // prefix: the name a part's fields are named after (a base's part
    // gives its fields the whole object's name)
    const add = (address, name, value, prefix = name) => {
      if (!names.has(address)) names.set(address, name);
      parts.push([address, name, value, prefix]);
    };
    for (const frame of step.frames)
      for (const [name, id, address] of frame.variables) {
        const value = this.objects[id];
        if (value && typeof value === "object" && "reference" in value)
          continue;
        add(address, `${scoped(frame.function)}::${name}`, value);
      }
    this.trace.statics.forEach(([name, last, address], at) =>
      add(address, name, this.objects[step.statics?.[at]?.[0] ?? last]),
    );
    for (const [name, id, address] of step.exceptions ?? [])
      add(address, name, this.objects[id]);
    for (const [address, id] of step.heap ?? [])
      add(address, this.heapName(address, this.objects[id]), this.objects[id]);
    for (let at = 0; at < parts.length; at++) {
      const [address, name, value, prefix] = parts[at];
      if (!value || typeof value !== "object") continue;
      for (const [base, part, offset] of value.bases ?? [])
        if (offset !== undefined)
          add(address + offset, `the ${base} part of ${prefix}`, part, prefix);
      for (const [field, part, offset] of value.fields ?? [])
        if (offset !== undefined)
          add(address + offset, `${prefix}.${field}`, part);
      if (value.array && value.stride) {
        const data = value.data ?? address;
        value.array.forEach((item, index) =>
          add(data + index * value.stride, `${prefix}[${index}]`, item),
        );
      }
    }
    return names;
  }

  madeAt(address) {
    this.made ??= constructions(this.trace, this.objects);
    return madeAt(this.made, address, this.index);
  }

  heapName(address, value) {
    this.made ??= constructions(this.trace, this.objects);
    return heapName(this.made, address, value, this.index);
  }

  // The words for an object no variable names: a temporary by where it
  // was made, else its address.
  unnamed(address) {
    const made =
      address < (this.trace.stackTop ?? 0) ? this.madeAt(address) : null;
    if (made)
      return `the temporary ${made.owner} made at ${made.file} line ${made.line}`;
    return `an object at 0x${address.toString(16)}`;
  }

  describe(value, names) {
    if (typeof value === "number") return String(value);
    if (!value || typeof value !== "object") return String(value);
    if ("string" in value)
      return value.string === null
        ? "(unreadable)"
        : JSON.stringify(value.string);
    if ("char" in value) return `'${String.fromCharCode(value.char)}'`;
    if ("bool" in value) return String(value.bool);
    if ("enum" in value) return String(value.enum);
    if ("pointer" in value) {
      if (value.text !== undefined) return JSON.stringify(value.text);
      if (!value.pointer) return "nullptr";
      return `→ ${names.get(value.pointer) ?? this.unnamed(value.pointer)}`;
    }
    if ("reference" in value)
      return `→ ${names.get(value.reference) ?? this.unnamed(value.reference)}`;
    if ("class" in value) return value.dynamic ?? value.class;
    if ("array" in value)
      return value.of ? arrayWords(value) : `[${value.array.length} elements]`;
    return "(unreadable)";
  }

  // The source file of `sources` (name -> text) that the step is in, by
  // the name the trace gives its path, or undefined.
  fileOf(sources, step) {
    return Object.keys(sources).find(
      (name) => step.file === name || step.file?.endsWith(`/${name}`),
    );
  }

  // The shown step as a sentence: where it is (text: its line's source),
  // its function, and the first three of its frame's arguments.
  sentence(text, names) {
    const { trace, index } = this;
    const step = trace.steps[index];
    const frame = step.frames[step.frames.length - 1];
    const args = frame.variables
      .filter(
        ([, , , mark]) => mark !== "uninitialised" && mark !== "artificial",
      )
      .slice(0, 3)
      .map(
        ([name, id]) =>
          `${name || "its argument"} = ${this.describe(this.objects[id], names)}`,
      );
    // A throw or a catch names the exception's type.
    const type = exceptionType(step) || "exception";
    const thrown = step.event === "throw" ? type : "";
    const caught = step.caught ? type : "";
    return (
      `step ${index + 1} of ${trace.steps.length}: ${base(step.file)} line ${step.line}` +
      (text ? `, ${text}` : "") +
      `; in ${step.function}` +
      (step.event === "leave" ? ", returning" : "") +
      (thrown
        ? `, throwing ${/^[aeiou]/i.test(thrown) ? "an" : "a"} ${thrown}`
        : "") +
      (caught ? `, catching the ${caught}` : "") +
      (args.length
        ? `${thrown || caught ? "," : ""} with ${args.join(", ")}`
        : "")
    );
  }

  // The shown step's boxes, in the order their rows take the names they
  // are known by: the frames shown, outermost first, then the statics and
  // the heap; {key, title, line, variables: [[name, object id, address,
  // mark]], frame, current}. `key` names the box from one step to the
  // next; the view stacks the frames innermost on top.
  boxes(names) {
    const { trace } = this;
    const step = trace.steps[this.index];
    const frame = step.frames[step.frames.length - 1];
    const boxes = [];
    step.frames.forEach((each, depth) => {
      if (this.showCompilerWritten || !this.compilerWritten.has(each.function))
        boxes.push({
          key: `${depth} ${each.function}`,
          title: each.function,
          line: each.line,
          variables: each.variables,
          frame: true,
          current: each === frame,
        });
    });
    if (trace.statics.length)
      boxes.push({
        key: "statics",
        title: "statics",
        line: null,
        variables: trace.statics.map(([name, last, address], at) => {
          const [id, mark] = step.statics?.[at] ?? [last, null];
          return [name, id, address, mark];
        }),
        frame: false,
        current: false,
      });
    if (step.exceptions)
      boxes.push({
        key: "exceptions",
        title: "exceptions",
        line: null,
        variables: step.exceptions,
        frame: false,
        current: false,
      });
    if (step.heap)
      boxes.push({
        key: "heap",
        title: "heap",
        line: null,
        variables: step.heap.map(([address, id, mark]) => [
          names.get(address),
          id,
          address,
          mark,
        ]),
        frame: false,
        current: false,
      });
    return boxes;
  }

  // A box's heading.
  heading(title, line) {
    if (title === "statics") return "Statics";
    if (title === "heap") return "Heap";
    if (title === "exceptions") return "Exceptions";
    return `${scoped(title)}${line ? `, line ${line}` : ""}${this.compilerWritten.has(title) ? " (compiler-written)" : ""}`;
  }

  // The name by which a variable of a box is known, which a pointer's
  // words and arrow lead to.
  path(title, name) {
    return title === "statics" || title === "heap" || title === "exceptions"
      ? name
      : `${scoped(title)}::${name}`;
  }

  // Whether a variable with `mark` has a row at all.
  shows(mark) {
    return mark !== "artificial" || this.showCompilerWritten;
  }
}
