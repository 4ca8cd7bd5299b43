// Run my version of what is typed in the editor: an edit typed there changes
// the output as predicted; a syntax error typed there is marked in the
// editor at its line and column, and clang's place of it in the terminal,
// clicked, puts the editor's cursor there; Reset, then Run my version, gives
// the golden report again; a share link opened in a fresh browser and run
// gives the shared code's output. See harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  Browser,
  STEP_TIMEOUT,
  check,
  checkReport,
  demo,
  editorState,
  editorToLine,
  finish,
  followDiagnostic,
  goldenCases,
  nextStop,
  pressRunMine,
  screenText,
  screenIncludes,
  session,
  shareLink,
  openEditor,
} = require("./harness.cjs");

const state = session();
const program = "car_demo";
const entry = demo(state.options, program);
const [report] = goldenCases(state.options.manifest, entry);
const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
const carSource = entry.files.find((name) => name.endsWith("car.cpp"));
const lessonText = (file) =>
  fs.readFileSync(
    path.resolve(state.options.manifest.source_dir, file),
    "utf8",
  );

// A place in a lesson file: the line (from 1) holding `text`, and the
// column (from 1) of `at` within that text.
function placeOf(file, text, at) {
  const lines = lessonText(file).split("\n");
  const index = lines.findIndex((line) => line.includes(text));
  check(index >= 0, `${file} has no line with ${text}`);
  const line = lines[index] ?? "";
  return {
    line: index + 1,
    column: line.indexOf(text) + text.indexOf(at) + 1,
    length: line.length,
  };
}

// The label the typed edit changes, and what the report prints then.
const LABEL = '"\\nmycar+=500";';
const TYPED = " (typed)";
const edited = Buffer.from(
  report.expected.toString().replace("\nmycar+=500", `\nmycar+=500${TYPED}`),
);

// Puts the editor's cursor at line and column of the file as a person does
// (a click in its view, Ctrl-Home, down the lines, End, left), then presses
// the keys.
async function typeAt(page, file, { line, column, length }, keys) {
  await editorToLine(page, program, file, line);
  await page.keyboard.press("End");
  for (let i = length + 1; i > column; i--)
    await page.keyboard.press("ArrowLeft");
  await keys();
}

// Presses Run my version and waits until the run has ended.
async function runMine(page) {
  let info = await pressRunMine(page);
  while (info.state === "running") info = await nextStop(page, info.waits);
  return info;
}

function acceptDialogs(page) {
  page.on("dialog", (dialog) => dialog.accept());
}

test("typed edit runs", async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await openEditor(page, program);
  await typeAt(page, driver, placeOf(driver, LABEL, '";'), () =>
    page.keyboard.type(TYPED),
  );
  check(!edited.equals(report.expected), "the golden report has no mycar+=500");
  const info = await runMine(page);
  checkReport(`${program} with ${TYPED} typed`, info, edited);
  // The lesson's own build is still the lesson's.
  await page.click("#run");
  let own = await nextStop(page, 0);
  while (own.state === "running") own = await nextStop(page, own.waits);
  checkReport(`${program}, Run after the edit`, own, report.expected);
  await page.close();
  finish();
});

test("typed error marked, linked and reset", async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  acceptDialogs(page);
  await openEditor(page, program);
  const from = "double car::getPrice() { return price; }";
  const place = placeOf(carSource, from, ";");
  // Backspace after the semicolon takes it out.
  await typeAt(page, carSource, { ...place, column: place.column + 1 }, () =>
    page.keyboard.press("Backspace"),
  );
  const info = await runMine(page);
  check(info.state === "failed", `the run is "${info.state}", not failed`);
  const message = `${carSource}:${place.line}:${place.column}: error: expected ';'`;
  check(
    await screenIncludes(page, message),
    `the terminal lacks "${message}":\n${await screenText(page)}`,
  );
  await page
    .waitForSelector(
      `#editor-${program} .editor-file[data-file="${carSource}"] .cm-lintRange-error`,
      { timeout: STEP_TIMEOUT },
    )
    .catch(() => {});
  const marked = await editorState(page, program, carSource);
  check(
    marked.shown === carSource &&
      marked.errors.some(
        (at) => at.line === place.line && at.column === place.column,
      ),
    `the editor shows ${marked.shown} with errors at ${JSON.stringify(marked.errors)}, not at ${place.line}:${place.column}`,
  );

  // The cursor away from it, then a click on the place in the terminal.
  await page.click(`#editor-${program} .editor-file:not([hidden]) .cm-line`);
  await page.keyboard.down("Control");
  await page.keyboard.press("Home");
  await page.keyboard.up("Control");
  const away = await editorState(page, program, carSource);
  check(
    away.line === 1 && away.column === 1,
    `Ctrl-Home left the cursor at ${away.line}:${away.column}`,
  );
  await page.evaluate(() =>
    document.getElementById("terminal").scrollIntoView(),
  );
  const cell = await page.evaluate((text) => {
    const terminal = window.demoPage.terminal;
    const buffer = terminal.buffer.active;
    for (let y = 0; y < terminal.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      const x = line?.translateToString(true).indexOf(text) ?? -1;
      if (x < 0) continue;
      const screen = document
        .querySelector("#terminal .xterm-screen")
        .getBoundingClientRect();
      const width = screen.width / terminal.cols;
      const height = screen.height / terminal.rows;
      return {
        x: screen.left + width * (x + 3.5),
        y: screen.top + height * (y + 0.5),
      };
    }
    return null;
  }, message.split(": error")[0]);
  if (check(cell, "the diagnostic is not on the terminal's screen")) {
    const moved = await followDiagnostic(
      page,
      program,
      carSource,
      cell.x,
      cell.y,
    );
    check(
      moved.line === place.line &&
        moved.column === place.column &&
        moved.focused,
      `after a click on the diagnostic the cursor is at ${moved.line}:${moved.column} (focused: ${moved.focused}), not ${place.line}:${place.column}`,
    );
  }

  // Reset, then Run my version: the golden report, and no marks left.
  await page.click(`#editor-${program} .editor-actions button:nth-child(3)`);
  await page.waitForFunction(
    (name) => localStorage.getItem(`oop-demos.edits.${name}`) === null,
    { timeout: STEP_TIMEOUT },
    program,
  );
  const again = await runMine(page);
  checkReport(`${program} after Reset, my version`, again, report.expected);
  const after = await editorState(page, program, carSource);
  check(
    after.text === lessonText(carSource) && after.errors.length === 0,
    `after Reset ${carSource} has ${after.errors.length} error marks`,
  );
  await page.close();
  finish();
});

test("shared link runs", async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await openEditor(page, program);
  await typeAt(page, driver, placeOf(driver, LABEL, '";'), () =>
    page.keyboard.type(TYPED),
  );
  const { link } = await shareLink(page, program);
  check(link.includes("/edit="), `the share link is ${link}`);
  await page.close();
  // A fresh browser: nothing kept, the compiler not loaded.
  const fresh = await Browser.launch(state.options);
  try {
    const other = await fresh.open(link);
    await other.waitForSelector(
      `#editor-${program} .editor-file:not([hidden]) .cm-content`,
      { timeout: STEP_TIMEOUT },
    );
    const info = await runMine(other);
    checkReport(`${program} from the share link, my version`, info, edited);
    await other.close();
  } finally {
    await fresh.close();
  }
  finish();
});
