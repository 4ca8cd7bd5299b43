// Run my version: the page's own build of the lesson's program. A module
// Worker (compiler_worker.js) compiles the files whose text differs from the
// lesson's and links them with the objects made when the site was built;
// the program then runs in a Worker of its own (program_run.js), in the
// page's terminal.
// The first press loads the compiler, with its progress in MB beside the
// button; the Worker stays, so later presses find it loaded.

import { prepareProgramWorker, runInWorker } from "./program_run.js";
import { FROM_COMPILER, TO_COMPILER } from "../shared/protocols.js";

const progressBar = document.getElementById("compiler-progress");
const MB = 1e6;
let worker = null;
let started = null;
let nextId = 0;
const waiting = new Map();
// The compiler loads once, for the Worker's first build, whose messages
// carry the figures; a run that waits for it after that one was stopped
// shows them too. `download` is the last {done, total}, `loadingRun` the
// run shown waiting, {run, hooks}.
let download = null;
let loadingRun = null;

function showDownload() {
  const shown = download && loadingRun?.hooks.isCurrent();
  progressBar.hidden = !shown;
  if (!shown) return;
  progressBar.max = download.total;
  progressBar.value = download.done;
  loadingRun.run.setState(
    "loading",
    `Loading the compiler: ${(download.done / MB).toFixed(1)} of ${(download.total / MB).toFixed(1)} MB`,
  );
}

// No longer shown waiting: stopped, or past loading.
function doneLoading(run) {
  if (loadingRun?.run === run) loadingRun = null;
  progressBar.hidden = true;
}

// The Worker, started once; rejects when it cannot start.
function compilerWorker() {
  if (started) return started;
  started = new Promise((resolve, reject) => {
    let ready = false;
    try {
      worker = new Worker(new URL("./compiler_worker.js", import.meta.url), {
        type: "module",
      });
    } catch (error) {
      reject(Object.assign(error, { kind: "worker" }));
      return;
    }
    worker.onerror = (event) => {
      event.preventDefault();
      const error = new Error(event.message || "the compiler's Worker failed");
      if (!ready) reject(Object.assign(error, { kind: "worker" }));
      for (const { fail } of waiting.values()) fail(error);
      waiting.clear();
    };
    worker.onmessage = ({ data }) => {
      if (data.type === FROM_COMPILER.READY) {
        ready = true;
        resolve(worker);
        return;
      }
      // Done with its warm-up rounds after a build (see compiler_worker.js):
      // the next build takes as long as builds will.
      if (data.type === FROM_COMPILER.WARM) {
        dispatchEvent(
          new CustomEvent("compiler-warm", { detail: data.rounds }),
        );
        return;
      }
      // What the compiler's load still waits for (see compiler_worker.js).
      if (data.type === FROM_COMPILER.LOADING) {
        dispatchEvent(
          new CustomEvent("compiler-waits", { detail: data.waiting }),
        );
        return;
      }
      if (data.type === FROM_COMPILER.PROGRESS) {
        download = data;
        showDownload();
        return;
      }
      if (
        data.type === FROM_COMPILER.PHASE ||
        data.type === FROM_COMPILER.RESULT
      )
        download = null;
      const job = waiting.get(data.id);
      if (job) job.message(data);
    };
  });
  started.catch(() => {
    started = null;
  });
  return started;
}

const SENTENCES = {
  worker:
    "Run my version needs a Worker to compile in, and this browser could not start one; Run still runs the lesson's own build.",
  memory:
    "Run my version needs more memory than this browser could give the compiler; Run still runs the lesson's own build.",
};

// What the page's build does otherwise than a native one, said where a
// learner meets it.
function nullNote(run) {
  if (run.nullWrite === null) return "";
  const where = run.nullWrite ? `, next to address 0` : "";
  return `the program wrote to memory at address ${run.nullWrite}${where}: through a null pointer, most likely. WebAssembly's memory begins at address 0, so that does not crash here; a native build stops there with a segmentation fault (SIGSEGV).`;
}

// A file of the compiler that could not be fetched (an ERROR of kind
// "download"), in the words of one sentence, which the run's end
// completes. The Worker forgets a load that failed, so the next press
// fetches again, the rest of a file that broke off only.
function downloadFailed({ file, status }) {
  const why =
    status === null
      ? "the network is gone"
      : status === "damaged"
        ? "what came was not that file"
        : `HTTP ${status}`;
  return `the download of ${file} failed (${why}); pressing Run my version again retries`;
}

