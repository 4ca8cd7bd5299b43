// A short text of what a demo's trace holds: its counts, each traced
// function and how often it is called, the lines stopped at, and the first
// step of each event (web/src/step/events.js). It is checked in per demo, so
// that a change of the tracer or of a lesson that changes the trace changes
// this text too, on purpose.

import { callEvents, eventName } from "../../web/src/step/events.js";
import { traceStops } from "./trace_stops.mjs";

const base = (path) => (path ?? "").split("/").pop();

export function traceSummary(program, trace) {
  const stops = traceStops(trace);
  const events = callEvents(trace);
  const calls = new Map();
  for (const event of events)
    calls.set(event.function, (calls.get(event.function) ?? 0) + 1);
  const lines = new Map();
  for (const stop of stops) {
    const file = base(stop.file);
    if (!lines.has(file)) lines.set(file, new Map());
    const counts = lines.get(file);
    counts.set(stop.line, (counts.get(stop.line) ?? 0) + 1);
  }
  const text = [
    `${program}: ${trace.steps.length} steps, ${stops.length} stops, ` +
      `${events.length} calls, ${trace.objects.length} distinct values` +
      (trace.capped ? ", capped" : ""),
    "",
    "functions (calls):",
    ...trace.functions.map(
      (fn) =>
        `  ${fn.name}${fn.artificial ? " (compiler-written)" : ""}: ${calls.get(fn.name) ?? 0}`,
    ),
    "",
    "lines stopped at (line×stops):",
    ...[...lines].map(
      ([file, counts]) =>
        `  ${file}: ${[...counts]
          .sort((a, b) => a[0] - b[0])
          .map(([line, count]) => (count > 1 ? `${line}×${count}` : `${line}`))
          .join(" ")}`,
    ),
    "",
    "events (step):",
    ...events
      .filter((event) => event.nth === 1)
      .map((event) => `  ${eventName(event)}: ${event.step}`),
  ];
  return text.join("\n") + "\n";
}
