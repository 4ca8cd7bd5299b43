// Step through as it runs: on an edit typed in the editor, and on a lesson
// that reads typed input and pauses.
//
// An edit of dynamic_binding_demo that copies the triangle into a shape2d
// object (the copy slices it) is built by the page's compiler and stepped
// through: at the copy's call of myName the copy's vptr is shape2d's table,
// the editor marks the step's line, and a step out marks the call's line.
// The times of Run my version and of Step through on the same edit, warm,
// are logged. An edit that does not compile is told as Run my version tells
// it. tanker_demo stepped through takes its typed lines and its pauses in
// the terminal (suspended, and blocked in Atomics.wait), writes its golden
// report, and its trace is node's, byte for byte, given the same lines. A
// page that can make no program wait still steps through car_demo. An
// edit's object made by new and its std::vector are drawn with the arrows
// that lead to them. An edit that throws and catches is shown at every
// step, its throws and catches listed and its exceptions shown; each form
// of exception handling, try_table too, is read and run by the page's own
// modules. See harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  LOAD_TIMEOUT,
  STEP_TIMEOUT,
  check,
  checkReport,
  demo,
  drive,
  editorState,
  editorToLine,
  finish,
  goldenCases,
  lacks,
  nextStop,
  pastLoading,
  pressRunMine,
  runInfo,
  screenIncludes,
  screenText,
  session,
  openEditor,
} = require("./harness.cjs");

const {
  arrowBetween,
  goToEvent,
  markStepView,
  nodeTrace,
  shownStep,
  stepShown,
  traceDigest,
} = require("./step_helpers.cjs");

const state = session();

// Types `text` at the start of line `line` of `file` in the editor, as a
// person does.
async function typeBefore(page, program, file, line, text) {
  await editorToLine(page, program, file, line);
  await page.keyboard.press("Home");
  await page.keyboard.type(text);
}

// Presses Step through and waits until the traced run has ended and the
// view shows its first step; gives the run and the press's time to it.
async function stepThrough(page) {
  await markStepView(page);
  await page.click("#step-through");
  await pastLoading(page);
  let info = await runInfo(page);
  while (info.state === "running") info = await nextStop(page, info.waits);
  if (info.state !== "finished") return { info, ms: null };
  const shown = stepShown(page, { timeout: STEP_TIMEOUT });
  await shown.catch(async (error) => {
    const status = await text(page, "#status");
    const data = await page.$eval("#step-view", (view) =>
      JSON.stringify({ hidden: view.hidden, ...view.dataset }),
    );
    throw new Error(
      `no step shown (the status line: "${status}", the view ${data}): ${error}`,
    );
  });
  const ms = (await shownStep(page)).firstStepMs;
  return { info, ms };
}

const text = (page, selector) =>
  page.$eval(selector, (node) => node.textContent);

// Waits until the editor marks the line the view marks in its source (the
// editor is told as a step is shown, and may take a moment), and gives both.
async function markedLines(page, program) {
  const marks = () =>
    page.evaluate((name) => {
      const editor = [
        ...document.querySelectorAll(
          `#editor-${name} .editor-file:not([hidden]) .cm-step-line`,
        ),
      ].map((line) => line.textContent);
      const current = document.querySelector("#step-view .step-current");
      const view = (current?.textContent ?? "")
        .replace(/^\s*\d+ {2}/, "")
        .replace(/\n$/, "");
      return { editor, view };
    }, program);
  await page
    .waitForFunction(
      (name) => {
        const line = document.querySelector(
          `#editor-${name} .editor-file:not([hidden]) .cm-step-line`,
        );
        const current = document.querySelector("#step-view .step-current");
        return (
          line &&
          current &&
          current.textContent.replace(/^\s*\d+ {2}/, "").replace(/\n$/, "") ===
            line.textContent
        );
      },
      { timeout: STEP_TIMEOUT },
      program,
    )
    .catch(() => {});
  return marks();
}

// dynamic_binding_demo's page with its editor open on poly_2.cpp, whose
// lines are `source` and whose return is on line at + 1.
async function openPoly2(program) {
  const entry = demo(state.options, program);
  const main = entry.files.find((name) => name.endsWith("poly_2.cpp"));
  const source = fs
    .readFileSync(path.resolve(state.options.manifest.source_dir, main), "utf8")
    .split("\n");
  const at = source.findIndex((line) => line.includes("return finishOutput"));
  check(at >= 0, `${main} has no return finishOutput`);
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await openEditor(page, program);
  return { main, source, at, page };
}

