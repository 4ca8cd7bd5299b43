// Run my version: the page compiles the program itself (edit/ of the site)
// and runs it in the terminal like the lesson's build. Every golden case of
// each unedited demo, typed at the keyboard with a key at each pause, gives
// its golden report; an edit changes the output as predicted; Stop at a
// pause ends the run; a compile error shows clang's message in the terminal
// and reaches onDiagnostics at its file, line and column; the compiler comes
// from the browser's cache the second time; reading and running the
// lessons requests nothing under edit/; where it cannot work the page
// says so and Run still works; and a program that never ends, or never
// stops writing, leaves the page free and ends at Stop or Ctrl-C. See
// harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  LOAD_TIMEOUT,
  check,
  checkReport,
  checkStaysStopped,
  demo,
  drive,
  finish,
  goldenCases,
  nextStop,
  pressRunMine,
  runInfo,
  screenText,
  session,
} = require("./harness.cjs");

const RUN_MINE = "#run-mine";

async function show(page, program) {
  await page.evaluate((name) => {
    location.hash = name;
  }, program);
  await page.waitForFunction(
    (name) => document.getElementById("run").dataset.program === name,
    {},
    program,
  );
}

// The files sourcesFor gives from now on, for every program: the lesson's,
// with `edits` ({path: [from, to]}) replaced in them.
async function editSources(page, edits) {
  await page.evaluate((changes) => {
    const own = window.demoPage.ownSourcesFor ?? window.demoPage.sourcesFor;
    window.demoPage.ownSourcesFor = own;
    window.demoPage.sourcesFor = async (program) => {
      const files = await own(program);
      for (const [name, [from, to]] of Object.entries(changes)) {
        if (!(name in files)) continue;
        if (!files[name].includes(from)) throw new Error(`${name}: no ${from}`);
        files[name] = files[name].replace(from, to);
      }
      return files;
    };
  }, edits);
}

async function uneditedSources(page) {
  await page.evaluate(() => {
    if (window.demoPage.ownSourcesFor)
      window.demoPage.sourcesFor = window.demoPage.ownSourcesFor;
  });
}

async function testGoldens(browser, origin, options) {
  const page = await browser.open(`${origin}/#car_demo`);
  check(
    await page.$eval("#run-mine-note", (note) => note.hidden),
    `this browser says: ${await page.$eval("#run-mine-note", (note) => note.textContent)}`,
  );
  const first = await pressRunMine(page);
  check(
    first.state !== "failed",
    `the first Run my version failed: ${await screenText(page)}`,
  );
  for (const entry of options.manifest.programs) {
    await show(page, entry.name);
    const cases = goldenCases(options.manifest, entry);
    for (const testCase of cases) {
      const label = `${entry.name} ${testCase.name}, my version`;
      const { info, pauses } = await drive(page, testCase.input, {
        button: RUN_MINE,
      });
      checkReport(label, info, testCase.expected);
      check(
        pauses === entry.pauses,
        `${label}: ${pauses} pauses, expected ${entry.pauses}`,
      );
      console.log(`${label}: ${info.stdout.length} bytes, as the golden file`);
    }
  }
  await page.close();
}

// An edit of the program itself is what runs: car_demo with a label of its
// driver changed writes its golden report with that label changed.
async function testEdit(browser, origin, options) {
  const entry = demo(options, "car_demo");
  const [report] = goldenCases(options.manifest, entry);
  const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
  const page = await browser.open(`${origin}/#car_demo`);
  await editSources(page, {
    [driver]: ['"\\nmycar+=500"', '"\\nmycar plus 500"'],
  });
  const info = await pressRunMine(page);
  const { info: done } =
    info.state === "running" ? { info: await nextStop(page, 0) } : { info };
  const expected = Buffer.from(
    report.expected.toString().replace("\nmycar+=500", "\nmycar plus 500"),
  );
  check(
    !expected.equals(report.expected),
    "the golden report has no mycar+=500",
  );
  checkReport("car_demo with an edited driver", done, expected);
  await page.close();
}

