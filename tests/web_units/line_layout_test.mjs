import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cellWidth,
  characters,
  layout,
  wrapPlace,
} from "../../web/src/page/line_layout.js";

test("a code point takes the cells xterm gives it", () => {
  const cases = [
    ["a", 1],
    ["~", 1],
    ["é", 1],
    ["\u0301", 0], // combining acute accent
    ["\u200b", 0], // zero width space
    ["\u10ff", 1],
    ["\u1100", 2], // first Hangul jamo of the wide range
    ["\u115f", 2],
    ["\u1160", 0], // a medial jamo joins its syllable
    ["漢", 2],
    ["ｱ", 1], // halfwidth katakana
    ["Ａ", 2], // fullwidth Latin
    ["\u{20000}", 2],
    ["\u{1f600}", 1], // xterm's default widths are Unicode 6's
  ];
  for (const [text, cells] of cases)
    assert.equal(cellWidth(text.codePointAt(0)), cells, text);
});

test("a text is stepped over a printable character and its marks at a time", () => {
  const cases = [
    ["abc", ["a", "b", "c"]],
    ["e\u0301x", ["e\u0301", "x"]],
    ["e\u0301\u0302", ["e\u0301\u0302"]],
    // A mark with nothing before it stands alone; controls, DEL, C1 and
    // lone surrogates are dropped.
    ["\u0301a", ["\u0301", "a"]],
    ["a\tb\x1bc\x7f\x85d", ["a", "b", "c", "d"]],
    ["a\ud800b", ["a", "b"]],
    ["😀漢", ["😀", "漢"]],
    ["", []],
  ];
  for (const [text, steps] of cases)
    assert.deepEqual(characters(text), steps, JSON.stringify(text));
});

test("a line wraps at the last column; a wide character that does not fit goes to the next row", () => {
  const row0 = { row: 0, col: 0 };
  const cases = [
    // [text, from, cols, places as "row,col", end]
    ["abc", row0, 10, ["0,0", "0,1", "0,2"], "0,3"],
    // Exactly full: the cursor stands past the last column.
    ["abcd", row0, 4, ["0,0", "0,1", "0,2", "0,3"], "0,4"],
    ["abcde", row0, 4, ["0,0", "0,1", "0,2", "0,3", "1,0"], "1,1"],
    ["a漢b", row0, 4, ["0,0", "0,1", "0,3"], "0,4"],
    // The wide character would take the last cell and one past it.
    ["ab漢", { row: 0, col: 1 }, 4, ["0,1", "0,2", "1,0"], "1,2"],
    ["漢漢漢", row0, 5, ["0,0", "0,2", "1,0"], "1,2"],
    ["xy", { row: 2, col: 7 }, 8, ["2,7", "3,0"], "3,1"],
    // A mark joins its character's cell.
    ["e\u0301e\u0301", row0, 2, ["0,0", "0,1"], "0,2"],
    ["", { row: 1, col: 3 }, 8, [], "1,3"],
  ];
  const at = ({ row, col }) => `${row},${col}`;
  for (const [text, from, cols, places, end] of cases) {
    const laid = layout(characters(text), from, cols);
    assert.deepEqual(laid.places.map(at), places, `${text} at ${at(from)}`);
    assert.equal(at(laid.end), end, `${text} at ${at(from)}`);
  }
});

test("a place past the last column stands at the start of the next row", () => {
  assert.deepEqual(wrapPlace({ row: 3, col: 80 }, 80), { row: 4, col: 0 });
  assert.deepEqual(wrapPlace({ row: 3, col: 79 }, 80), { row: 3, col: 79 });
  assert.deepEqual(wrapPlace({ row: 0, col: 0 }, 1), { row: 0, col: 0 });
});
