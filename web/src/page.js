// The page: a list of lessons, one shown at a time (the address's #program
// picks it, page/routes.js), and a terminal that runs the chosen demo's
// WebAssembly build (page/lesson_run.js), or the learner's version of it
// (Run my version, Step through). This module builds the page's parts and
// connects them; each part's rules are in its own module under page/, and
// what loads only when asked for is in page/lazy.js.

import { DemoConsole } from "./page/demo_run.js";
import { LazyModules } from "./page/lazy.js";
import { LessonBuilds } from "./page/lesson_run.js";
import { keepOffline } from "./page/offline.js";
import { parseRoute } from "./page/routes.js";
import { RunRecord } from "./page/run_record.js";
import { openTerminal } from "./page/terminal.js";
import { DiagnosticLinks, linkToTerminal } from "./page/terminal_link.js";
import { publishTestHooks } from "./page/test_hooks.js";
import { programWaits } from "./shared/capabilities.js";
import { EDITS_KEY } from "./shared/storage_keys.js";

const terminalBox = document.getElementById("terminal");
const terminal = openTerminal(terminalBox, {
  onKeys: (data) => demoConsole.takeKeys(data),
  followDiagnostic: () => diagnosticLinks.follow(),
});
const runButton = document.getElementById("run");
const stopButton = document.getElementById("stop");
const statusLine = document.getElementById("status");
const lazy = new LazyModules((sentence) => {
  statusLine.textContent = sentence;
});
const diagnosticLinks = new DiagnosticLinks(
  terminalBox,
  (program, file, line, column) =>
    lazy.use("edits", (edits) => edits.goTo(program, file, line, column)),
);
const demoConsole = new DemoConsole({
  terminal,
  record: new RunRecord(document.querySelector(".run-record")),
  diagnosticLinks,
  statusLine,
  runButton,
  stopButton,
  body: document.body,
  nextFrame: (callback) => requestAnimationFrame(callback),
});
const builds = new LessonBuilds();
const lessons = new Map(
  [...document.querySelectorAll("article.lesson")].map((article) => [
    article.dataset.program,
    article,
  ]),
);
const programs = [...lessons.keys()];
const filesOf = (program) => lessons.get(program).dataset.files.split(" ");
// The site's title, which names how many programs there are.
const siteTitle = document.querySelector("header h1").textContent;

// Editing a program's code (edit/edits.js, which loads the editor) is
// fetched only when asked for: by an Edit button, by a link that holds
// edits, or for a program whose edits the browser keeps under EDITS_KEY.
// Once edit/edits.js is loaded (it says so with "demo-edits-loaded"), it
// holds what is run: the open editor's text, which the browser's storage
// may not have (storage off or full, or another tab's edits saved since).
let editsSeen = false;
document.addEventListener("demo-edits-loaded", () => {
  editsSeen = true;
});
// A browser whose storage is off throws at the first look.
function hasEdits(program) {
  try {
    return localStorage.getItem(EDITS_KEY + program) !== null;
  } catch {
    return false;
  }
}
const editsLoaded = () => editsSeen;
for (const [program, article] of lessons) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "edit-open";
  button.textContent = "Edit the code";
  button.addEventListener("click", () =>
    lazy.use("edits", (edits) => edits.openEditor(program, { focus: true })),
  );
  article.querySelector("section.sources h3")?.after(button);
}

let shown = null;

// Shows one lesson; another program's run, if any, is stopped and cleared.
function show(program) {
  if (program === shown) return;
  shown = program;
  demoConsole.clear();
  runButton.textContent = `Run ${program}`;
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
  builds.load(program).catch(() => {});
  if (editsLoaded())
    lazy.use(
      "edits",
      (edits) => edits.isEdited(program) && edits.openEditor(program),
    );
  else if (hasEdits(program))
    lazy.use("edits", (edits) => edits.openEditor(program));
}

// Shows what the address names (see page/routes.js).
function route() {
  const { program, shared, step, file, lines } = parseRoute(
    location.hash,
    programs,
  );
  show(program);
  if (shared !== undefined) {
    lazy.use("edits", (edits) => edits.openShared(program, shared));
    return;
  }
  if (step !== undefined) {
    stepThroughTo(step);
    return;
  }
  for (const line of document.querySelectorAll(".line.highlighted"))
    line.classList.remove("highlighted");
  const target = file && document.getElementById(file);
  if (!target) return;
  target.open = true;
  const marked = lines
    .map((number) => document.getElementById(`${file}-L${number}`))
    .filter((line) => line && target.contains(line));
  for (const line of marked) line.classList.add("highlighted");
  if (marked.length) marked[0].scrollIntoView({ block: "center" });
  else target.scrollIntoView();
}

runButton.addEventListener("click", () =>
  builds.run(demoConsole, runButton.dataset.program),
);

