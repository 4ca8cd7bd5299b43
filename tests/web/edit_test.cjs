// Editing a program's code in the page: an edit typed in the editor is kept
// across a reload until Reset; its diff against the lesson's code shows the
// changed lines; an edit made against other lesson text stays as it was
// made, and the editor says so; a share link opens the same code in a
// fresh browser (and
// the lesson's code is shared as the lesson's own link); a link whose data
// cannot be read says so and shows the lesson; diagnostics are marked at
// their line and column, and a diagnostic clicked in the terminal leads
// there; reading and running the lessons loads nothing of the editor; the
// editor passes axe-core in both colour schemes, lets the keyboard leave
// it, and leaves screenshots on a phone and a desktop. See harness.cjs for
// the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  axeSource,
  Browser,
  editorToLine,
  STEP_TIMEOUT,
  check,
  checkReport,
  drive,
  editorState,
  finish,
  followDiagnostic,
  goldenCases,
  session,
  shareLink,
  lacks,
  openEditor,
} = require("./harness.cjs");

const state = session();
const noRequests = lacks(state.options, "requests");
const noDialogAtLoad = lacks(state.options, "dialog at load");
const { manifest } = state.options;
// A program of a few files, the first such in page order.
const subject = [...manifest.programs]
  .filter((entry) => entry.files.length >= 2)
  .sort((a, b) => a.files.length - b.files.length)[0];
const program = subject.name;
const [firstFile, secondFile] = subject.files;
const lessonText = (file) =>
  fs.readFileSync(path.join(state.options.site, "source", file), "utf8");
const NOT_READ =
  "This link's shared code could not be read, so the lesson's own code is shown.";

// Opens the editor by its button, and waits for the view of the first file.
function waitForEditor(page) {
  return page.waitForSelector(
    `#editor-${program} .editor-file:not([hidden]) .cm-content`,
    { timeout: STEP_TIMEOUT },
  );
}

// The lines of the shown diffs that say a change, by file.
function diffLines(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll(".editor-diff pre.diff")].map((pre) => [
        pre.dataset.file,
        pre.textContent
          .split("\n")
          .filter((line) => /^[-+]/.test(line) && !/^(---|\+\+\+) /.test(line)),
      ]),
    ),
  );
}

// Types `added` at the end of the file's line `number`, as a person does:
// a click in the editor, Ctrl-Home, down the lines, End, the keys.
async function typeAtLine(page, file, number, added) {
  await editorToLine(page, program, file, number);
  await page.keyboard.press("End");
  await page.keyboard.type(added);
}

function acceptDialogs(page, seen) {
  page.on("dialog", async (dialog) => {
    seen.push(dialog.message());
    await dialog.accept();
  });
}

