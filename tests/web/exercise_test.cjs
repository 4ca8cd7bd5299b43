// Every "Try it" exercise in the page, one test a program, named after it:
// "Try it here", which puts the code the item starts from in the editor (the
// lesson's, or the end of the earlier exercise it names), then "Show the
// answer" (or only "Try it here" for an exercise that changes only what is
// typed), then
// Run my version with what the item then says to type typed at the
// prompts, a key at each pause: an answer that reads input must name it
// all, and one that changes no code must not ask for a change. The item
// says the run matches, and so does the status line, and the output is the
// exercise's expected one (the page's 32-bit build's where it has its own),
// or clang's expected error is marked in the editor at its file and line.
// A wrong edit of an answer says it does not match, and so does a run of
// an answer with other input typed, which the item then says. See
// harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  STEP_TIMEOUT,
  check,
  drive,
  finish,
  pressRunMine,
  session,
} = require("./harness.cjs");

const state = session();
const { manifest } = state.options;
const root = manifest.source_dir;
const read = (name) =>
  name === null ? null : fs.readFileSync(path.resolve(root, name));
// The answers' files as the site carries them, which site.exercise_answers
// compares with GNU patch's.
const answers = (program) =>
  JSON.parse(
    fs.readFileSync(
      path.join(state.options.site, "edit", "exercises", `${program}.json`),
      "utf8",
    ),
  );

// The item of the program's exercise.
const box = (program, name) =>
  `.exercise[data-program="${program}"][data-exercises~="${name}"]`;

// Presses Run my version once and waits, however long the compiler takes
// to load, then stops the run: later runs find the compiler loaded.
async function loadCompiler(page) {
  const info = await pressRunMine(page);
  if (["running", "key", "line"].includes(info.state))
    await page.click("#stop");
}

// Resets the program's edits, as a person does, if there are any.
async function reset(page, program) {
  const edited = await page.evaluate(
    (name) => localStorage.getItem(`oop-demos.edits.${name}`) !== null,
    program,
  );
  if (!edited) return;
  await page.click(`#editor-${program} .editor-actions button:nth-child(3)`);
  await page.waitForFunction(
    (name) => localStorage.getItem(`oop-demos.edits.${name}`) === null,
    { timeout: STEP_TIMEOUT },
    program,
  );
}

// Presses the exercise's button and waits for its item to say so: a new
// text, with no verdict. Gives the text and what it says to type.
async function press(page, program, name, kind) {
  const before = await page.evaluate(
    (selector) =>
      document.querySelector(`${selector} .exercise-result`)?.textContent,
    box(program, name),
  );
  await page.click(
    `${box(program, name)} button.${kind}[data-exercise="${name}"]`,
  );
  await page.waitForFunction(
    (selector, before) => {
      const result = document.querySelector(`${selector} .exercise-result`);
      return (
        result &&
        result.textContent &&
        result.textContent !== before &&
        !result.dataset.result
      );
    },
    { timeout: STEP_TIMEOUT },
    box(program, name),
    before,
  );
  return page.evaluate(
    (selector) => {
      const result = document.querySelector(`${selector} .exercise-result`);
      return {
        text: result.textContent,
        typed: [...result.querySelectorAll("code")].map(
          (code) => code.textContent,
        ),
      };
    },
    box(program, name),
  );
}

// The program's files as the page keeps them: the stored edit, or the
// lesson's.
async function editorFiles(page, program, lesson) {
  const stored = await page.evaluate(
    (name) => JSON.parse(localStorage.getItem(`oop-demos.edits.${name}`)),
    program,
  );
  return stored ? { ...lesson, ...stored.base, ...stored.files } : lesson;
}

// Runs my version with the input typed, and waits for the item's verdict;
// then for the status line to say it too, which it gives as `status`.
async function runAndJudge(page, program, name, input) {
  const { info } = await drive(page, input, { button: "#run-mine" });
  const verdict = await page
    .waitForFunction(
      (selector) => {
        const result = document.querySelector(`${selector} .exercise-result`);
        return (
          result?.dataset.result && {
            result: result.dataset.result,
            text: result.textContent,
          }
        );
      },
      { timeout: STEP_TIMEOUT },
      box(program, name),
    )
    .then(
      (handle) => handle.jsonValue(),
      () => null,
    );
  if (verdict)
    verdict.status = await page
      .waitForFunction(
        (text) => document.getElementById("status").textContent.includes(text),
        { timeout: 2000 },
        verdict.text,
      )
      .then(
        () => true,
        () => false,
      )
      .then(() => page.$eval("#status", (status) => status.textContent));
  return { info, verdict };
}

// The lines of the file's error marks in the editor near `line`, brought
// into view there (the editor draws only the lines in view).
async function errorLines(page, program, file, line) {
  await page.click(
    `#editor-${program} .editor-files button[data-file="${file}"]`,
  );
  return page.evaluate(
    async (name, file, line) => {
      const editor = await (
        await import(new URL("edit/edits.js", location.href).href)
      ).openEditor(name);
      editor.goTo(file, line, 1);
      const view = editor.view(file);
      view.dom.scrollIntoView({ block: "nearest" });
      await new Promise((resolve) =>
        requestAnimationFrame(() => requestAnimationFrame(resolve)),
      );
      return [...view.dom.querySelectorAll(".cm-lintRange-error")].map(
        (mark) => view.state.doc.lineAt(view.posAtDOM(mark, 0)).number,
      );
    },
    program,
    file,
    line,
  );
}

