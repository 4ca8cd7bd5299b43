// Editing the typed line in the terminal, key by key, as a person does it:
// a table of cases, each typed with real key presses where the program
// reads, each checked for the bytes the program reads and, before the line
// is sent, for the screen: the rows from the program's prompt on and the
// cursor must be what the terminal shows when the prompt and the line are
// simply written to it, the cursor on the character it stands on (or where
// the next goes). Then the same after the terminal changes its width. See
// harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  STEP_TIMEOUT,
  check,
  finish,
  nextStop,
  session,
  lacks,
} = require("./harness.cjs");

const state = session();
const noNarrowWindow = lacks(state.options, "narrow");
const { manifest } = state.options;
// The demo that reads the most lines, so that a case can type several.
function inputLines(entry) {
  const counts = entry.cases.map((testCase) =>
    testCase.input === null
      ? 0
      : fs
          .readFileSync(path.resolve(manifest.source_dir, testCase.input))
          .toString()
          .split("\n").length - 1,
  );
  return Math.max(...counts);
}
const reading = manifest.programs
  .filter((entry) => entry.input_prompt !== null)
  .sort((a, b) => inputLines(b) - inputLines(a))[0];

// A key pressed `times` times, with Control or Alt held when asked.
const key = (name, times = 1, modifier = null) => ({ name, times, modifier });
const ctrl = (name) => key(name, 1, "Control");
const alt = (name) => key(name, 1, "Alt");
const paste = (text) => ({ paste: text });
const insert = (text) => ({ insert: text });
// Keys pasted that end the input: the program reads its end at once and
// writes on over the line, so the screen checked is the one the terminal
// held once it had taken in what those keys made the editor write.
const endInput = (text) => ({ paste: text, endsInput: true });

