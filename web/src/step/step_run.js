// Step through, run: the lesson's traced program (made with the site, so
// nothing of the compiler is fetched) or, for an edited lesson, the edit
// built for tracing by the page's compiler (edit/run_mine.js, which
// compiles only the edited files), run under the tracer in the page's
// terminal as Run my version runs a program: what it writes is shown, its
// reads take typed lines and its pauses a key. Once it exits, the step view
// (step_view.js) opens on its trace.

import { fetchSources } from "../edit/sources.js";
import { buildMine, buildOver, runBuilt } from "../run/run_mine.js";
import { unpackedBytes } from "../shared/gzip.js";

let programs = null;

async function programInfo() {
  programs ??= fetch(new URL("programs.json", import.meta.url)).then(
    async (response) => {
      if (!response.ok)
        throw new Error(`step/programs.json: HTTP ${response.status}`);
      return new Map(Object.entries(await response.json()));
    },
  );
  programs.catch(() => {
    programs = null;
  });
  return programs;
}

// The lesson's traced program, which the site stores gzipped (see
// build_step.mjs), unpacked as it comes (unless the host has had the
// browser unpack it, gzip.js).
async function lessonProgram(info) {
  const [response, sources] = await Promise.all([
    fetch(new URL(info.wasm, import.meta.url)),
    fetchSources(info.files),
  ]);
  if (!response.ok)
    throw new Error(`step/${info.wasm}: HTTP ${response.status}`);
  return { wasm: await unpackedBytes(response), sources };
}

// Traces the program of `run` (a DemoRun, page/demo_run.js) and opens the step
// view in `container`. hooks: those of runMine (sources, onDiagnostics,
// cannotRun, isCurrent), with `edited`, whether the edit is what runs, and
// onStep(file, line), told each step shown of an edit (null, null once the
// view closes). Resolves to the view, or to null when the program did not
// build or run to its end, which the terminal says.
export async function stepThrough(run, container, hooks) {
  const startedAt = performance.now();
  const view = import("./step_view.js");
  const info = (await programInfo()).get(run.program);
  if (!info) throw new Error(`${run.program} has no traced program`);
  const built = hooks.edited
    ? await buildMine(run, hooks, true)
    : await lessonProgram(info);
  if (!built) return null;
  if (!hooks.isCurrent()) {
    if (built.build !== undefined) buildOver(built.build);
    return null;
  }
  let trace = null;
  const status = await runBuilt(
    run,
    hooks,
    built.wasm,
    { files: info.files, onTrace: (made) => (trace = made) },
    built.build,
  );
  if (status === null || !trace || !hooks.isCurrent()) return null;
  const { showTrace } = await view;
  return showTrace(run.program, container, {
    trace,
    status,
    sources: built.sources,
    startedAt,
    onStep: hooks.edited ? hooks.onStep : null,
  });
}