test("sliced copy stepped through in the edit", async () => {
  const program = "dynamic_binding_demo";
  const { main, source, at, page } = await openPoly2(program);
  await typeBefore(
    page,
    program,
    main,
    at + 1,
    'shape2d copy = tri;\nstd::cout << copy.myName() << "\\n";\n',
  );
  // Run my version, once to load the compiler and once warm.
  let mine = await pressRunMine(page);
  while (mine.state === "running") mine = await nextStop(page, mine.waits);
  check(mine.state === "finished", `Run my version ended "${mine.state}"`);
  mine = await pressRunMine(page);
  while (mine.state === "running") mine = await nextStop(page, mine.waits);
  const mineMs = mine.finishedAt - mine.startedAt;
  const first = await stepThrough(page);
  check(
    first.info.state === "finished",
    `Step through on the edit ended "${first.info.state}": ${await screenText(page)}`,
  );
  const output = Buffer.from(first.info.stdout).toString();
  check(
    output.endsWith("Shape 2D\n") ||
      output.includes("Shape 2D\ndynamic_binding_demo"),
    `the traced edit did not write the copy's name: ${output.slice(-200)}`,
  );
  const warm = await stepThrough(page);
  console.log(
    `${program} edited, warm: Run my version ${mineMs.toFixed(0)} ms to its end; ` +
      `Step through ${first.ms} ms, then ${warm.ms} ms to the first step shown ` +
      `(aim 1500 ms and 2× Run my version)`,
  );
  // The copy's call of myName: its vptr is shape2d's, the triangle's part
  // sliced off.
  const callLine = at + 2;
  await goToEvent(
    page,
    `the first call of shape2d::myName from poly_2.cpp line ${callLine}`,
  );
  const copy = await text(
    page,
    '#step-view .step-frame[data-function="main"] .step-variable[data-name="copy"]',
  );
  check(
    copy.includes("vptr → vtable of shape2d: myName → shape2d::myName()"),
    `the copy's vptr is not shape2d's table: ${copy}`,
  );
  const tri = await text(
    page,
    '#step-view .step-frame[data-function="main"] .step-variable[data-name="tri"]',
  );
  check(
    tri.includes("vtable of triangle"),
    `the triangle's vptr is not its own table: ${tri}`,
  );
  // The editor marks the step's line, in myName's file, and after a step
  // out the line of the call.
  const inside = await markedLines(page, program);
  check(
    inside.editor.length === 1 && inside.editor[0] === inside.view,
    `the editor marks ${JSON.stringify(inside.editor)}, the view "${inside.view}"`,
  );
  await page.focus("#step-view");
  await page.keyboard.press("ArrowUp");
  const back = await markedLines(page, program);
  check(
    back.editor.length === 1 &&
      back.editor[0] === back.view &&
      source.includes(back.view),
    `after a step out the editor marks ${JSON.stringify(back.editor)}, the view "${back.view}"`,
  );
  // Closed, the view leaves no mark.
  await page.keyboard.press("Escape");
  const unmarked = await page
    .waitForFunction(
      (name) => !document.querySelector(`#editor-${name} .cm-step-line`),
      { timeout: STEP_TIMEOUT },
      program,
    )
    .then(
      () => true,
      () => false,
    );
  check(unmarked, "the editor still marks a line once the view is closed");
  // An edit that does not compile: the terminal says so as Run my version
  // does, and no view opens.
  await typeBefore(page, program, main, at + 1, "undeclared_name;\n");
  const broken = await stepThrough(page);
  check(
    broken.info.state === "failed",
    `a broken edit stepped through ended "${broken.info.state}"`,
  );
  check(
    (await screenIncludes(page, `${main}:${at + 1}:`)) &&
      (await screenIncludes(page, "undeclared")),
    `the terminal does not give clang's error: ${await screenText(page)}`,
  );
  check(
    await page.$eval("#step-view", (view) => view.hidden),
    "a view is open after a broken edit",
  );
  await page.close();
  finish();
});