test("edit, reload, diff, reset", async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  const dialogs = [];
  acceptDialogs(page, dialogs);
  await openEditor(page, program);
  const lines = lessonText(secondFile).split("\n");
  const number = lines.findIndex((line, index) => index > 2 && line.trim()) + 1;
  const added = " // changed here";
  await typeAtLine(page, secondFile, number, added);
  const typed = await editorState(page, program, secondFile);
  const expected = lines
    .map((line, index) => (index === number - 1 ? line + added : line))
    .join("\n");
  check(
    typed.text === expected,
    `after typing, line ${number} of ${secondFile} is ${JSON.stringify(typed.text.split("\n")[number - 1])}`,
  );

  // A reload: the edit is still there, and the editor opens by itself.
  await page.reload({ waitUntil: "load" });
  await waitForEditor(page);
  const kept = await editorState(page, program, secondFile);
  check(
    kept.text === expected,
    `after a reload ${secondFile} is ${kept.text === lessonText(secondFile) ? "the lesson's" : "another"} text`,
  );
  const first = await editorState(page, program, firstFile);
  check(
    first.text === lessonText(firstFile),
    `${firstFile}, not edited, differs from the lesson's text`,
  );
  const marked = await page.$$eval(
    `#editor-${program} .editor-files button`,
    (buttons) => buttons.map((button) => button.textContent),
  );
  check(
    marked.filter((text) => /edited/.test(text)).length === 1 &&
      marked.some(
        (text) =>
          text.startsWith(path.basename(secondFile)) && /edited/.test(text),
      ),
    `the file buttons read ${JSON.stringify(marked)}`,
  );

  // The diff: exactly the changed line, once removed and once added.
  await page.click(
    `#editor-${program} [aria-controls="editor-${program}-diff"]`,
  );
  const diff = await diffLines(page);
  const line = lines[number - 1];
  check(
    JSON.stringify(diff) ===
      JSON.stringify({ [secondFile]: [`-${line}`, `+${line}${added}`] }),
    `the diff's changed lines are ${JSON.stringify(diff)}`,
  );
  const header = await page.$eval(".editor-diff pre.diff", (pre) =>
    pre.textContent.split("\n").find((text) => text.startsWith("@@")),
  );
  const context = Math.min(3, number - 1);
  const count = Math.min(number + 3, lines.length - 1) - (number - context) + 1;
  check(
    header ===
      `@@ -${number - context},${count} +${number - context},${count} @@`,
    `the hunk's header is ${header}`,
  );

  // Reset, after a question: the lesson's code, nothing kept.
  await page.click(`#editor-${program} .editor-actions button:nth-child(3)`);
  await page.waitForFunction(
    (name) => localStorage.getItem(`oop-demos.edits.${name}`) === null,
    { timeout: STEP_TIMEOUT },
    program,
  );
  const reset = await editorState(page, program, secondFile);
  check(
    reset.text === lessonText(secondFile),
    `after Reset ${secondFile} is not the lesson's text`,
  );
  check(
    dialogs.length === 1 && /Reset/.test(dialogs[0]),
    `Reset asked ${JSON.stringify(dialogs)}`,
  );
  const afterReset = await diffLines(page);
  check(
    Object.keys(afterReset).length === 0,
    `after Reset the diff shows ${JSON.stringify(afterReset)}`,
  );
  // Reloaded, the page opens no editor: nothing is edited.
  await page.reload({ waitUntil: "load" });
  await page.waitForFunction(() => window.demoPage !== undefined);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const panels = await page.$$(`#editor-${program}`);
  check(panels.length === 0, "after Reset a reload opens the editor");
  await page.close();
  finish();
});

test("lesson changed since the edit", async () => {
  // An edit of the second file made when the first read otherwise: a site
  // rebuilt with other lesson text since.
  const lesson = Object.fromEntries(
    subject.files.map((file) => [file, lessonText(file)]),
  );
  const base = { ...lesson, [firstFile]: `// as it was\n${lesson[firstFile]}` };
  const files = { ...base, [secondFile]: `${lesson[secondFile]}// mine\n` };
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await page.evaluate(
    (name, edit) =>
      localStorage.setItem(`oop-demos.edits.${name}`, JSON.stringify(edit)),
    program,
    { base, files },
  );
  await page.reload({ waitUntil: "load" });
  await waitForEditor(page);
  const notice = await page.$eval(
    `#editor-${program} .editor-notice`,
    (element) => (element.hidden ? "" : element.textContent),
  );
  check(
    /changed/.test(notice) && notice.includes(firstFile),
    `the editor says ${JSON.stringify(notice)} of a lesson changed since`,
  );
  const shown = await editorState(page, program, firstFile);
  check(
    shown.text === base[firstFile],
    `${firstFile} is shown as the lesson has it now, not as the edit was made against`,
  );
  const sources = await page.evaluate(
    async (name) =>
      (
        await import(new URL("edit/edits.js", location.href).href)
      ).editedSources(name),
    program,
  );
  check(
    JSON.stringify(sources) === JSON.stringify(files),
    `editedSources mixes lesson versions: ${Object.keys(sources)
      .filter((file) => sources[file] !== files[file])
      .join(", ")} differ from the edit`,
  );
  await page.click(
    `#editor-${program} [aria-controls="editor-${program}-diff"]`,
  );
  const diff = await diffLines(page);
  check(
    JSON.stringify(diff) === JSON.stringify({ [secondFile]: ["+// mine"] }),
    `the diff against the text edited shows ${JSON.stringify(diff)}`,
  );
  await page.close();
  finish();
});

