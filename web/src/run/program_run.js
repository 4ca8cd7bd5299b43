// The page's side of a compiled program run in a Worker (program_worker.js):
// what the program writes goes to a DemoRun (page/demo_run.js), its reads
// and pauses are the run's own, and Stop (or Ctrl-C) terminates the Worker,
// which ends the program whatever it is doing, an endless loop included.
//
// The program's writes are passed to the terminal a slice at a time, the
// next once the terminal has taken the last, and no more between two frames
// than the frames' pace allows (see FRAME_BYTES); each slice is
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
// Atomics.wait, and answers come in shared memory, which the page can
// share only when it is cross-origin isolated.

import { joinBytes } from "../shared/bytes.js";
import { programWaits } from "../shared/capabilities.js";

// What the terminal is given between two frames: from FRAME_BYTES.least
// (half a megabyte a second at sixty frames a second) up to .most (about
// six), a quarter more after a frame on time (FRAME_ON_TIME ms after the
// last) and half as much after a late one (FRAME_LATE).
const FRAME_BYTES = { least: 8 * 1024, most: 96 * 1024 };
// A slice, each acknowledged on its own once the terminal has it.
const SLICE_BYTES = 16 * 1024;
const UNENDED_LINE = 4096;
const FRAME_ON_TIME = 18;
const FRAME_LATE = 25;
let spare = null;

// The shared memory of a run that waits in Atomics.wait: Int32 slots, then
// the bytes of an answered read. `answered` is 1 once the page has answered
// the Worker's last read or pause (a read's answer is `length` bytes at
// `dataAt`); `bytes` and `messages` count the output not yet acknowledged;
// `acks` counts the acknowledgements; `stop` is 1 once the run was stopped.
export const CHANNEL = {
  answered: 0,
  length: 1,
  bytes: 2,
  messages: 3,
  acks: 4,
  stop: 5,
  slots: 8,
  dataAt: 32,
};

// The page's side of CHANNEL in `buffer`, its shared memory: `message` is
// what the page would post to a Worker that reads messages, {type: "ack",
// bytes, messages} for output taken, or the answer to a read ({type:
// "input", bytes}) or to a pause ({type: "key"}).
export function answerOnChannel(buffer, message) {
  const slots = new Int32Array(buffer, 0, CHANNEL.slots);
  if (message.type === "ack") {
    Atomics.sub(slots, CHANNEL.bytes, message.bytes);
    Atomics.sub(slots, CHANNEL.messages, message.messages);
    Atomics.add(slots, CHANNEL.acks, 1);
    Atomics.notify(slots, CHANNEL.acks);
    return;
  }
  const bytes = message.bytes ?? new Uint8Array();
  new Uint8Array(buffer, CHANNEL.dataAt).set(bytes);
  Atomics.store(slots, CHANNEL.length, bytes.length);
  Atomics.store(slots, CHANNEL.answered, 1);
  Atomics.notify(slots, CHANNEL.answered);
}

// The memory of CHANNEL: a shared WebAssembly.Memory of one page (64 KiB),
// posted to the Worker as itself. Its buffer is a SharedArrayBuffer even
// where the browser names no such constructor and will not post one
// (WebKitGTK, cross-origin isolated).
function sharedChannel() {
  return new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
}

const workerScript = new URL("./program_worker.js", import.meta.url);

function newWorker() {
  const worker = new Worker(workerScript, { type: "module" });
  // Settled by the script's "ready", or by an error before it: a script
  // that did not load.
  worker.loaded = new Promise((resolve, reject) => {
    worker.addEventListener("message", ({ data }) => {
      if (data.type === "ready") resolve();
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
    // What the terminal is given between two frames, and what may still
    // be passed on before the next frame.
    let frameBytes = FRAME_BYTES.least;
    let budget = frameBytes;
    let frameAsked = false;
    let lastFrame = performance.now();
    // Bytes since the last line end: text without line ends costs the
    // terminal's screen-reader mode far more (see boundAnnouncement), so
    // it goes at the least pace.
    let sinceLineEnd = 0;
    // Called at a frame the output waited for: the gap since the frame
    // before says whether the page kept up.
    const pace = (now) => {
      const gap = now - lastFrame;
      lastFrame = now;
      if (sinceLineEnd > UNENDED_LINE) frameBytes = FRAME_BYTES.least;
      else if (gap < FRAME_ON_TIME)
        frameBytes = Math.min(FRAME_BYTES.most, Math.round(frameBytes * 1.25));
      else if (gap > FRAME_LATE)
        frameBytes = Math.max(FRAME_BYTES.least, Math.round(frameBytes / 2));
    };
    const end = () => {
      ended = true;
      // Where a Worker in a loop outlives terminate() (see
      // stop_points.js), the program's next stop point ends it.
      if (shared) Atomics.store(new Int32Array(shared.buffer), CHANNEL.stop, 1);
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
      let bytes = 0;
      let messages = 0;
      const limit = Math.min(budget, SLICE_BYTES);
      while (queue[0]?.type === "write" && (bytes === 0 || bytes < limit)) {
        const { fd } = queue[0];
        const pieces = [];
        while (
          queue[0]?.type === "write" &&
          queue[0].fd === fd &&
          (bytes === 0 || bytes < limit)
        ) {
          const piece = queue.shift().bytes;
          const lineEnd = piece.lastIndexOf(10);
          sinceLineEnd =
            lineEnd < 0
              ? sinceLineEnd + piece.length
              : piece.length - 1 - lineEnd;
          pieces.push(piece);
          bytes += piece.length;
          messages++;
        }
        run.write(fd, pieces.length === 1 ? pieces[0] : joinBytes(pieces));
      }
      busy = true;
      budget -= bytes;
      run.flush(() => {
        boundAnnouncement(run.columns);
        answered({ type: "ack", bytes, messages });
      });
    };
    const nextFrame = () => {
      if (frameAsked) return;
      frameAsked = true;
      const asked = performance.now();
      requestAnimationFrame((now) => {
        frameAsked = false;
        // A frame asked for long after the last one says nothing of it.
        if (asked - lastFrame > FRAME_LATE) lastFrame = asked;
        pace(now);
        budget = frameBytes;
        pump();
      });
    };
    const pump = () => {
      while (!ended && !busy && queue.length) {
        const item = queue[0];
        if (item.type === "write") {
          if (budget > 0) deliver();
          else nextFrame();
          return;
        }
        queue.shift();
        if (item.type === "null-write") {
          run.noteNullWrite(item.address);
        } else if (item.type === "read") {
          busy = true;
          run
            .readInput(item.capacity)
            .then((bytes) => answered({ type: "input", bytes: bytes.slice() }));
        } else if (item.type === "pause") {
          busy = true;
          run.pause().then(() => answered({ type: "key" }));
        } else if (item.type === "exit") {
          end();
          if (item.trace) traced?.onTrace(item.trace);
          resolve(item.status);
        } else {
          end();
          reject(programError(item));
        }
      }
    };
    worker.onmessage = ({ data }) => {
      if (ended || data.type === "ready") return;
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
              type: "start",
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