// An edit that makes a triangle with new and fills a std::vector: the heap
// holds the triangle under the name of where it was made, with its own
// vtable, and the pointers' arrows end at the heap's row and at the
// vector's element.
test("heap object and vector stepped through in the edit", async () => {
  const program = "dynamic_binding_demo";
  const { main, at, page } = await openPoly2(program);
  // The lines are typed from the bottom up, so each goes before the line
  // of the file it is meant for; the include moves the others down one.
  await typeBefore(
    page,
    program,
    main,
    at + 1,
    "triangle *made = new triangle;\n" +
      "std::vector<int> numbers = {1, 2, 3};\n" +
      "int *second = &numbers[1];\n" +
      'std::cout << made->myName() << *second << "\\n";\n' +
      "delete made;\n",
  );
  await typeBefore(page, program, main, 1, "#include <vector>\n");
  const made = at + 2;
  const call = at + 5;
  const { info } = await stepThrough(page);
  check(
    info.state === "finished",
    `Step through on the edit ended "${info.state}": ${await screenText(page)}`,
  );
  check(
    Buffer.from(info.stdout).toString().includes("Triangle2\n"),
    "the traced edit did not write the triangle's name and the element",
  );
  await goToEvent(
    page,
    `the first call of triangle::myName from poly_2.cpp line ${call}`,
  );
  const name = `the triangle made by new at poly_2.cpp line ${made}`;
  const heap = '#step-view .step-frame[data-function="heap"]';
  const object = await page
    .$eval(
      `${heap} .step-variable[data-name="${name}"]`,
      (row) => row.textContent,
    )
    .catch(async () => {
      throw new Error(
        `the heap has no "${name}": ${await text(page, "#step-view .step-frames").catch(() => "(no frames)")}`,
      );
    });
  check(
    object.includes("vptr → vtable of triangle"),
    `the heap's triangle is not read as a triangle: ${object}`,
  );
  const inMain = '#step-view .step-frame[data-function="main"]';
  const toHeap = await arrowBetween(
    page,
    `${inMain} .step-variable[data-name="made"] .step-arrow`,
    name,
    `${heap} .step-variable[data-name="${name}"]`,
  );
  check(toHeap === "", `made's arrow: ${toHeap}`);
  const numbers = await text(
    page,
    `${inMain} .step-variable[data-name="numbers"]`,
  );
  check(
    numbers.includes("std::vector<int>, 3 elements"),
    `the vector does not read as its elements: ${numbers}`,
  );
  const toElement = await arrowBetween(
    page,
    `${inMain} .step-variable[data-name="second"] .step-arrow`,
    "main()::numbers[1]",
    `${inMain} .step-variable[data-name="numbers"] .step-variable[data-name="[1]"]`,
  );
  check(toElement === "", `second's arrow: ${toElement}`);
  await page.close();
  finish();
});

// What the view shows at its step: the step's index, the boxes' names (a
// frame's function, "exceptions", "statics", "heap"), and the rows of the
// Exceptions box, by name and as text, and those of the Heap.
function shownNow() {
  const view = document.getElementById("step-view");
  const boxes = [...view.querySelectorAll(".step-frame")];
  const rows = (name) => [
    ...(boxes
      .find((box) => box.dataset.function === name)
      ?.querySelectorAll(":scope > .step-variable") ?? []),
  ];
  return {
    step: Number(view.dataset.step),
    boxes: boxes.map((box) => box.dataset.function),
    exceptions: rows("exceptions").map((row) => row.dataset.name),
    exceptionText: rows("exceptions")
      .map((row) => row.textContent)
      .join("\n"),
    heap: rows("heap").map((row) => row.dataset.name),
  };
}

