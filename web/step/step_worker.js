// A module Worker that traces one program (trace.js) so that the page's
// thread stays free however long the program runs. Message from the page:
// {type: "start", wasm, files}. To the page: {type: "write", text} as the
// program writes, then {type: "done", status, trace} or {type: "error",
// message}. The program reads no input here: a read finds the end of
// input, and a pause for a key goes on at once.

import "./no_jspi.js";
import { traceProgram } from "./trace.js";

const decoder = new TextDecoder();

self.onmessage = async ({ data }) => {
  if (data.type !== "start") return;
  const io = {
    write(fd, bytes) {
      self.postMessage({ type: "write", text: decoder.decode(bytes) });
      return null;
    },
    readInput: () => new Uint8Array(),
    pause: () => null,
  };
  try {
    const { status, trace } = await traceProgram(data.wasm, data.files, io);
    self.postMessage({ type: "done", status, trace });
  } catch (error) {
    self.postMessage({
      type: "error",
      message: String(error?.message ?? error),
    });
  }
};