// Run my version: the program compiled in the page from sourcesFor's files
// and run in the terminal like the lesson's build (see run/run_mine.js,
// loaded on the first press, so reading and running load nothing of it).
const runMineButton = document.getElementById("run-mine");
const runMineNote = document.getElementById("run-mine-note");
function cannotRunMine(sentence) {
  runMineNote.textContent = sentence;
  runMineNote.hidden = false;
  runMineButton.disabled = true;
}
if (programWaits() === null)
  cannotRunMine(
    "Run my version needs a browser that can pause WebAssembly for input (JavaScript Promise Integration) or share memory with a Worker (in a cross-origin isolated page), and this page can do neither; Run still runs the lesson's own build.",
  );
// What Run my version and Step through take their program's files and
// diagnostics from (page/test_hooks.js lets a test replace either).
const seams = {
  // The program's files as {path: text}: the learner's version as the
  // editor holds it or the browser keeps it (read by edit/edits.js, loaded
  // only then), else the lesson's own.
  async sourcesFor(program) {
    if (editsLoaded() || hasEdits(program))
      return (await lazy.load("edits")).editedSources(program);
    return (await lazy.load("sources")).fetchSources(filesOf(program));
  },
  // Called after each compile with its diagnostics,
  // [{file, line, column, severity, message}]: they are marked in the
  // editor, and clang's file:line:column: in the terminal links there. A
  // clean compile of a program that is not edited loads nothing.
  onDiagnostics(program, diagnostics) {
    if (!diagnostics.length && !editsLoaded() && !hasEdits(program)) return;
    lazy.use("edits", (edits) => {
      if (!diagnosticsLinked)
        edits.linkDiagnostics(terminal, () => runButton.dataset.program);
      diagnosticsLinked = true;
      return edits.showDiagnostics(program, diagnostics);
    });
  },
};
let diagnosticsLinked = false;
// What a build of the learner's code for `run` does with its diagnostics:
// clang's places are linked in the terminal while the run is the current
// one, and given to seams.onDiagnostics.
function diagnosticsHook(run, program) {
  return (diagnostics) => {
    if (run.isCurrent())
      diagnosticLinks.show(program, filesOf(program), diagnostics);
    seams.onDiagnostics(program, diagnostics);
  };
}
runMineButton.addEventListener("click", async () => {
  const program = runButton.dataset.program;
  const run = demoConsole.begin(program, "Loading the compiler");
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
    const { runMine } = await lazy.load("runMine");
    await runMine(run, {
      sources: async () => (compiled = await seams.sourcesFor(program)),
      onDiagnostics: (diagnostics) => {
        diagnosed = diagnostics;
        showDiagnostics(diagnostics);
      },
      cannotRun: cannotRunMine,
      isCurrent: () => run.isCurrent(),
    });
  } catch (error) {
    run.fail(error.message);
  }
  // Whether it gives what a "Try it" answer gives (see edit/exercises.js):
  // said in the exercise's item, and on the status line, which is in sight
  // beside the terminal where the item may be far above it.
  if (compiled)
    lazy.use("exercises", async (module) => {
      const verdict = await module.checkRun(program, run, compiled, diagnosed);
      if (verdict && run.isCurrent())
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
  if (!editsLoaded()) return hasEdits(program);
  return (await lazy.load("edits")).isEdited(program);
}
// event: the name of the step to open the view at, or none for the first.
// A lesson's link to a step names a step of the lesson's own code, so it
// opens the lesson's build even where the lesson is edited.
async function stepThroughTo(event) {
  const program = runButton.dataset.program;
  const view = document.getElementById("step-view");
  stepButton.disabled = true;
  const run = demoConsole.begin(program, "Tracing");
  runButton.textContent = `Run ${program}`;
  try {
    const edited = event ? false : await isEditedNow(program);
    const { stepThrough } = await lazy.load("stepRun");
    const shown = await stepThrough(run, view, {
      edited,
      sources: () => seams.sourcesFor(program),
      onDiagnostics: diagnosticsHook(run, program),
      cannotRun: cannotRunMine,
      isCurrent: () => run.isCurrent(),
      onStep: (file, line) =>
        lazy.use("edits", (edits) => edits.markStep(program, file, line)),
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
document.addEventListener("click", (event) => {
  const button = event.target.closest?.(".exercise button");
  if (button) lazy.use("exercises", (module) => module.act(button));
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
  demoConsole.stop();
  runButton.focus();
});
// A touch screen has no Ctrl key: these buttons send what Ctrl-C and Ctrl-D
// would, and give the terminal back the focus so the soft keyboard stays.
const touchKeys = { "ctrl-c": "\x03", "ctrl-d": "\x04" };
for (const button of document.querySelectorAll(".touch-keys button")) {
  button.addEventListener("click", () => {
    demoConsole.takeKeys(touchKeys[button.dataset.key]);
    terminal.focus();
  });
}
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
  waiting: () => demoConsole.waiting,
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

publishTestHooks({ programs, terminal, demoConsole, seams });
route();
keepOffline({ idle: () => demoConsole.idle, cannotRunMine });
