// A trace (web/src/step/trace.js) as the stops gdb makes when it steps through
// the same program line by line (gdb_stops.py): a stop is the first step of
// a call, or a step on another line than the call's previous one; at each,
// the variables the frame sees, less those not yet initialised, in gdb's
// terms: a pointer or reference names the object it points at by its frame
// (counted from main) and name, or as a static, not by its address.

const shortName = (name) => name.split("(")[0];

function canonical(value, names) {
  if (typeof value === "number") return value;
  if (value === null || typeof value !== "object") return value;
  if ("pointer" in value) {
    if (value.text !== undefined) return { text: value.text };
    if (!value.pointer) return { pointer: null };
    return { pointer: names.get(value.pointer) ?? "?" };
  }
  if ("reference" in value)
    return { reference: names.get(value.reference) ?? "?" };
  if ("array" in value)
    return { array: value.array.map((item) => canonical(item, names)) };
  if ("class" in value) {
    // A class of the standard library but its string (a smart pointer, a
    // container) has another layout in each library: only its name is
    // compared.
    if (value.class.startsWith("std::"))
      return { library: value.class.replace(/__2::/g, "").split("<")[0] };
    const result = { class: value.class };
    if ("dynamic" in value) result.dynamic = value.dynamic;
    result.bases = value.bases.map(([name, base]) => {
      const inner = canonical(base, names);
      delete inner.dynamic;
      return [name, inner];
    });
    result.fields = value.fields.map(([name, field]) => [
      name,
      canonical(field, names),
    ]);
    return result;
  }
  return value;
}

export function traceStops(trace) {
  const objects = trace.objects.map((text) => JSON.parse(text));
  const staticNames = new Map(
    trace.statics.map(([name, , address]) => [address, `static:${name}`]),
  );
  // As gdb's step: it stops where a call begins, and otherwise at the
  // start of a statement on another line than that of the stop it began
  // at, which after a return is the callee's last.
  const started = new Set();
  let last = null;
  const stops = [];
  // While an exception is in flight (from its throw to the first step of
  // its handler), the frames it is leaving, those there were at the throw,
  // take no stops, as gdb_stops.py has none there: each runs its cleanups
  // at a line of its compiler's choice.
  let leaving = null;
  for (const step of trace.steps) {
    if (step.event === "throw")
      leaving = { depth: step.depth, calls: new Set() };
    if (step.caught) leaving = null;
    if (step.event !== "step") continue;
    const first = !started.has(step.call);
    started.add(step.call);
    if (leaving && first) leaving.calls.add(step.call);
    if (leaving && step.depth <= leaving.depth && !leaving.calls.has(step.call))
      continue;
    if (!first && last && last.file === step.file && last.line === step.line)
      continue;
    last = step;
    const names = new Map();
    step.frames.forEach((frame, depth) => {
      for (const [name, id, address] of frame.variables) {
        const value = objects[id];
        if (value && typeof value === "object" && "reference" in value)
          continue;
        if (!names.has(address))
          names.set(address, `${depth}:${shortName(frame.function)}::${name}`);
      }
    });
    for (const [address, name] of staticNames)
      if (!names.has(address)) names.set(address, name);
    const frame = step.frames[step.frames.length - 1];
    stops.push({
      function: shortName(step.function),
      file: step.file,
      line: step.line,
      variables: frame.variables
        .filter(([name, , , mark]) => name && mark !== "artificial")
        .map(([name, id, , mark]) =>
          mark === "uninitialised" ||
          (mark === "constructing" && name !== "this")
            ? [name, { uninitialised: true }]
            : [name, canonical(objects[id], names)],
        ),
    });
  }
  return stops;
}

const base = (path) => path.split("/").pop();

// The differences between two lists of stops, each a line of text: a stop
// is matched with the stop of the same count on the same line of the same
// file; a line stopped at a different number of times is a difference too.
export function compareStops(ours, theirs) {
  const group = (stops) => {
    const map = new Map();
    for (const stop of stops) {
      const key = `${base(stop.file)}:${stop.line}`;
      if (!map.has(key)) map.set(key, []);
      map.get(key).push(stop);
    }
    return map;
  };
  const a = group(ours);
  const b = group(theirs);
  const differences = [];
  let values = 0;
  // values gdb cannot read at a stop, which the trace has
  let unread = 0;
  let uninitialised = 0;
  for (const key of new Set([...a.keys(), ...b.keys()])) {
    const left = a.get(key) ?? [];
    const right = b.get(key) ?? [];
    if (left.length !== right.length)
      differences.push(
        `${key}: stopped at ${left.length} times in the trace, ${right.length} times in gdb`,
      );
    for (let k = 0; k < Math.min(left.length, right.length); k++) {
      const x = left[k];
      const y = right[k];
      if (x.function !== y.function)
        differences.push(
          `${key} stop ${k + 1}: in ${x.function} in the trace, ${y.function} in gdb`,
        );
      const mine = new Map(x.variables);
      const gdbs = new Map(y.variables);
      for (const name of new Set([...mine.keys(), ...gdbs.keys()])) {
        // What the trace calls not yet made may hold anything, and gdb
        // reads it as it is; what gdb cannot read it has no value of.
        if (mine.get(name)?.uninitialised) {
          uninitialised++;
          continue;
        }
        if (gdbs.get(name)?.optimized_out && mine.has(name)) {
          unread++;
          continue;
        }
        values++;
        const p = JSON.stringify(mine.get(name));
        const q = JSON.stringify(gdbs.get(name));
        if (p !== q)
          differences.push(
            `${key} stop ${k + 1} (${x.function}), ${name}: trace ${p}, gdb ${q}`,
          );
      }
    }
  }
  return { differences, values, unread, uninitialised };
}
