// The one rule of which program file a diagnostic names, and where a line
// of the terminal gives one, by the pattern the compiler's messages are read
// with.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  diagnosticPattern,
  fileOf,
  placeIn,
} from "../../web/src/shared/diagnostics.js";

const PATTERNS = JSON.parse(
  readFileSync(new URL("../../tools/lessons/patterns.json", import.meta.url)),
);

const files = [
  "shapes/shape.h",
  "shapes/shape2d.h",
  "poly_0/triangle.h",
  "poly_2/triangle.h",
  "main.cpp",
];

test("a diagnostic's path names the same path, or the one file it ends", () => {
  const cases = [
    ["shapes/shape.h", "shapes/shape.h"],
    ["shape.h", "shapes/shape.h"],
    ["shape2d.h", "shapes/shape2d.h"],
    ["main.cpp", "main.cpp"],
    // The end of two files names neither.
    ["triangle.h", null],
    ["poly_2/triangle.h", "poly_2/triangle.h"],
    // Only whole path parts.
    ["ape.h", null],
    ["2d.h", null],
    ["/shape.h", null],
    ["other.cpp", null],
    ["", null],
  ];
  for (const [name, file] of cases)
    assert.equal(fileOf(files, name), file, name);
});

test("the place in a line of diagnostics, and lines that are none", () => {
  const pattern = diagnosticPattern(PATTERNS.diagnostic);
  const cases = [
    [
      "shape.h:12:5: error: use of undeclared identifier 'x'",
      { file: "shapes/shape.h", line: 12, column: 5, start: 0, length: 12 },
    ],
    [
      "poly_0/triangle.h:3:1: warning: unused",
      { file: "poly_0/triangle.h", line: 3, column: 1, start: 0, length: 21 },
    ],
    [
      "main.cpp:7: note: no column",
      { file: "main.cpp", line: 7, column: 1, start: 0, length: 10 },
    ],
    ["main.cpp:7:2: fatal error: 'x.h' file not found", { line: 7 }],
    ["triangle.h:3:1: error: which triangle", null],
    ["other.cpp:1:1: error: not the program's", null],
    ["In file included from main.cpp:3:", null],
    ["   12 |   main.cpp:1:1: error: in a source line", null],
    ["main.cpp:1:1: fixed", null],
  ];
  for (const [text, place] of cases) {
    const found = placeIn(text, pattern, files);
    if (place === null) assert.equal(found, null, text);
    else assert.deepEqual(found, { ...found, ...place }, text);
  }
});