// car_demo's driver replaced, in the editor, by a program that throws (the
// oracle's, which the gdb test steps through too): a setter that throws,
// caught in main, a guard destroyed while the exception leaves deposit, and
// a throw through a virtual call. Every step of its trace is shown, by the
// slider's keys; the view lists each throw and catch by the exception's
// type, the frames the exception left are gone at its catch, and the
// exception is in its box from the throw to the catch, its what() read.
test("program that throws stepped through in the edit", async () => {
  const program = "car_demo";
  const entry = demo(state.options, program);
  const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
  const code = fs.readFileSync(
    path.resolve(
      state.options.manifest.source_dir,
      "tests/step/fixtures/exceptions.cpp",
    ),
    "utf8",
  );
  const lines = code.split("\n");
  const lineOf = (text) => lines.findIndex((line) => line.includes(text)) + 1;
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await openEditor(page, program);
  // The driver's text selected and the program put in its place at once,
  // as a paste does.
  await editorToLine(page, program, driver, 1);
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyA");
  await page.keyboard.up("Control");
  await page.evaluate((text) => {
    document.execCommand("insertText", false, text);
  }, code);
  const edited = (await editorState(page, program, driver)).text;
  check(edited === code, `the editor holds: ${edited.slice(0, 300)}`);
  const { info } = await stepThrough(page);
  const output = Buffer.from(info.stdout ?? []).toString();
  check(
    info.state === "finished" &&
      output.includes("leave deposit\nrefused: negative balance\n") &&
      output.includes("no area: negative side\n10\n"),
    `Step through on the edit ended "${info.state}", writing ${JSON.stringify(output)}: ${await screenText(page)}`,
  );
  const events = await page.$$eval("#step-view select option", (options) =>
    options.map((option) => option.textContent),
  );
  // The program overloads no function: none is named by its parameters,
  // not even a virtual destructor, of which the compiler makes two.
  const overloaded = events.filter((name) => /\(.*\)/.test(name));
  check(
    overloaded.length === 0,
    `the view names functions by their parameters: ${JSON.stringify(overloaded)}`,
  );
  const file = path.basename(driver);
  const named = {
    throw: `the first throw of std::invalid_argument in account::set_balance at ${file} line ${lineOf("throw std::invalid_argument")}`,
    catch: `the first catch of std::invalid_argument in main at ${file} line ${lineOf("catch (const std::invalid_argument")}`,
    virtualThrow: `the first throw of std::domain_error in square::area at ${file} line ${lineOf("throw std::domain_error")}`,
    virtualCatch: `the first catch of std::domain_error in main at ${file} line ${lineOf("catch (const std::exception")}`,
  };
  const missing = Object.values(named).filter((name) => !events.includes(name));
  check(
    missing.length === 0,
    `the view lists no ${JSON.stringify(missing)}, but ${JSON.stringify(events)}`,
  );
  // What follows reads the steps that the events lead to.
  if (missing.length) finish();
  const at = {};
  for (const [key, name] of Object.entries(named)) {
    await goToEvent(page, name);
    at[key] = (await page.evaluate(shownNow)).step;
  }
  // Every step shown, one after another, by the slider's keys.
  const count = await page.$eval(
    "#step-view input[type=range]",
    (slider) => Number(slider.max) + 1,
  );
  await page.focus("#step-view input[type=range]");
  await page.keyboard.press("Home");
  const shown = [await page.evaluate(shownNow)];
  for (let i = 1; i < count; i++) {
    await page.keyboard.press("ArrowRight");
    shown.push(await page.evaluate(shownNow));
  }
  check(
    shown.every((each, i) => each.step === i),
    `the slider's keys showed steps ${shown.map((each) => each.step).join(" ")}`,
  );
  // An exception's object is in its own box, not in the heap too.
  const twice = shown.find((each) =>
    each.heap.some((name) => each.exceptions.includes(name)),
  );
  check(
    !twice,
    `at step ${twice?.step} the heap holds ${JSON.stringify(twice?.heap)}, the exceptions are ${JSON.stringify(twice?.exceptions)}`,
  );
  for (const [thrown, caught, type, what, left] of [
    [
      at.throw,
      at.catch,
      "std::invalid_argument",
      "negative balance",
      ["account::set_balance", "deposit"],
    ],
    [
      at.virtualThrow,
      at.virtualCatch,
      "std::domain_error",
      "negative side",
      ["square::area"],
    ],
  ]) {
    check(
      thrown < caught,
      `the ${type} is caught at step ${caught}, thrown at ${thrown}`,
    );
    const flying = shown
      .slice(thrown, caught)
      .find((each) => !each.exceptions.includes(`the ${type} in flight`));
    check(
      !flying,
      `at step ${flying?.step} (thrown at ${thrown}, caught at ${caught}) the exceptions shown are ${JSON.stringify(flying?.exceptions)}`,
    );
    const { boxes, exceptions, exceptionText } = shown[caught];
    check(
      exceptions.includes(`the ${type} caught`) &&
        exceptionText
          .replace(/\s/g, "")
          .includes(`what()"${what.replace(/\s/g, "")}"`) &&
        boxes.includes("main") &&
        !left.some((name) => boxes.includes(name)),
      `at the catch of the ${type} the view shows ${JSON.stringify(boxes)}, exceptions ${JSON.stringify(exceptionText)}`,
    );
  }
  await page.close();
  finish();
});

