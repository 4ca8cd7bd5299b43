// The page's side of a compiled program run in a Worker (program_worker.js):
// what the program writes goes to a DemoRun (page/demo_run.js), its reads
// and pauses are the run's own, and Stop (or Ctrl-C) terminates the Worker,
// which ends the program whatever it is doing, an endless loop included.
//
// The program's writes are passed to the terminal a slice at a time, the
// next once the terminal has taken the last, and no more between two frames
// than the frames' pace allows (see output_pace.js); each slice is
// acknowledged to the Worker only then. The Worker holds its
// program back while too much is unacknowledged, so a program that writes
// without end goes at the pace the page sets, and the page keeps its turns
// for keys, clicks and painting. Nothing is dropped on the way to the
// screen; the run keeps the first part of it (demo_run.js's RECORD_LIMIT), for
// print and for comparing with an expected output.
//
// One Worker per run. The next one is started ahead, while the compiler
// works, so that starting it costs a run nothing. Its script may fail to
// load (the network gone since the page loaded): that error comes at once,
// long before the run that takes the Worker, so each Worker notes from its
// start whether its script loaded, and a run whose Worker's did not says
// why, and the next run starts another.
//
// The Worker's program waits (for a line, a key, the terminal) with its
// stack suspended by JavaScript Promise Integration where the browser has
// it, and answers come as messages. Elsewhere it blocks its thread in
// Atomics.wait, and answers come in shared memory (../shared/channel.js),
// which the page can share only when it is cross-origin isolated.

import {
  answerOnChannel,
  sharedChannel,
  stopOnChannel,
} from "../shared/channel.js";
import { FROM_PROGRAM, TO_PROGRAM } from "../shared/protocols.js";
import { OutputPace } from "./output_pace.js";

import { joinBytes } from "../shared/bytes.js";
import { programWaits } from "../shared/capabilities.js";

let spare = null;

const workerScript = new URL("./program_worker.js", import.meta.url);

function newWorker() {
  const worker = new Worker(workerScript, { type: "module" });
  // Settled by the script's READY, or by an error before it: a script that
  // did not load.
  worker.loaded = new Promise((resolve, reject) => {
    worker.addEventListener("message", ({ data }) => {
      if (data.type === FROM_PROGRAM.READY) resolve();
    });
    worker.addEventListener("error", (event) => {
      event.preventDefault();
      reject(event);
    });
  });
  worker.loaded.then(
    () => (worker.ready = true),
    () => (worker.failed = true),
  );
  return worker;
}

// Why a Worker's script did not load: the server asked again, past any
// copy the browser keeps.
async function loadFailure() {
  let response;
  try {
    response = await fetch(workerScript, { cache: "no-store" });
  } catch {
    return "could not start the program: the network is gone";
  }
  return response.ok
    ? "could not start the program: its Worker did not load"
    : `could not start the program: HTTP ${response.status} for ${workerScript.pathname}`;
}

// Starts the Worker the next run takes, if it is not started yet. A browser
// that cannot start one is told when the run begins.
export function prepareProgramWorker() {
  if (spare) return;
  try {
    spare = newWorker();
  } catch {
    spare = null;
  }
}

// The spare, unless its script failed to load: the network may be back.
function takeWorker() {
  const worker = spare && !spare.failed ? spare : newWorker();
  spare = null;
  return worker;
}

// The error of the Worker's program as the thread it ran on would have
// thrown it: a RangeError is the memory running out.
function programError({ name, message }) {
  const type =
    {
      RangeError,
      TypeError,
      CompileError: WebAssembly.CompileError,
      LinkError: WebAssembly.LinkError,
      RuntimeError: WebAssembly.RuntimeError,
    }[name] ?? Error;
  return new type(message);
}

