import { test } from "node:test";
import assert from "node:assert/strict";
import { LineState, decode, keysIn } from "../../web/src/page/line_state.js";

// The keys as xterm sends them.
const LEFT = "\x1b[D";
const RIGHT = "\x1b[C";
const UP = "\x1b[A";
const DOWN = "\x1b[B";
const HOME = "\x1b[H";
const END = "\x1b[F";
const DELETE = "\x1b[3~";
const CTRL_LEFT = "\x1b[1;5D";
const CTRL_RIGHT = "\x1b[1;5C";
const BACKSPACE = "\x7f";
const CTRL_D = "\x04";
const CTRL_U = "\x15";
const CTRL_K = "\x0b";
const CTRL_W = "\x17";
const CTRL_Y = "\x19";

// Types `data` key by key into a new line, as the line editor does; the
// line, the text before its cursor, and what was handed over.
function typed(data) {
  const line = new LineState();
  const handed = [];
  for (const key of keysIn(data)) {
    const done = line.press(decode(key));
    if (typeof done === "object") handed.push(done.handOver);
  }
  const cursor = line.steps.slice(0, line.cursor).join("");
  return { text: line.text, cursor, handed };
}

function check(cases) {
  for (const [name, data, text, cursor, handed = []] of cases)
    assert.deepEqual(typed(data), { text, cursor, handed }, name);
}

test("text goes in at the cursor, a character and its marks one step", () => {
  check([
    // [what, the keys, the line, the text before the cursor, handed over]
    ["typed", "abc", "abc", "abc"],
    ["inserted", `ab${LEFT}${LEFT}x`, "xab", "x"],
    ["wide", `日語${LEFT}本`, "日本語", "日本"],
    ["a mark and its base", `e\u0301x${LEFT}${LEFT}`, "e\u0301x", ""],
    ["an emoji", `😀a${LEFT}${LEFT}`, "😀a", ""],
    ["a mark joins the step before", `ab${LEFT}\u0301`, "a\u0301b", "a\u0301"],
    // It would join the prompt's last cell.
    ["no mark at the start", "\u0301a", "a", "a"],
    ["nor after Home", `a${HOME}\u0301`, "a", ""],
    ["a pasted mark then text", `a${HOME}\u0301b`, "ba", "b"],
    ["controls insert nothing", "a\tb\x1b", "ab", "ab"],
    // Alt-x and a sequence the line has no use for are dropped whole.
    ["unknown escapes", "a\x1b[Zb\x1bxc\x1b[2~", "abc", "abc"],
  ]);
});

test("the cursor moves over characters, to either end, and over words", () => {
  const line = "foo_bar, été 42";
  check([
    ["Left at the start", `${LEFT}a`, "a", "a"],
    ["Right at the end", `ab${RIGHT}`, "ab", "ab"],
    ["Ctrl-B, Ctrl-F", `abc\x02\x02\x06`, "abc", "ab"],
    ["Home, End", `abc${HOME}${RIGHT}${END}${LEFT}`, "abc", "ab"],
    ["Ctrl-A, Ctrl-E", `abc\x01${RIGHT}\x05${LEFT}`, "abc", "ab"],
    // A word is letters, digits and _; what else lies between is skipped.
    ["Ctrl-Left", `${line}${CTRL_LEFT}`, line, "foo_bar, été "],
    ["twice", `${line}${CTRL_LEFT}${CTRL_LEFT}`, line, "foo_bar, "],
    ["three times", `${line}${CTRL_LEFT.repeat(3)}`, line, ""],
    ["at the start", `${line}${HOME}${CTRL_LEFT}`, line, ""],
    ["Ctrl-Right", `${line}${HOME}${CTRL_RIGHT}`, line, "foo_bar"],
    ["twice", `${line}${HOME}${CTRL_RIGHT.repeat(2)}`, line, "foo_bar, été"],
    ["at the end", `${line}${CTRL_RIGHT}`, line, line],
    ["Alt-B, Alt-F", `a.b-c\x1bb\x1bb\x1bf`, "a.b-c", "a.b"],
  ]);
  // Each sequence xterm sends for the key, in either cursor key mode.
  const home = `ab${HOME}`;
  const moves = [
    [["\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~", "\x01"], "ab", ""],
    [["\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~", "\x05"], home, "ab"],
    [["\x1b[D", "\x1bOD", "\x02"], "ab", "a"],
    [["\x1b[C", "\x1bOC", "\x06"], home, "a"],
    [["\x1b[1;5D", "\x1b[1;3D", "\x1bb"], "ab", ""],
    [["\x1b[1;5C", "\x1b[1;3C", "\x1bf"], home, "ab"],
  ];
  for (const [sequences, before, cursor] of moves)
    for (const sequence of sequences)
      assert.equal(
        typed(before + sequence).cursor,
        cursor,
        JSON.stringify(sequence),
      );
});