// The share link's address, read from the field the Share button shows.
test("share link", { skip: noDialogAtLoad }, async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await openEditor(page, program);
  // Nothing edited: the link is the lesson's own.
  const plain = (await shareLink(page, program)).link;
  check(
    plain === `${state.origin}/#${program}`,
    `the unedited share link is ${plain}`,
  );
  await typeAtLine(page, firstFile, 1, " // shared ünïcode");
  const edited = await editorState(page, program, firstFile);
  const link = (await shareLink(page, program)).link;
  check(
    link.startsWith(`${state.origin}/#${program}/edit=`) &&
      /^[A-Za-z0-9_-]+$/.test(link.split("edit=")[1]),
    `the share link is ${link}`,
  );
  await page.close();

  // A fresh browser opens the same code, keeps it, and shows the lesson's
  // address.
  const fresh = await Browser.launch(state.options);
  try {
    const other = await fresh.open(link);
    await waitForEditor(other);
    const opened = await editorState(other, program, firstFile);
    check(
      opened.text === edited.text,
      `the shared link opens ${firstFile} as ${JSON.stringify(opened.text.slice(0, 80))}`,
    );
    const second = await editorState(other, program, secondFile);
    check(
      second.text === lessonText(secondFile),
      `the shared link changes ${secondFile}`,
    );
    const kept = await other.evaluate(
      (name) => ({
        stored: localStorage.getItem(`oop-demos.edits.${name}`) !== null,
        hash: location.hash,
      }),
      program,
    );
    check(
      kept.stored && kept.hash === `#${program}`,
      `after the shared link: ${JSON.stringify(kept)}`,
    );

    // A reader with other edits of the program is asked first.
    const dialogs = [];
    acceptDialogs(other, dialogs);
    await typeAtLine(other, secondFile, 1, " // mine");
    await other.goto("about:blank");
    await other.goto(link, { waitUntil: "load" });
    await other.waitForFunction(
      (text) => document.querySelector(".edit-link-notice")?.textContent,
      { timeout: STEP_TIMEOUT },
    );
    await waitForEditor(other);
    const replaced = await editorState(other, program, secondFile);
    check(
      dialogs.length === 1 && /Replace/.test(dialogs[0]),
      `over other edits the link asked ${JSON.stringify(dialogs)}`,
    );
    check(
      replaced.text === lessonText(secondFile),
      `the link accepted left ${secondFile} with the reader's own edit`,
    );
    await other.close();
  } finally {
    await fresh.close();
  }
  finish();
});

test("malformed share link", async () => {
  for (const data of ["@@not-base64", "AAAA", "q1YqSy0qzszPUVKyUsrMK0nNK1HS"]) {
    const page = await state.browser.open(
      `${state.origin}/#${program}/edit=${data}`,
    );
    const said = await page
      .waitForFunction(
        () => document.querySelector(".edit-link-notice")?.textContent,
        { timeout: STEP_TIMEOUT },
      )
      .then(
        (handle) => handle.jsonValue(),
        () => null,
      );
    const shown = await page.evaluate(() => ({
      lessons: [
        ...document.querySelectorAll("article.lesson:not([hidden])"),
      ].map((article) => article.dataset.program),
      editors: document.querySelectorAll(".editor-panel").length,
      hash: location.hash,
    }));
    check(
      said === NOT_READ,
      `edit=${data}: the page says ${JSON.stringify(said)}`,
    );
    check(
      JSON.stringify(shown) ===
        JSON.stringify({ lessons: [program], editors: 0, hash: `#${program}` }),
      `edit=${data}: the page shows ${JSON.stringify(shown)}`,
    );
    await page.close();
  }
  finish();
});

