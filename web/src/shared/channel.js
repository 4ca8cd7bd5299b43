// The shared memory through which the page answers a program Worker whose
// program blocks its thread in Atomics.wait (see run/program_worker.js): a
// Worker busy in WebAssembly reads no messages, so the answers to its reads
// and pauses, and the acknowledgements of its output, are written here.
// The page's side is run/program_run.js, or a node host's
// (node/trace_node.mjs); the Worker's is program_worker.js's blockingIo.
//
// Int32 slots, then the bytes of an answered read. `answered` is 1 once the
// page has answered the Worker's last read or pause (a read's answer is
// `length` bytes at `dataAt`); `bytes` and `messages` count the output not
// yet acknowledged, which the Worker adds to and the page takes from;
// `acks` counts the acknowledgements; `stop` is 1 once the run was stopped.
import { TO_PROGRAM } from "./protocols.js";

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

// The memory of CHANNEL: a shared WebAssembly.Memory of one page (64 KiB),
// posted to the Worker as itself. Its buffer is a SharedArrayBuffer even
// where the browser names no such constructor and will not post one
// (WebKitGTK, cross-origin isolated).
export function sharedChannel() {
  return new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true });
}

// The page's side of CHANNEL in `buffer`, its shared memory: `message` is
// what the page would post to a Worker that reads messages (protocols.js's
// TO_PROGRAM): an ACK for output taken, or the answer to a read (INPUT) or
// to a pause (KEY).
export function answerOnChannel(buffer, message) {
  const slots = new Int32Array(buffer, 0, CHANNEL.slots);
  if (message.type === TO_PROGRAM.ACK) {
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

// The run was stopped: the Worker's program ends at its next stop point
// (see run/stop_points.js).
export function stopOnChannel(buffer) {
  Atomics.store(new Int32Array(buffer), CHANNEL.stop, 1);
}
