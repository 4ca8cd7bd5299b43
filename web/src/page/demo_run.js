// One run of one program in the page's terminal, and the console that holds
// the one current run.
//
// The terminal works like a terminal driver in canonical mode: typed keys are
// echoed and edited on the current line (see line_editor.js), and a line
// reaches the program only when Enter ends it. A pause takes the next key
// whole, unseen.
// What the program writes to standard output is kept byte for byte beside
// the screen, so a run's report can be compared with its expected output;
// the echo and the pause's prompt are the terminal's own and not part of it.

import { LineEditor } from "./line_editor.js";
import { joinBytes } from "../shared/bytes.js";
import { SIGNALS } from "../shared/wasi_run.js";

// How much of a run's output the page keeps (the run's record, for print
// and for an exercise's check): the first megabyte of it. What a program
// writes past that still scrolls through the terminal, whose scrollback
// keeps its last lines; the page says where the record was cut.
export const RECORD_LIMIT = 1000000;
// How much of standard error's end a run keeps whole, however much came
// before it: what the standard library says as it stops a program.
export const ERROR_TAIL = 512;
// The terminal takes a write whole before it yields: what is pending goes
// to it in writes of at most this many bytes.
export const SCREEN_WRITE = 16 * 1024;
const MB = 1e6;

const encoder = new TextEncoder();

// One run of one demo, from Run to its exit or its stop. Its rule: only the
// current run (parts.isCurrent) writes to the terminal and the record, or
// waits for keys; a run replaced or stopped takes nothing more and its waits
// never end. Its parts are given:
// - terminal: the xterm Terminal it writes to, through its line editor;
// - record: the RunRecord of its output (write(fd, bytes), end(sentence));
// - isCurrent(run), whether it is the console's current run;
// - showState(state, text), which shows the run's state and says it;
// - stop(), the page's Stop (for Ctrl-C); ended(), told as it ends;
// - nextFrame(callback), the next frame painted (requestAnimationFrame).
export class DemoRun {
  #stopper = null;

  constructor(program, parts) {
    this.parts = parts;
    this.program = program;
    this.startedAt = performance.now();
    this.finishedAt = null;
    this.shownAt = null;
    this.exitStatus = null;
    this.state = "starting";
    this.waits = 0;
    this.output = { 1: [], 2: [] };
    // How many bytes each stream has had, without joining its pieces, and
    // how many of them, of both streams, are kept.
    this.written = { 1: 0, 2: 0 };
    this.kept = 0;
    // The last ERROR_TAIL bytes of standard error.
    this.errorTail = new Uint8Array(0);
    // Where the program wrote through a null pointer, if it did (Run my
    // version's runs, wasi_run.js).
    this.nullWrite = null;
    // The signal that ended the program (SIGABRT, an abort), or null.
    this.signal = null;
    // What the compiler's Worker said of its files for this run's build.
    this.compilerFetched = undefined;
    this.compilerRetried = undefined;
    this.pendingScreen = [];
    this.lastByte = 10;
    this.input = [];
    this.lines = [];
    this.lineWaiter = null;
    this.keyWaiter = null;
    this.editor = new LineEditor(parts.terminal, (text) => this.endLine(text));
  }

  isCurrent() {
    return this.parts.isCurrent(this);
  }

  // The terminal's width in columns, which the compiler wraps its messages
  // at.
  get columns() {
    return this.parts.terminal.cols;
  }

