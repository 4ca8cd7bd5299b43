// A module Worker that runs one compiled program (see program_run.js, its
// page side), so that a program which never ends, or never stops writing,
// holds up this thread and not the page: the page ends it by terminating
// the Worker, whatever it is doing.
//
// Its messages are those of TO_PROGRAM and FROM_PROGRAM in
// ../shared/protocols.js, which gives each one's fields. From the page: a
// START once, with the program's bytes; an ACK when the terminal has taken
// that much of the output; an INPUT answering a read; a KEY ending a pause.
// A start with `trace`, {files, limit}, runs the program under the step
// view's tracer (step/trace.js) for the lesson's files, and the exit
// brings its trace and timing. Where `shared` (a shared WebAssembly.Memory,
// laid out as CHANNEL of ../shared/channel.js) comes with the start, the
// program runs without JavaScript Promise Integration and the page answers
// there instead: a Worker busy in WebAssembly reads no messages, so a
// program that waits blocks its thread in Atomics.wait until the page's
// answer is in the shared memory. To the page: READY once this script has
// loaded; a WRITE for each write of the program, in order; READ; PAUSE;
// NULL_WRITE when the program wrote where a null pointer points (see
// ../shared/wasi_run.js), just before its EXIT or ERROR; the EXIT names the
// signal that ended it, if one did (an abort).
//
// Each write is posted at once: a program that writes a line and then runs
// without end must still show that line, and a Worker busy in WebAssembly
// has no turn of its own to send anything later. What the page has not yet
// acknowledged is bounded instead: past that, the program's write waits for
// the page (its stack suspended, as at a read), so a program that writes
// faster than the terminal can show goes at the terminal's pace and nothing
// it writes is lost.

import { CHANNEL } from "../shared/channel.js";
import { FROM_PROGRAM, TO_PROGRAM } from "../shared/protocols.js";
import { runWasi } from "../shared/wasi_run.js";
import { addStopPoints } from "./stop_points.js";

const LIMIT = { bytes: 256 * 1024, messages: 512 };
const unacknowledged = { bytes: 0, messages: 0 };
let resumeWriting = null;
let answer = null;
// The signal that ended the program (an abort), which its EXIT names.
let signal = null;

function behind() {
  return (
    unacknowledged.bytes > LIMIT.bytes ||
    unacknowledged.messages > LIMIT.messages
  );
}

// A wait for the page's answer to a read or a pause.
function ask(message) {
  self.postMessage(message);
  return new Promise((resolve) => {
    answer = resolve;
  });
}

const io = {
  write(fd, bytes) {
    self.postMessage({ type: FROM_PROGRAM.WRITE, fd, bytes }, [bytes.buffer]);
    unacknowledged.bytes += bytes.length;
    unacknowledged.messages++;
    if (!behind()) return null;
    return new Promise((resolve) => {
      resumeWriting = resolve;
    });
  },
  nullWrite: (address) =>
    self.postMessage({ type: FROM_PROGRAM.NULL_WRITE, address }),
  signal: (name) => {
    signal = name;
  },
  readInput: (capacity) => ask({ type: FROM_PROGRAM.READ, capacity }),
  pause: () => ask({ type: FROM_PROGRAM.PAUSE }),
};

// The same over the shared memory, each wait blocking the thread.
function blockingIo(shared) {
  const slots = new Int32Array(shared.buffer, 0, CHANNEL.slots);
  const data = new Uint8Array(shared.buffer, CHANNEL.dataAt);
  const lagging = () =>
    Atomics.load(slots, CHANNEL.bytes) > LIMIT.bytes ||
    Atomics.load(slots, CHANNEL.messages) > LIMIT.messages;
  const ask = (message) => {
    Atomics.store(slots, CHANNEL.answered, 0);
    self.postMessage(message);
    Atomics.wait(slots, CHANNEL.answered, 0);
    return data.slice(0, Atomics.load(slots, CHANNEL.length));
  };
  return {
    blocking: true,
    write(fd, bytes) {
      Atomics.add(slots, CHANNEL.bytes, bytes.length);
      Atomics.add(slots, CHANNEL.messages, 1);
      self.postMessage({ type: FROM_PROGRAM.WRITE, fd, bytes }, [bytes.buffer]);
      // Each acknowledgement counts one more in CHANNEL.acks: one that came
      // after the look at the counts ends the wait at once.
      for (;;) {
        const acks = Atomics.load(slots, CHANNEL.acks);
        if (!lagging()) return null;
        Atomics.wait(slots, CHANNEL.acks, acks);
      }
    },
    nullWrite: io.nullWrite,
    signal: io.signal,
    // Stopped: the program ends here, by a trap at its stop point
    // (stop_points.js), should the thread outlive its Worker's terminate().
    stopPoint() {
      return Atomics.load(slots, CHANNEL.stop) !== 0;
    },
    readInput: (capacity) =>
      ask({
        type: FROM_PROGRAM.READ,
        capacity: Math.min(capacity, data.length),
      }),
    pause() {
      ask({ type: FROM_PROGRAM.PAUSE });
    },
  };
}

async function start(wasm, shared, traced) {
  try {
    const used = shared ? blockingIo(shared) : io;
    if (!traced) {
      const status = await runWasi(addStopPoints(wasm), used);
      self.postMessage({ type: FROM_PROGRAM.EXIT, status, signal });
      return;
    }
    // Where the page can neither suspend nor block the program (no
    // JavaScript Promise Integration, no shared memory), a lesson that
    // never waits is still traced, as the step view's stand-in allows.
    if (!shared) await import("../step/no_jspi.js");
    const { traceProgram } = await import("../step/trace.js");
    const { status, trace, timing } = await traceProgram(
      wasm,
      traced.files,
      used,
      { limit: traced.limit },
    );
    self.postMessage({
      type: FROM_PROGRAM.EXIT,
      status,
      signal,
      trace,
      timing,
    });
  } catch (error) {
    self.postMessage({
      type: FROM_PROGRAM.ERROR,
      name: error?.name ?? "Error",
      message: String(error?.message ?? error),
    });
  }
}

self.onmessage = ({ data }) => {
  if (data.type === TO_PROGRAM.START) {
    start(data.wasm, data.shared, data.trace);
  } else if (data.type === TO_PROGRAM.ACK) {
    unacknowledged.bytes -= data.bytes;
    unacknowledged.messages -= data.messages;
    if (resumeWriting && !behind()) {
      const resume = resumeWriting;
      resumeWriting = null;
      resume();
    }
  } else if (answer) {
    const resolve = answer;
    answer = null;
    resolve(data.type === TO_PROGRAM.INPUT ? data.bytes : undefined);
  }
};
self.postMessage({ type: FROM_PROGRAM.READY });
