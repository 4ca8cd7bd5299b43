// Figures of Run my version, in the browser given and, when the environment
// names others (DEMO_OTHER_BROWSER=ENGINE:PROGRAM[:DRIVER],..., as
// firefox:/usr/bin/firefox-esr), in those too, and in the first again
// without JavaScript Promise Integration (its program waiting in
// Atomics.wait instead, as in WebKit), in one run beside native clang++ -O0
// on the same change: a
// one-file edit of car_demo's driver from the press of Run my version to the
// first line of output, warm (the compiler loaded and done with its warm-up
// rounds, whose time is given too) and cold (a fresh profile, the first
// press); the longest main-thread task during a compile
// (long tasks where the browser reports them, else the longest delay of a
// timer that asks to run every 10 ms), beside the same over runs of the
// lesson's own build, which shows what the machine's load alone does; and
// the bytes that reading and running every lesson loads, none of them under
// edit/. Prints a table; the limits are loose, the aims are printed beside
// the figures. See harness.cjs for the options.

"use strict";

const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test } = require("node:test");
const {
  Browser,
  check,
  checkReport,
  demo,
  drive,
  finish,
  goldenCases,
  session,
} = require("./harness.cjs");

// WebKit compiles the compiler's WebAssembly less well: its aim for a warm
// edit is its own.
const AIMS = { warm: 1000, warmWebKit: 2500, cold: 15000, longTask: 200 };
// Far above the aims: a test that fails only when something is wrong.
const LIMITS = { warm: 5000, warmWebKit: 15000, cold: 60000, longTask: 2000 };
const warmLimit = (row) =>
  row.engine === "webkit" ? LIMITS.warmWebKit : LIMITS.warm;
const WARM_RUNS = 5;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The driver's edit for run `index`, and the report it must give.
function edit(index) {
  return ['"\\nmycar+=500"', `"\\nmycar plus ${index}"`];
}

// Native clang++ -O0 with the project's flags: car_demo's driver, edited,
// compiled, then linked with car.cpp's and finish_output.cpp's objects made
// beforehand. Milliseconds, the median of five.
function nativeFigure(options, entry) {
  const at = (name) => path.resolve(options.manifest.source_dir, name);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "native-"));
  const flags = ["-std=c++17", "-O0", "-Wall", "-Wextra", "-Wpedantic"];
  const consoleDir = at("console");
  const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
  const lessonDir = path.dirname(at(driver));
  const compile = (source, object) => {
    const result = spawnSync(
      "clang++",
      [
        ...flags,
        `-I${lessonDir}`,
        `-I${consoleDir}`,
        "-c",
        source,
        "-o",
        object,
      ],
      { encoding: "utf8" },
    );
    if (result.status !== 0) throw new Error(`clang++: ${result.stderr}`);
  };
  const objects = [];
  for (const name of entry.files.filter((file) => file.endsWith(".cpp"))) {
    if (name === driver) continue;
    objects.push(path.join(folder, `${objects.length}.o`));
    compile(at(name), objects[objects.length - 1]);
  }
  objects.push(path.join(folder, "finish_output.o"));
  compile(at("console/finish_output.cpp"), objects[objects.length - 1]);
  const text = fs.readFileSync(at(driver), "utf8");
  const times = [];
  for (let index = 0; index < 5; index++) {
    const [from, to] = edit(index);
    const copy = path.join(folder, "driver.cpp");
    fs.writeFileSync(copy, text.replace(from, to));
    const started = performance.now();
    compile(copy, path.join(folder, "driver.o"));
    const link = spawnSync(
      "clang++",
      [
        path.join(folder, "driver.o"),
        ...objects,
        "-o",
        path.join(folder, "car"),
      ],
      { encoding: "utf8" },
    );
    times.push(performance.now() - started);
    if (link.status !== 0) throw new Error(`clang++: ${link.stderr}`);
  }
  fs.rmSync(folder, { recursive: true, force: true });
  return median(times);
}