test("diagnostics", async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  const lines = lessonText(secondFile).split("\n");
  // A line with a word after its indentation, and a column on that word.
  const number =
    lines.findIndex((line, index) => index > 4 && /^\s+\w/.test(line)) + 1;
  const column = lines[number - 1].search(/\w/) + 1;
  const word = /^\w+/.exec(lines[number - 1].slice(column - 1))[0];
  const marks = await page.evaluate(
    async (name, diagnostics) => {
      const module = await import(new URL("edit/edits.js", location.href).href);
      const editor = await module.showDiagnostics(name, diagnostics);
      const found = {};
      for (const file of diagnostics.map((d) => d.file)) {
        const view = editor.view(file);
        found[file] = [
          ...view.dom.querySelectorAll("[class*=cm-lintRange-]"),
        ].map((mark) => {
          const at = view.posAtDOM(mark, 0);
          const line = view.state.doc.lineAt(at);
          return {
            kind: mark.className.match(/cm-lintRange-(\w+)/)[1],
            text: mark.textContent,
            line: line.number,
            column: at - line.from + 1,
          };
        });
      }
      return {
        found,
        shown: editor.current,
        gutter: editor
          .view(diagnostics[0].file)
          .dom.querySelectorAll(".cm-lint-marker-error").length,
      };
    },
    program,
    [
      {
        file: secondFile,
        line: number,
        column,
        severity: "error",
        message: "use of undeclared identifier",
      },
      {
        file: firstFile,
        line: 1,
        column: 1,
        severity: "warning",
        message: "a made-up warning",
      },
    ],
  );
  check(
    marks.shown === secondFile,
    `the editor opened on ${marks.shown}, not on ${secondFile}`,
  );
  check(
    JSON.stringify(marks.found[secondFile]) ===
      JSON.stringify([{ kind: "error", text: word, line: number, column }]),
    `the error is marked at ${JSON.stringify(marks.found[secondFile])}, not ${number}:${column} on ${word}`,
  );
  check(marks.gutter === 1, `the gutter has ${marks.gutter} error markers`);
  await page.click(
    `#editor-${program} .editor-files button[data-file="${firstFile}"]`,
  );
  const warning = await page.evaluate(
    async (name, file) => {
      const editor = await (
        await import(new URL("edit/edits.js", location.href).href)
      ).openEditor(name);
      return editor.view(file).dom.querySelectorAll(".cm-lintRange-warning")
        .length;
    },
    program,
    firstFile,
  );
  check(warning === 1, `${firstFile} has ${warning} warnings marked`);

  // A diagnostic in the terminal is a link to its place in the editor.
  const text = `${secondFile}:${number}:${column}: error: use of undeclared identifier`;
  const cell = await page.evaluate(
    async (name, text) => {
      const terminal = window.demoPage.terminal;
      (
        await import(new URL("edit/edits.js", location.href).href)
      ).linkDiagnostics(terminal, name);
      terminal.reset();
      await new Promise((resolve) => terminal.write(`${text}\r\n`, resolve));
      const screen = document
        .querySelector("#terminal .xterm-screen")
        .getBoundingClientRect();
      return {
        width: screen.width / terminal.cols,
        height: screen.height / terminal.rows,
        left: screen.left,
        top: screen.top,
      };
    },
    program,
    text,
  );
  await page.evaluate(() =>
    document.getElementById("terminal").scrollIntoView(),
  );
  const box = await page.$eval("#terminal .xterm-screen", (screen) => {
    const rect = screen.getBoundingClientRect();
    return { left: rect.left, top: rect.top };
  });
  const x = box.left + cell.width * 5.5;
  const y = box.top + cell.height * 0.5;
  const moved = await followDiagnostic(page, program, secondFile, x, y);
  check(
    moved.line === number && moved.column === column && moved.focused,
    `after a click on the diagnostic the cursor is at ${moved.line}:${moved.column} (focused: ${moved.focused}), not ${number}:${column}`,
  );
  await page.close();
  finish();
});

test("reading loads no editor", { skip: noRequests }, async () => {
  // A fresh browser: nothing kept from the tests before.
  const fresh = await Browser.launch(state.options);
  try {
    const page = await fresh.open(
      `${state.origin}/#${manifest.programs[0].name}`,
    );
    const requested = [];
    page.on("request", (request) => requested.push(request.url()));
    for (const entry of manifest.programs) {
      await page.evaluate((name) => {
        location.hash = name;
      }, entry.name);
      await page.waitForFunction(
        (name) => document.getElementById("run").dataset.program === name,
        { timeout: STEP_TIMEOUT },
        entry.name,
      );
      const [first] = goldenCases(manifest, entry);
      const { info } = await drive(page, first.input);
      checkReport(`${entry.name} read and run`, info, first.expected);
      // A file of the lesson opened, too.
      await page.evaluate(() => {
        const source = document.querySelector(
          "article.lesson:not([hidden]) details.source:last-of-type",
        );
        location.hash = `${location.hash.slice(1).split("/")[0]}/${source.id}`;
      });
    }
    await page.evaluate((name) => {
      location.hash = name;
    }, program);
    await page.reload({ waitUntil: "load" });
    await page.waitForNetworkIdle({ idleTime: 300 });
    const editing = requested.filter((url) =>
      /^\/(edit|run)\//.test(new URL(url).pathname),
    );
    check(
      editing.length === 0,
      `reading and running requested ${editing.join(", ")}`,
    );
    check(
      requested.some((url) => url.endsWith(".wasm.gz")),
      "the requests were not recorded",
    );
    // The first Edit loads the editor from edit/.
    await openEditor(page, program);
    const now = requested.filter((url) =>
      new URL(url).pathname.startsWith("/edit/"),
    );
    check(
      now.some((url) => url.endsWith("/edit/editor/editor.js")),
      `Edit requested ${JSON.stringify(now)}`,
    );
    await page.close();
  } finally {
    await fresh.close();
  }
  finish();
});