  // What Stop does to the program where it runs (ends its Worker, or hides
  // the compiler's figures while it loads): one at a time, the last given
  // taking over from any before. The function returned withdraws it, unless
  // another took over since.
  stopWith(stopper) {
    this.#stopper = stopper;
    return () => {
      if (this.#stopper === stopper) this.#stopper = null;
    };
  }

  // The program wrote through a null pointer at `address`.
  noteNullWrite(address) {
    this.nullWrite = address;
  }

  // The program was ended by `signal`, not by exit().
  noteSignal(signal) {
    this.signal = signal;
  }

  // The compiler's Worker built this run's program: `fetched`, what it
  // fetched, and `retried`, how many of its requests it made again.
  noteCompiler({ fetched, retried }) {
    this.compilerFetched = fetched;
    this.compilerRetried = retried;
  }

  get stdout() {
    return joinBytes(this.output[1]);
  }

  get stderr() {
    return joinBytes(this.output[2]);
  }

  // What the program has read so far, byte for byte.
  get stdin() {
    return new Uint8Array(this.input);
  }

  // Bytes the program wrote (its fd_write, see wasi_run.js). The screen
  // gets them once the program yields.
  write(fd, bytes) {
    if (!this.isCurrent() || !bytes.length) return;
    const first = this.pendingScreen.length === 0;
    // Kept as the pieces written (a copy: the caller may reuse its buffer),
    // so a long flood of output costs its bytes and no more, up to
    // RECORD_LIMIT.
    const piece = bytes.slice();
    const room = RECORD_LIMIT - this.kept;
    if (room > 0) {
      const kept = piece.length > room ? piece.subarray(0, room) : piece;
      this.output[fd].push(kept);
      this.parts.record.write(fd, kept);
      this.kept += kept.length;
    }
    this.written[fd] += piece.length;
    if (fd === 2)
      this.errorTail = joinBytes([this.errorTail, piece]).slice(-ERROR_TAIL);
    this.pendingScreen.push(piece);
    this.lastByte = bytes[bytes.length - 1];
    if (first) queueMicrotask(() => this.flush());
  }

  // The terminal takes a write whole before it yields, so what is pending
  // goes to it in writes of up to SCREEN_WRITE bytes.
  flush(done) {
    if (this.pendingScreen.length) {
      const whole = joinBytes(this.pendingScreen);
      this.pendingScreen = [];
      for (let at = 0; at < whole.length; at += SCREEN_WRITE) {
        const last = at + SCREEN_WRITE >= whole.length;
        this.editor.write(
          whole.subarray(at, at + SCREEN_WRITE),
          last ? done : undefined,
        );
      }
    } else if (done) {
      this.editor.write("", done);
    }
  }

  // Whether the run wrote more than the page keeps of it.
  get cut() {
    return this.written[1] + this.written[2] > this.kept;
  }

  // The sentence that says so, or "".
  cutNote() {
    if (!this.cut) return "";
    const total = (this.written[1] + this.written[2]) / MB;
    return `The page kept the first ${RECORD_LIMIT / MB} MB of the ${total.toFixed(1)} MB this run wrote; the terminal keeps its last lines.`;
  }

  // Says, on the screen and in the record, that the output was cut.
  sayCut() {
    const note = this.cutNote();
    if (note) this.say(`\x1b[2m[${note}]\x1b[0m\r\n`);
    return note ? ` ${note}` : "";
  }

  sayNote(note) {
    if (!note) return "";
    const sentence = note[0].toUpperCase() + note.slice(1);
    this.say(`[${sentence}]\r\n`);
    return ` ${sentence}`;
  }

  // Terminal text that is not the program's output, after what it wrote.
  say(text) {
    this.flush();
    this.editor.write(text);
  }

  setState(state, text) {
    if (state === "key" || state === "line") this.waits++;
    this.state = state;
    this.parts.showState(state, text);
  }

  // The hooks the program's waits await (see wasi_run.js): the pause of
  // console_pause_wasi.cpp and each read of standard input.
  pause() {
    if (!this.isCurrent()) return new Promise(() => {});
    this.say("Press any key to continue . . . ");
    this.setState("key", "Waiting for a key");
    return new Promise((resolve) => {
      this.keyWaiter = () => {
        this.keyWaiter = null;
        this.say("\r\n");
        this.setState("running", "Running");
        resolve();
      };
    });
  }

  readInput(capacity) {
    if (!this.isCurrent()) return new Promise(() => {});
    this.flush();
    return new Promise((resolve) => {
      this.lineWaiter = () => {
        const next = this.lines[0];
        if (next === null) {
          this.lines.shift();
          resolve(new Uint8Array(0));
        } else {
          const read = next.subarray(0, capacity);
          this.input.push(...read);
          resolve(read);
          if (next.length > capacity) this.lines[0] = next.subarray(capacity);
          else this.lines.shift();
        }
        this.lineWaiter = null;
        this.setState("running", "Running");
      };
      if (this.lines.length) this.lineWaiter();
      else this.setState("line", "Waiting for input: type a line, then Enter");
    });
  }

  // Whether the run takes keys now: it runs, or waits for a key or a line.
  get takesKeys() {
    return (
      this.state === "running" || this.state === "key" || this.state === "line"
    );
  }

  // Keys from the terminal (a paste arrives as one piece).
  type(data) {
    if (data === "\x03") {
      this.editor.close();
      this.say("^C");
      this.parts.stop();
      return;
    }
    if (this.keyWaiter) {
      this.keyWaiter();
      return;
    }
    this.editor.type(data);
  }

  endLine(text) {
    this.lines.push(text === null ? null : encoder.encode(text));
    if (this.lineWaiter) this.lineWaiter();
  }

  // A note, if given, says what the run's end means here: in the terminal
  // after the end's line, and in the record.
  finish(status, note = "") {
    if (!this.isCurrent()) return;
    this.exitStatus = status;
    this.finishedAt = performance.now();
    // Shown once the terminal has taken the text in and painted a frame.
    this.flush(() =>
      this.parts.nextFrame(() => {
        this.shownAt = performance.now();
      }),
    );
    const typed = this.editor.close();
    // A shell's words for a signal's end: its name, what it says of it
    // ("Aborted"), and the status it gives ($?).
    const ended = this.signal
      ? `was ended by ${this.signal} (${SIGNALS[this.signal].said}), status ${status}`
      : `exited with status ${status}`;
    this.say(
      `${this.lastByte === 10 && !typed ? "" : "\r\n"}\x1b[2m[${this.program} ${ended}]\x1b[0m\r\n`,
    );
    const cut = this.sayCut() + this.sayNote(note);
    this.setState(
      "finished",
      this.signal
        ? `Finished: ended by ${this.signal}, status ${status}`
        : `Finished: exit status ${status}`,
    );
    this.parts.record.end(`${this.program} ${ended}.${cut}`);
    this.parts.ended();
  }

  fail(reason, note = "") {
    if (!this.isCurrent()) return;
    this.editor.close();
    this.say(
      `\r\n\x1b[31m[${this.program} could not run: ${reason}]\x1b[0m\r\n`,
    );
    const cut = this.sayCut() + this.sayNote(note);
    this.setState("failed", "The program could not run");
    this.parts.record.end(`${this.program} could not run: ${reason}.${cut}`);
    this.parts.ended();
  }

  // Whether the run is over: it exited or could not run.
  get over() {
    return this.state === "finished" || this.state === "failed";
  }

  // Stopped where it is: a run waiting for a key or a line is never resumed.
  // The screen says so unless `quiet`, when it is about to be cleared.
  stopped(quiet) {
    // A program run elsewhere (Run my version's Worker) is ended there too.
    this.#stopper?.();
    this.editor.close();
    if (!quiet) this.say(`\r\n\x1b[2m[${this.program} stopped]\x1b[0m\r\n`);
    const cut = quiet ? "" : this.sayCut();
    this.parts.record.end(`${this.program} stopped.${cut}`);
    this.setState("stopped", "Stopped");
  }
}

// The page's console: the terminal, the record of the last run, the Run and
// Stop buttons and the status line, and the one current run that owns them.
// A new run stops the one before and clears the terminal; a run's keys are
// taken only while it runs or waits.
export class DemoConsole {
  #onBegin = [];