// Builds and runs the program of `run` (a DemoRun, page/demo_run.js). `hooks`:
// sources() gives its files as {path: text}; onDiagnostics(list) takes the
// compiler's diagnostics; cannotRun(sentence) says why it cannot work here;
// isCurrent() is false once the run was stopped or replaced.
export async function runMine(run, hooks) {
  const built = await buildMine(run, hooks);
  if (built) await runBuilt(run, hooks, built.wasm, null, built.build);
}

// The compiler's Worker warms up after a build (see compiler_worker.js), but
// only once that build's program is over, so that its rounds never take a
// core from the learner's program. buildMine says so itself when there is
// no program to run; whoever runs the program says so when it ends (runBuilt
// does), or at once when it will not run it.
export function buildOver(build) {
  worker?.postMessage({ type: TO_COMPILER.OVER, build });
}

// Builds the program of `run` as runMine does, for the step view's tracer
// when `traced`. Resolves to {wasm, sources, build}, where `build` is for
// runBuilt or buildOver, or to null once the build failed, which the
// terminal says, or the run was stopped.
export async function buildMine(run, hooks, traced = false) {
  let compiler;
  try {
    compiler = await compilerWorker();
  } catch (error) {
    hooks.cannotRun(SENTENCES.worker);
    run.fail(error.message);
    return null;
  }
  prepareProgramWorker();
  dispatchEvent(new CustomEvent("compiler-warm", { detail: false }));
  const sources = await hooks.sources();
  if (!hooks.isCurrent()) return null;
  const id = nextId++;
  loadingRun = { run, hooks };
  // Stop hides the figures at once; runInWorker takes Stop over later.
  run.stopWith(() => doneLoading(run));
  showDownload();
  const result = await new Promise((resolve) => {
    waiting.set(id, {
      fail: (error) =>
        resolve({ type: FROM_COMPILER.ERROR, message: error.message }),
      message(data) {
        if (data.type === FROM_COMPILER.PHASE) {
          doneLoading(run);
          if (hooks.isCurrent())
            run.setState(
              "loading",
              data.phase === "compiling" ? "Compiling…" : "Linking…",
            );
          return;
        }
        waiting.delete(id);
        resolve(data);
      },
    });
    compiler.postMessage({
      type: TO_COMPILER.BUILD,
      id,
      program: run.program,
      sources,
      columns: run.columns,
      traced,
    });
  });
  doneLoading(run);
  const over = () => {
    buildOver(id);
    return null;
  };
  if (result.type === FROM_COMPILER.ERROR) {
    if (result.kind === "memory") hooks.cannotRun(SENTENCES.memory);
    run.fail(
      result.kind === "download" ? downloadFailed(result) : result.message,
    );
    return over();
  }
  run.noteCompiler(result);
  // The compiler is kept now; the page may say it works offline.
  window.dispatchEvent(new Event("compiler-loaded"));
  hooks.onDiagnostics(result.diagnostics);
  if (!hooks.isCurrent()) return over();
  // clang's own text, as it prints it (in colour), before the program runs.
  if (result.text) run.say(result.text.replace(/\r?\n/g, "\r\n"));
  if (!result.wasm) {
    run.fail(`${result.failed} failed; the messages above say where`);
    return over();
  }
  return { wasm: result.wasm, sources, build: id };
}

// Runs `wasm`, a program buildMine built (its `build`) or the step view's,
// in the run's terminal; `traced` as runInWorker takes it. Resolves to the
// exit status, or to null once it failed, which the terminal says, or was
// stopped.
export async function runBuilt(run, hooks, wasm, traced = null, build = null) {
  prepareProgramWorker();
  run.setState("running", "Running");
  let status;
  try {
    status = await runInWorker(wasm, run, traced);
  } catch (error) {
    if (error instanceof RangeError) hooks.cannotRun(SENTENCES.memory);
    run.fail(
      error.kind === "start" ? error.message : String(error),
      nullNote(run),
    );
    return null;
  } finally {
    if (build !== null) buildOver(build);
  }
  run.finish(status, nullNote(run));
  return status;
}
