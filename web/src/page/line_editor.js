// The line editor of the page's terminal: the line a program is about to
// read, edited the way a terminal's cooked mode and readline edit it. Its
// rule: after every key the screen's cells from the end of the program's
// prompt on hold exactly the line, laid out as the terminal lays out any
// text (wrapped at its last column, a wide character in two cells, a
// combining mark in its base's cell), and the cursor stands where the next
// character goes.
//
// The editor is the terminal's only writer while a program runs: what the
// program writes comes through write(), which takes the line off the screen,
// writes the text, and shows the line again after it. So the line always
// follows the last output, and where it starts is read from the terminal's
// buffer once the terminal has taken that output in. Between such reads the
// editor moves the cursor only relative to where it put it.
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

import { characters, layout, width, wrapPlace } from "./line_layout.js";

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

export class LineEditor {
  // `handOver(text)` takes each line as it is entered: its text with "\n"
  // after Enter, without it after Ctrl-D, or null for the end of input.
  constructor(terminal, handOver) {
    this.terminal = terminal;
    this.handOver = handOver;
    this.steps = [];
    this.cursor = 0;
    this.history = [];
    this.recalled = null;
    this.draft = [];
    this.killed = [];
    // "shown": the editor knows where the line starts and where the
    // terminal's cursor is; "finding": it waits for the terminal to take in
    // output before it reads where the line starts; "damaged": it waits to
    // draw the line again after a resize; "closed".
    this.state = "finding";
    this.queue = [];
    this.half = "";
    this.token = 0;
    this.marker = null;
    this.resizing = terminal.onResize(() => this.resized());
    this.find();
  }

  // Keys typed (a paste comes in one piece). Keys that come before the
  // editor knows where the line is wait for it, in order. A character
  // outside the Basic Multilingual Plane may come in two halves (Firefox
  // sends its surrogates as two keys); the first waits for the second.
  type(data) {
    if (this.state === "closed") return;
    data = this.half + data;
    this.half = /[\ud800-\udbff]$/.test(data) ? data.slice(-1) : "";
    if (this.half) data = data.slice(0, -1);
    if (!data) return;
    if (this.state !== "shown") this.queue.push({ keys: data });
    else this.keys(data);
  }

  // Text that is not the line's (the program's output, the page's own
  // words): the line leaves the screen for it and comes back after it.
  write(data, done) {
    if (this.state === "closed" || !data.length) {
      this.terminal.write(data, done);
    } else if (this.state === "damaged") {
      this.queue.push({ output: data, done });
    } else {
      if (this.state === "shown") this.terminal.write(this.erase());
      this.terminal.write(data, done);
      this.find();
    }
  }

  // Stops editing: the line stays on the screen as it is, the cursor after
  // it, and keys not yet taken are dropped. Says whether any text stays.
  close() {
    if (this.state === "closed") return false;
    const left = this.state === "shown" && this.steps.length > 0;
    if (left) {
      this.cursor = this.steps.length;
      this.draw("");
    }
    this.state = "closed";
    this.queue = [];
    this.resizing.dispose();
    this.marker?.dispose();
    return left;
  }

  keys(data) {
    const keys = data.match(KEY) || [];
    let changed = false;
    for (let index = 0; index < keys.length; index++) {
      const key = keys[index];
      // A line end written as CR LF is one Enter.
      if (key === "\n" && keys[index - 1] === "\r") continue;
      const action = SEQUENCES[key];
      if (action === "enter" || (action === "ctrlD" && this.atEnd())) {
        this.enter(action === "enter");
        changed = false;
        if (this.state === "shown") continue;
        // The keys after it wait until the next line's start is known.
        if (index + 1 < keys.length)
          this.queue.unshift({ keys: keys.slice(index + 1).join("") });
        return;
      }
      if (action) changed = this[action]() !== false || changed;
      else if (!key.startsWith("\x1b")) changed = this.insert(key) || changed;
    }
    if (changed) this.draw();
  }

  atEnd() {
    return this.cursor === this.steps.length;
  }

