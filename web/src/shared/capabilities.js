// What this browser lets a compiled program do while it waits for input,
// asked of the browser itself, on the page's thread or a Worker's.

import { sharedChannel } from "./channel.js";

// Whether memory can be shared with a Worker: only a cross-origin isolated
// page may share it, and a browser may refuse to post it even there
// (WebKitGTK does by default). The memory tried is a program's channel
// itself (channel.js).
export function canShareMemory() {
  if (!globalThis.crossOriginIsolated || typeof Atomics !== "object")
    return false;
  try {
    new MessageChannel().port1.postMessage(sharedChannel());
    return true;
  } catch {
    return false;
  }
}

// How a program's waits work in this browser: "suspend" (its stack
// suspended by JavaScript Promise Integration), "block" (Atomics.wait on
// memory shared with the page), or null where neither can.
export function programWaits() {
  if (
    typeof WebAssembly.Suspending === "function" &&
    typeof WebAssembly.promising === "function"
  )
    return "suspend";
  if (canShareMemory()) return "block";
  return null;
}
