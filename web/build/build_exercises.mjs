// The lessons' "Try it" answers in the page, from the manifest's exercises:
// each program's become edit/exercises/PROGRAM.json, what the page needs to
// show an answer and check a run of it, and each `<!--exercise:NAME-->` note
// of a lesson becomes the buttons of its item: "Try it here" and, for an
// answer that changes the code, "Show the answer" (see exercises.js, which
// the page loads only when one is pressed or after Run my version).

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { escapeHtml } from "./escape_html.mjs";

// A note that names an answer, as the exercise check reads it.
const NOTE = JSON.parse(
  readFileSync(
    new URL("../../tools/lessons/patterns.json", import.meta.url),
    "utf8",
  ),
).exerciseNote;

// The files a patch changes, in its order.
function patchedFiles(patch) {
  return [...patch.matchAll(/^\+\+\+ b\/(\S+)/gm)].map((found) => found[1]);
}

// One program's exercises as the page reads them: the item, the answer
// whose code the item starts from (null for the lesson's), the answer's
// files (those that its patch and its starts' patches change, as
// answers.json holds them: the native tests' applier made them) and the
// files its own patch names, the expected output (the page's own, 32-bit
// build's where that differs) or clang's expected errors, the input.
export function programExercises(manifest, entry, answers) {
  const read = (name) =>
    name === null
      ? null
      : readFileSync(path.resolve(manifest.source_dir, name), "utf8");
  return (entry.exercises ?? []).map((exercise) => {
    const patch = read(exercise.patch);
    const answer = patch === null ? null : answers[entry.name]?.[exercise.name];
    if (answer === undefined)
      throw new Error(
        `${entry.name}: no answer files for ${exercise.name} (--answers)`,
      );
    return {
      name: exercise.name,
      item: exercise.item,
      start: exercise.start ?? null,
      answer,
      files: patch === null ? [] : patchedFiles(patch),
      expected: read(exercise.expected_wasm32 ?? exercise.expected),
      input: read(exercise.input),
      error:
        exercise.error?.map((error) => ({
          file: error.file,
          line: error.line,
          message: error["clang++"],
        })) ?? null,
      reason: exercise.reason,
    };
  });
}

// answers: {program: {exercise: {path: text}}}, from tools/lessons/answers.py.
export function writeExercises(manifest, siteDir, answers) {
  const out = path.join(siteDir, "edit", "exercises");
  mkdirSync(out, { recursive: true });
  for (const entry of manifest.programs)
    writeFileSync(
      path.join(out, `${entry.name}.json`),
      JSON.stringify(programExercises(manifest, entry, answers)),
    );
}

// What an exercise is called beside others of its item: its name's words.
function words(name) {
  return name.replace(/^\d+-/, "").replace(/-/g, " ");
}

// The lesson's HTML with each answer's notes made into its item's buttons,
// put before the answer, so they are seen with the question. A note that
// names no exercise of the program fails, as does an exercise with no note.
export function exerciseButtons(html, entry, fail) {
  const known = new Map(
    (entry.exercises ?? []).map((exercise) => [exercise.name, exercise]),
  );
  const seen = new Set();
  const result = html.replace(
    new RegExp(`(<details><summary>Answer</summary>\n)((?:${NOTE}\n)+)`, "g"),
    (whole, details, notes) => {
      const names = [...notes.matchAll(new RegExp(NOTE, "g"))].map(
        (found) => found.groups.name,
      );
      for (const name of names) {
        if (!known.has(name))
          fail(`${entry.name}: the note exercise:${name} names no exercise`);
        seen.add(name);
      }
      const answers = names.filter((name) => known.get(name).patch);
      // Every item has these buttons: each is named after its exercise,
      // its visible words first, so a list of the page's buttons tells
      // them apart.
      const item = known.get(names[0]).item;
      const button = (kind, name, text) =>
        `<button type="button" class="${kind}" data-exercise="${escapeHtml(name)}" ` +
        `aria-label="${escapeHtml(`${text}, exercise ${item}`)}">${escapeHtml(text)}</button>`;
      const buttons = [
        button("exercise-try", names[0], "Try it here"),
        ...answers.map((name) =>
          button(
            "exercise-answer",
            name,
            "Show the answer" + (answers.length > 1 ? ` (${words(name)})` : ""),
          ),
        ),
      ];
      return (
        `<div class="exercise" data-program="${escapeHtml(entry.name)}" data-exercises="${escapeHtml(names.join(" "))}">` +
        `${buttons.join("")}<p class="exercise-result" role="status"></p></div>\n` +
        details
      );
    },
  );
  if (/<!--exercise:/.test(result))
    fail(
      `${entry.name}: an exercise note stands elsewhere than after "Answer"`,
    );
  for (const name of known.keys())
    if (!seen.has(name))
      fail(`${entry.name}: the exercise ${name} has no note in its lesson`);
  return result;
}