// A syntax error: clang's message in the terminal, in its own words, the
// run failed, and onDiagnostics called with the error's place.
async function testCompileError(browser, origin, options) {
  const entry = demo(options, "car_demo");
  const file = entry.files.find((name) => name.endsWith("car.cpp"));
  const source = fs.readFileSync(
    path.resolve(options.manifest.source_dir, file),
    "utf8",
  );
  const from = "double car::getPrice() { return price; }";
  check(source.includes(from), `${file} has no ${from}`);
  const line = source.slice(0, source.indexOf(from)).split("\n").length;
  const column = from.indexOf(";") + 1;
  const page = await browser.open(`${origin}/#car_demo`);
  await editSources(page, { [file]: [from, from.replace(";", "")] });
  await page.evaluate(() => {
    window.diagnosticsSeen = [];
    window.demoPage.onDiagnostics = (program, diagnostics) =>
      window.diagnosticsSeen.push({ program, diagnostics });
  });
  const info = await pressRunMine(page);
  check(info.state === "failed", `the run is "${info.state}", not failed`);
  const seen = await page.evaluate(() => window.diagnosticsSeen);
  const errors = seen.flatMap((call) =>
    call.diagnostics.filter((item) => item.severity === "error"),
  );
  check(
    seen.length === 1 && seen[0].program === "car_demo",
    `onDiagnostics calls: ${JSON.stringify(seen)}`,
  );
  // clang puts the missing semicolon after "price", at the brace.
  const wanted = { file, line, severity: "error" };
  const error = errors.find((item) =>
    Object.entries(wanted).every(([key, value]) => item[key] === value),
  );
  check(
    error && error.column === column && /expected ';'/.test(error.message),
    `no error at ${file}:${line}:${column} among ${JSON.stringify(errors)}`,
  );
  const screen = await screenText(page);
  const message = `${file}:${line}:${column}: error: expected ';'`;
  check(
    screen.includes(message),
    `the terminal lacks "${message}":\n${screen}`,
  );
  // Put right, it runs again.
  await uneditedSources(page);
  const again = await pressRunMine(page);
  const done = again.state === "running" ? await nextStop(page, 0) : again;
  check(done.state === "finished", `after the fix the run is "${done.state}"`);
  await page.close();
}

// Stop, and Ctrl-C, at a pause of the page's own build end the run for good.
async function testStop(browser, origin, options) {
  const entry = options.manifest.programs.find((item) => item.pauses > 0);
  const page = await browser.open(`${origin}/#${entry.name}`);
  for (const how of ["Stop", "Ctrl-C"]) {
    let info = await pressRunMine(page);
    if (info.state !== "key") info = await nextStop(page, 0);
    check(info.state === "key", `${how}: the first stop is "${info.state}"`);
    if (how === "Stop") {
      await page.click("#stop");
    } else {
      await page.keyboard.down("Control");
      await page.keyboard.press("KeyC");
      await page.keyboard.up("Control");
    }
    await checkStaysStopped(page, how);
    check(
      (await screenText(page)).includes(`[${entry.name} stopped]`),
      `${how}: the terminal does not say the run stopped`,
    );
  }
  await page.close();
}

// A page loaded again gets the compiler from the browser's cache: the
// network carries almost none of its bytes.
async function testCache(browser, origin) {
  const fetched = [];
  for (let load = 0; load < 2; load++) {
    const page = await browser.open(`${origin}/#shapes_demo`);
    const info = await pressRunMine(page);
    check(
      info.state !== "failed",
      `load ${load + 1}: ${await screenText(page)}`,
    );
    fetched.push(
      await page.evaluate(() => window.demoPage.lastRun.compilerFetched),
    );
    await page.close();
  }
  const [first, second] = fetched;
  if (!check(first && second, "no figures of what the compiler fetched"))
    return;
  console.log(
    `compiler: ${(first.bytes / 1e6).toFixed(1)} MB, over the network ` +
      `${(first.overNetwork / 1e6).toFixed(1)} MB on the first load, ` +
      `${(second.overNetwork / 1e6).toFixed(3)} MB on the second`,
  );
  check(first.bytes > 50e6, `the compiler is only ${first.bytes} bytes`);
  check(
    second.bytes === first.bytes && second.overNetwork < first.bytes / 100,
    `the second load fetched ${second.overNetwork} bytes over the network`,
  );
}

