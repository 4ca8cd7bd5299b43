// What runs is what the editor shows, whatever the browser's storage and
// network do: with storage blocked or full, Run my version compiles the
// editor's text, Share link shares it, and a share link opened is in the
// editor when the page says it is loaded (a 50 MB one too), while one that
// would inflate to 400 MiB is said to be unreadable, the page responsive
// meanwhile; with two tabs on one lesson, each runs its own editor's text,
// says in one sentence when the other tab has changed the lesson, and keeps
// the other tab's edits until the learner chooses; with the server stopped
// after the first run, in a browser that keeps no service worker (where one
// keeps the site, the page works offline: offline_test.cjs), Run my version
// says the network is gone, and runs again once the server is back. See
// harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const { test } = require("node:test");
const {
  Browser,
  STEP_TIMEOUT,
  check,
  checkReport,
  demo,
  finish,
  goldenCases,
  nextStop,
  pastLoading,
  pressRunMine,
  runInfo,
  session,
  shareLink,
  startServer,
  lacks,
  openEditor,
} = require("./harness.cjs");

const state = session();
const noTwoPages = lacks(state.options, "two pages");
// The test keeps the site's service worker out with a script of its own.
const noScriptBeforeLoad = lacks(state.options, "script before load");
const program = "car_demo";
const entry = demo(state.options, program);
const [report] = goldenCases(state.options.manifest, entry);
const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
const lessonText = (file) =>
  fs.readFileSync(path.join(state.options.site, "source", file), "utf8");
const EDITOR = `#editor-${program}`;

// Two of the driver's labels, each a line `std::cout << "LABEL";`: text
// typed at the end of one shows in the report after that label.
const PLUS = "\\nmycar+=500";
const MINUS = "\\nmycar-=300";

// The golden report with `typed` after each label, as the program prints
// it: {label: typed}.
function expected(typed) {
  let text = report.expected.toString();
  for (const [label, added] of Object.entries(typed)) {
    const printed = label.replace("\\n", "\n");
    check(text.includes(printed), `the golden report has no ${printed}`);
    text = text.replace(printed, printed + added);
  }
  return Buffer.from(text);
}

function waitForEditor(page) {
  return page.waitForSelector(
    `${EDITOR} .editor-file:not([hidden]) .cm-content`,
    { timeout: STEP_TIMEOUT },
  );
}