  // parts: {terminal, record, diagnosticLinks, statusLine, runButton,
  // stopButton, body} (body: the element whose data-run-state says the
  // run's state), nextFrame as DemoRun takes it.
  constructor(parts) {
    this.parts = parts;
    this.current = null;
    // Whether the terminal shows nothing of a run: none has begun since it
    // was last cleared.
    this.blank = true;
  }

  // `listener(run)` is told of each run begun.
  onBegin(listener) {
    this.#onBegin.push(listener);
  }

  isCurrent(run) {
    return run === this.current;
  }

  // A new run of the program on a cleared terminal, the current one from
  // now, shown as `loading`.
  begin(program, loading) {
    const { terminal, record, runButton, stopButton } = this.parts;
    this.stop({ quiet: true });
    terminal.reset();
    const run = new DemoRun(program, {
      terminal,
      record,
      isCurrent: (run) => this.isCurrent(run),
      showState: (state, text) => this.showState(state, text),
      stop: () => this.stop(),
      ended: () => this.ended(),
      nextFrame: this.parts.nextFrame,
    });
    this.current = run;
    this.blank = false;
    for (const listener of this.#onBegin) listener(run);
    record.start(program);
    this.parts.diagnosticLinks.clear();
    // Keys typed while the program loads are not taken: nothing reads them
    // yet.
    run.setState("loading", loading);
    runButton.textContent = `Run again`;
    stopButton.disabled = false;
    terminal.focus();
    return run;
  }

  showState(state, text) {
    this.parts.body.dataset.runState = state;
    this.parts.statusLine.textContent = text;
  }

  // Stops the current run where it is, and what it still holds is dropped
  // with it (see DemoRun.stopped).
  stop({ quiet = false } = {}) {
    const run = this.current;
    if (!run || run.over) return;
    run.stopped(quiet);
    this.current = null;
    this.ended();
  }

  ended() {
    this.parts.stopButton.disabled = true;
  }

  // Another lesson is shown: its run, if any, is stopped, and the terminal,
  // the record and the state are cleared.
  clear() {
    const { terminal, record, diagnosticLinks, statusLine, stopButton } =
      this.parts;
    this.stop({ quiet: true });
    this.current = null;
    this.blank = true;
    terminal.reset();
    record.clear();
    diagnosticLinks.clear();
    delete this.parts.body.dataset.runState;
    statusLine.textContent = "";
    stopButton.disabled = true;
  }

  // Keys from the terminal, for the current run while it takes them.
  takeKeys(data) {
    if (this.current?.takesKeys) this.current.type(data);
  }

  // Whether the console holds nothing that loading the page again would
  // lose: no run under way, none shown in the terminal since it was
  // cleared. (A line is typed only for a run under way, which takes keys
  // while it runs or waits, and ends its line's editing as it ends.)
  get idle() {
    return this.blank;
  }

  // Whether the current run waits for a key or a line.
  get waiting() {
    return this.current?.state === "key" || this.current?.state === "line";
  }
}
