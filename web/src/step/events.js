// The events of a trace by which a step is named, not by its number, so
// that a link to "the first call of car::operator= from driver.cpp line 61"
// still finds its step when the lesson or the tracer adds steps elsewhere:
// each call of a traced function, by the function, the line it was called
// from and which such call it is; and each throw and each catch of an
// exception, by its type, the function and line, and which such it is.

const base = (path) => (path ?? "").split("/").pop();

export function callEvents(trace) {
  const events = [];
  const counts = new Map();
  const seen = new Set();
  trace.steps.forEach((step, index) => {
    const kind =
      step.event === "throw" ? "throw" : step.caught ? "catch" : null;
    if (kind) {
      const type = exceptionType(step);
      const at = `${base(step.file)} line ${step.line}`;
      const key = `${kind} ${type} ${step.function} ${at}`;
      const nth = (counts.get(key) ?? 0) + 1;
      counts.set(key, nth);
      events.push({
        kind,
        type,
        function: step.function,
        at,
        nth,
        step: index,
      });
    }
    if (step.event !== "step" || seen.has(step.call)) return;
    seen.add(step.call);
    const caller = step.frames[step.frames.length - 2];
    const from = caller ? `${base(caller.file)} line ${caller.line}` : null;
    const key = `${step.function} from ${from}`;
    const nth = (counts.get(key) ?? 0) + 1;
    counts.set(key, nth);
    events.push({ function: step.function, from, nth, step: index });
  });
  return events;
}

// The type of the exception a throw or catch step is about: the innermost
// of those alive at it, whose row is "the TYPE in flight" or "the TYPE
// caught".
export function exceptionType(step) {
  const name = step.exceptions?.at(-1)?.[0] ?? "";
  return /^the (.*) (?:in flight|caught)$/.exec(name)?.[1] ?? "";
}

const ORDINALS = ["first", "second", "third", "fourth", "fifth"];

export function eventName({ kind, type, at, function: name, from, nth }) {
  if (kind) {
    const ordinal = ORDINALS[nth - 1] ?? `${kind} ${nth}`;
    const which = ORDINALS[nth - 1] ? `the ${ordinal} ${kind}` : ordinal;
    return `${which} of ${type} in ${name} at ${at}`;
  }
  const ordinal = ORDINALS[nth - 1] ?? `call ${nth}`;
  const call = ORDINALS[nth - 1] ? `the ${ordinal} call` : `${ordinal}`;
  return from ? `${call} of ${name} from ${from}` : `${call} of ${name}`;
}

// The step an event's name names, or -1.
export function findEvent(trace, name) {
  const found = callEvents(trace).find((event) => eventName(event) === name);
  return found ? found.step : -1;
}
