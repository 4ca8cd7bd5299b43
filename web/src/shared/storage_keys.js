// The keys the page keeps things under in the browser's storage.

// A program's edits, under this prefix and the program's name.
export const EDITS_KEY = "oop-demos.edits.";