// Reading every lesson and running each with Run requests nothing under
// edit/, and the page still runs the lesson's own build.
async function testReadAndRun(browser, origin, options) {
  const page = await browser.open(`${origin}/`);
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.reload({ waitUntil: "load" });
  for (const entry of options.manifest.programs) {
    await show(page, entry.name);
    const [testCase] = goldenCases(options.manifest, entry);
    const { info } = await drive(page, testCase.input);
    checkReport(`${entry.name} ${testCase.name}`, info, testCase.expected);
  }
  const loaded = await page.evaluate(() =>
    performance.getEntriesByType("resource").map((entry) => entry.name),
  );
  const all = [...new Set([...requests, ...loaded])];
  const editing = all.filter((url) =>
    new URL(url).pathname.startsWith("/edit/"),
  );
  check(all.length > 5, `only ${all.length} requests were seen`);
  check(
    editing.length === 0,
    `reading and running requested ${editing.join(", ")}`,
  );
  console.log(`read and run: ${all.length} requests, none under edit/`);
  await page.close();
}

// Where the page cannot compile, it says why in one sentence beside the
// button, and Run still runs the lesson's own build: a browser without
// JavaScript Promise Integration, and one whose Worker cannot start.
async function testCannotWork(browser, origin, options) {
  const entry = demo(options, "car_demo");
  const [report] = goldenCases(options.manifest, entry);
  for (const [what, script, sentence] of [
    [
      "without JavaScript Promise Integration",
      () => {
        delete WebAssembly.Suspending;
      },
      /^Run my version needs a browser that can pause WebAssembly .*; Run still runs the lesson's own build\.$/,
    ],
    [
      "with no Worker",
      () => {
        window.Worker = function () {
          throw new Error("no Worker here");
        };
      },
      /^Run my version needs a Worker .*; Run still runs the lesson's own build\.$/,
    ],
  ]) {
    const page = await browser.browser.newPage();
    await page.evaluateOnNewDocument(script);
    await page.goto(`${origin}/#car_demo`, { waitUntil: "load" });
    await page.waitForFunction(() => window.demoPage !== undefined);
    const button = await page.$eval(RUN_MINE, (element) => element.disabled);
    if (!button) {
      const info = await pressRunMine(page);
      check(info.state === "failed", `${what}: the run is "${info.state}"`);
    }
    const note = await page.$eval("#run-mine-note", (element) =>
      element.hidden ? null : element.textContent,
    );
    check(
      note !== null && sentence.test(note),
      `${what}: beside the button: ${JSON.stringify(note)}`,
    );
    check(
      await page.$eval(RUN_MINE, (element) => element.disabled),
      `${what}: Run my version can still be pressed`,
    );
    const { info } = await drive(page, report.input);
    checkReport(`${what}: Run`, info, report.expected);
    console.log(`${what}: ${note}`);
    await page.close();
  }
}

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
  await show(page, "car_demo");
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
  ["goldens", testGoldens],
  ["edit", testEdit],
  ["compile error", testCompileError],
  ["stop", testStop],
  ["cache", testCache],
  ["read and run", testReadAndRun],
  ["cannot work", testCannotWork],
  ["endless loop", testEndlessLoop],
  ["endless output", testEndlessOutput],
]) {
  test(name, async () => {
    await body(state.browser, state.origin, state.options);
    finish();
  });
}
