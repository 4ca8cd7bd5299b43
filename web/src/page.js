// The page: a list of lessons, one shown at a time (the address's #program
// picks it), and a terminal that runs the chosen demo's WebAssembly build:
// a wasm32-wasip1 program made by the page's own compiler when the site was
// built and rewritten by asyncify, so that it waits for a line or a key in
// any browser, on the page's own thread (wasi_run.js runs it, as it runs Run
// my version's programs in their Worker).
//
// The terminal works like a terminal driver in canonical mode: typed keys are
// echoed and edited on the current line (see line_editor.js), and a line
// reaches the program only when Enter ends it. A pause takes the next key
// whole, unseen.
// What the program writes to standard output is kept byte for byte beside
// the screen, so a run's report can be compared with its expected output;
// the echo and the pause's prompt are the terminal's own and not part of it.

import { LineEditor } from "./page/line_editor.js";
import { keepOffline } from "./page/offline.js";
import { RunRecord } from "./page/run_record.js";
import { DiagnosticLinks, linkToTerminal } from "./page/terminal_link.js";
import { EDITS_KEY } from "./shared/storage_keys.js";
import { runWasi } from "./shared/wasi_run.js";

const encoder = new TextEncoder();
const terminal = new Terminal({
  cols: 80,
  rows: 24,
  convertEol: true,
  screenReaderMode: true,
  cursorBlink: true,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace',
  fontSize: 14,
  lineHeight: 1.2,
  scrollback: 2000,
  // The default red is 3.4:1 on the terminal's black; these are over 7:1.
  // The scrollbar's slider, a faint grey by default, is over 3:1.
  theme: {
    red: "#ff7b72",
    brightRed: "#ffa198",
    scrollbarSliderBackground: "#59636e",
    scrollbarSliderHoverBackground: "#7d8590",
    scrollbarSliderActiveBackground: "#9198a1",
  },
});
const terminalBox = document.getElementById("terminal");
terminal.open(terminalBox);

// The terminal is as wide as its box, however narrow the screen or large the
// zoom: a program's long lines wrap instead of running out of sight. Its
// height stays at 24 rows, so a change of width is all that refits it.
const fit = new FitAddon.FitAddon();
terminal.loadAddon(fit);
function fitWidth() {
  const size = fit.proposeDimensions();
  if (size && size.cols > 0 && size.cols !== terminal.cols)
    terminal.resize(size.cols, terminal.rows);
}
fitWidth();
new ResizeObserver(fitWidth).observe(terminalBox);

// Tab leaves the terminal, as it leaves any other control, so the keyboard
// never gets stuck inside it; the demos read no tab characters. Ctrl-C with
// text selected copies it, as in any terminal window, rather than stopping
// the program. F8 goes to the first of clang's messages, as it goes to the
// next in the editor.
terminal.attachCustomKeyEventHandler((event) => {
  if (event.key === "Tab") return false;
  if (event.key === "F8" && !event.ctrlKey && !event.altKey) {
    if (event.type === "keydown" && diagnosticLinks.follow())
      event.preventDefault();
    return false;
  }
  if (
    event.ctrlKey &&
    !event.altKey &&
    !event.metaKey &&
    event.code === "KeyC" &&
    terminal.hasSelection()
  ) {
    if (event.type === "keydown") {
      event.preventDefault();
      document.execCommand("copy");
    }
    return false;
  }
  return true;
});

// Text that comes without a key press (a phone's suggestions, dictation, an
// emoji panel) arrives as an input event. xterm leaves such events alone in
// screen-reader mode, which this page keeps on so that the terminal's text
// can be read out; so they are taken here, unless a key that xterm has
// taken itself came with them. A soft keyboard's keys say no key of their
// own ("Unidentified", or "Process" while it composes).
let keyDown = false;
terminal.textarea.addEventListener(
  "keydown",
  (event) => {
    keyDown =
      event.key !== "Unidentified" &&
      event.key !== "Process" &&
      event.keyCode !== 229;
  },
  true,
);
terminal.textarea.addEventListener(
  "keyup",
  () => {
    keyDown = false;
  },
  true,
);
terminal.textarea.addEventListener("input", (event) => {
  if (
    keyDown ||
    event.inputType !== "insertText" ||
    !event.data ||
    event.isComposing
  )
    return;
  takeKeys(event.data);
});

