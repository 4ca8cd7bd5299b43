// Run my version: the page compiles the program itself (edit/ of the site)
// and runs it in the terminal like the lesson's build. Every golden case of
// each unedited demo, typed at the keyboard with a key at each pause, gives
// its golden report; an edit changes the output as predicted; Stop at a
// pause ends the run; a compile error shows clang's message in the terminal
// and reaches onDiagnostics at its file, line and column; the compiler comes
// from the browser's cache the second time; reading and running the
// lessons requests nothing under edit/; without JavaScript Promise
// Integration, in a cross-origin isolated page, all of it still works; and
// where it cannot work (a host that does not isolate the page, in a browser
// without that integration) the page says so and Run still works
// (compiler_endless_test.cjs: a program that never ends). See harness.cjs
// for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  check,
  checkReport,
  checkStaysStopped,
  demo,
  drive,
  finish,
  goldenCases,
  nextStop,
  pressRunMine,
  editSources,
  screenText,
  screenIncludes,
  session,
  showLesson,
  uneditedSources,
  lacks,
  STEP_TIMEOUT,
} = require("./harness.cjs");

const RUN_MINE = "#run-mine";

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
    await showLesson(page, entry.name);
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
  const message = `${file}:${line}:${column}: error: expected ';'`;
  const shown = await screenIncludes(page, message);
  check(shown, `the terminal lacks "${message}":\n${await screenText(page)}`);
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
      await screenIncludes(page, `[${entry.name} stopped]`),
      `${how}: the terminal does not say the run stopped`,
    );
  }
  await page.close();
}

// A page loaded again gets the compiler from the browser's cache: the
// network carries almost none of its bytes.
async function testCache(browser, origin, options) {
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
  // The compiler travels compressed, as the site stores it.
  const { files } = JSON.parse(
    fs.readFileSync(
      path.join(options.site, "run", "compressed", "files.json"),
      "utf8",
    ),
  );
  const compressed = Object.values(files).reduce(
    (sum, entry) => sum + entry.compressedSize,
    0,
  );
  check(
    first.bytes >= compressed,
    `the compiler is only ${first.bytes} bytes, its compressed files ${compressed}`,
  );
  check(
    second.bytes === first.bytes && second.overNetwork < first.bytes / 100,
    `the second load took ${second.bytes} bytes (the first ${first.bytes}), ${second.overNetwork} of them over the network`,
  );
}

// Reading every lesson and running each with Run requests nothing under
// edit/ or step/, and the page still runs the lesson's own build.
async function testReadAndRun(browser, origin, options) {
  const page = await browser.open(`${origin}/`);
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.reload({ waitUntil: "load" });
  for (const entry of options.manifest.programs) {
    await showLesson(page, entry.name);
    const [testCase] = goldenCases(options.manifest, entry);
    const { info } = await drive(page, testCase.input);
    checkReport(`${entry.name} ${testCase.name}`, info, testCase.expected);
  }
  const loaded = await page.evaluate(() =>
    performance.getEntriesByType("resource").map((entry) => entry.name),
  );
  const all = [...new Set([...requests, ...loaded])];
  const editing = all.filter((url) =>
    /^\/(edit|run|step)\//.test(new URL(url).pathname),
  );
  check(all.length > 5, `only ${all.length} requests were seen`);
  check(
    editing.length === 0,
    `reading and running requested ${editing.join(", ")}`,
  );
  console.log(
    `read and run: ${all.length} requests, none under edit/, run/ or step/`,
  );
  await page.close();
}

// What takes JavaScript Promise Integration from a page, before its
// scripts run.
function removeJspi() {
  delete WebAssembly.Suspending;
  delete WebAssembly.promising;
}

// Without JavaScript Promise Integration, in a cross-origin isolated page,
// the program blocks in Atomics.wait instead (as in WebKit, which has none):
// every golden case, its typed input and its pauses, and Stop and Ctrl-C.
async function testWithoutJspi(browser, origin, options) {
  const withoutJspi = {
    open: (url) => browser.open(url, { script: removeJspi }),
  };
  const page = await withoutJspi.open(`${origin}/#car_demo`);
  check(
    await page.evaluate(
      () =>
        typeof WebAssembly.Suspending === "undefined" &&
        window.crossOriginIsolated,
    ),
    "the page still has JavaScript Promise Integration, or is not isolated",
  );
  await page.close();
  await testGoldens(withoutJspi, origin, options);
  await testStop(withoutJspi, origin, options);
}