async function testProgram(entry) {
  const program = entry.name;
  const answer = new Map(
    answers(program).map((exercise) => [exercise.name, exercise.answer]),
  );
  const lesson = Object.fromEntries(
    entry.files.map((name) => [name, read(name).toString()]),
  );
  // The code an exercise's item starts from, and its answer's code.
  const byName = new Map(entry.exercises.map((e) => [e.name, e]));
  const startOf = (exercise) =>
    exercise.start === null ? lesson : answerOf(byName.get(exercise.start));
  const answerOf = (exercise) => ({
    ...lesson,
    ...answer.get(exercise.name),
  });
  const same = (files, wanted) =>
    entry.files.every((name) => files[name] === wanted[name]);
  const page = await state.browser.open(`${state.origin}/#${program}`);
  page.on("dialog", (dialog) => dialog.accept());
  await loadCompiler(page);
  let wrongTried = false;
  let otherInputTried = false;
  for (const exercise of entry.exercises) {
    const label = `${program} ${exercise.name}`;
    if (exercise.reason) continue;
    const input =
      exercise.input === null ? null : read(exercise.input).toString();
    let said;
    if (exercise.patch) {
      // The item's "Try it here" is its first answer's; the answer before
      // is in the editor, or the last item's.
      if (entry.exercises.find((e) => e.item === exercise.item) === exercise) {
        await press(page, program, exercise.name, "exercise-try");
        check(
          same(await editorFiles(page, program, lesson), startOf(exercise)),
          `${label}: Try it here did not put the code of ${exercise.start ?? "the lesson"} in the editor`,
        );
      }
      said = await press(page, program, exercise.name, "exercise-answer");
      check(
        same(await editorFiles(page, program, lesson), answerOf(exercise)),
        `${label}: Show the answer did not put the answer in the editor`,
      );
    } else {
      await reset(page, program);
      said = await press(page, program, exercise.name, "exercise-try");
      check(
        !/change the code/i.test(said.text),
        `${label}: changes no code, and Try it here says "${said.text}"`,
      );
    }
    // What the item says to type, typed as it says; an answer that reads
    // nothing, or fails to compile, asks for nothing.
    const reads = input !== null && !exercise.error;
    check(
      reads === said.typed.length > 0,
      `${label}: ${reads ? "reads input, and" : "reads none, yet"} the item says "${said.text}"`,
    );
    const typed = reads ? said.typed.map((line) => `${line}\n`).join("") : null;
    const { info, verdict } = await runAndJudge(
      page,
      program,
      exercise.name,
      typed,
    );
    check(
      verdict?.result === "matches",
      `${label}: typed ${JSON.stringify(typed)}, the item says ${JSON.stringify(verdict)}`,
    );
    check(
      verdict?.status?.endsWith(`. Exercise ${exercise.item}: ${verdict.text}`),
      `${label}: the status line says ${JSON.stringify(verdict?.status)}`,
    );
    if (exercise.error) {
      check(info.state === "failed", `${label}: the run is "${info.state}"`);
      // clang stops at the first source that fails: the first error is
      // the one every compile shows.
      const [wanted] = exercise.error;
      const lines = await errorLines(page, program, wanted.file, wanted.line);
      check(
        lines.includes(wanted.line),
        `${label}: errors are marked in ${wanted.file} at lines ${JSON.stringify(lines)}, not ${wanted.line}`,
      );
      console.log(`${label}: the error is marked at its line, matches`);
    } else {
      const expected = read(exercise.expected_wasm32 ?? exercise.expected);
      const actual = Buffer.from(info.stdout);
      check(
        info.state === "finished" && actual.equals(expected),
        `${label}: the run ended "${info.state}" with ${JSON.stringify(actual.toString())}, not ${JSON.stringify(expected.toString())}`,
      );
      console.log(`${label}: ${actual.length} bytes as expected, matches`);
    }

    // The answer run with other input than the item's: the item says which
    // line the answer's run reads there.
    if (!otherInputTried && reads && exercise.patch) {
      otherInputTried = true;
      const [first] = said.typed;
      const other = await runAndJudge(
        page,
        program,
        exercise.name,
        `x${typed}`,
      );
      check(
        other.verdict?.result === "differs" &&
          other.verdict.text.includes(
            `The answer's run reads ${first}, and this one read x${first}`,
          ),
        `${label}, other input typed: the item says ${JSON.stringify(other.verdict)}`,
      );
      console.log(`${label}, other input typed: ${other.verdict?.text}`);
    }

    // An answer's wrong edit: a line printed before main.
    if (!wrongTried && exercise.patch && exercise.expected) {
      wrongTried = true;
      const main = entry.files[entry.files.length - 1];
      await page.click(
        `#editor-${program} .editor-files button[data-file="${main}"]`,
      );
      await page.click(
        `#editor-${program} .editor-file:not([hidden]) .cm-line`,
      );
      await page.keyboard.down("Control");
      await page.keyboard.press("End");
      await page.keyboard.up("Control");
      await page.keyboard.type(
        '\n#include <cstdio>\nstatic const int wrong = std::printf("wrong\\n");\n',
      );
      const wrong = await runAndJudge(page, program, exercise.name, input);
      check(
        wrong.verdict?.result === "differs" &&
          /^Does not match/.test(wrong.verdict.text) &&
          Buffer.from(wrong.info.stdout).toString().startsWith("wrong\n"),
        `${label}, edited wrongly: the item says ${JSON.stringify(wrong.verdict)}`,
      );
      console.log(`${label}, edited wrongly: ${wrong.verdict?.text}`);
    }
  }
  check(wrongTried, `${program}: no exercise to edit wrongly`);
  check(
    otherInputTried ||
      !entry.exercises.some((exercise) => exercise.input && exercise.patch),
    `${program}: no answer run with other input`,
  );
  await page.close();
}

for (const entry of manifest.programs) {
  test(entry.name, async () => {
    await testProgram(entry);
    finish();
  });
}