const LAYOUTS = [
  {
    name: "phone-390x844",
    width: 390,
    height: 844,
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
  },
  { name: "desktop-1400x900", width: 1400, height: 900, deviceScaleFactor: 1 },
];

test("editor look and accessibility", async () => {
  const axe = axeSource(state.options);
  fs.mkdirSync(state.options.out, { recursive: true });
  for (const scheme of ["light", "dark"]) {
    const browser = await Browser.launch(state.options, { scheme });
    try {
      for (const layout of LAYOUTS) {
        const { name, ...viewport } = layout;
        const page = await browser.open(`${state.origin}/#${program}`);
        await page.setViewport(viewport);
        await openEditor(page, program);
        await typeAtLine(page, secondFile, 2, " // edited");
        await page.evaluate(
          async (name, file) => {
            await (
              await import(new URL("edit/edits.js", location.href).href)
            ).showDiagnostics(name, [
              {
                file,
                line: 2,
                column: 1,
                severity: "error",
                message: "an error",
              },
            ]);
          },
          program,
          secondFile,
        );
        await page.click(
          `#editor-${program} [aria-controls="editor-${program}-diff"]`,
        );
        // The keyboard leaves the editor with Esc, then Tab, as the page says.
        await page.click(
          `#editor-${program} .editor-file:not([hidden]) .cm-line`,
        );
        await page.keyboard.press("Escape");
        await page.keyboard.press("Tab");
        const left = await page.evaluate(() => ({
          out: !document.activeElement.closest(".cm-editor"),
          hint: document.querySelector(".editor-hint")?.textContent ?? "",
        }));
        check(
          left.out && /Esc, then Tab/.test(left.hint),
          `${scheme} ${name}: after Esc, Tab the focus is ${left.out ? "out of" : "in"} the editor; the hint reads ${JSON.stringify(left.hint)}`,
        );
        // Tab alone indents and stays (once a key other than Esc has come).
        await page.click(
          `#editor-${program} .editor-file:not([hidden]) .cm-line`,
        );
        await page.keyboard.press("ArrowRight");
        await page.keyboard.press("Tab");
        const stayed = await page.evaluate(
          () => !!document.activeElement.closest(".cm-editor"),
        );
        check(stayed, `${scheme} ${name}: Tab alone leaves the editor`);
        await page.evaluate(() => document.activeElement.blur());
        await page.evaluate(() =>
          document.querySelector(".editor-panel").scrollIntoView(),
        );
        const sideways = await page.evaluate(
          () =>
            document.documentElement.scrollWidth >
            document.documentElement.clientWidth,
        );
        check(
          !sideways,
          `${scheme} ${name}: the page scrolls sideways with the editor open`,
        );
        await page.screenshot({
          path: path.join(state.options.out, `editor-${scheme}-${name}.png`),
        });
        // The whole panel, its diff too.
        const panel = await page.$(".editor-panel");
        await panel.screenshot({
          path: path.join(
            state.options.out,
            `editor-panel-${scheme}-${name}.png`,
          ),
        });
        await page.evaluate(axe);
        const violations = await page.evaluate(async () =>
          (await window.axe.run(document)).violations.map(
            (violation) =>
              `${violation.id} (${violation.impact}, ${violation.nodes.length} nodes: ${violation.nodes
                .slice(0, 3)
                .map((node) => node.target.join(" "))
                .join("; ")})`,
          ),
        );
        console.log(
          `axe-core, ${scheme} ${name}, editor open: ${violations.length} violations`,
        );
        check(
          violations.length === 0,
          `${scheme} ${name}, editor open: ${violations.join(", ")}`,
        );
        await page.close();
      }
    } finally {
      await browser.close();
    }
  }
  finish();
});