// What the page says beside Run my version, and whether it says a reload
// makes Run my version work: once the service worker controls a page that
// it did not serve, so not cross-origin isolated, loaded again the page is.
const RELOAD_TO_RUN_MINE = "Reload the page to use Run my version";
function runMineNote(page) {
  return page.evaluate(() => {
    const note = document.getElementById("run-mine-note");
    return {
      note: note.hidden ? null : note.textContent,
      reload:
        Boolean(navigator.serviceWorker?.controller) &&
        !self.crossOriginIsolated,
    };
  });
}

// A host that serves only what is on disk, as README's server does: the
// page is not cross-origin isolated. Run runs the lesson's own build; Run
// my version runs where the browser has JavaScript Promise Integration and
// elsewhere says in one sentence why it cannot.
async function testPlainHost(browser, origin, options, plainOrigin) {
  const entry = demo(options, "tanker_demo");
  const report = goldenCases(options.manifest, entry).find(
    (testCase) => testCase.input,
  );
  const page = await browser.open(`${plainOrigin}/#${entry.name}`);
  const { isolated, jspi } = await page.evaluate(() => ({
    isolated: window.crossOriginIsolated,
    jspi: typeof WebAssembly.Suspending === "function",
  }));
  check(!isolated, "the plain host's page is cross-origin isolated");
  const { info } = await drive(page, report.input);
  checkReport(`Run, ${report.name}`, info, report.expected);
  const { note, reload } = await runMineNote(page);
  const disabled = await page.$eval(RUN_MINE, (element) => element.disabled);
  if (jspi) {
    check(note === null && !disabled, `beside the button: ${note}`);
    const { info: mine } = await drive(page, report.input, {
      button: RUN_MINE,
    });
    checkReport(`Run my version, ${report.name}`, mine, report.expected);
  } else {
    check(
      disabled &&
        (reload
          ? note === RELOAD_TO_RUN_MINE
          : /^Run my version needs a browser that can pause WebAssembly for input .* or share memory with a Worker \(in a cross-origin isolated page\), and this page can do neither; Run still runs the lesson's own build\.$/.test(
              note,
            )),
      `Run my version ${disabled ? "is disabled" : "can be pressed"}, beside it: ${JSON.stringify(note)}`,
    );
  }
  console.log(`a plain host: Run works; beside Run my version: ${note}`);
  await page.close();
}

// Where the page cannot compile, it says why in one sentence beside the
// button, and Run still runs the lesson's own build, its typed input and
// its pauses too: a browser without JavaScript Promise Integration in a
// page that is not isolated, and one whose Worker cannot start.
async function testCannotWork(browser, origin, options, plainOrigin) {
  const entry = demo(options, "tanker_demo");
  const report = goldenCases(options.manifest, entry).find(
    (testCase) => testCase.input,
  );
  for (const [what, at, script, sentence] of [
    [
      "without JavaScript Promise Integration, not isolated",
      plainOrigin,
      removeJspi,
      /^Run my version needs a browser that can pause WebAssembly .*; Run still runs the lesson's own build\.$/,
    ],
    [
      "with no Worker",
      origin,
      () => {
        window.Worker = function () {
          throw new Error("no Worker here");
        };
      },
      /^Run my version needs a Worker .*; Run still runs the lesson's own build\.$/,
    ],
  ]) {
    const page = await browser.browser.newPage();
    // The size of every other test's page, where the terminal's rows are
    // those that drive() reads.
    await page.setViewport({ width: 1400, height: 900 });
    await page.evaluateOnNewDocument(script);
    await page.goto(`${at}/#${entry.name}`, { waitUntil: "load" });
    await page.waitForFunction(() => window.demoPage !== undefined);
    const button = await page.$eval(RUN_MINE, (element) => element.disabled);
    if (!button) {
      const info = await pressRunMine(page);
      check(info.state === "failed", `${what}: the run is "${info.state}"`);
    }
    const { note, reload } = await runMineNote(page);
    check(
      note !== null &&
        (reload ? note === RELOAD_TO_RUN_MINE : sentence.test(note)),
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

// WebKit has no JavaScript Promise Integration, so "goldens" and the rest
// test the page without it there.
const state = session();
const webkit = state.options.browser === "webkit";
for (const [name, body, skip] of [
  ["goldens", testGoldens],
  ["edit", testEdit],
  ["compile error", testCompileError],
  ["stop", testStop],
  ["cache", testCache, lacks(state.options, "fetched sizes")],
  ["read and run", testReadAndRun],
  ["cannot work", testCannotWork, lacks(state.options, "script before load")],
  ["without JSPI", testWithoutJspi, webkit && "WebKit has no JSPI to remove"],
  ["plain host", testPlainHost],
]) {
  test(name, { skip }, async () => {
    await body(state.browser, state.origin, state.options, state.plainOrigin);
    finish();
  });
}
