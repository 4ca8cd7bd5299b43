// The editor's rules that need no view: where clang's line and column (in
// UTF-8 bytes) fall in a file's text, the mark a diagnostic gets, the diff's
// lines by kind, the file shown and the files edited, and the notices that
// depend on the edits.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  columnOffset,
  diagnosticMark,
  diffLines,
  fileLabel,
  isEdited,
  lineNumber,
  otherTabNotice,
  shareLabel,
  shownFile,
  staleNotice,
} from "../../web/src/edit/editor_policy.js";

// clang's column of the character at `offset` of `text`: its UTF-8 bytes
// before it, plus one.
const clangColumn = (text, offset) =>
  Buffer.byteLength(text.slice(0, offset), "utf8") + 1;

test("clang's byte column is the offset of its character, over text of 1 to 4 bytes a character", () => {
  for (const text of [
    "int x = 1;",
    'std::cout << "ü€𝄞" << x;',
    "𝄞𝄞 y",
    "// Größe: ½ × ¼",
    "",
  ]) {
    // Each character's start, and the line's end.
    for (let offset = 0; offset <= text.length; offset++) {
      if (/[\udc00-\udfff]/.test(text[offset] ?? "")) continue;
      assert.equal(
        columnOffset(text, clangColumn(text, offset)),
        offset,
        `${JSON.stringify(text)} at ${offset}`,
      );
    }
  }
});

test("a column inside a character's bytes, before the line or past its end", () => {
  const cases = [
    // [text, column, offset]
    ["ü=1", 2, 1], // inside ü's 2 bytes: past it
    ["€=1", 2, 1], // inside € (3 bytes)
    ["€=1", 3, 1],
    ["𝄞=1", 2, 2], // inside 𝄞 (4 bytes, two UTF-16 units): past both
    ["𝄞=1", 4, 2],
    ["𝄞=1", 5, 2],
    ["𝄞=1", 6, 3],
    ["ab", 3, 2], // just past the end
    ["ab", 40, 2], // far past it
    ["añ", 40, 2],
    ["", 7, 0],
    ["ab", 1, 0],
    ["ab", 0, 0], // no column: the line's start
    ["ab", -3, 0],
  ];
  for (const [text, column, offset] of cases)
    assert.equal(columnOffset(text, column), offset, `${text} at ${column}`);
});

test("a line before the first is the first, past the last is the last", () => {
  const cases = [
    // [line, lines, shown]
    [1, 5, 1],
    [3, 5, 3],
    [5, 5, 5],
    [0, 5, 1],
    [-2, 5, 1],
    [6, 5, 5],
    [99, 5, 5],
    [0, 1, 1],
    [2, 1, 1],
  ];
  for (const [line, lines, shown] of cases)
    assert.equal(lineNumber(line, lines), shown, `line ${line} of ${lines}`);
});

test("a diagnostic marks the word it starts, or one character, within the line", () => {
  const cases = [
    // [text from the mark's start to the line's end, its length]
    ["value + 1;", 5],
    ["x_2 = 3;", 3],
    ["+ 1;", 1],
    [" value", 1],
    ["ü = 1;", 1],
    ["x", 1],
    ["", 0], // at the line's end: an empty mark
  ];
  for (const [rest, length] of cases) {
    const mark = diagnosticMark(
      "car/car.cpp",
      { line: 3, column: 7, severity: "error", message: "m" },
      40,
      rest,
    );
    assert.equal(mark.from, 40, rest);
    assert.equal(mark.to, 40 + length, rest);
  }
});

test("a diagnostic's severity, message and source", () => {
  const cases = [
    ["error", "error"],
    ["fatal error", "error"],
    ["warning", "warning"],
    ["note", "info"],
    [undefined, "info"],
  ];
  for (const [severity, marked] of cases) {
    const diagnostic = { line: 12, column: 5, severity, message: "no ‘x’" };
    assert.deepEqual(diagnosticMark("car/driver.cpp", diagnostic, 0, "x;"), {
      from: 0,
      to: 1,
      severity: marked,
      message: "no ‘x’",
      source: "car/driver.cpp:12:5",
    });
  }
});

test("a diff's lines by kind: the two that name the files, hunks, added, removed and the same", () => {
  const diff = [
    "--- a/car/car.cpp (the lesson)",
    "+++ b/car/car.cpp (your version)",
    "@@ -1,4 +1,4 @@",
    " int main() {",
    "-  return 0;",
    "+  return 1;",
    "--x;",
    "++x;",
    "",
    "\\ No newline at end of file",
    "@@ -9 +9 @@",
  ].join("\n");
  assert.deepEqual(
    diffLines(diff).map(({ kind, line }) => [kind, line]),
    [
      ["file", "--- a/car/car.cpp (the lesson)"],
      ["file", "+++ b/car/car.cpp (your version)"],
      ["hunk", "@@ -1,4 +1,4 @@"],
      ["same", " int main() {"],
      ["removed", "-  return 0;"],
      ["added", "+  return 1;"],
      ["removed", "--x;"],
      ["added", "++x;"],
      ["same", ""],
      ["same", "\\ No newline at end of file"],
      ["hunk", "@@ -9 +9 @@"],
    ],
  );
});

test("the file shown, its button's name, and which files are edited", () => {
  const files = ["car/car.h", "car/car.cpp"];
  const cases = [
    // [asked for, shown now, shown]
    [null, null, "car/car.h"],
    [undefined, null, "car/car.h"],
    [null, "car/car.cpp", "car/car.cpp"],
    ["car/car.h", "car/car.cpp", "car/car.h"],
  ];
  for (const [file, current, shown] of cases)
    assert.equal(shownFile(file, current, files), shown, `${file} ${current}`);

  assert.equal(fileLabel("car/car.cpp"), "car.cpp");
  assert.equal(fileLabel("a/b/main.cpp"), "main.cpp");
  assert.equal(fileLabel("main.cpp"), "main.cpp");

  const base = { "car/car.h": "class Car {};\n", "car/car.cpp": "int x;\n" };
  const texts = { "car/car.h": "class Car {};\n", "car/car.cpp": "int y;\n" };
  assert.equal(isEdited("car/car.h", base, texts), false);
  assert.equal(isEdited("car/car.cpp", base, texts), true);
  assert.equal(
    isEdited("car/car.cpp", base, { ...base, "car/car.cpp": "" }),
    true,
  );
});

test("the notices: the changed lesson files named, the other tab's program, the share link's label", () => {
  assert.equal(staleNotice([]), "");
  const stale = staleNotice(["car/car.h", "car/car.cpp"]);
  assert.match(
    stale,
    /^The lesson's code has changed since these edits were made \(car\/car\.h, car\/car\.cpp\): /,
  );
  assert.match(stale, /Reset brings in the lesson's code as it is now\.$/);
  // Its buttons follow it on the same line.
  assert.match(
    otherTabNotice("car_demo"),
    /^Another tab has saved other code of car_demo; .* $/,
  );
  // Only a host that says the program has no edits makes the lesson's link.
  assert.equal(shareLabel(false), "No edits: the link is the lesson's own ");
  assert.equal(shareLabel(true), "Link to your version ");
  assert.equal(shareLabel(undefined), "Link to your version ");
});
