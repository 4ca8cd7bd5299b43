// The lessons' "Try it" exercises in the page. Each answer's item has the
// buttons the site builder made (see build_exercises.mjs): "Try it here"
// puts the code the item starts from into the editor (the lesson's, or the
// answer its start names) and opens it on the file the answer changes
// first, and "Show the answer" puts the answer (its patch applied to that
// code) into the editor. Either makes that exercise the program's open one. After a Run my
// version of an exercise's answer, or any run while an exercise is open,
// the item says whether the run gives what the answer gives: its expected
// output, or clang's expected error at the expected file and line. An
// answer that reads input has the learner type its own input, which the
// item names, and a run that read other lines is told so.

import {
  currentEdit,
  isEdited,
  lessonSources,
  openEditor,
  programFiles,
  saveEdit,
} from "./edits.js";

const loaded = new Map();

// The program's exercises, as edit/exercises/PROGRAM.json holds them.
export function exercisesOf(program) {
  if (!loaded.has(program)) {
    const url = new URL(`exercises/${program}.json`, import.meta.url);
    const list = fetch(url).then((response) => {
      if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
      return response.json();
    });
    list.catch(() => loaded.delete(program));
    loaded.set(program, list);
  }
  return loaded.get(program);
}

const open = new Map();

function box(program, name) {
  return [
    ...document.querySelectorAll(
      `.exercise[data-program="${CSS.escape(program)}"]`,
    ),
  ].find((element) => element.dataset.exercises.split(" ").includes(name));
}

// What an item says is a list of parts: text, and {code} for what is typed.
function say(program, name, parts, result = null) {
  const element = box(program, name)?.querySelector(".exercise-result");
  if (!element) return;
  element.replaceChildren(
    ...[parts].flat().map((part) => {
      if (typeof part === "string") return part;
      const code = document.createElement("code");
      code.textContent = part.code;
      return code;
    }),
  );
  if (result) element.dataset.result = result;
  else delete element.dataset.result;
}

function plain(parts) {
  return [parts]
    .flat()
    .map((part) => (typeof part === "string" ? part : part.code))
    .join("");
}

// The lines of an input, as they are typed.
function linesOf(text) {
  const lines = text.split("\n");
  if (lines.at(-1) === "") lines.pop();
  return lines;
}

// What to type at the program's prompts for its run to be the answer's:
// the answer's own input, the one the native check runs it on.
function typing(exercise) {
  if (exercise.input === null || exercise.error !== null) return [];
  const lines = linesOf(exercise.input).map((line) => ({ code: line }));
  if (lines.length === 1) return [" and type ", lines[0], " at the prompt"];
  return [
    " and type these lines, one each time it waits for input: ",
    ...lines.flatMap((line, index) => [
      line,
      index === lines.length - 1
        ? ""
        : index === lines.length - 2
          ? " and "
          : ", ",
    ]),
  ];
}

// The files the exercise's item starts from: the lesson's, or its start's
// answer.
function startOf(list, exercise, lesson) {
  if (exercise.start === null) return lesson;
  const start = list.find((item) => item.name === exercise.start);
  return answerOf(start, lesson);
}

// The answer's files: the lesson's, with those the answer changes.
function answerOf(exercise, lesson) {
  return exercise.answer === null ? null : { ...lesson, ...exercise.answer };
}

// The program's files as the editor holds them: the edit, or the lesson's.
function currentFiles(lesson, mine) {
  return mine ? { ...lesson, ...mine.base, ...mine.files } : lesson;
}

// A press of one of an item's buttons.
export async function act(button) {
  const program = button.closest(".exercise").dataset.program;
  const name = button.dataset.exercise;
  const list = await exercisesOf(program);
  const exercise = list.find((item) => item.name === name);
  if (!exercise) throw new Error(`no exercise ${name} of ${program}`);
  const file = exercise.files[0] ?? programFiles(program).at(-1);
  const lesson = await lessonSources(program);
  const mine = currentEdit(program);
  if (button.classList.contains("exercise-answer")) {
    const answer = answerOf(exercise, lesson);
    if (
      isEdited(program) &&
      !sameFiles(currentFiles(lesson, mine), answer) &&
      !confirm(
        `Replace your edits of ${program} with the answer to exercise ${exercise.item}?`,
      )
    )
      return;
    saveEdit(program, lesson, answer);
    await openEditor(program, { file, reload: true });
  } else {
    // The item's starting code, unless the editor holds it already or the
    // learner keeps their own edits.
    const start = startOf(list, exercise, lesson);
    const replace =
      !sameFiles(currentFiles(lesson, mine), start) &&
      (!isEdited(program) ||
        confirm(
          exercise.start === null
            ? `Exercise ${exercise.item} starts from the lesson's code. Replace your edits of ${program} with it?`
            : `Exercise ${exercise.item} starts from the end of exercise ${list.find((item) => item.name === exercise.start).item}. Replace your edits of ${program} with that code?`,
        ));
    if (replace) saveEdit(program, lesson, start);
    await openEditor(program, { file, focus: true, reload: replace });
  }
  if (open.has(program)) say(program, open.get(program), "");
  open.set(program, name);
  const check = ": this says whether its run gives the expected result.";
  say(
    program,
    name,
    button.classList.contains("exercise-answer")
      ? [
          "The answer is in the editor. Press Run my version",
          ...typing(exercise),
          check,
        ]
      : exercise.answer === null
        ? ["Press Run my version", ...typing(exercise), check]
        : [
            "Change the code in the editor, then press Run my version",
            ...typing(exercise),
            check,
          ],
  );
}