  // Enter (`lineEnd`) or Ctrl-D at the end of the line.
  enter(lineEnd) {
    const text = this.steps.join("");
    if (!lineEnd && !text) {
      this.handOver(null);
      return;
    }
    this.cursor = this.steps.length;
    this.draw(lineEnd ? "\r\n" : "");
    if (text && text !== this.history[this.history.length - 1])
      this.history.push(text);
    this.steps = [];
    this.cursor = 0;
    this.recalled = null;
    this.find();
    this.handOver(lineEnd ? `${text}\n` : text);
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

  // Reads where the line starts once the terminal has taken in all that was
  // written before: the cursor's place, and the cells of the row or rows
  // before it that belong to the same wrapped line (the prompt, which a
  // resize may make the editor write again).
  find() {
    this.state = "finding";
    const token = ++this.token;
    this.terminal.write("", () => {
      if (token === this.token && this.state === "finding") this.anchor();
    });
  }

  anchor() {
    const terminal = this.terminal;
    const buffer = terminal.buffer.active;
    const cols = terminal.cols;
    const y = buffer.baseY + buffer.cursorY;
    let first = y;
    while (first > 0 && buffer.getLine(first)?.isWrapped) first--;
    const prompt = [];
    for (let row = first; row <= y; row++) {
      const line = buffer.getLine(row);
      let end = row === y ? Math.min(buffer.cursorX, cols) : cols;
      // The last cell of a row stays empty when a wide character did not
      // fit in it; that character starts the next row.
      const next = row < y && buffer.getLine(row + 1).getCell(0);
      if (next && next.getWidth() === 2 && !line.getCell(cols - 1).getChars())
        end = cols - 1;
      for (let col = 0; col < end; col++) {
        const cell = line.getCell(col);
        if (cell.getWidth() > 0) prompt.push(cell.getChars() || " ");
      }
    }
    this.prompt = prompt;
    this.marker?.dispose();
    this.marker = terminal.registerMarker(first - y);
    this.at = { row: y - first, col: buffer.cursorX };
    this.start = { ...this.at };
    this.bottom = this.at.row;
    this.state = "shown";
    this.settle();
    this.replay();
  }

  // A start where the next character would wrap is made the start of the
  // next row, so that the cursor can be moved there: a blank is written,
  // which wraps the row as a character would, and erased again (by ECH,
  // which keeps the row's mark of going on from the row above).
  settle() {
    const start = wrapPlace(this.start, this.terminal.cols);
    if (start === this.start) return;
    this.terminal.write(" \b\x1b[X");
    this.start = start;
    this.at = { ...this.start };
    this.bottom = this.start.row;
  }

  replay() {
    while (this.state === "shown" && this.queue.length) {
      const event = this.queue.shift();
      if (event.keys !== undefined) this.keys(event.keys);
      else this.write(event.output, event.done);
    }
  }

  // The terminal keeps the rows of the line that holds its cursor as they
  // were, cut at a smaller width; so once it has taken in what came before,
  // the line is drawn again from where its first row now is, with the prompt
  // when the prompt no longer fits its first row as before.
  resized() {
    if (this.state !== "shown" && this.state !== "damaged") return;
    this.state = "damaged";
    const token = ++this.token;
    this.terminal.write("", () => {
      if (token === this.token && this.state === "damaged") this.redraw();
    });
  }

  redraw() {
    const cols = this.terminal.cols;
    if (!this.marker || this.marker.isDisposed) {
      this.anchor();
      return;
    }
    const buffer = this.terminal.buffer.active;
    const top = Math.max(this.marker.line - buffer.baseY, 0);
    const prompt = layout(this.prompt, { row: 0, col: 0 }, cols).end;
    const kept = this.start.row === 0 && prompt.row === 0 && prompt.col < cols;
    let out = `\x1b[${top + 1};${kept ? prompt.col + 1 : 1}H\x1b[J`;
    if (!kept) out += this.prompt.join("");
    this.terminal.write(out);
    this.start = { ...prompt };
    this.at = { ...prompt };
    this.bottom = prompt.row;
    this.state = "shown";
    this.settle();
    this.draw();
    this.replay();
  }

  // Moves the terminal's cursor to `place`, a row counted from the line's
  // first row and a column.
  moveTo(place) {
    const rows = place.row - this.at.row;
    let out = "";
    if (rows < 0) out += `\x1b[${-rows}A`;
    if (rows > 0) out += `\x1b[${rows}B`;
    out += `\x1b[${place.col + 1}G`;
    this.at = { ...place };
    return out;
  }

  // Takes the line off the screen: everything from its start to the end of
  // the screen is blanked. The start's own row is blanked by ECH, which
  // keeps its mark of going on from the row above; EL and ED clear it at
  // column 0.
  erase() {
    const cols = this.terminal.cols;
    let out = this.moveTo(this.start) + `\x1b[${cols - this.start.col}X`;
    if (this.bottom > this.start.row)
      out += `\x1b[B\r\x1b[J\x1b[A\x1b[${this.start.col + 1}G`;
    this.bottom = this.start.row;
    return out;
  }

  // Writes the line again from its start and puts the cursor on the
  // character it stands on, or after the last. With `after` (the text that
  // ends the line) the cursor is left after the line and `after` follows.
  draw(after = null) {
    const cols = this.terminal.cols;
    const { places, end } = layout(this.steps, this.start, cols);
    let out = this.erase() + this.steps.join("");
    this.at = { ...end };
    this.bottom = end.row;
    if (after !== null) {
      out += after;
    } else if (this.cursor < places.length) {
      out += this.moveTo(places[this.cursor]);
    } else if (end.col >= cols) {
      // After a full last row the next character goes to the next row,
      // which is left blank as the terminal has it before that character.
      out += " \b\x1b[K";
      this.at = wrapPlace(end, cols);
      this.bottom = this.at.row;
    }
    this.terminal.write(out);
  }
}