const diagnosticLinks = new DiagnosticLinks(
  terminalBox,
  (program, file, line, column) =>
    editing((edits) => edits.goTo(program, file, line, column)),
);
const runButton = document.getElementById("run");
const stopButton = document.getElementById("stop");
const statusLine = document.getElementById("status");
const record = new RunRecord(document.querySelector(".run-record"));
const lessons = new Map(
  [...document.querySelectorAll("article.lesson")].map((article) => [
    article.dataset.program,
    article,
  ]),
);
const programs = [...lessons.keys()];
// The site's title, which names how many programs there are.
const siteTitle = document.querySelector("header h1").textContent;

// Editing a program's code (edit/edits.js, which loads the editor) is
// fetched only when asked for: by an Edit button, by a link that holds
// edits, or for a program whose edits the browser keeps under EDITS_KEY.
// What fails to load (the network gone, say) is said on the status line.
function editing(action) {
  import("./edit/edits.js").then(action).catch((error) => {
    statusLine.textContent = `The editor could not load: ${error.message}`;
  });
}
// Once edit/edits.js is loaded (it says so with "demo-edits-loaded"), it
// holds what is run: the open editor's text, which the browser's storage
// may not have (storage off or full, or another tab's edits saved since).
let editsLoaded = false;
document.addEventListener("demo-edits-loaded", () => {
  editsLoaded = true;
});
// A browser whose storage is off throws at the first look.
function hasEdits(program) {
  try {
    return localStorage.getItem(EDITS_KEY + program) !== null;
  } catch {
    return false;
  }
}
for (const [program, article] of lessons) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "edit-open";
  button.textContent = "Edit the code";
  button.addEventListener("click", () =>
    editing((edits) => edits.openEditor(program, { focus: true })),
  );
  article.querySelector("section.sources h3")?.after(button);
}

// How much of a run's output the page keeps (the run's record, for print
// and for an exercise's check): the first megabyte of it. What a program
// writes past that still scrolls through the terminal, whose scrollback
// keeps its last lines; the page says where the record was cut.
export const RECORD_LIMIT = 1000000;
const MB = 1e6;
const ERROR_TAIL = 512;
const SCREEN_WRITE = 16 * 1024;

