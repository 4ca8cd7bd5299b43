// The page's program Worker (edit/program_worker.js) in a node worker
// thread, as the page starts it in a browser: its messages go through the
// thread's port, and its waits block the thread in Atomics.wait on memory
// shared with the thread that started it (see trace_node.mjs).

import { parentPort } from "node:worker_threads";

globalThis.self = globalThis;
self.postMessage = (message, transfer) =>
  parentPort.postMessage(message, transfer);
parentPort.on("message", (data) => self.onmessage?.({ data }));
await import("../src/run/program_worker.js");