// Types `added` at the end of the label's text in the driver, as a person
// does: a click in the editor, Ctrl-Home, down the lines, End, left past
// `";`, the keys.
async function typeAfter(page, label, added) {
  const lines = lessonText(driver).split("\n");
  const index = lines.findIndex((line) => line.includes(`"${label}";`));
  check(index >= 0, `${driver} has no line with "${label}";`);
  await page.click(`${EDITOR} .editor-files button[data-file="${driver}"]`);
  await page.click(`${EDITOR} .editor-file:not([hidden]) .cm-line`);
  await page.keyboard.down("Control");
  await page.keyboard.press("Home");
  await page.keyboard.up("Control");
  for (let i = 0; i < index; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type(added);
}

// The driver as the editor shows it.
function editorDriver(page) {
  return page.evaluate(async (file) => {
    const module = await import(new URL("edit/edits.js", location.href).href);
    return (await module.openEditor("car_demo"))
      .view(file)
      .state.doc.toString();
  }, driver);
}

// Presses Run my version and waits until the run has ended.
async function runMine(page) {
  let info = await pressRunMine(page);
  while (info.state === "running") info = await nextStop(page, info.waits);
  return info;
}

// The sentences the page shows of the program's edits: the editor's notice
// and the one at the top of the lesson about a link.
function notices(page) {
  return page.evaluate((selector) => {
    const text = (element) =>
      element && !element.hidden ? element.textContent : "";
    return {
      editor: text(document.querySelector(`${selector} .editor-notice`)),
      link: text(document.querySelector(".edit-link-notice")),
    };
  }, EDITOR);
}

// Whether the page can keep anything: false when its storage is off or
// full.
function storageTakes(page) {
  return page.evaluate(() => {
    try {
      localStorage.setItem("oop-demos.probe", "a few bytes of edits");
      localStorage.removeItem("oop-demos.probe");
      return true;
    } catch {
      return false;
    }
  });
}

// Fills the page's localStorage until it takes not one character more.
function fillStorage(page) {
  return page.evaluate(() => {
    let count = 0;
    for (let size = 1 << 20; size >= 1; size >>= 2) {
      const chunk = "x".repeat(size);
      for (;;) {
        try {
          localStorage.setItem(`filler.${count++}`, chunk);
        } catch {
          break;
        }
      }
    }
  });
}

// Each opens a share link in a second page beside the first.
for (const [name, launch, prepare] of [
  ["storage blocked", { storageBlocked: true }, async () => {}],
  ["storage full", {}, fillStorage],
]) {
  test(name, { skip: noTwoPages }, async () => {
    const browser = await Browser.launch(state.options, launch);
    try {
      const page = await browser.open(`${state.origin}/#${program}`);
      await prepare(page);
      check(
        !(await storageTakes(page)),
        `${name}: the page's storage still keeps edits`,
      );
      await openEditor(page, program);
      await typeAfter(page, PLUS, " (typed)");
      const said = await notices(page);
      check(
        /does not keep your edits/.test(said.editor),
        `${name}: the editor says ${JSON.stringify(said.editor)} of edits it cannot keep`,
      );
      const edited = expected({ [PLUS]: " (typed)" });
      checkReport(`${name}, Run my version`, await runMine(page), edited);

      const { link, label } = await shareLink(page, program);
      check(
        link.startsWith(`${state.origin}/#${program}/edit=`),
        `${name}: Share link gives ${link} (${JSON.stringify(label)})`,
      );
      const shown = await editorDriver(page);

      // The link opened in another page of this browser: the editor holds
      // its code, and the page says so, and that it is not kept.
      const other = await browser.open(link);
      await other
        .waitForFunction(
          () => document.querySelector(".edit-link-notice")?.textContent,
          { timeout: STEP_TIMEOUT },
        )
        .catch(() => {});
      await waitForEditor(other).catch(() => {});
      const opened = await notices(other);
      const held = await editorDriver(other);
      check(
        held === shown,
        `${name}: the link opens ${driver} as ${held === lessonText(driver) ? "the lesson's code" : JSON.stringify(held?.slice(0, 80))}, not the shared code; the page says ${JSON.stringify(opened.link)}`,
      );
      check(
        /loaded into the editor/.test(opened.link) &&
          /does not keep/.test(opened.link),
        `${name}: opening the link says ${JSON.stringify(opened.link)}`,
      );
      await other.close();
      await page.close();
    } finally {
      await browser.close();
    }
    finish();
  });
}

// FNV-1a of the text's UTF-8 bytes, as the page fingerprints a lesson file
// in a share link.
function fingerprint(text) {
  let hash = 0x811c9dc5;
  for (const byte of Buffer.from(text, "utf8")) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

test("a 50 MB share link", async () => {
  // 50 MB of comment lines after the driver: far more than any browser's
  // localStorage takes, in a link of a few hundred kB.
  const padding = "// a line of a long shared program\n";
  const text =
    lessonText(driver) + padding.repeat(Math.ceil(50e6 / padding.length));
  const data = {
    v: 1,
    files: { [driver]: text },
    base: Object.fromEntries(
      entry.files.map((file) => [file, fingerprint(lessonText(file))]),
    ),
  };
  const share = zlib
    .deflateRawSync(Buffer.from(JSON.stringify(data)))
    .toString("base64url");
  const started = Date.now();
  const page = await state.browser.open(
    `${state.origin}/#${program}/edit=${share}`,
  );
  await page
    .waitForFunction(
      () => document.querySelector(".edit-link-notice")?.textContent,
      { timeout: 60000 },
    )
    .catch(() => {});
  const said = await notices(page);
  console.log(
    `a link of ${share.length} characters, ${text.length} in ${driver}: said in ${Date.now() - started} ms`,
  );
  const held = await page.evaluate(async (file) => {
    const module = await import(new URL("edit/edits.js", location.href).href);
    const text = (await module.openEditor("car_demo"))
      .view(file)
      .state.doc.toString();
    return { length: text.length, end: text.slice(-200) };
  }, driver);
  check(
    /loaded into the editor/.test(said.link) && /does not keep/.test(said.link),
    `the 50 MB link, which no storage takes, says ${JSON.stringify(said.link)}`,
  );
  check(
    held.length === text.length && text.endsWith(held.end),
    `the page says ${JSON.stringify(said.link)}, and the editor holds ${held.length} characters of ${driver}, not the link's ${text.length}`,
  );
  await page.close();
  finish();
});

test("a share link that inflates to 400 MiB", async () => {
  // An edit of the driver: its text, then 400 MiB of spaces.
  const [head, tail] = JSON.stringify({
    v: 1,
    files: { [driver]: lessonText(driver) + "\u0001" },
    base: Object.fromEntries(
      entry.files.map((file) => [file, fingerprint(lessonText(file))]),
    ),
  }).split("\\u0001");
  const { deflateBomb } = await import("../web_units/deflate_bomb.mjs");
  const bomb = await deflateBomb(400, head, tail);
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await page.waitForFunction(() => document.querySelector("article"));
  // The longest wait between a timer's calls, from the link's opening on.
  await page.evaluate(() => {
    let last = performance.now();
    window.longestPause = 0;
    setInterval(() => {
      const now = performance.now();
      window.longestPause = Math.max(window.longestPause, now - last);
      last = now;
    }, 20);
  });
  const started = Date.now();
  await page.evaluate(
    (hash) => {
      location.hash = hash;
    },
    `${program}/edit=${bomb.toString("base64url")}`,
  );
  await page
    .waitForFunction(
      () => document.querySelector(".edit-link-notice")?.textContent,
      { timeout: 30000 },
    )
    .catch(() => {});
  const took = Date.now() - started;
  const said = await notices(page);
  const pause = await page.evaluate(() => Math.round(window.longestPause));
  console.log(
    `a link of ${bomb.length} bytes: said in ${took} ms, the page's longest pause ${pause} ms`,
  );
  check(
    said.link ===
      "This link's shared code could not be read, so the lesson's own code is shown.",
    `a link that inflates to 400 MiB says ${JSON.stringify(said.link)} after ${took} ms`,
  );
  check(pause < 1000, `the page stopped for ${pause} ms`);
  await page.close();
  finish();
});

async function clickNoticeButton(page, text) {
  const clicked = await page.evaluate(
    (selector, wanted) => {
      const button = [
        ...document.querySelectorAll(`${selector} .editor-notice button`),
      ].find((element) => element.textContent === wanted);
      button?.click();
      return Boolean(button);
    },
    EDITOR,
    text,
  );
  check(clicked, `the editor's notice has no button "${text}"`);
  return clicked;
}

function stored(page) {
  return page.evaluate(
    (key) => localStorage.getItem(key) ?? "",
    `oop-demos.edits.${program}`,
  );
}

function waitForNotice(page, pattern) {
  return page
    .waitForFunction(
      (selector, source, flags) => {
        const notice = document.querySelector(`${selector} .editor-notice`);
        return (
          notice &&
          !notice.hidden &&
          new RegExp(source, flags).test(notice.textContent)
        );
      },
      { timeout: STEP_TIMEOUT },
      EDITOR,
      pattern.source,
      pattern.flags,
    )
    .then(
      () => true,
      () => false,
    );
}

test("two tabs", { skip: noTwoPages }, async () => {
  const first = await state.browser.open(`${state.origin}/#${program}`);
  await openEditor(first, program);
  await typeAfter(first, PLUS, " (tab A)");
  await first.waitForFunction(
    (key) => localStorage.getItem(key)?.includes("(tab A)"),
    { timeout: STEP_TIMEOUT },
    `oop-demos.edits.${program}`,
  );
  // The second tab opens on the first tab's edits and edits on.
  const second = await state.browser.open(`${state.origin}/#${program}`);
  await waitForEditor(second);
  await typeAfter(second, MINUS, " (tab B)");
  await second.waitForFunction(
    (key) => localStorage.getItem(key)?.includes("(tab B)"),
    { timeout: STEP_TIMEOUT },
    `oop-demos.edits.${program}`,
  );

  // Back in the first tab: it says the other tab changed the code, and
  // runs what it shows.
  await first.bringToFront();
  const otherTab = /another tab/i;
  check(
    await waitForNotice(first, otherTab),
    `the first tab says ${JSON.stringify((await notices(first)).editor)} after the second changed the code`,
  );
  checkReport(
    "the first tab, Run my version",
    await runMine(first),
    expected({ [PLUS]: " (tab A)" }),
  );
  // One more key here keeps the other tab's edits until the learner says.
  await typeAfter(first, PLUS, "!");
  await new Promise((resolve) => setTimeout(resolve, 300));
  const kept = await stored(first);
  check(
    kept.includes("(tab B)") && !kept.includes("(tab A)!"),
    `one more key in the first tab left the kept edits ${kept.includes("(tab B)") ? "with" : "without"} the second tab's, ${kept.includes("(tab A)!") ? "with" : "without"} the key`,
  );
  // Closing the editor now would lose this tab's code: it asks, and stays
  // open when told no.
  const asked = [];
  first.once("dialog", async (dialog) => {
    asked.push(dialog.message());
    await dialog.dismiss();
  });
  await first.click(`${EDITOR} .editor-actions button:nth-child(4)`);
  check(
    asked.length === 1 &&
      /not saved/.test(asked[0]) &&
      (await first.$(`${EDITOR} .cm-content`)) !== null,
    `Close in the first tab asked ${JSON.stringify(asked)} and left ${(await first.$(`${EDITOR}`)) ? "the editor" : "no editor"}`,
  );
  // The first tab keeps its own: that is kept now, and the second tab says
  // so and loads it when asked.
  if (await clickNoticeButton(first, "Keep this tab's version")) {
    await first
      .waitForFunction(
        (key) => localStorage.getItem(key)?.includes("(tab A)!"),
        { timeout: STEP_TIMEOUT },
        `oop-demos.edits.${program}`,
      )
      .catch(() => {});
    const now = await stored(first);
    check(
      now.includes("(tab A)!") && !now.includes("(tab B)"),
      "after Keep this tab's version the kept edits are not the first tab's",
    );
    check(
      !(await notices(first)).editor,
      `after Keep the first tab still says ${JSON.stringify((await notices(first)).editor)}`,
    );
  }
  await second.bringToFront();
  check(
    await waitForNotice(second, otherTab),
    `the second tab says ${JSON.stringify((await notices(second)).editor)} after the first kept its own`,
  );
  if (await clickNoticeButton(second, "Load the other tab's version")) {
    await waitForEditor(second);
    await second
      .waitForFunction(
        () =>
          document.querySelector(".editor-panel .cm-content") &&
          !document.querySelector(".editor-notice button"),
        { timeout: STEP_TIMEOUT },
      )
      .catch(() => {});
    const loaded = await editorDriver(second);
    check(
      loaded.includes("(tab A)!") && !loaded.includes("(tab B)"),
      `after Load the other tab's version the second tab's ${driver} ${loaded.includes("(tab B)") ? "still has its own edit" : "lacks the first tab's"}`,
    );
  }
  // Another tab's save whose storage event has not come yet (written here,
  // where no event comes of it): the next key still keeps it.
  const key = `oop-demos.edits.${program}`;
  const written = await second.evaluate((key) => {
    const edit = JSON.parse(localStorage.getItem(key));
    for (const file of Object.keys(edit.files))
      edit.files[file] += "// saved by a tab not heard from yet\n";
    localStorage.setItem(key, JSON.stringify(edit));
    return localStorage.getItem(key);
  }, key);
  await typeAfter(second, MINUS, "?");
  check(
    (await stored(second)) === written &&
      (await waitForNotice(second, otherTab)),
    "a key typed after another tab saved, before its storage event, saved over it or said nothing",
  );
  await second.close();
  await first.close();
  finish();
});

// Waits until the run has ended, for as long as a compile and a run of
// car_demo take; the run's information then.
async function runEnds(page, limit) {
  await page
    .waitForFunction(
      () =>
        !["starting", "loading", "running"].includes(
          window.demoPage.lastRun?.state,
        ),
      { timeout: limit },
    )
    .catch(() => {});
  return runInfo(page);
}

// The terminal's text, each line that wraps joined up again, once it holds
// `text` or after two seconds.
async function terminalShows(page, text) {
  const read = () =>
    page.evaluate(() => {
      const buffer = window.demoPage.terminal.buffer.active;
      const lines = [];
      for (let y = 0; y < buffer.length; y++) {
        const line = buffer.getLine(y);
        const part = line.translateToString(true);
        if (line.isWrapped && lines.length) lines[lines.length - 1] += part;
        else lines.push(part);
      }
      return lines.join("\n").trimEnd();
    });
  for (let tries = 0; tries < 20; tries++) {
    const shown = await read();
    if (shown.includes(text)) return shown;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return read();
}

test(
  "server stopped after the first run",
  { skip: noScriptBeforeLoad },
  async () => {
    // A server of its own, which this test stops and starts again on the
    // same port, and which has the browser ask it before using a kept copy;
    // cross-origin isolated, as the session's, so WebKit can run my version.
    let server = await startServer(state.options.python, state.options.site, {
      revalidate: true,
      isolated: true,
    });
    let offline = false;
    try {
      // The browser refuses the site's service worker, as a private window
      // may: nothing keeps the program's script but the HTTP cache.
      const page = await state.browser.open(`${server.origin}/#${program}`, {
        offline: () => offline,
        script: () => {
          if (navigator.serviceWorker)
            navigator.serviceWorker.register = () =>
              Promise.reject(new DOMException("refused", "SecurityError"));
        },
      });
      await openEditor(page, program);
      await typeAfter(page, PLUS, " (online)");
      checkReport(
        "Run my version online",
        await runMine(page),
        expected({ [PLUS]: " (online)" }),
      );

      offline = true;
      await server.stop();
      await typeAfter(page, MINUS, " (offline)");
      await page.click("#run-mine");
      await pastLoading(page);
      const info = await runEnds(page, 30000);
      const said = "could not start the program: the network is gone";
      const shown = await terminalShows(page, said);
      check(
        info.state === "failed",
        `with the server stopped, Run my version is "${info.state}" after 30 s: ${JSON.stringify(shown.slice(-300))}`,
      );
      check(
        shown.includes(said),
        `with the server stopped the terminal reads ${JSON.stringify(shown.slice(-300))}`,
      );

      server = await startServer(state.options.python, state.options.site, {
        port: server.port,
        revalidate: true,
        isolated: true,
      });
      offline = false;
      checkReport(
        "Run my version with the server back",
        await runMine(page),
        expected({ [PLUS]: " (online)", [MINUS]: " (offline)" }),
      );
      await page.close();
    } finally {
      await server.stop();
    }
    finish();
  },
);