// Each case: the keys typed at each read, the line and the text before the
// cursor that the screen must show after them, the key that ends the line
// (Enter), and the bytes the program reads in all (the line and a line end
// unless `sent` says otherwise). Where the keys send lines of their own,
// `sends` has them, and the keys of `then` are pressed once the program
// has read them and waits for more (a pause between takes a key). A field may be a function of the terminal's width and
// the prompt. Keys that end the input (endInput) end their read with no
// Enter. A read past the case's reads is ended by Ctrl-D.
const CASES = [
  {
    name: "Left twice then insert",
    reads: [{ keys: ["Alpha Beta 50", key("ArrowLeft", 2), "1"] }],
    line: "Alpha Beta 150",
    cursor: "Alpha Beta 1",
  },
  {
    name: "Home then Delete",
    reads: [{ keys: ["xNokia 3310 25", key("Home"), key("Delete")] }],
    line: "Nokia 3310 25",
    cursor: "",
  },
  {
    name: "Ctrl-A and Ctrl-E",
    reads: [{ keys: ["okia 3310 2", ctrl("KeyA"), "N", ctrl("KeyE"), "5"] }],
    line: "Nokia 3310 25",
    cursor: "Nokia 3310 25",
  },
  {
    name: "End after Home, Right and Left",
    reads: [
      {
        keys: [
          "Nokia 3310 2",
          key("Home"),
          key("ArrowRight", 3),
          key("ArrowLeft"),
          key("End"),
          "5",
        ],
      },
    ],
    line: "Nokia 3310 25",
    cursor: "Nokia 3310 25",
  },
  {
    name: "Backspace in the middle",
    reads: [
      { keys: ["Nokia 33100 25", key("ArrowLeft", 3), key("Backspace")] },
    ],
    line: "Nokia 3310 25",
    cursor: "Nokia 3310",
  },
  {
    name: "Ctrl-D in the middle deletes",
    reads: [{ keys: ["Nokia 3310 255", key("ArrowLeft"), ctrl("KeyD")] }],
    line: "Nokia 3310 25",
    cursor: "Nokia 3310 25",
  },
  {
    name: "wide characters with Left and Right",
    reads: [{ keys: ["日語 33 1", key("Home"), key("ArrowRight"), "本"] }],
    line: "日本語 33 1",
    cursor: "日本",
  },
  {
    name: "wide characters with Backspace",
    reads: [{ keys: ["日本x語 33 1", key("ArrowLeft", 6), key("Backspace")] }],
    line: "日本語 33 1",
    cursor: "日本",
  },
  {
    name: "an emoji and a combining mark are one step each",
    reads: [
      {
        keys: [
          "😀 Cafe\u0301 25",
          key("Home"),
          key("ArrowRight", 6),
          "s",
          key("Home"),
          key("ArrowRight"),
          "x",
        ],
      },
    ],
    line: "😀x Cafe\u0301s 25",
    cursor: "😀x",
  },
  {
    name: "a wrapped line, Left across the wrap, insert",
    reads: [
      {
        keys: (cols) => [
          `Alpha ${"b".repeat(cols)} 150`,
          key("ArrowLeft", 4 + 40),
          "X",
        ],
      },
    ],
    line: (cols) => `Alpha ${"b".repeat(cols - 40)}X${"b".repeat(40)} 150`,
    cursor: (cols) => `Alpha ${"b".repeat(cols - 40)}X`,
  },
  {
    // The prompt and the line fill the row but for one cell, which a wide
    // character does not fit: it starts the next row until Backspace makes
    // room for it on the first.
    name: "a wide character at the end of a row",
    reads: [
      {
        keys: (cols, prompt) => [
          `Alpha ${"b".repeat(cols - prompt.length - 7)}日 5`,
          key("ArrowLeft", 3),
          key("ArrowRight"),
          key("ArrowLeft"),
          key("Backspace"),
        ],
      },
    ],
    line: (cols, prompt) => `Alpha ${"b".repeat(cols - prompt.length - 8)}日 5`,
    cursor: (cols, prompt) => `Alpha ${"b".repeat(cols - prompt.length - 8)}`,
  },
  {
    name: "a line that ends at the last column",
    reads: [
      {
        keys: (cols, prompt) => [
          `Alpha ${"b".repeat(cols - prompt.length - 9)} 15`,
          key("Home"),
          key("End"),
        ],
      },
    ],
    line: (cols, prompt) => `Alpha ${"b".repeat(cols - prompt.length - 9)} 15`,
    cursor: (cols, prompt) =>
      `Alpha ${"b".repeat(cols - prompt.length - 9)} 15`,
  },
  {
    name: "Ctrl-U kills to the start",
    reads: [
      {
        keys: [
          "junk Nokia 3310 25",
          key("Home"),
          key("ArrowRight", 5),
          ctrl("KeyU"),
        ],
      },
    ],
    line: "Nokia 3310 25",
    cursor: "",
  },
  {
    name: "Ctrl-K kills to the end",
    reads: [
      { keys: ["Nokia 3310 25 junk", key("ArrowLeft", 5), ctrl("KeyK")] },
    ],
    line: "Nokia 3310 25",
    cursor: "Nokia 3310 25",
  },
  {
    name: "Ctrl-W kills the word before, Ctrl-Y puts it back",
    reads: [
      {
        keys: [
          "Nokia 25 junk  ",
          ctrl("KeyW"),
          ctrl("KeyW"),
          "3310 ",
          ctrl("KeyY"),
        ],
      },
    ],
    line: "Nokia 3310 25 ",
    cursor: "Nokia 3310 25 ",
  },
  {
    name: "word moves: Ctrl-Left, Alt-F",
    reads: [
      {
        keys: [
          "Nokia 25",
          ctrl("ArrowLeft"),
          "3310 ",
          key("Home"),
          alt("KeyF"),
          "X",
        ],
      },
    ],
    line: "NokiaX 3310 25",
    cursor: "NokiaX",
  },
  {
    name: "Enter in the middle of a line sends all of it",
    reads: [{ keys: ["Nokia 3310 25", key("Home"), key("ArrowRight", 2)] }],
    line: "Nokia 3310 25",
    cursor: "No",
  },
  {
    name: "Up recalls the line before",
    reads: [
      { keys: ["Alpha Beta 150"] },
      { keys: [key("ArrowUp")], line: "Alpha Beta 150" },
    ],
    sent: "Alpha Beta 150\nAlpha Beta 150\n",
  },
  {
    name: "Up twice, Down once, and Down back to the line being typed",
    reads: [
      { keys: ["Alpha Beta 150"] },
      { keys: ["Nokia 3310 25"] },
      {
        keys: [
          "Apple iPhone 999",
          key("ArrowUp", 2),
          key("ArrowDown"),
          key("ArrowUp", 2),
          key("ArrowDown", 2),
        ],
        line: "Apple iPhone 999",
      },
    ],
    sent: "Alpha Beta 150\nNokia 3310 25\nApple iPhone 999\n",
  },
  {
    name: "a paste inserts at the cursor",
    reads: [{ keys: ["Nokia 25", key("ArrowLeft", 2), paste("3310 ")] }],
    line: "Nokia 3310 25",
    cursor: "Nokia 3310 ",
  },
  {
    name: "a paste with line ends sends each line",
    reads: [
      {
        keys: ["Alpha ", paste("Beta 150\nNokia 3310 25\nApple")],
        sends: "Alpha Beta 150\nNokia 3310 25\n",
        then: [" iPhone 999"],
        line: "Apple iPhone 999",
      },
    ],
    sent: "Alpha Beta 150\nNokia 3310 25\nApple iPhone 999\n",
  },
  {
    // A phone's keyboard or dictation may put in text with CR LF line ends,
    // which reach the editor as they are: each is one Enter.
    name: "inserted text with CR LF line ends sends each line once",
    reads: [
      {
        keys: ["Alpha ", insert("Beta 150\r\nNokia 3310 25\r\nApple")],
        sends: "Alpha Beta 150\nNokia 3310 25\n",
        then: [" iPhone 999"],
        line: "Apple iPhone 999",
      },
    ],
    sent: "Alpha Beta 150\nNokia 3310 25\nApple iPhone 999\n",
  },
  {
    name: "Backspace and Ctrl-D in one piece end the input on an empty line",
    reads: [{ keys: ["x", endInput("\x7f\x04")] }],
    line: "",
    sent: "",
  },
];