// Starts watching the main thread: long tasks where the browser reports
// them, else the lateness of a 10 ms timer.
function watchMainThread(page) {
  return page.evaluate(() => {
    const watch = { longest: 0, kind: "event-loop delay" };
    window.mainThreadWatch = watch;
    if (PerformanceObserver.supportedEntryTypes.includes("longtask")) {
      watch.kind = "long task";
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries())
          watch.longest = Math.max(watch.longest, entry.duration);
      }).observe({ type: "longtask" });
    } else {
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        watch.longest = Math.max(watch.longest, now - last - 10);
        last = now;
      }, 10);
    }
  });
}

// Presses Run my version with the driver edited as for run `index`; the
// milliseconds from the press to the first line of output, checked.
async function timedRun(page, entry, report, index) {
  const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
  const [from, to] = edit(index);
  await page.evaluate(
    (name, before, after) => {
      const own = window.demoPage.ownSourcesFor ?? window.demoPage.sourcesFor;
      window.demoPage.ownSourcesFor = own;
      window.demoPage.sourcesFor = async (program) => {
        const files = await own(program);
        files[name] = files[name].replace(before, after);
        return files;
      };
    },
    driver,
    from,
    to,
  );
  await page.click("#run-mine");
  const handle = await page.waitForFunction(
    () => {
      const run = window.demoPage.lastRun;
      if (run.state === "failed") return -1;
      const written = run.stdout;
      return written.includes(10) && performance.now() - run.startedAt;
    },
    { polling: 5, timeout: LIMITS.cold * 2 },
  );
  const time = await handle.jsonValue();
  await page.waitForFunction(() => window.demoPage.lastRun.state !== "running");
  const info = await page.evaluate(() => {
    const run = window.demoPage.lastRun;
    return {
      state: run.state,
      stdout: Array.from(run.stdout),
      stderr: Array.from(run.stderr),
      exitStatus: run.exitStatus,
    };
  });
  const expected = Buffer.from(
    report.expected.toString().replace(JSON.parse(from), JSON.parse(to)),
  );
  checkReport(`car_demo edited (${to})`, info, expected);
  return time;
}

// Bytes that a fresh profile loads to read every lesson and run each.
async function readAndRunBytes(browser, origin, options) {
  const page = await browser.open(`${origin}/`);
  for (const entry of options.manifest.programs) {
    await page.evaluate((name) => {
      location.hash = name;
    }, entry.name);
    const [testCase] = goldenCases(options.manifest, entry);
    const { info } = await drive(page, testCase.input);
    checkReport(`${entry.name} ${testCase.name}`, info, testCase.expected);
  }
  const loaded = await page.evaluate(() =>
    [
      ...performance.getEntriesByType("navigation"),
      ...performance.getEntriesByType("resource"),
    ].map((entry) => ({
      name: entry.name,
      bytes: entry.decodedBodySize,
    })),
  );
  await page.close();
  const editing = loaded.filter((entry) =>
    /^\/(edit|run)\//.test(new URL(entry.name).pathname),
  );
  check(
    editing.length === 0,
    `read and run loaded ${editing.map((e) => e.name)}`,
  );
  return loaded.reduce((sum, entry) => sum + entry.bytes, 0);
}