// One run of one demo, from Run to its exit or its stop.
class DemoRun {
  constructor(program) {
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
    // The last bytes of standard error, however much was written before:
    // what the standard library says as it stops a program.
    this.errorTail = new Uint8Array(0);
    // Where the program wrote through a null pointer, if it did (Run my
    // version's runs, wasi_run.js).
    this.nullWrite = null;
    this.pendingScreen = [];
    this.lastByte = 10;
    this.input = [];
    this.lines = [];
    this.lineWaiter = null;
    this.keyWaiter = null;
    this.editor = new LineEditor(terminal, (text) => this.endLine(text));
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
    if (this !== current || !bytes.length) return;
    const first = this.pendingScreen.length === 0;
    // Kept as the pieces written (a copy: the caller may reuse its buffer),
    // so a long flood of output costs its bytes and no more, up to
    // RECORD_LIMIT.
    const piece = bytes.slice();
    const room = RECORD_LIMIT - this.kept;
    if (room > 0) {
      const kept = piece.length > room ? piece.subarray(0, room) : piece;
      this.output[fd].push(kept);
      record.write(fd, kept);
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
    document.body.dataset.runState = state;
    statusLine.textContent = text;
  }

  // The hooks the program's waits await (see wasi_run.js): the pause of
  // console_pause_wasi.cpp and each read of standard input.
  pause() {
    if (this !== current) return new Promise(() => {});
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
    if (this !== current) return new Promise(() => {});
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

  // Keys from the terminal (a paste arrives as one piece).
  type(data) {
    if (data === "\x03") {
      this.editor.close();
      this.say("^C");
      stop();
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
    if (this !== current) return;
    this.exitStatus = status;
    this.finishedAt = performance.now();
    // Shown once the terminal has taken the text in and painted a frame.
    this.flush(() =>
      requestAnimationFrame(() => {
        this.shownAt = performance.now();
      }),
    );
    const typed = this.editor.close();
    this.say(
      `${this.lastByte === 10 && !typed ? "" : "\r\n"}\x1b[2m[${this.program} exited with status ${status}]\x1b[0m\r\n`,
    );
    const cut = this.sayCut() + this.sayNote(note);
    this.setState("finished", `Finished: exit status ${status}`);
    record.end(`${this.program} exited with status ${status}.${cut}`);
    ended();
  }

  fail(reason, note = "") {
    if (this !== current) return;
    this.editor.close();
    this.say(
      `\r\n\x1b[31m[${this.program} could not run: ${reason}]\x1b[0m\r\n`,
    );
    const cut = this.sayCut() + this.sayNote(note);
    this.setState("failed", "The program could not run");
    record.end(`${this.program} could not run: ${reason}.${cut}`);
    ended();
  }
}

let current = null;
const loaded = new Map();

// The pieces of bytes as one array.
function joinBytes(pieces) {
  const joined = new Uint8Array(
    pieces.reduce((total, piece) => total + piece.length, 0),
  );
  let at = 0;
  for (const piece of pieces) {
    joined.set(piece, at);
    at += piece.length;
  }
  return joined;
}

// The demo's compiled WebAssembly, fetched once per page. The site stores
// it gzipped (see build_lessons.mjs), so it is unpacked as it comes; a
// failed request is named by its HTTP status.
function load(program) {
  if (!loaded.has(program)) {
    const url = `demos/${program}.wasm.gz`;
    const wasm = fetch(url).then(async (response) => {
      if (!response.ok)
        throw new Error(
          `${url}: HTTP ${response.status} ${response.statusText}`.trimEnd(),
        );
      const plain = response.body.pipeThrough(new DecompressionStream("gzip"));
      return WebAssembly.compile(await new Response(plain).arrayBuffer());
    });
    loaded.set(program, wasm);
  }
  return loaded.get(program);
}

// A new run of the program on a cleared terminal, the current one from now.
function begin(program, loading) {
  stop({ quiet: true });
  terminal.reset();
  const run = new DemoRun(program);
  current = run;
  window.demoPage.lastRun = run;
  record.start(program);
  diagnosticLinks.clear();
  // Keys typed while the program loads are not taken: nothing reads them yet.
  run.setState("loading", loading);
  runButton.textContent = `Run again`;
  stopButton.disabled = false;
  terminal.focus();
  return run;
}

async function start(program) {
  const run = begin(program, `Loading ${program}`);
  let wasm;
  try {
    wasm = await load(program);
  } catch (error) {
    loaded.delete(program);
    run.fail(error.message);
    return;
  }
  if (run !== current) return;
  run.setState("running", "Running");
  let status;
  try {
    // The program's waits are the run's own; its writes never wait, since
    // the terminal takes them at once.
    status = await runWasi(wasm, {
      write: (fd, bytes) => run.write(fd, bytes),
      readInput: (capacity) => run.readInput(capacity),
      pause: () => run.pause(),
    });
  } catch (error) {
    run.fail(String(error));
    return;
  }
  run.finish(status);
}

// Stops the current run where it is: a run waiting for a key or a line is
// never resumed, and what it still holds is dropped with it. The screen says
// so unless it is about to be cleared for a new run or another lesson.
function stop({ quiet = false } = {}) {
  const run = current;
  if (!run || run.state === "finished" || run.state === "failed") return;
  // A program run elsewhere (Run my version's Worker) is ended there too.
  run.onStop?.();
  run.editor.close();
  if (!quiet) run.say(`\r\n\x1b[2m[${run.program} stopped]\x1b[0m\r\n`);
  const cut = quiet ? "" : run.sayCut();
  record.end(`${run.program} stopped.${cut}`);
  run.setState("stopped", "Stopped");
  current = null;
  ended();
}

function ended() {
  stopButton.disabled = true;
}

let shown = null;

// Shows one lesson; another program's run, if any, is stopped and cleared.
function show(program) {
  if (program === shown) return;
  shown = program;
  stop({ quiet: true });
  current = null;
  terminal.reset();
  record.clear();
  diagnosticLinks.clear();
  delete document.body.dataset.runState;
  statusLine.textContent = "";
  runButton.textContent = `Run ${program}`;
  stopButton.disabled = true;
  for (const [name, article] of lessons) article.hidden = name !== program;
  for (const link of document.querySelectorAll("nav a")) {
    if (link.dataset.program === program)
      link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
  runButton.dataset.program = program;
  document.title = `${program}: ${siteTitle}`;
  // Fetched now, so Run finds it ready; a failure is told when Run is
  // pressed, and the Run after that tries again.
  load(program).catch(() => {});
  if (editsLoaded)
    editing((edits) => edits.isEdited(program) && edits.openEditor(program));
  else if (hasEdits(program)) editing((edits) => edits.openEditor(program));
}

// The address's hash as text; one that is not valid percent-encoding is
// taken as it stands (it then names no lesson, and the first is shown).
function address(hash) {
  try {
    return decodeURIComponent(hash);
  } catch {
    return hash;
  }
}

// The lines an address's last part names: L32, L28-31 (a range), L14,16.
function lineNumbers(part) {
  const match = /^L(\d+)(?:([-,])(\d+))?$/.exec(part || "");
  if (!match) return [];
  const first = Number(match[1]);
  const last = match[3] ? Number(match[3]) : first;
  if (match[2] === ",") return [first, last];
  const numbers = [];
  for (let number = first; number <= last && number < first + 1000; number++)
    numbers.push(number);
  return numbers;
}

// #program shows a lesson; #program/file-id also opens one of its files;
// #program/file-id/L32 also highlights that line and brings it into view;
// #program/edit=DATA opens the program with the edits the data holds;
// #program/step=EVENT opens the step view at the step the event names
// (step/events.js), as a lesson's links to its steps do.
function route() {
  const whole = address(location.hash.slice(1));
  const [program, file, lines] = whole.split("/");
  show(lessons.has(program) ? program : programs[0]);
  if (lessons.has(program) && file?.startsWith("edit=")) {
    editing((edits) => edits.openShared(program, file.slice(5)));
    return;
  }
  if (lessons.has(program) && file?.startsWith("step=")) {
    stepThroughTo(whole.slice(program.length + "/step=".length));
    return;
  }
  for (const line of document.querySelectorAll(".line.highlighted"))
    line.classList.remove("highlighted");
  const target = file && document.getElementById(file);
  if (!target) return;
  target.open = true;
  const marked = lineNumbers(lines)
    .map((number) => document.getElementById(`${file}-L${number}`))
    .filter((line) => line && target.contains(line));
  for (const line of marked) line.classList.add("highlighted");
  if (marked.length) marked[0].scrollIntoView({ block: "center" });
  else target.scrollIntoView();
}

runButton.addEventListener("click", () => start(runButton.dataset.program));

// Run my version: the program compiled in the page from sourcesFor's files
// and run in the terminal like the lesson's build (see edit/run_mine.js,
// loaded on the first press, so reading and running load nothing of it).
const runMineButton = document.getElementById("run-mine");
const runMineNote = document.getElementById("run-mine-note");
function cannotRunMine(sentence) {
  runMineNote.textContent = sentence;
  runMineNote.hidden = false;
  runMineButton.disabled = true;
}
// A program waits for input with its stack suspended (JavaScript Promise
// Integration) or, without that, blocked in Atomics.wait on memory shared
// with the page, which only a cross-origin isolated page may share, and
// not every browser lets it (see edit/program_run.js's programWaits).
function canShareMemory() {
  if (!window.crossOriginIsolated || typeof Atomics !== "object") return false;
  try {
    new MessageChannel().port1.postMessage(
      new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true }),
    );
    return true;
  } catch {
    return false;
  }
}
if (
  (typeof WebAssembly.Suspending !== "function" ||
    typeof WebAssembly.promising !== "function") &&
  !canShareMemory()
)
  cannotRunMine(
    "Run my version needs a browser that can pause WebAssembly for input (JavaScript Promise Integration) or share memory with a Worker (in a cross-origin isolated page), and this page can do neither; Run still runs the lesson's own build.",
  );
// The program's files as {path: text}: the learner's version as the editor
// holds it or the browser keeps it (read by edit/edits.js, loaded only
// then), else the lesson's own.
async function sourcesFor(program) {
  if (editsLoaded || hasEdits(program))
    return (await import("./edit/edits.js")).editedSources(program);
  const { fetchSources } = await import("./edit/sources.js");
  return fetchSources(lessons.get(program).dataset.files.split(" "));
}
// What a build of the learner's code for `run` does with its diagnostics:
// clang's places are linked in the terminal while the run is the current
// one, and marked in the editor (through window.demoPage, which a test may
// watch).
function diagnosticsHook(run, program) {
  return (diagnostics) => {
    if (run === current)
      diagnosticLinks.show(
        program,
        lessons.get(program).dataset.files.split(" "),
        diagnostics,
      );
    window.demoPage.onDiagnostics(program, diagnostics);
  };
}
// Called after each compile with its diagnostics,
// [{file, line, column, severity, message}]: they are marked in the editor,
// and clang's file:line:column: in the terminal links there. A clean
// compile of a program that is not edited loads nothing.
let diagnosticsLinked = false;
function onDiagnostics(program, diagnostics) {
  if (!diagnostics.length && !editsLoaded && !hasEdits(program)) return;
  editing((edits) => {
    if (!diagnosticsLinked)
      edits.linkDiagnostics(terminal, () => runButton.dataset.program);
    diagnosticsLinked = true;
    return edits.showDiagnostics(program, diagnostics);
  });
}
runMineButton.addEventListener("click", async () => {
  const program = runButton.dataset.program;
  const run = begin(program, "Loading the compiler");
  // Run stays the lesson's own build.
  runButton.textContent = `Run ${program}`;
  let compiled = null;
  let diagnosed = [];
  const showDiagnostics = diagnosticsHook(run, program);
  // What an exercise's item said of the run before is said no longer.
  for (const verdict of document.querySelectorAll(".exercise-result")) {
    verdict.textContent = "";
    delete verdict.dataset.result;
  }
  try {
    const { runMine } = await import("./run/run_mine.js");
    await runMine(run, {
      sources: async () =>
        (compiled = await window.demoPage.sourcesFor(program)),
      onDiagnostics: (diagnostics) => {
        diagnosed = diagnostics;
        showDiagnostics(diagnostics);
      },
      cannotRun: cannotRunMine,
      isCurrent: () => run === current,
    });
  } catch (error) {
    run.fail(error.message);
  }
  // Whether it gives what a "Try it" answer gives (see edit/exercises.js):
  // said in the exercise's item, and on the status line, which is in sight
  // beside the terminal where the item may be far above it.
  if (compiled)
    exercises(async (module) => {
      const verdict = await module.checkRun(program, run, compiled, diagnosed);
      if (verdict && run === current)
        statusLine.textContent = `${statusLine.textContent}. Exercise ${verdict.item}: ${verdict.text}`;
    });
});
// Step through: the program traced a step at a time, run in the terminal
// as Run my version runs it: the traced build made with the site, or the
// learner's edit built for tracing by the page's compiler
// (step/step_run.js, loaded on the first press, so reading and running
// load nothing of it). The editor marks the line of each step of an edit.
const stepButton = document.getElementById("step-through");
async function isEditedNow(program) {
  if (!editsLoaded) return hasEdits(program);
  return (await import("./edit/edits.js")).isEdited(program);
}
// event: the name of the step to open the view at, or none for the first.
// A lesson's link to a step names a step of the lesson's own code, so it
// opens the lesson's build even where the lesson is edited.
async function stepThroughTo(event) {
  const program = runButton.dataset.program;
  const view = document.getElementById("step-view");
  stepButton.disabled = true;
  const run = begin(program, "Tracing");
  runButton.textContent = `Run ${program}`;
  try {
    const edited = event ? false : await isEditedNow(program);
    const { stepThrough } = await import("./step/step_run.js");
    const shown = await stepThrough(run, view, {
      edited,
      sources: () => window.demoPage.sourcesFor(program),
      onDiagnostics: diagnosticsHook(run, program),
      cannotRun: cannotRunMine,
      isCurrent: () => run === current,
      onStep: (file, line) =>
        editing((edits) => edits.markStep(program, file, line)),
    });
    if (shown) {
      if (event) shown.goTo(event);
      view.focus();
    }
  } catch (error) {
    run.fail(error.message);
    statusLine.textContent = `Step through failed: ${error.message}`;
  } finally {
    stepButton.disabled = false;
  }
}
stepButton.addEventListener("click", () => stepThroughTo(null));
// A "Try it" exercise's buttons load what they need when pressed.
function exercises(action) {
  import("./edit/exercises.js").then(action).catch((error) => {
    statusLine.textContent = `The exercise could not load: ${error.message}`;
  });
}
document.addEventListener("click", (event) => {
  const button = event.target.closest?.(".exercise button");
  if (button) exercises((module) => module.act(button));
});
// A diagram's button switches its picture between its column's width and
// the width it was drawn at.
document.addEventListener("click", (event) => {
  const button = event.target.closest?.(".diagram-size");
  if (!button) return;
  const full = button.getAttribute("aria-pressed") !== "true";
  button.setAttribute("aria-pressed", String(full));
  button.closest(".diagram").classList.toggle("full-size", full);
});
stopButton.addEventListener("click", () => {
  stop();
  runButton.focus();
});
function takeKeys(data) {
  if (
    current &&
    (current.state === "running" ||
      current.state === "key" ||
      current.state === "line")
  ) {
    current.type(data);
  }
}
terminal.onData(takeKeys);
// A touch screen has no Ctrl key: these buttons send what Ctrl-C and Ctrl-D
// would, and give the terminal back the focus so the soft keyboard stays.
const touchKeys = { "ctrl-c": "\x03", "ctrl-d": "\x04" };
for (const button of document.querySelectorAll(".touch-keys button")) {
  button.addEventListener("click", () => {
    takeKeys(touchKeys[button.dataset.key]);
    terminal.focus();
  });
}
// A tap on the terminal focuses its text area, which opens the soft keyboard.
terminalBox.addEventListener("click", () => terminal.focus());
for (const link of document.querySelectorAll("nav a")) {
  link.addEventListener("click", () => setTimeout(() => runButton.focus()));
}
window.addEventListener("hashchange", route);
// The skip link goes to the lesson shown, not to an address: "#lessons"
// names no program, and following it would show the first.
document.querySelector(".skip-link").addEventListener("click", (event) => {
  event.preventDefault();
  const heading = lessons.get(shown).querySelector("h2");
  heading.tabIndex = -1;
  heading.focus();
  heading.scrollIntoView();
});
linkToTerminal({
  link: document.querySelector(".to-terminal"),
  section: document.querySelector(".console"),
  box: terminalBox,
  runButton,
  terminal,
  waiting: () => current?.state === "key" || current?.state === "line",
});
// A link to the address already shown changes no hash; it still opens its
// file and brings it into view again.
document.addEventListener("click", (event) => {
  const link = event.target.closest?.('a[href^="#"]');
  if (
    link &&
    link.getAttribute("href") === location.hash &&
    !event.defaultPrevented
  )
    route();
});

window.demoPage = {
  lastRun: null,
  programs,
  terminal,
  sourcesFor,
  onDiagnostics,
};
route();
keepOffline();