// Presses the keys of `keys`: text is typed character by character, a key
// is pressed with its modifier held, a paste goes in as the terminal takes a
// pasted text. Gives the buffer that a paste which ends the input left
// (bufferRows()), or null.
async function press(page, keys) {
  let taken = null;
  for (const item of keys) {
    if (typeof item === "string") {
      await page.keyboard.type(item);
    } else if (item.endsInput) {
      taken = await page.evaluate(bufferRows, item.paste);
    } else if (item.paste !== undefined) {
      // What the terminal does with a paste event's text (a synthetic
      // event carries none in Firefox).
      await page.evaluate(
        (text) => window.demoPage.terminal.paste(text),
        item.paste,
      );
    } else if (item.insert !== undefined) {
      // Text put in with no key press (a phone's suggestions, dictation),
      // as Firefox's input event brings it: all of it in the event's data,
      // line ends as they were. (Chromium's and WebKit's input events
      // break such text at its line ends.)
      await page.evaluate(
        (text) =>
          window.demoPage.terminal.textarea.dispatchEvent(
            new InputEvent("input", { inputType: "insertText", data: text }),
          ),
        item.insert,
      );
    } else {
      if (item.modifier) await page.keyboard.down(item.modifier);
      for (let i = 0; i < item.times; i++) await page.keyboard.press(item.name);
      if (item.modifier) await page.keyboard.up(item.modifier);
    }
  }
  return taken;
}

// Waits until the terminal has drawn all that was written to it, the line
// editor's own drawing after it included.
async function settled(page) {
  for (let round = 0; round < 3; round++)
    await page.evaluate(
      () =>
        new Promise((resolve) => window.demoPage.terminal.write("", resolve)),
    );
}

// Runs in the page: the terminal's buffer, each line's text and whether it
// goes on from the line above, and the cursor, its line counted from the
// buffer's first. With `paste`, that text is pasted first, and the buffer is
// read as soon as the terminal has taken in what was written before it
// (what the editor drew for the paste) and nothing written after.
function bufferRows(paste) {
  const terminal = window.demoPage.terminal;
  const read = () => {
    const buffer = terminal.buffer.active;
    const lines = [];
    for (let y = 0; y < buffer.length; y++) {
      const line = buffer.getLine(y);
      lines.push({
        text: line.translateToString(true),
        wrapped: line.isWrapped,
      });
    }
    return {
      lines,
      cursor: { x: buffer.cursorX, y: buffer.baseY + buffer.cursorY },
    };
  };
  if (paste === null) return read();
  terminal.paste(paste);
  return new Promise((resolve) => terminal.write("", () => resolve(read())));
}

// What the buffer (bufferRows()) holds from the last row at or above the
// cursor that starts a line (goes on from no row above) and reads `start`:
// each row's text and whether it goes on from the row above, and the
// cursor, its row counted from that first row. Blank rows at the end are
// left out, unless the cursor stands in them.
function screen({ lines, cursor }, start) {
  let first = cursor.y;
  while (first > 0 && (lines[first].wrapped || lines[first].text !== start))
    first--;
  const rows = lines.slice(first);
  while (
    rows.length > cursor.y - first + 1 &&
    !rows[rows.length - 1].text &&
    !rows[rows.length - 1].wrapped
  )
    rows.pop();
  return { rows, cursor: { x: cursor.x, y: cursor.y - first } };
}

