// What an exercise's item says, and whether a run gives what the exercise's
// answer gives. Pure: exercises.js fetches the exercises and shows what is
// said. What is said is a list of parts: text, and {code} for what is typed.

import { SIGNALS } from "../shared/wasi_run.js";

// The lines of an input, as they are typed.
function linesOf(text) {
  const lines = text.split("\n");
  if (lines.at(-1) === "") lines.pop();
  return lines;
}

// What is said, as plain text.
export function plain(parts) {
  return [parts]
    .flat()
    .map((part) => (typeof part === "string" ? part : part.code))
    .join("");
}

// What to type at the program's prompts for its run to be the answer's:
// the answer's own input, the one the native check runs it on.
export function typing(exercise) {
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

// What the item says once a press of its button has put code in the
// editor: `answer`, whether it was "Show the answer".
export function prompt(exercise, answer) {
  const check = ": this says whether its run gives the expected result.";
  return answer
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
        ];
}

// The answer's files: the lesson's, with those the answer changes.
export function answerOf(exercise, lesson) {
  return exercise.answer === null ? null : { ...lesson, ...exercise.answer };
}

// The files the exercise's item starts from, of the program's `list`: the
// lesson's, or its start's answer.
export function startOf(list, exercise, lesson) {
  if (exercise.start === null) return lesson;
  const start = list.find((item) => item.name === exercise.start);
  return answerOf(start, lesson);
}

// The program's files as the editor holds them: the edit, or the lesson's.
export function currentFiles(lesson, mine) {
  return mine ? { ...lesson, ...mine.base, ...mine.files } : lesson;
}

export function sameFiles(first, second) {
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

// The exercise of `list` a run of `sources` answers: the one whose answer
// they are, else the open one (`open`, its name); null when none.
export function exerciseFor(list, lesson, sources, open) {
  const answered = list.find((exercise) => {
    try {
      const answer = answerOf(exercise, lesson);
      return answer !== null && sameFiles(answer, sources);
    } catch {
      return false;
    }
  });
  return answered ?? list.find((exercise) => exercise.name === open) ?? null;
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

// Whether a run gives what the exercise's answer gives: `run` is {state,
// stdout, stdin, exitStatus, signal} of its DemoRun, `diagnostics` clang's.
// Every answer's run exits (the native check wants status 0): one ended by
// a signal (an abort) does not match, whatever it wrote. Gives {matches,
// text}, text being what is said; null for an exercise that checks nothing.
export function verdict(exercise, run, diagnostics) {
  if (exercise.expected === null && exercise.error === null) return null;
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
    const signalled = run.state === "finished" && run.signal;
    matches =
      run.state === "finished" && !signalled && output === exercise.expected;
    text = matches
      ? "Matches: the output is the expected output."
      : run.state !== "finished"
        ? "Does not match: the answer compiles and runs, and this did not."
        : signalled
          ? `Does not match: the answer's run exits, and this one was ended by ${run.signal} (${SIGNALS[run.signal].said}), status ${run.exitStatus}.`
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
  return { matches, text };
}
