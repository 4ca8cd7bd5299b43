// Run my version of a program that never ends, or never stops writing:
// it leaves the page free and ends at Stop or Ctrl-C. These tests time the
// page's main thread, so they run alone (ctest's RUN_SERIAL). See
// harness.cjs for the options.

"use strict";

const { test } = require("node:test");
const {
  LOAD_TIMEOUT,
  check,
  checkReport,
  checkStaysStopped,
  demo,
  editSources,
  finish,
  goldenCases,
  nextStop,
  pressRunMine,
  runInfo,
  session,
  showLesson,
  uneditedSources,
} = require("./harness.cjs");

const RUN_MINE = "#run-mine";

// A learner's program that never ends runs beside the page, not in it:
// Stop and Ctrl-C end it within a second, whatever it does, and meanwhile
// the page paints, takes clicks and runs its timers. ENDLESS edits car_demo's
// driver: a line and then a loop without end, or a loop that writes without
// end.
const ENDLESS = {
  loop: 'std::cout << "spinning" << std::endl;\n  for (;;) {\n  }\n',
  output: 'for (;;)\n    std::cout << "x";\n',
};
const STOP_LIMIT = 1000;
// The longest the page may go without a turn for a timer or a task.
const BUSY_LIMIT = 200;

// `promise`'s value, or `fallback` when it takes over `ms`: a page whose
// main thread is stuck answers nothing.
function within(promise, ms, fallback) {
  let timer;
  return Promise.race([
    promise,
    new Promise((resolve) => {
      timer = setTimeout(() => resolve(fallback), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

async function editEndless(page, options, what) {
  const entry = demo(options, "car_demo");
  const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
  await editSources(page, {
    [driver]: ["int main() {\n", `int main() {\n  ${ENDLESS[what]}`],
  });
}

// The compiler is loaded by an unedited run first, so that an endless run
// later is running within seconds of its press.
const STARTS_WITHIN = 30000;
async function loadCompiler(page, options) {
  const [report] = goldenCases(options.manifest, demo(options, "car_demo"));
  const first = await pressRunMine(page);
  const done = first.state === "running" ? await nextStop(page, 0) : first;
  checkReport(
    "car_demo, my version, before any endless one",
    done,
    report.expected,
  );
}

// Presses Run my version and waits until the run has written `bytes` bytes
// of standard output; false if the page stops answering or the run ends.
async function runUntilWritten(page, bytes) {
  await page.click(RUN_MINE);
  return within(
    page
      .waitForFunction(
        (count) => {
          const run = window.demoPage.lastRun;
          return run.state !== "loading" && run.written[1] >= count;
        },
        { timeout: STARTS_WITHIN },
        bytes,
      )
      .then(() =>
        page.evaluate(() => window.demoPage.lastRun.state === "running"),
      )
      .catch(() => false),
    STARTS_WITHIN,
    false,
  );
}

// Over `ms`, how the page's main thread keeps up: frames painted, the
// longest lateness of a timer due every 10 ms, and the longest task where
// the browser reports long tasks (else null). Null if the page answers
// nothing within a few seconds of that.
function watchPage(page, ms) {
  return within(
    page.evaluate(
      (span) =>
        new Promise((resolve) => {
          const seen = { frames: 0, lateness: 0, longTask: null };
          let observer = null;
          if (PerformanceObserver.supportedEntryTypes.includes("longtask")) {
            seen.longTask = 0;
            observer = new PerformanceObserver((list) => {
              for (const entry of list.getEntries())
                seen.longTask = Math.max(seen.longTask, entry.duration);
            });
            observer.observe({ type: "longtask" });
          }
          const frame = () => {
            seen.frames++;
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
          const started = performance.now();
          let due = started + 10;
          const probe = () => {
            const now = performance.now();
            seen.lateness = Math.max(seen.lateness, now - due);
            if (now - started >= span) {
              observer?.disconnect();
              resolve(seen);
              return;
            }
            due = now + 10;
            setTimeout(probe, 10);
          };
          setTimeout(probe, 10);
        }),
      ms,
    ),
    ms + 5000,
    null,
  );
}

function checkResponsive(label, seen, ms) {
  if (!check(seen, `${label}: the page answered nothing for ${ms} ms`)) return;
  console.log(
    `${label}: ${seen.frames} frames in ${ms} ms, timers at most ` +
      `${Math.round(seen.lateness)} ms late, longest task ` +
      `${seen.longTask === null ? "not reported" : `${Math.round(seen.longTask)} ms`}`,
  );
  check(
    seen.frames >= ms / 100,
    `${label}: only ${seen.frames} frames painted in ${ms} ms`,
  );
  check(
    seen.lateness < BUSY_LIMIT,
    `${label}: a timer came ${Math.round(seen.lateness)} ms late`,
  );
  check(
    seen.longTask === null || seen.longTask < BUSY_LIMIT,
    `${label}: a task of ${Math.round(seen.longTask)} ms`,
  );
}

// Stops the run by Stop or Ctrl-C and checks that it stopped within
// STOP_LIMIT, says so on the screen, and stays stopped.
async function stopWithin(page, how, label) {
  const started = Date.now();
  const pressed = within(
    (async () => {
      if (how === "Stop") {
        await page.click("#stop");
      } else {
        await page.focus("#terminal textarea");
        await page.keyboard.down("Control");
        await page.keyboard.press("KeyC");
        await page.keyboard.up("Control");
      }
      await page.waitForFunction(
        (name) =>
          window.demoPage.lastRun.state === "stopped" &&
          [...document.querySelectorAll("#terminal .xterm-rows > div")].some(
            (row) => row.textContent.includes(`[${name} stopped]`),
          ),
        { timeout: STOP_LIMIT * 5 },
        "car_demo",
      );
      return true;
    })().catch(() => false),
    STOP_LIMIT * 5,
    false,
  );
  if (!check(await pressed, `${label}: ${how} did not stop the run`))
    return false;
  const took = Date.now() - started;
  console.log(`${label}: ${how} stopped the run in ${took} ms`);
  check(took <= STOP_LIMIT, `${label}: ${how} took ${took} ms to stop it`);
  await checkStaysStopped(page, `${label}, ${how}`);
  // Its Worker is gone soon after, where the browser lists a page's Workers
  // (Chromium takes a second or two to let go of one stopped in a loop).
  let left = true;
  for (let waited = 0; left && waited < 5000; waited += 100) {
    left = page
      .workers()
      .some((worker) => worker.url().endsWith("/program_worker.js"));
    if (left) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  check(!left, `${label}: the program's Worker is there 5 s after ${how}`);
  return true;
}

// After a stopped endless run, the unedited program compiles and runs to
// its golden report.
async function checkRunsAgain(page, options, label) {
  const [report] = goldenCases(options.manifest, demo(options, "car_demo"));
  await uneditedSources(page);
  const again = await within(pressRunMine(page), LOAD_TIMEOUT, null);
  if (!check(again, `${label}: Run my version did not start again`)) return;
  const done = again.state === "running" ? await nextStop(page, 0) : again;
  checkReport(`${label}: Run my version again`, done, report.expected);
}

async function testEndlessLoop(browser, origin, options) {
  const page = await browser.open(`${origin}/#car_demo`);
  await loadCompiler(page, options);
  await editEndless(page, options, "loop");
  for (const how of ["Stop", "Ctrl-C"]) {
    const label = `an endless loop, then ${how}`;
    const running = await runUntilWritten(page, "spinning\n".length);
    if (!check(running, `${label}: the run did not write its line and go on`))
      return;
    const info = await within(runInfo(page), 3000, null);
    if (!check(info, `${label}: the page stopped answering`)) return;
    check(
      Buffer.from(info.stdout).toString() === "spinning\n",
      `${label}: the program wrote ${JSON.stringify(Buffer.from(info.stdout).toString())}`,
    );
    checkResponsive(label, await watchPage(page, 1000), 1000);
    if (!(await stopWithin(page, how, label))) return;
  }
  // A click on another lesson's link shows it at once, and stops the run.
  const label = "an endless loop, then another lesson";
  if (!check(await runUntilWritten(page, 1), `${label}: no run`)) return;
  const started = Date.now();
  await page.click('nav a[data-program="tanker_demo"]');
  const shown = await within(
    page
      .waitForFunction(
        () =>
          document.getElementById("run").dataset.program === "tanker_demo" &&
          window.demoPage.lastRun.state === "stopped",
        { timeout: STOP_LIMIT * 5 },
      )
      .then(
        () => true,
        () => false,
      ),
    STOP_LIMIT * 5,
    false,
  );
  const took = Date.now() - started;
  check(
    shown && took <= STOP_LIMIT,
    `${label}: ${shown ? `shown after ${took} ms` : "not shown"}`,
  );
  if (!shown) return;
  await showLesson(page, "car_demo");
  await checkRunsAgain(page, options, label);
  await page.close();
}

async function testEndlessOutput(browser, origin, options) {
  const page = await browser.open(`${origin}/#car_demo`);
  await loadCompiler(page, options);
  await editEndless(page, options, "output");
  const span = 2000;
  for (const how of ["Stop", "Ctrl-C"]) {
    const label = `endless output, then ${how}`;
    const running = await runUntilWritten(page, 1);
    if (!check(running, `${label}: the run did not write and go on`)) return;
    const seen = await watchPage(page, span);
    checkResponsive(label, seen, span);
    if (!seen) return;
    const written = await page.evaluate(
      () => window.demoPage.lastRun.written[1],
    );
    console.log(`${label}: ${written} bytes shown in ${span} ms`);
    check(written > 80 * 24, `${label}: only ${written} bytes shown`);
    if (!(await stopWithin(page, how, label))) return;
  }
  await checkRunsAgain(page, options, "endless output");
  await page.close();
}

const state = session();
for (const [name, body] of [
  ["endless loop", testEndlessLoop],
  ["endless output", testEndlessOutput],
]) {
  test(name, async () => {
    await body(state.browser, state.origin, state.options);
    finish();
  });
}
