// The line a program is about to read, as the keys typed edit it: its
// characters, the cursor among them, the lines entered before and the text
// killed last, with what each key does to them, the way a terminal's cooked
// mode and readline do it. It writes nothing and reads no terminal (the line
// editor shows it), so it runs anywhere.
//
// Keys: printable text inserts at the cursor; Left/Right (Ctrl-B/Ctrl-F) move
// over whole characters; Ctrl-Left/Ctrl-Right (Alt-B/Alt-F) over words;
// Home/End (Ctrl-A/Ctrl-E); Backspace deletes before the cursor, Delete
// under it; Ctrl-U, Ctrl-K and Ctrl-W kill to the start, to the end and the
// word before, and Ctrl-Y puts back what was killed last; Up/Down
// (Ctrl-P/Ctrl-N) recall the lines entered before. Enter hands over the
// whole line and a line end; Ctrl-D hands over an empty line as the end of
// input, deletes the character under the cursor inside a line, and at the
// end of one hands over the line without a line end.

import { characters, width } from "./line_layout.js";

const isWordPart = (step) => /[\p{L}\p{N}_]/u.test(step);
const isBlank = (step) => /\s/u.test(step);

// One key or one escape sequence of the terminal's input at a time; a paste
// comes as many.
const KEY = /\x1b\[[0-?]*[ -/]*[@-~]|\x1bO.|\x1b[^]?|[^]/gu;

const SEQUENCES = {
  "\x1b[D": "left",
  "\x1bOD": "left",
  "\x1b[C": "right",
  "\x1bOC": "right",
  "\x1b[A": "up",
  "\x1bOA": "up",
  "\x1b[B": "down",
  "\x1bOB": "down",
  "\x1b[H": "home",
  "\x1bOH": "home",
  "\x1b[1~": "home",
  "\x1b[7~": "home",
  "\x1b[F": "end",
  "\x1bOF": "end",
  "\x1b[4~": "end",
  "\x1b[8~": "end",
  "\x1b[3~": "delete",
  "\x1b[1;5D": "wordLeft",
  "\x1b[1;3D": "wordLeft",
  "\x1bb": "wordLeft",
  "\x1b[1;5C": "wordRight",
  "\x1b[1;3C": "wordRight",
  "\x1bf": "wordRight",
  "\r": "enter",
  "\n": "enter",
  "\x7f": "backspace",
  "\b": "backspace",
  "\x04": "ctrlD",
  "\x01": "home",
  "\x05": "end",
  "\x02": "left",
  "\x06": "right",
  "\x10": "up",
  "\x0e": "down",
  "\x15": "killStart",
  "\x0b": "killEnd",
  "\x17": "killWord",
  "\x19": "yank",
};

// The keys in a piece of the terminal's input, in order, each as the
// terminal sent it.
export function keysIn(data) {
  return data.match(KEY) || [];
}

// What one key of keysIn() is to the line: { action } for a key that edits
// it or ends it, { text } for text to insert (a control character without
// an action inserts nothing), or null for an escape sequence it has no use
// for.
export function decode(key) {
  const action = SEQUENCES[key];
  if (action) return { action };
  return key.startsWith("\x1b") ? null : { text: key };
}

export class LineState {
  constructor() {
    this.steps = [];
    this.cursor = 0;
    this.history = [];
    this.recalled = null;
    this.draft = [];
    this.killed = [];
  }

  get text() {
    return this.steps.join("");
  }

  // Takes one key of decode(). Says whether the line or its cursor changed,
  // or, for a key that ends the line, what it ends with: `handOver`, what the
  // program reads (the text with "\n" after Enter, without it after Ctrl-D,
  // or null for the end of input, which leaves all as it was), `steps`, the
  // line as it stood, and `lineEnd`, whether Enter ended it. Once a line is
  // handed over, the next one starts empty.
  press(key) {
    if (key === null) return false;
    const { action, text } = key;
    if (action === "enter" || (action === "ctrlD" && this.atEnd()))
      return this.enter(action === "enter");
    if (action) return this[action]() !== false;
    return this.insert(text);
  }

  atEnd() {
    return this.cursor === this.steps.length;
  }

  // Enter (`lineEnd`) or Ctrl-D at the end of the line.
  enter(lineEnd) {
    const steps = this.steps;
    const text = this.text;
    if (!lineEnd && !text) return { handOver: null, steps, lineEnd };
    if (text && text !== this.history[this.history.length - 1])
      this.history.push(text);
    this.steps = [];
    this.cursor = 0;
    this.recalled = null;
    return { handOver: lineEnd ? `${text}\n` : text, steps, lineEnd };
  }

  // A combining mark at the start of the line would join the prompt's last
  // cell; the line never starts with one.
  insert(text) {
    let steps = characters(text);
    if (this.cursor === 0)
      while (steps.length && width(steps[0]) === 0) steps.shift();
    if (!steps.length) return false;
    if (this.cursor > 0 && width(steps[0]) === 0) {
      this.steps[this.cursor - 1] += steps.shift();
      if (!steps.length) return true;
    }
    this.steps.splice(this.cursor, 0, ...steps);
    this.cursor += steps.length;
    return true;
  }

  left() {
    if (this.cursor === 0) return false;
    this.cursor--;
  }

  right() {
    if (this.atEnd()) return false;
    this.cursor++;
  }

  home() {
    this.cursor = 0;
  }

  end() {
    this.cursor = this.steps.length;
  }

  wordLeft() {
    while (this.cursor > 0 && !isWordPart(this.steps[this.cursor - 1]))
      this.cursor--;
    while (this.cursor > 0 && isWordPart(this.steps[this.cursor - 1]))
      this.cursor--;
  }

  wordRight() {
    const count = this.steps.length;
    while (this.cursor < count && !isWordPart(this.steps[this.cursor]))
      this.cursor++;
    while (this.cursor < count && isWordPart(this.steps[this.cursor]))
      this.cursor++;
  }

  backspace() {
    if (this.cursor === 0) return false;
    this.cursor--;
    this.steps.splice(this.cursor, 1);
  }

  delete() {
    if (this.atEnd()) return false;
    this.steps.splice(this.cursor, 1);
  }

  // Ctrl-D inside a line (at its end it is taken as Enter is).
  ctrlD() {
    return this.delete();
  }

  kill(from, to) {
    if (from === to) return false;
    this.killed = this.steps.splice(from, to - from);
    this.cursor = from;
  }

  killStart() {
    return this.kill(0, this.cursor);
  }

  killEnd() {
    return this.kill(this.cursor, this.steps.length);
  }

  // The word before the cursor and the blanks after it, words being what
  // lies between blanks.
  killWord() {
    let from = this.cursor;
    while (from > 0 && isBlank(this.steps[from - 1])) from--;
    while (from > 0 && !isBlank(this.steps[from - 1])) from--;
    return this.kill(from, this.cursor);
  }

  yank() {
    return this.insert(this.killed.join(""));
  }

  // Up and Down go through the lines entered so far in this run; below the
  // last comes the line that was being typed. A recalled line that is
  // edited and left again is not kept.
  up() {
    if (!this.history.length || this.recalled === 0) return false;
    if (this.recalled === null) {
      this.draft = this.steps;
      this.recalled = this.history.length;
    }
    this.recall(--this.recalled);
  }

  down() {
    if (this.recalled === null) return false;
    this.recalled++;
    if (this.recalled === this.history.length) {
      this.recalled = null;
      this.steps = this.draft;
    } else {
      this.recall(this.recalled);
    }
    this.cursor = this.steps.length;
  }

  recall(index) {
    this.steps = characters(this.history[index]);
    this.cursor = this.steps.length;
  }
}
