// The exercises' verdicts: which exercise a run answers, and whether it
// gives what the answer gives, in the words the item says it with.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  exerciseFor,
  plain,
  prompt,
  verdict,
} from "../../web/src/edit/verdicts.js";

const bytes = (text) => new TextEncoder().encode(text);
const lesson = { "a.cpp": "lesson a\n", "b.cpp": "lesson b\n" };
const list = [
  {
    name: "1-first",
    item: 1,
    start: null,
    answer: { "a.cpp": "answer a\n" },
    expected: "one\ntwo\nthree\n",
    input: "4\n5\n",
    error: null,
  },
  {
    name: "2-broken",
    item: 2,
    start: "1-first",
    answer: { "b.cpp": "broken b\n" },
    expected: null,
    input: null,
    error: [{ file: "b.cpp", line: 3 }],
  },
  {
    name: "3-read",
    item: 3,
    start: null,
    answer: null,
    expected: null,
    input: null,
    error: null,
  },
];

test("the exercise a run answers: its answer's files, else the open one", () => {
  const cases = [
    [{ ...lesson, "a.cpp": "answer a\n" }, null, "1-first"],
    [{ ...lesson, "a.cpp": "answer a\n" }, "3-read", "1-first"],
    [{ ...lesson, "b.cpp": "broken b\n" }, null, "2-broken"],
    [{ ...lesson, "a.cpp": "mine\n" }, "2-broken", "2-broken"],
    [{ ...lesson, "a.cpp": "mine\n" }, null, null],
    [{ "a.cpp": "answer a\n" }, null, null],
  ];
  for (const [sources, open, name] of cases)
    assert.equal(
      exerciseFor(list, lesson, sources, open)?.name ?? null,
      name,
      JSON.stringify({ sources, open }),
    );
});

test("whether a run gives what the answer gives, and what is said", () => {
  const [output, error, read] = list;
  const run = (state, stdout = "", stdin = "4\n5\n", signal = null) => ({
    state,
    stdout: bytes(stdout),
    stdin: bytes(stdin),
    exitStatus: signal ? 134 : 0,
    signal,
  });
  const diagnostic = (file, line, severity = "error") => ({
    file,
    line,
    column: 1,
    severity,
    message: "m",
  });
  const cases = [
    [
      output,
      run("finished", "one\ntwo\nthree\n"),
      [],
      true,
      "Matches: the output is the expected output.",
    ],
    [
      output,
      run("finished", "one\ntwo\n3\n"),
      [],
      false,
      "Does not match the expected output, from line 3 on.",
    ],
    [
      output,
      run("finished", "one\ntwo\nthree\nfour\n"),
      [],
      false,
      "Does not match the expected output, from line 4 on.",
    ],
    [
      output,
      run("failed"),
      [],
      false,
      "Does not match: the answer compiles and runs, and this did not.",
    ],
    // An abort after the whole output: the answer's run ends by exit().
    [
      output,
      run("finished", "one\ntwo\nthree\n", "4\n5\n", "SIGABRT"),
      [],
      false,
      "Does not match: the answer's run exits, and this one was ended by SIGABRT (Aborted), status 134.",
    ],
    [
      output,
      run("finished", "one\n", "4\n5\n", "SIGABRT"),
      [],
      false,
      "Does not match: the answer's run exits, and this one was ended by SIGABRT (Aborted), status 134.",
    ],
    [
      output,
      run("finished", "one\n", "4\n6\n"),
      [],
      false,
      "Does not match the expected output, from line 2 on. The answer's run reads 5, and this one read 6: type what the exercise says.",
    ],
    [
      error,
      run("failed"),
      [diagnostic("b.cpp", 2, "warning"), diagnostic("b.cpp", 3)],
      true,
      "Matches: clang reported the expected error at b.cpp line 3.",
    ],
    [
      error,
      run("failed"),
      [diagnostic("b.cpp", 4), diagnostic("b.cpp", 3)],
      false,
      "Does not match: the expected error is at b.cpp line 3, and clang's first is at b.cpp line 4.",
    ],
    [
      error,
      run("finished"),
      [diagnostic("b.cpp", 3, "warning")],
      false,
      "Does not match: the expected result is clang's error at b.cpp line 3, and this compiled.",
    ],
  ];
  for (const [exercise, ran, diagnostics, matches, text] of cases) {
    const said = verdict(exercise, ran, diagnostics);
    assert.equal(plain(said.text), text);
    assert.equal(said.matches, matches, text);
  }
  assert.equal(verdict(read, run("finished"), []), null);
});

test("what the item says a press put in the editor, and what to type", () => {
  const [output, error, read] = list;
  const cases = [
    [
      output,
      true,
      "The answer is in the editor. Press Run my version and type these lines, one each time it waits for input: 4 and 5: this says whether its run gives the expected result.",
    ],
    [
      { ...output, input: "4\n" },
      false,
      "Change the code in the editor, then press Run my version and type 4 at the prompt: this says whether its run gives the expected result.",
    ],
    [
      { ...output, input: "1\n2\n3" },
      false,
      "Change the code in the editor, then press Run my version and type these lines, one each time it waits for input: 1, 2 and 3: this says whether its run gives the expected result.",
    ],
    [
      { ...error, input: "4\n" },
      false,
      "Change the code in the editor, then press Run my version: this says whether its run gives the expected result.",
    ],
    [
      read,
      false,
      "Press Run my version: this says whether its run gives the expected result.",
    ],
  ];
  for (const [exercise, answer, text] of cases)
    assert.equal(plain(prompt(exercise, answer)), text);
  // What is typed is code.
  assert.deepEqual(
    prompt({ ...output, input: "4\n" }, false).filter(
      (part) => typeof part !== "string",
    ),
    [{ code: "4" }],
  );
});
