// Each demo traced in node as the page traces it (the page's program
// Worker in a worker thread, its reads and pauses waiting on shared memory):
// the traced program's own output equals every golden case of the demo,
// what it reads typed a line at a time (the tracer may not change what the
// program does), with as many pauses as the demo makes; and the trace's
// summary equals the one checked in, tests/step/summaries/<program>.txt, of
// the demo's typed case where it reads input. Traced again with a cap of
// half its steps, it stops there and says so. With STEP_SUMMARIES=write
// the summaries are written instead, for a change made on purpose.
//
//   node trace_test.mjs MANIFEST NODE_MODULES PROGRAM...

import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import assert from "node:assert/strict";
import { buildDemo, traceInWorker } from "../../web/node/trace_node.mjs";
import { traceSummary } from "./trace_summary.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [manifestPath, modules, ...programs] = process.argv.slice(2);
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));

for (const program of programs) {
  test(`${program}: traced, it writes its golden output, and its trace is as summarised`, async () => {
    const { entry, wasm, compile } = await buildDemo(
      manifestPath,
      modules,
      program,
    );
    const source = (name) => path.resolve(manifest.source_dir, name);
    const summarised = entry.typed_case ?? entry.cases[0].name;
    let summaryCase = null;
    for (const each of entry.cases) {
      const input = each.input
        ? new Uint8Array(readFileSync(source(each.input)))
        : undefined;
      const started = performance.now();
      const result = await traceInWorker(wasm, entry.files, input);
      const traced = performance.now() - started;
      assert.equal(result.status, 0, `the status of ${each.name}`);
      assert.equal(
        result.trace.output,
        readFileSync(source(each.expected), "utf8"),
        `the output of ${each.name}`,
      );
      assert.equal(result.pauses, entry.pauses, `the pauses of ${each.name}`);
      if (each.name === summarised) summaryCase = { ...result, input, traced };
    }
    assert.ok(summaryCase, `${program} has no case ${summarised}`);
    const { trace, timing, input, traced } = summaryCase;
    const summaryPath = path.join(here, "summaries", `${program}.txt`);
    const summary = traceSummary(program, trace);
    if (process.env.STEP_SUMMARIES === "write")
      writeFileSync(summaryPath, summary);
    assert.equal(summary, readFileSync(summaryPath, "utf8"), summaryPath);
    // With a cap, the trace stops there and says so; the program runs on
    // to the same output.
    const cap = Math.floor(trace.steps.length / 2);
    const capped = await traceInWorker(wasm, entry.files, input, {
      limit: cap,
    });
    assert.equal(capped.trace.capped, true);
    assert.equal(trace.capped, false);
    assert.equal(capped.trace.steps.length, cap);
    assert.equal(capped.trace.output, trace.output);
    assert.deepEqual(capped.trace.steps, trace.steps.slice(0, cap));
    const size = JSON.stringify(trace).length;
    console.log(
      `${program} ${summarised}: ${trace.steps.length} steps; reading DWARF and instrumenting ` +
        `${timing.prepare.toFixed(0)} ms, running and reading ${timing.run.toFixed(0)} ms, ` +
        `${traced.toFixed(0)} ms in all after the compile (${(compile / 1000).toFixed(1)} s); ` +
        `trace ${(size / 1e6).toFixed(2)} MB as JSON, ${trace.objects.length} distinct values; ` +
        `${entry.cases.length} golden cases`,
    );
  });
}