// What the screen must hold: the prompt and the line written as they are to
// a terminal of the same width, and the cursor on the cell of the character
// that follows `before`, or where the next character goes after the last.
function expected(page, prompt, line, before) {
  return page.evaluate(
    async (prompt, line, before) => {
      const cols = window.demoPage.terminal.cols;
      const scratch = new Terminal({ cols, rows: 60, convertEol: true });
      const write = (text) =>
        new Promise((resolve) => scratch.write(text, resolve));
      const buffer = scratch.buffer.active;
      await write(prompt + before);
      let cursor = { x: buffer.cursorX, y: buffer.cursorY };
      const rest = line.slice(before.length);
      if (rest) {
        const next = String.fromCodePoint(rest.codePointAt(0));
        await write(next);
        if (buffer.cursorY > cursor.y) cursor = { x: 0, y: buffer.cursorY };
        await write(rest.slice(next.length));
      } else if (cursor.x >= cols) {
        cursor = { x: 0, y: cursor.y + 1 };
      }
      const rows = [];
      for (let y = 0; y < buffer.length; y++) {
        const row = buffer.getLine(y);
        rows.push({
          text: row.translateToString(true),
          wrapped: row.isWrapped,
        });
      }
      while (
        rows.length > cursor.y + 1 &&
        !rows[rows.length - 1].text &&
        !rows[rows.length - 1].wrapped
      )
        rows.pop();
      scratch.dispose();
      return { rows, cursor };
    },
    prompt,
    line,
    before,
  );
}

// Whether the terminal's buffer holds `text` as the rows it takes when it is
// written to a terminal of the same width, and a row after them that does
// not go on from them: the line as Enter left it.
function echoed(page, text) {
  return page.evaluate(async (text) => {
    const terminal = window.demoPage.terminal;
    const scratch = new Terminal({ cols: terminal.cols, rows: 60 });
    await new Promise((resolve) => scratch.write(text, resolve));
    const rows = (buffer, from, to) => {
      const found = [];
      for (let y = from; y < to; y++) {
        const line = buffer.getLine(y);
        found.push(line && [line.translateToString(true), line.isWrapped]);
      }
      return JSON.stringify(found);
    };
    const count = scratch.buffer.active.cursorY + 1;
    const wanted = rows(scratch.buffer.active, 0, count);
    scratch.dispose();
    const buffer = terminal.buffer.active;
    for (let y = 0; y + count < buffer.length; y++) {
      if (
        rows(buffer, y, y + count) === wanted &&
        !buffer.getLine(y + count).isWrapped
      )
        return true;
    }
    return false;
  }, text);
}

// The line the program has begun and not ended: its prompt.
function openLine(info) {
  return Buffer.from(info.stdout).toString().split("\n").pop();
}

// The screen checked: the buffer as the terminal holds it once it has
// drawn all, or `taken`, as a paste left it (press()).
async function checkScreen(page, label, prompt, line, before, taken = null) {
  await settled(page);
  const wanted = await expected(page, prompt, line, before);
  const seen = screen(
    taken ?? (await page.evaluate(bufferRows, null)),
    wanted.rows[0].text,
  );
  return check(
    JSON.stringify(seen) === JSON.stringify(wanted),
    `${label}: the screen is\n  ${JSON.stringify(seen)}\nnot\n  ${JSON.stringify(wanted)}`,
  );
}