// `script`, when given, runs in the page before its own.
async function figures(options, origin, { label, script = null } = {}) {
  const entry = demo(options, "car_demo");
  const [report] = goldenCases(options.manifest, entry);
  const row = { engine: label ?? options.browser, readAndRun: null };
  // A fresh profile for each: launched anew.
  let browser;
  if (!script) {
    browser = await Browser.launch(options);
    try {
      row.readAndRun = await readAndRunBytes(browser, origin, options);
    } finally {
      await browser.close();
    }
  }
  browser = await Browser.launch(options);
  try {
    const page = await browser.open(`${origin}/#car_demo`, { script });
    await watchMainThread(page);
    row.cold = await timedRun(page, entry, report, 0);
    // A person reads the output and edits before the next press: meanwhile
    // the compiler's Worker warms up, which it says when done.
    const warming = Date.now();
    const rounds = await page
      .waitForFunction(() => window.demoPage.compilerWarm, {
        timeout: LIMITS.cold * 2,
      })
      .then((handle) => handle.jsonValue());
    row.warmUp = { ms: Date.now() - warming, rounds };
    const warm = [];
    for (let index = 1; index <= WARM_RUNS; index++)
      warm.push(await timedRun(page, entry, report, index));
    row.warm = median(warm);
    row.warmAll = warm;
    const watch = await page.evaluate(() => window.mainThreadWatch);
    row.longest = watch.longest;
    row.watchKind = watch.kind;
    // The same watch over as many runs of the lesson's own build, for a
    // measure of what the machine's load alone makes of it.
    await page.evaluate(() => {
      window.mainThreadWatch.longest = 0;
    });
    for (let index = 0; index <= WARM_RUNS; index++) {
      const { info } = await drive(page, report.input);
      checkReport("car_demo, Run", info, report.expected);
    }
    row.longestOwnBuild = await page.evaluate(
      () => window.mainThreadWatch.longest,
    );
    await page.close();
  } finally {
    await browser.close();
  }
  return row;
}

const state = session();
test("compiler speed", async () => {
  const { options, origin } = state;
  const engines = [options];
  for (const other of (process.env.DEMO_OTHER_BROWSER ?? "")
    .split(",")
    .filter(Boolean)) {
    const [browser, executable, driver] = other.split(":");
    engines.push({ ...options, browser, executable, driver });
  }
  const native = nativeFigure(options, demo(options, "car_demo"));
  const rows = [];
  for (const engine of engines) rows.push(await figures(engine, origin));
  if (options.browser !== "webkit")
    rows.push(
      await figures(options, origin, {
        label: `${options.browser} without JSPI`,
        script: () => {
          delete WebAssembly.Suspending;
          delete WebAssembly.promising;
        },
      }),
    );
  const ms = (value) => `${value.toFixed(0)} ms`;
  const lines = [
    `| figure | ${rows.map((row) => row.engine).join(" | ")} | aim |`,
    `|---|${rows.map(() => "---").join("|")}|---|`,
    `| one-file edit, warm: Run my version to first line (median of ${WARM_RUNS}) | ${rows.map((row) => `${ms(row.warm)} (${row.warmAll.map((t) => t.toFixed(0)).join(", ")})`).join(" | ")} | <= ${AIMS.warm} ms (WebKit ${AIMS.warmWebKit} ms) and <= 2x native (${ms(2 * native)}) |`,
    `| native clang++ -O0, compile and link the same change | ${rows.map(() => ms(native)).join(" | ")} | |`,
    `| the compiler's warm-up after the cold run (its rounds) | ${rows.map((row) => `${ms(row.warmUp.ms)} (${row.warmUp.rounds.join(", ")})`).join(" | ")} | |`,
    `| cold: fresh profile, first Run my version to first line | ${rows.map((row) => ms(row.cold)).join(" | ")} | <= ${AIMS.cold} ms |`,
    `| longest main-thread task during the runs | ${rows.map((row) => `${ms(row.longest)} (${row.watchKind})`).join(" | ")} | <= ${AIMS.longTask} ms |`,
    `| the same, over as many runs of the lesson's own build (Run) | ${rows.map((row) => ms(row.longestOwnBuild)).join(" | ")} | |`,
    `| bytes loaded by reading and running every lesson | ${rows.map((row) => (row.readAndRun === null ? "" : `${row.readAndRun} B`)).join(" | ")} | none under edit/ or run/ |`,
  ];
  console.log(lines.join("\n"));
  for (const row of rows) {
    check(row.warm <= warmLimit(row), `${row.engine}: warm ${row.warm} ms`);
    check(row.cold <= LIMITS.cold, `${row.engine}: cold ${row.cold} ms`);
    check(
      row.longest <= LIMITS.longTask,
      `${row.engine}: a main-thread task of ${row.longest} ms`,
    );
  }
  finish();
});
