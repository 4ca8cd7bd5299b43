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
// What each key does to the line (the text, the cursor, the lines entered
// before, what was killed) is LineState's, in line_state.js; the editor
// shows what it makes and hands over the lines it ends.

import { layout, wrapPlace } from "./line_layout.js";
import { LineState, decode, keysIn } from "./line_state.js";

export class LineEditor {
  // `handOver(text)` takes each line as it is entered: its text with "\n"
  // after Enter, without it after Ctrl-D, or null for the end of input.
  constructor(terminal, handOver) {
    this.terminal = terminal;
    this.handOver = handOver;
    this.line = new LineState();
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
    const left = this.state === "shown" && this.line.steps.length > 0;
    if (left) this.draw("");
    this.state = "closed";
    this.queue = [];
    this.resizing.dispose();
    this.marker?.dispose();
    return left;
  }

  keys(data) {
    const keys = keysIn(data);
    let changed = false;
    for (let index = 0; index < keys.length; index++) {
      const key = keys[index];
      const done = this.line.press(decode(key));
      if (typeof done !== "object") {
        changed = done || changed;
        continue;
      }
      // The end of input leaves the line on the screen as it is, so the
      // keys before it in this piece are shown first.
      if (done.handOver === null && changed) this.draw();
      this.enter(done);
      changed = false;
      if (this.state === "shown") continue;
      // The keys after it wait until the next line's start is known. A
      // line end written as CR LF is one Enter, so the LF goes with it.
      let next = index + 1;
      if (key === "\r" && keys[next] === "\n") next++;
      if (next < keys.length)
        this.queue.unshift({ keys: keys.slice(next).join("") });
      return;
    }
    if (changed) this.draw();
  }

  // A line ended (LineState.press()): it stays on the screen whole, a line
  // end after it if Enter ended it, and the next one starts after it.
  enter({ handOver, steps, lineEnd }) {
    if (handOver === null) {
      this.handOver(null);
      return;
    }
    this.draw(lineEnd ? "\r\n" : "", steps);
    this.find();
    this.handOver(handOver);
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
  // ends the line) the cursor is left after the line (`steps`, the line just
  // ended, or the line as it is) and `after` follows.
  draw(after = null, steps = this.line.steps) {
    const cols = this.terminal.cols;
    const { places, end } = layout(steps, this.start, cols);
    let out = this.erase() + steps.join("");
    this.at = { ...end };
    this.bottom = end.row;
    if (after !== null) {
      out += after;
    } else if (this.line.cursor < places.length) {
      out += this.moveTo(places[this.line.cursor]);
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
