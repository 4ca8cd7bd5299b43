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
import {
  answerOf,
  currentFiles,
  exerciseFor,
  plain,
  prompt,
  sameFiles,
  startOf,
  verdict,
} from "./verdicts.js";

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
  say(
    program,
    name,
    prompt(exercise, button.classList.contains("exercise-answer")),
  );
}

// After a Run my version of the program: `run` is its DemoRun, `sources` the
// files compiled, `diagnostics` clang's. Says the result in the exercise's
// item, and gives it: {exercise, item, matches, text}, or null.
export async function checkRun(program, run, sources, diagnostics) {
  if (!sources || (run.state !== "finished" && run.state !== "failed"))
    return null;
  const exercise = exerciseFor(
    await exercisesOf(program),
    await lessonSources(program),
    sources,
    open.get(program),
  );
  // A run that checks none, a run stopped, or an exercise read rather than
  // run, is said nothing of.
  const said = exercise && verdict(exercise, run, diagnostics);
  if (!said) return null;
  const { matches, text } = said;
  say(program, exercise.name, text, matches ? "matches" : "differs");
  return {
    exercise: exercise.name,
    item: exercise.item,
    matches,
    text: plain(text),
  };
}
