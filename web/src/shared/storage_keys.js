// The names under which the page keeps things in the browser's storage.

// localStorage: a program's edits, under this prefix and the program's name
// (edit/edits.js keeps them; the page asks whether there are any before it
// loads that module).
export const EDITS_KEY = "oop-demos.edits.";

// Cache Storage: the compiler's compressed files (run/compiler_worker.js),
// under this prefix and a name that changes with the compiler and its
// header, so that the Worker and the service worker (which is given it by
// build/build_offline.mjs) know the older ones to delete.
export const COMPILER_CACHE_PREFIX = "run-my-version/";