// Runs the demo once for a case: at a pause a key, at each read the case's
// keys, its screen checked, then Enter; once its reads are done, Ctrl-D.
// `atRead(prompt, cols)` may do more before the line is ended.
async function runCase(page, testCase, atRead = null) {
  await page.click("#run");
  let info = { waits: 0 };
  let read = 0;
  for (;;) {
    info = await nextStop(page, info.waits);
    if (info.state === "key") {
      await page.keyboard.press("x");
      continue;
    }
    if (info.state !== "line") break;
    const step = testCase.reads[read];
    if (!step) {
      await page.keyboard.down("Control");
      await page.keyboard.press("KeyD");
      await page.keyboard.up("Control");
      continue;
    }
    read++;
    const prompt = openLine(info);
    const cols = await page.evaluate(() => window.demoPage.terminal.cols);
    const value = (field) =>
      typeof field === "function" ? field(cols, prompt) : field;
    const keys = value(step.keys);
    const readBefore = await stdin(page);
    const taken = await press(page, keys);
    if (step.sends) {
      // Until the program has read those lines, or what they do not begin
      // with.
      for (;;) {
        info = await nextStop(page, info.waits);
        if (info.state === "key") {
          await page.keyboard.press("x");
          continue;
        }
        const lines = (await stdin(page)).slice(readBefore.length);
        if (!step.sends.startsWith(lines) || lines === step.sends) break;
        if (info.state !== "line") break;
      }
      await press(page, step.then);
    }
    const last = read === testCase.reads.length;
    const line = value(step.line ?? (last ? testCase.line : undefined));
    if (line !== undefined) {
      const before = value(step.cursor ?? testCase.cursor ?? line);
      await checkScreen(
        page,
        `${testCase.name}, read ${read}`,
        prompt,
        line,
        before,
        taken,
      );
      if (atRead) await atRead(prompt, line, before);
    }
    // Keys that ended the input leave no line for Enter to end.
    if (!taken) await page.keyboard.press("Enter");
    if (line !== undefined && !atRead) {
      await settled(page);
      check(
        await echoed(page, prompt + line),
        `${testCase.name}, read ${read}: after Enter the screen does not keep ${JSON.stringify(prompt + line)} as its rows`,
      );
    }
  }
  const sent = testCase.sent ?? `${testCase.line}\n`;
  const got = await stdin(page);
  check(
    info.state === "finished",
    `${testCase.name}: the run ended as "${info.state}"`,
  );
  check(
    got === sent,
    `${testCase.name}: the program read ${JSON.stringify(got)}, not ${JSON.stringify(sent)}`,
  );
  return info;
}

// What the program has read so far, as text.
async function stdin(page) {
  const bytes = await page.evaluate(() =>
    Array.from(window.demoPage.lastRun.stdin),
  );
  return Buffer.from(bytes).toString();
}

test("line editing", async () => {
  const page = await state.browser.open(`${state.origin}/#${reading.name}`);
  const cols = await page.evaluate(() => window.demoPage.terminal.cols);
  for (const testCase of CASES) {
    const fixed = { ...testCase };
    // The bytes sent of a case laid out by width are its line at this
    // width, with the prompt the program writes.
    if (typeof testCase.line === "function") {
      const prompt = reading.input_prompt;
      fixed.sent = `${testCase.line(cols, prompt)}\n`;
    }
    console.log(`case: ${testCase.name}`);
    await runCase(page, fixed);
  }
  console.log(`line editing: ${CASES.length} cases at ${cols} columns`);
  await page.close();
  finish();
});

// A line that wraps, edited while the terminal refits to narrower and wider
// windows: after each change of width the screen still holds the prompt
// and the line, laid out at the new width, and typing goes on where the
// cursor is.
test("line editing after a resize", { skip: noNarrowWindow }, async () => {
  const page = await state.browser.open(`${state.origin}/#${reading.name}`);
  const widths = [];
  const testCase = {
    name: "resize",
    reads: [{ keys: [`Alpha ${"b".repeat(100)} 150`, key("ArrowLeft", 10)] }],
    line: `Alpha ${"b".repeat(100)} 150`,
    cursor: `Alpha ${"b".repeat(94)}`,
    sent: `Alpha ${"b".repeat(94)}XYWZ${"b".repeat(6)} 150\n`,
  };
  await runCase(page, testCase, async (prompt, line, before) => {
    let typed = "";
    for (const [width, letter] of [
      [480, "X"],
      [300, "Y"],
      [200, "W"],
      [1400, "Z"],
    ]) {
      const cols = await page.evaluate(() => window.demoPage.terminal.cols);
      await page.setViewport({ width, height: 900 });
      const changed = await page
        .waitForFunction(
          (before) => window.demoPage.terminal.cols !== before,
          { timeout: STEP_TIMEOUT },
          cols,
        )
        .then(
          () => true,
          () => false,
        );
      const now = await page.evaluate(() => window.demoPage.terminal.cols);
      widths.push(now);
      check(changed, `at ${width} px the terminal kept ${cols} columns`);
      const at = before + typed;
      const shown =
        line.slice(0, before.length) + typed + line.slice(before.length);
      await checkScreen(page, `resized to ${now} columns`, prompt, shown, at);
      await page.keyboard.type(letter);
      typed += letter;
      await checkScreen(
        page,
        `${letter} typed at ${now} columns`,
        prompt,
        line.slice(0, before.length) + typed + line.slice(before.length),
        before + typed,
      );
    }
  });
  console.log(`line editing after a resize: ${widths.join(", ")} columns`);
  await page.close();
  finish();
});