// The hand-made modules of each exception-handling instruction's form
// (tests/web_units/exception_modules.mjs), walked, given stop points and
// the step view's calls and run, in the page by its own modules: node has
// no try_table, which clang may emit, and each engine here takes it.
test("each exception-handling form run in the page", async () => {
  const { CASES, expected, runCases } =
    await import("../web_units/exception_modules.mjs");
  const page = await state.browser.open(`${state.origin}/#car_demo`);
  const results = await page.evaluate(runCases, CASES, `${state.origin}/`);
  for (const result of results) {
    const { walked, calls } = expected(result.name, result.landed);
    check(
      result.validates &&
        result.stopPointPut &&
        JSON.stringify(result.rewrittenValidate) === "[true,true]" &&
        JSON.stringify(result.walked) === JSON.stringify(walked) &&
        JSON.stringify(result.calls) === JSON.stringify(calls),
      `${result.name}: ${JSON.stringify(result)}, expected ${JSON.stringify({ walked, calls })}`,
    );
  }
  check(results.length === CASES.length, `${results.length} cases ran`);
  await page.close();
  finish();
});

// What takes JavaScript Promise Integration from a page, before its
// scripts run: its programs then wait in Atomics.wait.
function removeJspi() {
  delete WebAssembly.Suspending;
  delete WebAssembly.promising;
}

// With JavaScript Promise Integration where the engine has it, and without
// it, where the program Worker blocks on memory shared with the page.
for (const [way, script] of [
  ["", null],
  [" without JSPI", removeJspi],
]) {
  // node:test skips a test whose skip is null, so the value is false
  // unless it is a reason.
  const skip =
    script !== null &&
    state.options.browser === "webkit" &&
    "WebKit has no JSPI to remove";
  test(`typed input stepped through${way}`, { skip }, async () => {
    const program = "tanker_demo";
    const entry = demo(state.options, program);
    const typed = goldenCases(state.options.manifest, entry).find(
      (each) => each.name === entry.typed_case,
    );
    const page = await state.browser.open(`${state.origin}/#${program}`, {
      script,
    });
    const label = `${program} ${typed.name}, stepped through${way}`;
    if (script)
      check(
        await page.evaluate(
          () =>
            typeof WebAssembly.Suspending === "undefined" &&
            window.crossOriginIsolated,
        ),
        `${label}: the page still has JSPI, or is not isolated`,
      );
    const { info, pauses } = await drive(page, typed.input, {
      button: "#step-through",
    });
    checkReport(label, info, typed.expected);
    check(
      pauses === entry.pauses,
      `${label}: ${pauses} pauses, expected ${entry.pauses}`,
    );
    await stepShown(page, { timeout: LOAD_TIMEOUT });
    check(
      (await shownStep(page)).digest ===
        traceDigest(await nodeTrace(state.options, program, typed.input)),
      `${label}: the page's trace differs from node's`,
    );
    // The last step's output so far is the report.
    await page.focus("#step-view");
    await page.keyboard.press("End");
    const shown = await text(page, "#step-view .step-output");
    check(
      typed.expected.toString().startsWith(shown) && shown.length > 0,
      `${label}: the view's output at the last step is not the report's: ${shown.slice(-200)}`,
    );
    await page.close();
    finish();
  });
}

// A page that can neither suspend nor block a program (no JavaScript
// Promise Integration, not cross-origin isolated) still steps through a
// lesson that never waits.
test(
  "lesson stepped through where nothing can wait",
  { skip: lacks(state.options, "script before load") },
  async () => {
    const page = await state.browser.open(`${state.plainOrigin}/#car_demo`, {
      script: removeJspi,
    });
    check(
      await page.evaluate(
        () =>
          typeof WebAssembly.Suspending === "undefined" &&
          !window.crossOriginIsolated,
      ),
      "the page can still suspend or block a program",
    );
    const { info, ms } = await stepThrough(page);
    check(
      info.state === "finished" && ms !== null,
      `car_demo stepped through ended "${info.state}": ${await screenText(page)}`,
    );
    check(
      (await text(page, "#step-view .step-sentence")).startsWith("step 1 of "),
      "the view does not show the first step",
    );
    await page.close();
    finish();
  },
);
