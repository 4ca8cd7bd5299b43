// Where Run my version's build differs from a native one, and the page
// says so where a learner meets it: clang's messages fit the terminal's
// width (a caret under its column, no line wrapped by the terminal); a
// write through a null pointer, which does not crash in WebAssembly, is
// named after the run. The editor's notes say that, and what an uncaught
// exception does here (exceptions_test.cjs runs programs with exceptions).
// See harness.cjs for the options.

"use strict";

const { test } = require("node:test");
const {
  check,
  demo,
  editSources,
  finish,
  pressRunMine,
  nextStop,
  session,
} = require("./harness.cjs");

const state = session();
const PROGRAM = "car_demo";

// Edits car_demo's driver: `code` at the start of main, `top` before it.
async function editMain(page, code, top = "") {
  const entry = demo(state.options, PROGRAM);
  const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
  await editSources(page, {
    [driver]: ["int main() {\n", `${top}int main() {\n  ${code}\n`],
  });
  return driver;
}

// The terminal's lines as text, each with whether it goes on from the line
// before (wrapped by the terminal).
function terminalLines(page) {
  return page.evaluate(() => {
    const buffer = window.demoPage.terminal.buffer.active;
    const lines = [];
    for (let index = 0; index < buffer.length; index++) {
      const line = buffer.getLine(index);
      lines.push({
        text: line.translateToString(true),
        wrapped: line.isWrapped,
      });
    }
    return { cols: window.demoPage.terminal.cols, lines };
  });
}

// At 1280 px and at a phone's width, a line of 130 columns with an
// undeclared name at its end: clang cuts its source line to the terminal's
// width, and the caret stands under the name.
test("caret lines at the terminal's width", async () => {
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 390, height: 844, isMobile: true, hasTouch: true },
  ]) {
    const page = await state.browser.open(`${state.origin}/#${PROGRAM}`);
    await page.setViewport(viewport);
    const label = `${viewport.width} px`;
    await editMain(
      page,
      "int first_value = 1, second_value = 2, third_value = 3; int sum = first_value + second_value + third_value + fourth_value; (void)sum;",
    );
    const info = await pressRunMine(page);
    check(info.state === "failed", `${label}: the run ${info.state}`);
    const { cols, lines } = await terminalLines(page);
    // The source line ("   49 | ...") and the caret's line under it, each
    // whole on its row.
    const caret = lines.findIndex((line) => /^\s*\|\s*\^~+/.test(line.text));
    const source = lines[caret - 1]?.text ?? "";
    const under = lines[caret]?.text.indexOf("^");
    const wrapped = [caret - 1, caret, caret + 1].filter(
      (index) => index > 0 && lines[index]?.wrapped,
    );
    check(
      caret > 0 && wrapped.length === 0,
      `${label}: the source line and its caret in ${cols} columns: ${JSON.stringify(lines.slice(Math.max(caret - 2, 0), caret + 3).map((line) => line.text))}`,
    );
    check(
      caret > 0 &&
        /^\s*\d+ \|/.test(source) &&
        source.slice(under, under + 12) === "fourth_value",
      `${label}: the caret at column ${under} of ${JSON.stringify(lines[caret]?.text)} is not under fourth_value in ${JSON.stringify(source)}`,
    );
    await page.close();
  }
  finish();
});

// The terminal's text after the run, its wrapped lines joined.
async function screen(page) {
  const { lines } = await terminalLines(page);
  return lines
    .map((line) => (line.wrapped ? "" : "\n") + line.text)
    .join("")
    .replace(/\s+/g, " ");
}

// The editor's notes say, before any run, what an uncaught exception does
// here and what a null pointer does.
test("the editor's notes", async () => {
  const page = await state.browser.open(`${state.origin}/#${PROGRAM}`);
  await page.click(`#lesson-${PROGRAM} .edit-open`);
  await page.waitForSelector(".editor-limits", { timeout: 20000 });
  const notes = await page.$eval(
    ".editor-limits",
    (element) => element.textContent,
  );
  check(
    /exception that no catch takes runs the destructors/.test(notes) &&
      /null pointer/.test(notes),
    `the editor's notes say: ${notes}`,
  );
  await page.close();
  finish();
});

// *p = 42 through a null pointer exits 0 here; the page names the write.
// A program that writes nowhere near 0 gets no such sentence.
test("null pointer", async () => {
  const page = await state.browser.open(`${state.origin}/#${PROGRAM}`);
  for (const [code, named] of [
    ['int* p = nullptr; *p = 42; std::cout << *p << "\\n"; return 0;', true],
    [
      'int n = 0; int* p = &n; *p = 42; std::cout << *p << "\\n"; return 0;',
      false,
    ],
  ]) {
    await editMain(page, code);
    let info = await pressRunMine(page);
    if (info.state === "running") info = await nextStop(page, 0);
    const text = await screen(page);
    const said =
      /wrote to memory at address 0: through a null pointer/.test(text) &&
      /segmentation fault \(SIGSEGV\)/.test(text);
    check(
      info.state === "finished" &&
        info.exitStatus === 0 &&
        said === named &&
        Buffer.from(info.stdout).toString() === "42\n",
      `${code}: the run ${info.state} (${info.exitStatus}), ${named ? "not named" : "named"} as a null pointer's write: ${text.slice(-400)}`,
    );
  }
  await page.close();
  finish();
});