function sameFiles(first, second) {
  const paths = Object.keys(first);
  return (
    paths.length === Object.keys(second).length &&
    paths.every((path) => first[path] === second[path])
  );
}

function firstDifference(expected, actual) {
  const want = expected.split("\n");
  const got = actual.split("\n");
  const line = want.findIndex((text, index) => text !== got[index]);
  return line < 0 ? got.length : line + 1;
}

// The exercise a run of `sources` answers: the one whose answer they are,
// else the program's open one; null when none. A run that checks none, a
// run stopped, or an exercise read rather than run, is said nothing of.
async function exerciseFor(program, sources) {
  const list = await exercisesOf(program);
  const lesson = await lessonSources(program);
  const answered = list.find((exercise) => {
    try {
      const answer = answerOf(exercise, lesson);
      return answer !== null && sameFiles(answer, sources);
    } catch {
      return false;
    }
  });
  return (
    answered ??
    list.find((exercise) => exercise.name === open.get(program)) ??
    null
  );
}

// Where what the run read parts from the answer's input: its line and the
// answer's, or null when the run read the answer's input or less of it.
function otherInput(exercise, run) {
  if (exercise.input === null) return null;
  const read = new TextDecoder().decode(run.stdin);
  if (exercise.input.startsWith(read)) return null;
  const want = linesOf(exercise.input);
  const got = read.split("\n");
  const index = want.findIndex((line, at) => line !== got[at]);
  return { want: want[index] ?? "", got: got[index] ?? "" };
}

// After a Run my version of the program: `run` is its DemoRun, `sources` the
// files compiled, `diagnostics` clang's. Says the result in the exercise's
// item, and gives it: {exercise, item, matches, text}, or null.
export async function checkRun(program, run, sources, diagnostics) {
  if (!sources || (run.state !== "finished" && run.state !== "failed"))
    return null;
  const exercise = await exerciseFor(program, sources);
  if (!exercise || (exercise.expected === null && exercise.error === null))
    return null;
  let matches;
  let text;
  if (exercise.error) {
    const errors = diagnostics.filter((item) => /error/.test(item.severity));
    const at = (wanted) => (item) =>
      item.file === wanted.file && item.line === wanted.line;
    // The first error is the answer's: the page's compile stops at the
    // first source that fails, so the others a full build prints after it
    // may not come.
    const [first] = exercise.error;
    matches =
      run.state === "failed" && errors.length > 0 && at(first)(errors[0]);
    const places = `${first.file} line ${first.line}`;
    text = matches
      ? `Matches: clang reported the expected error at ${places}.`
      : errors.length
        ? `Does not match: the expected error is at ${places}, and clang's first is at ${errors[0].file} line ${errors[0].line}.`
        : `Does not match: the expected result is clang's error at ${places}, and this compiled.`;
  } else {
    const output = new TextDecoder().decode(run.stdout);
    matches = run.state === "finished" && output === exercise.expected;
    text = matches
      ? "Matches: the output is the expected output."
      : run.state !== "finished"
        ? "Does not match: the answer compiles and runs, and this did not."
        : `Does not match the expected output, from line ${firstDifference(exercise.expected, output)} on.`;
    const typed = matches ? null : otherInput(exercise, run);
    if (typed)
      text = [
        text,
        " The answer's run reads ",
        { code: typed.want },
        ", and this one read ",
        { code: typed.got },
        ": type what the exercise says.",
      ];
  }
  say(program, exercise.name, text, matches ? "matches" : "differs");
  return {
    exercise: exercise.name,
    item: exercise.item,
    matches,
    text: plain(text),
  };
}
