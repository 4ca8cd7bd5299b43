// Run my version as the keyboard and a phone meet it, and Stop while the
// compiler loads: from the editor Ctrl-Enter runs the program, F8 in the
// terminal goes to the first of clang's messages and F8 in the editor to
// the next, and Tab from the terminal reaches the messages as buttons; the
// exercises' buttons are named after their exercise; on a phone's screen
// the status line, in sight after the run, says the exercise's verdict;
// and a Stop during the compiler's first download hides its progress for
// good, while the next Run my version shows the download's figures. See
// harness.cjs for the options.

"use strict";

const http = require("node:http");
const { test } = require("node:test");
const {
  editorFocused,
  Browser,
  STEP_TIMEOUT,
  check,
  checkReport,
  demo,
  editorState,
  finish,
  goldenCases,
  nextStop,
  session,
  startRun,
} = require("./harness.cjs");

const state = session();
const program = "tanker_demo";
const entry = demo(state.options, program);
// An answer whose compile fails with two errors in one file: F8 has a
// next one to go to.
const failing = entry.exercises.find(
  (exercise) =>
    exercise.error?.length >= 2 &&
    exercise.error.every((error) => error.file === exercise.error[0].file),
);

// Puts the answer in the editor with its "Show the answer" button and
// waits for the editor to show it.
async function showAnswer(page, exercise) {
  await page.click(
    `.exercise button.exercise-answer[data-exercise="${exercise.name}"]`,
  );
  await page.waitForSelector(
    `#editor-${program} .editor-file:not([hidden]) .cm-content`,
    { timeout: STEP_TIMEOUT },
  );
}

const activeElement = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return {
      inTerminal: !!element?.closest("#terminal"),
      text: element?.textContent ?? "",
      isMessage: !!element?.closest(".diagnostic-links"),
    };
  });

test("keys from the editor to a run and its messages", async () => {
  check(failing, `${program} has no answer with two errors in one file`);
  const page = await state.browser.open(`${state.origin}/#${program}`);
  page.on("dialog", (dialog) => dialog.accept());
  const [first, second] = failing.error;
  await showAnswer(page, failing);
  const hint = await page
    .$eval(`#editor-${program}-keys`, (element) => element.textContent)
    .catch(() => "");
  check(
    /Ctrl-Enter/.test(hint) && /F8/.test(hint),
    `the editor's hint says nothing of Ctrl-Enter and F8: "${hint}"`,
  );
  await page.click(`#editor-${program} .editor-file:not([hidden]) .cm-line`);
  const before = await editorState(page, program, first.file);
  await page.keyboard.down("Control");
  await page.keyboard.press("Enter");
  await page.keyboard.up("Control");
  const started = await page
    .waitForFunction(() => window.demoPage.lastRun !== null, {
      timeout: STEP_TIMEOUT,
    })
    .then(
      () => true,
      () => false,
    );
  const after = await editorState(page, program, first.file);
  check(after.text === before.text, "Ctrl-Enter changed the editor's text");
  if (!check(started, "Ctrl-Enter in the editor started no run")) {
    await page.close();
    finish();
    return;
  }
  const info = await nextStop(page, 0);
  check(info.state === "failed", `the run is "${info.state}", not failed`);
  const focused = await activeElement(page);
  check(
    focused.inTerminal,
    "after the failed compile the terminal has not the keyboard",
  );

  // F8 in the terminal: the first message; F8 in the editor: the next.
  await page.keyboard.press("F8");
  const atFirst = (await editorFocused(page, program, first.file))
    ? await editorState(page, program, first.file)
    : null;
  check(
    atFirst?.focused && atFirst.line === first.line,
    `F8 in the terminal puts the cursor at ${JSON.stringify(atFirst && { line: atFirst.line, focused: atFirst.focused })}, not ${first.file} line ${first.line}`,
  );
  await page.keyboard.press("F8");
  const atSecond = await editorState(page, program, first.file);
  check(
    atSecond.focused && atSecond.line === second.line,
    `F8 in the editor puts the cursor at line ${atSecond.line}, not ${second.line}`,
  );

  // Tab from the terminal: the first message, a button that Enter follows.
  await page.focus("#terminal textarea");
  await page.keyboard.press("Tab");
  const tabbed = await activeElement(page);
  check(
    tabbed.isMessage && tabbed.text.startsWith(`${first.file}:${first.line}:`),
    `Tab from the terminal goes to "${tabbed.text}", not ${first.file}:${first.line}`,
  );
  if (tabbed.isMessage) {
    await page.keyboard.press("Enter");
    const followed = (await editorFocused(page, program, first.file))
      ? await editorState(page, program, first.file)
      : null;
    check(
      followed?.line === first.line,
      `Enter on the message puts the cursor at ${JSON.stringify(followed?.line)}, not line ${first.line}`,
    );
  }
  await page.close();
  finish();
});

test("exercise buttons named", async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  const buttons = await page.$$eval(".exercise button", (elements) =>
    elements.map((button) => ({
      program: button.closest(".exercise").dataset.program,
      exercise: button.dataset.exercise,
      text: button.textContent,
      name: button.getAttribute("aria-label") ?? button.textContent,
    })),
  );
  check(buttons.length > 0, "the page has no exercise buttons");
  const seen = new Map();
  for (const button of buttons) {
    const { item } = demo(state.options, button.program).exercises.find(
      (exercise) => exercise.name === button.exercise,
    );
    check(
      button.name.startsWith(button.text) &&
        button.name.includes(`exercise ${item}`),
      `${button.program}: the button "${button.text}" of exercise ${item} is named "${button.name}"`,
    );
    const key = `${button.program} ${button.name}`;
    check(
      !seen.has(key),
      `${button.program}: two buttons are named "${button.name}"`,
    );
    seen.set(key, button);
  }
  await page.close();
  finish();
});