test("Backspace, Delete and Ctrl-D inside a line delete one character", () => {
  check([
    ["Backspace", `abc${LEFT}${BACKSPACE}`, "ac", "a"],
    ["Ctrl-H", `abc\b`, "ab", "ab"],
    ["a wide character", `日本x語${LEFT}${BACKSPACE}`, "日本語", "日本"],
    ["a mark with its base", `ae\u0301${BACKSPACE}`, "a", "a"],
    ["Backspace at the start", `ab${HOME}${BACKSPACE}`, "ab", ""],
    ["Delete", `abc${HOME}${DELETE}`, "bc", ""],
    ["Delete at the end", `abc${DELETE}`, "abc", "abc"],
    ["Ctrl-D in the middle", `abc${LEFT}${LEFT}${CTRL_D}`, "ac", "a"],
    ["Ctrl-D at the start", `abc${HOME}${CTRL_D}`, "bc", ""],
  ]);
});

test("Ctrl-U, Ctrl-K and Ctrl-W kill, Ctrl-Y puts back the last killed", () => {
  check([
    ["Ctrl-U", `abc def${LEFT}${LEFT}${CTRL_U}`, "ef", ""],
    [
      "and back",
      `abc def${LEFT}${LEFT}${CTRL_U}${END}${CTRL_Y}`,
      "efabc d",
      "efabc d",
    ],
    ["Ctrl-K", `abc def${HOME}${RIGHT}${CTRL_K}`, "a", "a"],
    [
      "and back twice",
      `abc def${HOME}${RIGHT}${CTRL_K}${CTRL_Y}${CTRL_Y}`,
      "abc defbc def",
      "abc defbc def",
    ],
    // The word before the cursor and the blanks after it; a word is what
    // lies between blanks, punctuation and all.
    ["Ctrl-W", `ab cd  ${CTRL_W}`, "ab ", "ab "],
    ["punctuation", `x foo.bar-1${CTRL_W}`, "x ", "x "],
    ["inside a word", `abc def${LEFT}${CTRL_W}`, "abc f", "abc "],
    ["a no-break space", `ab\u00a0cd${CTRL_W}`, "ab\u00a0", "ab\u00a0"],
    ["blanks only", `   ${CTRL_W}`, "", ""],
    ["twice", `ab cd ef${CTRL_W}${CTRL_W}`, "ab ", "ab "],
    // The last kill is what comes back, not both.
    [
      "twice and back",
      `ab cd ef${CTRL_W}${CTRL_W}${CTRL_Y}`,
      "ab cd ",
      "ab cd ",
    ],
    // A kill of nothing keeps what was killed before.
    [
      "nothing killed",
      `ab cd${CTRL_W}${HOME}${CTRL_W}${CTRL_U}${END}${CTRL_K}${CTRL_Y}`,
      "ab cd",
      "ab cd",
    ],
    ["into the middle", `abc${CTRL_W}xy${LEFT}${CTRL_Y}`, "xabcy", "xabc"],
    ["nothing to put back", `ab${CTRL_Y}`, "ab", "ab"],
  ]);
});

test("Enter hands over the line and a line end; Ctrl-D the end of input or the line alone", () => {
  check([
    ["Enter", "abc\r", "", "", ["abc\n"]],
    ["LF", "abc\n", "", "", ["abc\n"]],
    ["in the middle", `abc${HOME}${RIGHT}\r`, "", "", ["abc\n"]],
    ["an empty line", "\r", "", "", ["\n"]],
    ["the next line", "abc\rd", "d", "d", ["abc\n"]],
    ["Ctrl-D at the end", `abc${CTRL_D}d`, "d", "d", ["abc"]],
    ["Ctrl-D on an empty line", CTRL_D, "", "", [null]],
    ["after all is deleted", `a${BACKSPACE}${CTRL_D}`, "", "", [null]],
    ["and after it", `${CTRL_D}ab${CTRL_D}`, "", "", [null, "ab"]],
  ]);
  const line = new LineState();
  for (const key of keysIn(`abc${LEFT}`)) line.press(decode(key));
  assert.deepEqual(line.press(decode("\r")), {
    handOver: "abc\n",
    steps: ["a", "b", "c"],
    lineEnd: true,
  });
  line.press(decode("x"));
  assert.deepEqual(line.press(decode(CTRL_D)), {
    handOver: "x",
    steps: ["x"],
    lineEnd: false,
  });
  assert.deepEqual(line.press(decode(CTRL_D)), {
    handOver: null,
    steps: [],
    lineEnd: false,
  });
});

