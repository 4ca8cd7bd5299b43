// Each demo traced in node as the page traces it: the traced program's own
// output equals every golden case of the demo (the tracer may not change
// what the program does), and the trace's summary equals the one checked
// in, tests/step/summaries/<program>.txt; traced again with a cap of half
// its steps, it stops there and says so. With STEP_SUMMARIES=write the
// summaries are written instead, for a change made on purpose.
//
//   node trace_test.mjs MANIFEST NODE_MODULES PROGRAM...

import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import assert from "node:assert/strict";
import { traceDemo } from "../../web/step/trace_node.mjs";
import { traceSummary } from "./trace_summary.mjs";
import { traceProgram } from "../../web/step/trace.js";

const quietIo = {
  write: () => null,
  readInput: async () => new Uint8Array(),
  pause: () => null,
};

const here = path.dirname(fileURLToPath(import.meta.url));
const [manifestPath, modules, ...programs] = process.argv.slice(2);
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));

for (const program of programs) {
  test(`${program}: traced, it writes its golden output, and its trace is as summarised`, async () => {
    const entry = manifest.programs.find((each) => each.name === program);
    const started = performance.now();
    const { status, trace, timing, wasm } = await traceDemo(
      manifestPath,
      modules,
      program,
    );
    const traced = performance.now() - started - timing.compile;
    assert.equal(status, 0);
    const cases = entry.cases.filter((each) => !each.input);
    assert.ok(cases.length > 0, `${program} has no golden case without input`);
    for (const each of cases)
      assert.equal(
        trace.output,
        readFileSync(path.resolve(manifest.source_dir, each.expected), "utf8"),
        `the output of ${each.name}`,
      );
    const summaryPath = path.join(here, "summaries", `${program}.txt`);
    const summary = traceSummary(program, trace);
    if (process.env.STEP_SUMMARIES === "write")
      writeFileSync(summaryPath, summary);
    assert.equal(summary, readFileSync(summaryPath, "utf8"), summaryPath);
    // With a cap, the trace stops there and says so; the program runs on
    // to the same output.
    const cap = Math.floor(trace.steps.length / 2);
    const capped = await traceProgram(wasm, entry.files, quietIo, {
      limit: cap,
    });
    assert.equal(capped.trace.capped, true);
    assert.equal(trace.capped, false);
    assert.equal(capped.trace.steps.length, cap);
    assert.equal(capped.trace.output, trace.output);
    assert.deepEqual(capped.trace.steps, trace.steps.slice(0, cap));
    const size = JSON.stringify(trace).length;
    console.log(
      `${program}: ${trace.steps.length} steps; reading DWARF and instrumenting ` +
        `${timing.prepare.toFixed(0)} ms, running and reading ${timing.run.toFixed(0)} ms, ` +
        `${traced.toFixed(0)} ms in all after the compile (${(timing.compile / 1000).toFixed(1)} s); ` +
        `trace ${(size / 1e6).toFixed(2)} MB as JSON, ${trace.objects.length} distinct values`,
    );
  });
}