test("verdict on a phone", async () => {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  page.on("dialog", (dialog) => dialog.accept());
  await page.setViewport({ width: 390, height: 844 });
  await showAnswer(page, failing);
  await startRun(page, "#run-mine");
  await nextStop(page, 0);
  const verdict = await page
    .waitForFunction(
      (name) => {
        const result = document.querySelector(
          `.exercise[data-exercises~="${name}"] .exercise-result`,
        );
        return result?.dataset.result && result.textContent;
      },
      { timeout: STEP_TIMEOUT },
      failing.name,
    )
    .then(
      (handle) => handle.jsonValue(),
      () => null,
    );
  check(verdict?.startsWith("Matches"), `the item says "${verdict}"`);
  const status = await page
    .waitForFunction(
      (text) => {
        const line = document.getElementById("status");
        return line.textContent.includes(text) && line.textContent;
      },
      { timeout: 2000 },
      verdict,
    )
    .then(
      (handle) => handle.jsonValue(),
      () => page.$eval("#status", (line) => line.textContent),
    );
  check(
    status.endsWith(`. Exercise ${failing.item}: ${verdict}`),
    `the status line says "${status}", not exercise ${failing.item}'s "${verdict}"`,
  );
  const inView = await page.$eval("#status", (line) => {
    const box = line.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight;
  });
  check(inView, "after Run my version the status line is out of sight");
  await page.close();
  finish();
});

// A server in front of the site that holds back the compiler's compressed
// files after their first megabyte, until allow() lets more through.
function slowServer(origin) {
  let allowance = 1e6;
  const held = [];
  const release = () => {
    while (held.length && allowance >= held[0].chunk.length) {
      const { chunk, response, upstream } = held.shift();
      allowance -= chunk.length;
      response.write(chunk);
      upstream.resume();
    }
  };
  const server = http.createServer((request, response) => {
    const slow = /\/run\/compressed\/.*\.gz$/.test(request.url);
    const forward = http.request(
      `${origin}${request.url}`,
      { method: request.method, headers: request.headers },
      (upstream) => {
        response.writeHead(upstream.statusCode, upstream.headers);
        upstream.on("data", (chunk) => {
          if (!slow) return response.write(chunk);
          if (!held.length && allowance >= chunk.length) {
            allowance -= chunk.length;
            return response.write(chunk);
          }
          upstream.pause();
          held.push({ chunk, response, upstream });
        });
        upstream.on("end", () => response.end());
      },
    );
    forward.on("error", () => response.destroy());
    request.pipe(forward);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        origin: `http://127.0.0.1:${server.address().port}`,
        allow(bytes) {
          allowance += bytes;
          release();
        },
        close: () => server.close(),
      }),
    ),
  );
}

// The status line and whether the compiler's progress bar shows.
const shown = (page) =>
  page.evaluate(() => ({
    status: document.getElementById("status").textContent,
    bar: !document.getElementById("compiler-progress").hidden,
  }));

// Waits for the status line to give the download's figures beyond `past`
// MB; the figure, or null.
function figures(page, past) {
  return page
    .waitForFunction(
      (past) => {
        const found = /^Loading the compiler: ([\d.]+) of [\d.]+ MB$/.exec(
          document.getElementById("status").textContent,
        );
        return found && Number(found[1]) > past && Number(found[1]);
      },
      { timeout: 20000 },
      past,
    )
    .then(
      (handle) => handle.jsonValue(),
      () => null,
    );
}

test("stop during the download", async () => {
  const server = await slowServer(state.origin);
  // A fresh browser, which has kept nothing of the compiler.
  const fresh = await Browser.launch(state.options);
  try {
    const car = demo(state.options, "car_demo");
    const [report] = goldenCases(state.options.manifest, car);
    const page = await fresh.open(`${server.origin}/#car_demo`);
    await page.click("#run-mine");
    const loading = await figures(page, -1);
    check(
      loading !== null,
      "Run my version shows no figures while the compiler loads",
    );
    await page.click("#stop");
    // More of the download comes in: the run stays stopped, with no bar.
    server.allow(4e6);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const stopped = await shown(page);
    check(
      stopped.status === "Stopped" && !stopped.bar,
      `after Stop, as the download goes on, the status line says "${stopped.status}" and the progress bar is ${stopped.bar ? "shown" : "hidden"}`,
    );
    await page.click("#run-mine");
    server.allow(4e6);
    const again = await figures(page, loading ?? 0);
    const second = await shown(page);
    check(
      again !== null && second.bar,
      `the second Run my version shows "${second.status}", with the progress bar ${second.bar ? "shown" : "hidden"}, not the download's figures`,
    );
    server.allow(Infinity);
    let info = await nextStop(page, 0);
    while (info.state === "running") info = await nextStop(page, info.waits);
    checkReport(
      "car_demo, Run my version after a Stop during the download",
      info,
      report.expected,
    );
    const last = await shown(page);
    check(
      !last.bar,
      `after the run the progress bar shows, beside "${last.status}"`,
    );
    await page.close();
  } finally {
    await fresh.close();
    server.close();
  }
  finish();
});