test("Up and Down go through the lines entered, and back to the one being typed", () => {
  const two = "one\rtwo\r";
  check([
    ["Up", `${two}${UP}`, "two", "two", ["one\n", "two\n"]],
    ["Up twice", `${two}${UP}${UP}`, "one", "one", ["one\n", "two\n"]],
    [
      "past the first",
      `${two}${UP.repeat(3)}`,
      "one",
      "one",
      ["one\n", "two\n"],
    ],
    ["Ctrl-P, Ctrl-N", `${two}\x10\x10\x0e`, "two", "two", ["one\n", "two\n"]],
    [
      "back to the draft",
      `${two}dra${LEFT}${UP}${UP}${DOWN}${DOWN}`,
      "dra",
      "dra",
      ["one\n", "two\n"],
    ],
    [
      "Down past the draft",
      `${two}dra${UP}${DOWN}${DOWN}`,
      "dra",
      "dra",
      ["one\n", "two\n"],
    ],
    ["Up with no lines", `ab${LEFT}${UP}`, "ab", "a"],
    // A recalled line edited and left is not kept; the lines are as entered.
    [
      "an edit left",
      `${two}${UP}X${UP}${DOWN}`,
      "two",
      "two",
      ["one\n", "two\n"],
    ],
    [
      "the draft edited",
      `${two}d${UP}${DOWN}r${UP}${DOWN}`,
      "dr",
      "dr",
      ["one\n", "two\n"],
    ],
    [
      "an edit entered",
      `one\r${UP}X\r${UP}`,
      "oneX",
      "oneX",
      ["one\n", "oneX\n"],
    ],
    [
      "and the one before it",
      `one\r${UP}X\r${UP}${UP}`,
      "one",
      "one",
      ["one\n", "oneX\n"],
    ],
    // A line entered twice in a row is kept once; an empty one not at all.
    ["a repeat", `a\rb\rb\r${UP}${UP}`, "a", "a", ["a\n", "b\n", "b\n"]],
    ["an empty line", `a\r\r${UP}${UP}`, "a", "a", ["a\n", "\n"]],
    ["after Ctrl-D", `a${CTRL_D}${UP}`, "a", "a", ["a"]],
    // Entering a recalled line starts a new line below the last.
    [
      "a recalled line entered",
      `one\r${UP}\r${DOWN}`,
      "",
      "",
      ["one\n", "one\n"],
    ],
  ]);
});

test("a key that changes nothing says so, so that nothing is drawn", () => {
  const unchanged = [
    ["Left at the start", LEFT],
    ["Right at the end", `ab${RIGHT}`],
    ["Backspace at the start", `${BACKSPACE}`],
    ["Delete at the end", `ab${DELETE}`],
    ["Ctrl-W at the start", `ab${HOME}${CTRL_W}`],
    ["Ctrl-U at the start", `ab${HOME}${CTRL_U}`],
    ["Ctrl-K at the end", `ab${CTRL_K}`],
    ["Ctrl-Y with nothing killed", `ab${CTRL_Y}`],
    ["Up with no lines", `ab${UP}`],
    ["Up past the first", `a\r${UP}${UP}`],
    ["Down with nothing recalled", `ab${DOWN}`],
    ["a mark at the start", `ab${HOME}\u0301`],
    ["a control", "ab\t"],
    ["an unknown escape", "ab\x1b[Z"],
  ];
  for (const [name, data] of unchanged) {
    const keys = keysIn(data);
    const line = new LineState();
    keys.slice(0, -1).forEach((key) => line.press(decode(key)));
    assert.equal(line.press(decode(keys[keys.length - 1])), false, name);
  }
  const changed = [
    `a`,
    `ab${LEFT}`,
    `ab${BACKSPACE}`,
    `a\r${UP}`,
    `ab${LEFT}\u0301`,
  ];
  for (const data of changed) {
    const line = new LineState();
    const said = keysIn(data).map((key) => line.press(decode(key)));
    assert.equal(said[said.length - 1], true, JSON.stringify(data));
  }
});

test("the terminal's input is cut into keys, each an action, text or nothing", () => {
  assert.deepEqual(keysIn(`a${CTRL_LEFT}b\x1bOA\x1bb😀\r\n`), [
    "a",
    CTRL_LEFT,
    "b",
    "\x1bOA",
    "\x1bb",
    "😀",
    "\r",
    "\n",
  ]);
  assert.deepEqual(keysIn(""), []);
  assert.deepEqual(decode(CTRL_LEFT), { action: "wordLeft" });
  assert.deepEqual(decode("\x04"), { action: "ctrlD" });
  assert.deepEqual(decode("é"), { text: "é" });
  assert.deepEqual(decode("\t"), { text: "\t" });
  assert.equal(decode("\x1b[Z"), null);
  assert.equal(decode("\x1b"), null);
});
