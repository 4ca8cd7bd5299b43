// The names under which the page keeps things in the browser's storage.

// localStorage: a program's edits, under this prefix and the program's name
// (edit/edits.js keeps them; the page asks whether there are any before it
// loads that module).
export const EDITS_KEY = "oop-demos.edits.";
