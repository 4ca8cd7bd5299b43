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
  startRun,
  threadShares,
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
  lines:
    'for (unsigned long i = 0;; ++i)\n    std::cout << "line " << i << " of a printer that never stops\\n";\n',
  // 200,000 lines, 9 MB, and then the end.
  finite:
    'for (unsigned long i = 0; i < 200000; ++i)\n    std::cout << "line " << i << " of a printer that stops in the end\\n";\n  return 0;\n',
};
// The most of a run's output the page keeps, in bytes: past it, the run's
// record is cut, and the page says so.
const RECORD_LIMIT = 1000000;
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
  await startRun(page, RUN_MINE);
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

// The loop's thread, the browser's thread that computed all the while it
// ran (`shares`, over a second of it), computes no more a few seconds after
// Stop: an engine that does not end a terminated Worker in a loop (as
// JavaScriptCore does not, where the loop calls no JavaScript) would keep a
// core busy until the browser ends.
const SPINNING = 0.4;
const IDLE = 0.1;
async function checkThreadEnded(label, how, shares) {
  const spinning = [...shares]
    .filter(([, share]) => share >= SPINNING)
    .map(([thread]) => thread);
  if (!check(spinning.length, `${label}: no thread computed while it ran`))
    return;
  let busy = null;
  for (let tries = 0; tries < 6; tries++) {
    const now = await threadShares(500, spinning);
    busy = [...now].filter(([, share]) => share > IDLE);
    if (!busy.length) return;
  }
  check(
    false,
    `${label}: 3 s after ${how} the loop's thread still computes (${busy.map(([thread, share]) => `${thread} ${Math.round(share * 100)}%`)})`,
  );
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
    const [seen, shares] = await Promise.all([
      watchPage(page, 1000),
      threadShares(1000),
    ]);
    checkResponsive(label, seen, 1000);
    if (!(await stopWithin(page, how, label))) return;
    if (shares) await checkThreadEnded(label, how, shares);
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

// A program that prints lines without end: what the page keeps of its
// output stays within RECORD_LIMIT however long it runs (the run's bytes,
// its record for print, the terminal's lines), and the page says at the end
// that it cut the record. Where the browser reports its heap (Chromium), the
// heap grows by less than a quarter of what the program wrote meanwhile.
async function testBoundedOutput(browser, origin, options) {
  const page = await browser.open(`${origin}/#car_demo`);
  await loadCompiler(page, options);
  await editEndless(page, options, "lines");
  const label = "endless lines";
  if (!check(await runUntilWritten(page, 1), `${label}: no run`)) return;
  const kept = () =>
    page.evaluate(() => {
      const run = window.demoPage.lastRun;
      const buffer = window.demoPage.terminal.buffer.active;
      return {
        written: run.written[1] + run.written[2],
        kept: run.stdout.length + run.stderr.length,
        record: document.querySelector(".run-record pre").textContent.length,
        lines: buffer.length,
        scrollback: window.demoPage.terminal.options.scrollback,
        rows: window.demoPage.terminal.rows,
      };
    });
  const heap = async () => {
    if (options.browser !== "chromium") return null;
    const session = await page.createCDPSession();
    await session.send("HeapProfiler.collectGarbage");
    // The script heap, the page's own objects (its text nodes) and the
    // arrays' bytes, where the browser tells them apart.
    const usage = await session.send("Runtime.getHeapUsage");
    await session.detach();
    return (
      usage.usedSize +
      (usage.embedderHeapUsedSize ?? 0) +
      (usage.backingStorageSize ?? 0)
    );
  };
  // Past the limit first, then a while longer.
  let seen = await kept();
  for (let waited = 0; seen.written <= RECORD_LIMIT && waited < 60000;) {
    await new Promise((resolve) => setTimeout(resolve, 500));
    waited += 500;
    seen = await kept();
  }
  if (
    !check(
      seen.written > RECORD_LIMIT,
      `${label}: only ${seen.written} bytes written in a minute`,
    )
  )
    return;
  const before = { ...seen, heap: await heap() };
  await new Promise((resolve) => setTimeout(resolve, 6000));
  const after = { ...(await kept()), heap: await heap() };
  const wrote = after.written - before.written;
  console.log(
    `${label}: ${after.written} bytes written, ${after.kept} kept, a record of ${after.record} characters, ${after.lines} terminal lines` +
      (after.heap === null
        ? ""
        : `; the heap went from ${(before.heap / 1e6).toFixed(1)} to ${(after.heap / 1e6).toFixed(1)} MB while ${(wrote / 1e6).toFixed(1)} MB were written`),
  );
  check(
    after.kept <= RECORD_LIMIT && after.record <= RECORD_LIMIT,
    `${label}: ${after.kept} bytes and a record of ${after.record} characters kept, over ${RECORD_LIMIT}`,
  );
  check(
    after.lines <= after.scrollback + after.rows,
    `${label}: the terminal holds ${after.lines} lines`,
  );
  if (after.heap !== null)
    check(
      after.heap - before.heap < wrote / 4,
      `${label}: the heap grew by ${after.heap - before.heap} bytes while ${wrote} were written`,
    );
  await page.click("#stop");
  await page.waitForFunction(() => window.demoPage.lastRun.state === "stopped");
  // The screen shows it once the terminal has taken it in and painted.
  await page
    .waitForFunction(
      () =>
        [...document.querySelectorAll("#terminal .xterm-rows > div")].some(
          (row) => row.textContent.includes("car_demo stopped]"),
        ),
      { timeout: 5000 },
    )
    .catch(() => {});
  const said = await page.evaluate(() => ({
    screen: [...document.querySelectorAll("#terminal .xterm-rows > div")]
      .map((row) => row.textContent)
      .join("\n"),
    note: document.querySelector(".run-record p").textContent,
  }));
  const cut = /kept the first 1 MB of the [\d.]+ MB this run wrote/;
  check(
    cut.test(said.screen.replace(/\s+/g, " ")),
    `${label}: the terminal does not say the record was cut:\n${said.screen}`,
  );
  check(
    cut.test(said.note),
    `${label}: the record's note does not say it was cut: ${said.note}`,
  );
  await page.close();
}

// The pace of output that only scrolls by: 200,000 lines (9 MB) to their
// end, at over 12 KiB a frame painted (half as much again as the most the
// page once gave a frame; a pace per frame holds however fast the machine
// paints), and meanwhile the page as responsive as in an endless run. The
// figures are logged.
async function testOutputRate(browser, origin, options) {
  const page = await browser.open(`${origin}/#car_demo`);
  await loadCompiler(page, options);
  await editEndless(page, options, "finite");
  const label = "200,000 lines";
  await page.evaluate(() => {
    window.framesPainted = 0;
    const frame = () => {
      window.framesPainted++;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  if (!check(await runUntilWritten(page, 1), `${label}: no run`)) return;
  const { started, frames: firstFrame } = await page.evaluate(() => ({
    started: performance.now(),
    frames: window.framesPainted,
  }));
  const seen = await watchPage(page, 2000);
  checkResponsive(label, seen, 2000);
  const done = await within(
    page
      .waitForFunction(() => window.demoPage.lastRun.state === "finished", {
        timeout: 120000,
      })
      .then(() => true)
      .catch(() => false),
    125000,
    false,
  );
  if (!check(done, `${label}: not finished in two minutes`)) return;
  const { took, written, frames } = await page.evaluate((from) => {
    const run = window.demoPage.lastRun;
    return {
      took: run.finishedAt - from,
      written: run.written[1],
      frames: window.framesPainted,
    };
  }, started);
  const rate = written / 1e6 / (took / 1000);
  const perFrame = written / Math.max(frames - firstFrame, 1);
  console.log(
    `${label}: ${written} bytes in ${Math.round(took)} ms and ${frames - firstFrame} frames, ${rate.toFixed(2)} MB/s, ${(perFrame / 1024).toFixed(1)} KiB a frame`,
  );
  check(
    perFrame > 12 * 1024,
    `${label}: ${(perFrame / 1024).toFixed(1)} KiB a frame (${rate.toFixed(2)} MB/s)`,
  );
  await page.close();
}

const state = session();
for (const [name, body] of [
  ["endless loop", testEndlessLoop],
  ["endless output", testEndlessOutput],
  ["endless lines bounded", testBoundedOutput],
  ["output rate", testOutputRate],
]) {
  test(name, async () => {
    await body(state.browser, state.origin, state.options);
    finish();
  });
}