// Runs the program `wasm` (its bytes, given over to the Worker) for `run`.
// Resolves to its exit status, or to null once the run was stopped; rejects
// with the program's error, or with one of kind "start" when its Worker did
// not start. With `traced`, {files, onTrace}, the program runs under the
// step view's tracer, for the lesson's files, and onTrace(trace) is given
// its trace as it exits.
export function runInWorker(wasm, run, traced = null) {
  return new Promise((resolve, reject) => {
    let worker;
    try {
      worker = takeWorker();
    } catch (error) {
      reject(error);
      return;
    }
    const shared = programWaits() === "block" ? sharedChannel() : null;
    // An answer to the Worker: a message, or in the shared memory.
    const post = (message) => {
      if (shared) answerOnChannel(shared.buffer, message);
      else worker.postMessage(message);
    };
    const queue = [];
    let ended = false;
    // A slice is with the terminal, or the run awaits a line or a key.
    let busy = false;
    const pace = new OutputPace(performance.now());
    let frameAsked = false;
    const end = () => {
      ended = true;
      // Where a Worker in a loop outlives terminate() (see
      // stop_points.js), the program's next stop point ends it.
      if (shared) stopOnChannel(shared.buffer);
      worker.terminate();
      withdrawStop();
    };
    const stopped = () => {
      end();
      resolve(null);
    };
    const withdrawStop = run.stopWith(stopped);
    const answered = (message) => {
      if (ended) return;
      busy = false;
      post(message);
      pump();
    };
    const deliver = () => {
      const { groups, bytes, messages } = pace.slice(queue);
      for (const { fd, pieces } of groups)
        run.write(fd, pieces.length === 1 ? pieces[0] : joinBytes(pieces));
      busy = true;
      run.flush(() => {
        boundAnnouncement(run.columns);
        answered({ type: TO_PROGRAM.ACK, bytes, messages });
      });
    };
    const nextFrame = () => {
      if (frameAsked) return;
      frameAsked = true;
      const asked = performance.now();
      requestAnimationFrame((now) => {
        frameAsked = false;
        pace.frame(asked, now);
        pump();
      });
    };
    const pump = () => {
      while (!ended && !busy && queue.length) {
        const item = queue[0];
        if (item.type === FROM_PROGRAM.WRITE) {
          if (pace.budget > 0) deliver();
          else nextFrame();
          return;
        }
        queue.shift();
        if (item.type === FROM_PROGRAM.NULL_WRITE) {
          run.noteNullWrite(item.address);
        } else if (item.type === FROM_PROGRAM.READ) {
          busy = true;
          run
            .readInput(item.capacity)
            .then((bytes) =>
              answered({ type: TO_PROGRAM.INPUT, bytes: bytes.slice() }),
            );
        } else if (item.type === FROM_PROGRAM.PAUSE) {
          busy = true;
          run.pause().then(() => answered({ type: TO_PROGRAM.KEY }));
        } else if (item.type === FROM_PROGRAM.EXIT) {
          end();
          if (item.signal) run.noteSignal(item.signal);
          if (item.trace) traced?.onTrace(item.trace);
          resolve(item.status);
        } else {
          // FROM_PROGRAM.ERROR
          end();
          reject(programError(item));
        }
      }
    };
    worker.onmessage = ({ data }) => {
      if (ended || data.type === FROM_PROGRAM.READY) return;
      queue.push(data);
      pump();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      // A script that did not load is told by worker.loaded.
      if (ended || !worker.ready) return;
      end();
      reject(new Error(event.message || "the program's Worker failed"));
    };
    worker.loaded.then(
      () => {
        if (!ended)
          worker.postMessage(
            {
              type: TO_PROGRAM.START,
              wasm,
              shared,
              trace: traced && { files: traced.files },
            },
            [wasm.buffer],
          );
      },
      async () => {
        if (ended) return;
        end();
        const message = await loadFailure();
        reject(Object.assign(new Error(message), { kind: "start" }));
      },
    );
  });
}

// xterm's screen-reader mode announces new text through a live region,
// which it empties at a key or once 21 line ends have come; text written
// without line ends grows it without bound, and laying out megabytes of it
// soon takes the page far longer than a frame. Past 20 rows of text, the
// region keeps its last 20 rows.
const ANNOUNCED_ROWS = 20;
function boundAnnouncement(cols) {
  const region = document.querySelector("#terminal .live-region");
  const text = region?.textContent;
  if (text && text.length > ANNOUNCED_ROWS * cols)
    region.textContent = text.slice(-ANNOUNCED_ROWS * cols);
}
