// The site on the network: after one visit it works with the network gone,
// every lesson's Run and Run my version of an edit too; a new build of the
// site replaces the old one at the next visit, with none of the old one's
// files left; the first Run my version moves no more than 35 MB, timed at
// 20 Mbit/s; the compiler's download outlasts the 30 s after which Firefox
// stops a service worker; a first visit keeps at most 3 MB in the
// background, and Step through of a lesson then moves at most 250 KB and
// works offline after; a compiler kept cut short or as an error page is
// not said to be ready offline; a page that is not cross-origin isolated (a first visit,
// before the service worker runs) still runs every lesson, while the next
// visit is isolated; a page served over plain http from an address other
// than loopback, so not a secure context (no service worker, no
// crypto.subtle), runs every lesson, steps through one and runs my version
// or says why it cannot; and so does a private window of Firefox that keeps
// no service worker, no Cache Storage and no IndexedDB. The browser reaches
// the site through a proxy of the harness (startProxy) to the site served
// as it is on disk, with no headers of its own, which counts and slows the
// bytes and cuts the network; each test has a proxy of its own, so an
// origin of its own, which no other test's service worker or storage has
// seen. See harness.cjs for the options.

"use strict";

const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test } = require("node:test");
const {
  Browser,
  LOAD_TIMEOUT,
  STEP_TIMEOUT,
  check,
  checkReport,
  demo,
  drive,
  editSources,
  finish,
  goldenCases,
  lacks,
  nextStop,
  pressRunMine,
  runInfo,
  screenIncludes,
  screenText,
  session,
  showLesson,
  PLAIN_HOST,
  startProxy,
  startRun,
  startServer,
  readyOffline,
  runEveryLesson,
} = require("./harness.cjs");
const {
  nodeTrace,
  shownStep,
  stepShown,
  traceDigest,
} = require("./step_helpers.cjs");

const state = session();
const MAX_BYTES = 35e6;
// 20 Mbit/s, in bytes a second.
const SLOW_LINK = 20e6 / 8;
const SLOW_AIM_MS = 20000;
// 8 Mbit/s: the compressed compiler takes over 30 s to come.
const LONG_LINK = 8e6 / 8;
const LONG_DOWNLOAD_MS = 31000;
// What the service worker of a first visit keeps in the background, and
// what Step through of a lesson moves then.
const FIRST_VISIT = { background: 3e6, step: 250e3 };
const SENTENCES = {
  site: "Ready offline: every lesson and Run work without the network, and Run my version will too once it has loaded the compiler.",
  compiler:
    "Ready offline: every lesson, Run and Run my version work without the network.",
};

const carDemo = demo(state.options, "car_demo");
const [carReport] = goldenCases(state.options.manifest, carDemo);
const driver = carDemo.files.find((name) => name.endsWith("driver.cpp"));

// The build a site's service worker keeps, as build_offline.mjs wrote it.
function buildOf(site) {
  const text = fs.readFileSync(path.join(site, "service_worker.js"), "utf8");
  return JSON.parse(/const BUILD = ("[^"]*");/.exec(text)[1]);
}

// Where a site's service worker finds the compiler kept, as
// build_offline.mjs wrote it: {cache, files: [[file, compressedSize]]}.
function compilerOf(site) {
  const text = fs.readFileSync(path.join(site, "service_worker.js"), "utf8");
  return JSON.parse(/const COMPILER = ({[^]*?});\n/.exec(text)[1]);
}

// One sentence: it ends in a full stop, and none comes before.
const oneSentence = (text) => text.endsWith(".") && !/[.!?]\s/.test(text);
// What the page says beside Run my version once a reload would make it
// work, and on a page that a newer build's service worker controls.
const RELOAD_TO_RUN_MINE = "Reload the page to use Run my version";
const NEW_VERSION = "A new version of the page is ready: reload to use it";

// Whether Run my version is off in the page, which it may be only where it
// needs cross-origin isolation (an engine without JavaScript Promise
// Integration, WebKit) and the page is not isolated; then the page says why
// in one sentence.
async function runMineOff(page, label) {
  const shown = await page.evaluate(() => ({
    off: document.getElementById("run-mine").disabled,
    note: document.getElementById("run-mine-note").textContent,
    jspi: typeof WebAssembly.Suspending === "function",
    isolated: self.crossOriginIsolated,
  }));
  if (shown.off)
    check(
      !shown.jspi &&
        !shown.isolated &&
        (oneSentence(shown.note) || shown.note === RELOAD_TO_RUN_MINE),
      `${label}: Run my version is off, and the page says ${JSON.stringify(shown.note)} (${JSON.stringify(shown)})`,
    );
  return shown.off;
}

// Where a first visit cannot run my version (runMineOff), the page loaded
// again, now from the service worker, is isolated and can.
async function canRunMine(page, label) {
  if (!(await runMineOff(page, label))) return;
  await page.reload();
  await page.waitForFunction(() => window.demoPage !== undefined);
  check(
    !(await runMineOff(page, `${label}, loaded again`)),
    `${label}: loaded again, Run my version is still off`,
  );
}

// Run my version of car_demo with its report's label "mycar+=500" ended
// by `mark`; checks the report against the golden one so changed.
async function runEdited(page, mark, label) {
  await showLesson(page, carDemo.name);
  await editSources(page, {
    [driver]: ['"\\nmycar+=500";', `"\\nmycar+=500${mark}";`],
  });
  let info = await pressRunMine(page);
  while (info.state === "running") info = await nextStop(page, info.waits);
  if (info.state === "failed")
    check(
      false,
      `${label}: the run failed: ${await page.$eval(".run-record", (record) => record.textContent.trim())}`,
    );
  const expected = Buffer.from(
    carReport.expected
      .toString()
      .replace("\nmycar+=500", `\nmycar+=500${mark}`),
  );
  checkReport(`${label}: Run my version of car_demo`, info, expected);
}

// The files a page's origin keeps in Cache Storage, by cache, each with the
// SHA-256 of its bytes.
function keptFiles(page) {
  return page.evaluate(async () => {
    const kept = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      kept[name] = {};
      for (const request of await cache.keys()) {
        const bytes = await (await cache.match(request)).arrayBuffer();
        const digest = await crypto.subtle.digest("SHA-256", bytes);
        kept[name][new URL(request.url).pathname] = [...new Uint8Array(digest)]
          .map((byte) => byte.toString(16).padStart(2, "0"))
          .join("");
      }
    }
    return kept;
  });
}

const sha256 = (file) =>
  crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

test("offline after one visit", async () => {
  const proxy = await startProxy(state.plainServer);
  try {
    const first = await state.browser.open(`${proxy.origin}/#car_demo`);
    await readyOffline(first, SENTENCES.site);
    await canRunMine(first, "the first visit");
    await runEdited(first, " (online)", "online");
    await readyOffline(first, SENTENCES.compiler);
    await first.close();

    proxy.cut(true);
    const page = await state.browser.open(`${proxy.origin}/`);
    await readyOffline(page, SENTENCES.compiler);
    await runEveryLesson(page, "offline", state.options.manifest);
    // Another edit, so the kept compiler compiles it.
    await runEdited(page, " (offline)", "offline");
    await page.close();
  } finally {
    await proxy.close();
  }
  finish();
});

// Build 2: the page, its style and the editor's style changed (the last
// loaded only when a program is edited), and its service worker written
// for them as the site's build writes it. Its folder; the caller removes it.
const MARK = "site build 2";
function secondBuild() {
  const second = fs.mkdtempSync(path.join(os.tmpdir(), "site-build-2-"));
  fs.cpSync(state.options.site, second, { recursive: true });
  const edit = (file, change) => {
    const at = path.join(second, file);
    fs.writeFileSync(at, change(fs.readFileSync(at, "utf8")));
  };
  edit("index.html", (text) =>
    text.replace(
      "<head>",
      `<head>\n<meta name="site-build" content="${MARK}" />`,
    ),
  );
  edit("page.css", (text) => `${text}\n/* ${MARK} */\n`);
  edit("edit/edit.css", (text) => `${text}\n/* ${MARK} */\n`);
  const { execFileSync } = require("node:child_process");
  execFileSync(process.execPath, [
    path.join(__dirname, "..", "..", "web", "build", "build_offline.mjs"),
    second,
  ]);
  return second;
}

// The mark of build 2 in the page shown, or null.
const shownMark = (page) =>
  page.evaluate(
    () => document.querySelector('meta[name="site-build"]')?.content ?? null,
  );

test("a new build replaces the old one", async () => {
  const second = secondBuild();
  const [build1, build2] = [buildOf(state.options.site), buildOf(second)];
  check(build1 !== build2, `both builds are ${build1}`);

  const server2 = await startServer(state.options.python, second);
  const proxy = await startProxy(state.plainServer);
  try {
    const first = await state.browser.open(`${proxy.origin}/`);
    check(
      (await readyOffline(first, SENTENCES.site)) === build1,
      "the first visit is not kept as build 1",
    );
    await first.close();

    proxy.point(server2);
    const page = await state.browser.open(`${proxy.origin}/`);
    // The page may first come from build 1, and then loads again from
    // build 2 once that is kept.
    await page
      .waitForFunction(
        (build) =>
          document.getElementById("offline-note")?.dataset.build === build,
        { timeout: LOAD_TIMEOUT },
        build2,
      )
      .catch(() => {});
    check(
      (await readyOffline(page, SENTENCES.site)) === build2,
      "the second visit does not show build 2",
    );
    const shown = await page.evaluate(async () => ({
      mark: document.querySelector('meta[name="site-build"]')?.content ?? null,
      styles: await Promise.all(
        ["page.css", "edit/edit.css"].map(async (file) =>
          (await fetch(file)).text(),
        ),
      ),
    }));
    check(
      shown.mark === MARK,
      `the page shown is not build 2's: ${shown.mark}`,
    );
    check(
      shown.styles.every((text) => text.includes(MARK)),
      "a style the page loads is not build 2's",
    );

    // What is kept is build 2's, every file as it is on its server's disk,
    // and nothing of build 1.
    const kept = await keptFiles(page);
    const sites = Object.keys(kept).filter((name) => name.startsWith("site/"));
    check(
      JSON.stringify(sites) === JSON.stringify([`site/${build2}`]),
      `the site's caches are ${JSON.stringify(sites)}, not build 2's alone`,
    );
    const files = Object.entries(kept[`site/${build2}`] ?? {});
    check(files.length > 50, `build 2 keeps only ${files.length} files`);
    for (const [where, hash] of files) {
      const file = path.join(second, where === "/" ? "index.html" : where);
      check(
        fs.existsSync(file) && sha256(file) === hash,
        `the kept ${where} is not build 2's`,
      );
    }

    // Without the network the page is still build 2.
    proxy.cut(true);
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => window.demoPage !== undefined);
    const offline = await page.evaluate(async () => ({
      mark: document.querySelector('meta[name="site-build"]')?.content ?? null,
      style: await (await fetch("edit/edit.css")).text(),
    }));
    check(
      offline.mark === MARK && offline.style.includes(MARK),
      "offline, the page is not build 2's",
    );
    await page.close();
  } finally {
    await proxy.close();
    server2.stop();
    fs.rmSync(second, { recursive: true, force: true });
  }
  finish();
});

// Polls `read` in the page, across its loads, until it gives true, for
// up to `ms`; whether it did.
async function comesTrue(page, read, arg, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (await page.evaluate(read, arg).catch(() => false)) return true;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return false;
}

const offlineNote = (wanted) =>
  document.getElementById("offline-note")?.textContent === wanted;

// A new build deployed while a tab runs a program with a line half typed:
// a second tab opens on the new build, and the first keeps its run and its
// line and says a new version is ready, until it holds nothing to lose.
test(
  "a new build waits for a tab in use",
  { skip: lacks(state.options, "two pages") },
  async () => {
    const second = secondBuild();
    const build2 = buildOf(second);
    const server2 = await startServer(state.options.python, second);
    const proxy = await startProxy(state.plainServer);
    const tanker = demo(state.options, "tanker_demo");
    const line = goldenCases(state.options.manifest, tanker)
      .find((testCase) => testCase.input)
      .input.split("\n")[0];
    const half = line.slice(0, Math.ceil(line.length / 2));
    try {
      const first = await state.browser.open(`${proxy.origin}/#${tanker.name}`);
      await readyOffline(first, SENTENCES.site);
      await startRun(first, "#run");
      let info = await nextStop(first, 0);
      while (info.state === "key") {
        await first.keyboard.press("Enter");
        info = await nextStop(first, info.waits);
      }
      check(
        info.state === "line",
        `tanker_demo does not read a line: ${info.state}`,
      );
      await first.keyboard.type(half);
      check(
        await screenIncludes(first, half),
        `the typed ${half} is not shown`,
      );

      proxy.point(server2);
      const other = await state.browser.open(`${proxy.origin}/#car_demo`);
      check(
        await comesTrue(
          other,
          (build) =>
            document.getElementById("offline-note")?.dataset.build === build,
          build2,
          LOAD_TIMEOUT,
        ),
        "the second tab does not come to show build 2",
      );

      // The first tab, still build 1's, loads what it had not yet: build
      // 1's files, not those of build 2, now in use.
      const style = await first.evaluate(async () =>
        (await fetch("edit/edit.css")).text(),
      );
      check(
        !style.includes(MARK),
        "the first tab, of build 1, is given build 2's edit/edit.css",
      );

      // The learner comes back to the first tab.
      await first.bringToFront();
      check(
        await comesTrue(first, offlineNote, NEW_VERSION, STEP_TIMEOUT),
        `the first tab does not say ${JSON.stringify(NEW_VERSION)}`,
      );
      const kept = await first
        .evaluate(() => ({
          samePage: window.demoPage.beforeTheClick === true,
          state: window.demoPage.lastRun?.state,
          mark:
            document.querySelector('meta[name="site-build"]')?.content ?? null,
        }))
        .catch((error) => ({ error: error.message }));
      // A tab loaded again has nothing more to test.
      if (
        !check(
          kept.samePage && kept.state === "line" && kept.mark === null,
          `the first tab did not keep its run: ${JSON.stringify(kept)}`,
        )
      )
        finish();
      check(
        await screenIncludes(first, half),
        "the first tab lost its half-typed line",
      );
      // The run takes the line whole and goes on, and the tab stays as it
      // is while its terminal shows the run.
      await first.keyboard.type(line.slice(half.length));
      await first.keyboard.press("Enter");
      info = await nextStop(first, info.waits);
      const read = await first.evaluate(() =>
        new TextDecoder().decode(window.demoPage.lastRun.stdin),
      );
      check(read === `${line}\n`, `the run read ${JSON.stringify(read)}`);
      await first.click("#stop");
      await new Promise((resolve) => setTimeout(resolve, 2000));
      check(
        await first
          .evaluate(() => window.demoPage.beforeTheClick === true)
          .catch(() => false),
        "the first tab loaded again while its terminal showed a run",
      );

      // Another lesson shown, the terminal holds nothing: the tab switches.
      await first.click('nav a[data-program="car_demo"]');
      check(
        await comesTrue(
          first,
          (mark) =>
            document.querySelector('meta[name="site-build"]')?.content ===
              mark && location.hash === "#car_demo",
          MARK,
          STEP_TIMEOUT,
        ),
        "the first tab, idle, does not switch to build 2",
      );
      await other.close();
      await first.close();
    } finally {
      await proxy.close();
      server2.stop();
      fs.rmSync(second, { recursive: true, force: true });
    }
    finish();
  },
);

// A first visit where Run my version needs the page cross-origin isolated
// (WebKit; Chromium and Firefox with JavaScript Promise Integration taken
// away): once the service worker controls the page, the page says a reload
// makes Run my version work, and loaded again it does.
test("a first visit says a reload runs my version", async () => {
  const proxy = await startProxy(state.plainServer);
  const removeJspi = () => {
    delete WebAssembly.Suspending;
    delete WebAssembly.promising;
  };
  try {
    const page = await state.browser.open(`${proxy.origin}/#car_demo`, {
      script: state.options.browser === "webkit" ? null : removeJspi,
    });
    const first = await page.evaluate(() => ({
      jspi: typeof WebAssembly.Suspending === "function",
      isolated: self.crossOriginIsolated,
      off: document.getElementById("run-mine").disabled,
    }));
    check(
      !first.jspi && !first.isolated && first.off,
      `the first visit is ${JSON.stringify(first)}`,
    );
    await readyOffline(page, SENTENCES.site);
    const shown = () => {
      const note = document.getElementById("run-mine-note");
      return {
        isolated: self.crossOriginIsolated,
        off: document.getElementById("run-mine").disabled,
        note: note.hidden ? null : note.textContent,
      };
    };
    await comesTrue(
      page,
      (wanted) =>
        document.getElementById("run-mine-note").textContent === wanted,
      RELOAD_TO_RUN_MINE,
      STEP_TIMEOUT,
    );
    const said = await page.evaluate(shown);
    check(
      said.off && said.note === RELOAD_TO_RUN_MINE,
      `controlled by the service worker, the page is ${JSON.stringify(said)}`,
    );
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => window.demoPage !== undefined);
    const again = await page.evaluate(shown);
    check(
      again.isolated && !again.off && again.note === null,
      `loaded again, the page is ${JSON.stringify(again)}`,
    );
    await page.close();
  } finally {
    await proxy.close();
  }
  finish();
});

test("bytes of the first Run my version", async () => {
  // A browser of its own, which has fetched nothing yet, on a link of
  // 20 Mbit/s from a server that compresses nothing.
  const browser = await Browser.launch(state.options);
  const proxy = await startProxy(state.plainServer, { rate: SLOW_LINK });
  try {
    const page = await browser.open(`${proxy.origin}/#shapes_demo`);
    await readyOffline(page, SENTENCES.site);
    await canRunMine(page, "the first visit");
    const pageBytes = proxy.bytes();
    proxy.reset();
    const started = Date.now();
    await page.click("#run-mine");
    await page.waitForFunction(
      () => {
        const run = window.demoPage.lastRun;
        return (
          run?.stdout.includes(10) ||
          (run && !["starting", "loading", "running"].includes(run.state))
        );
      },
      { timeout: LOAD_TIMEOUT },
    );
    const tookMs = Date.now() - started;
    const info = await runInfo(page);
    check(
      info.state !== "failed",
      `Run my version failed: ${await screenText(page)}`,
    );
    const bytes = proxy.bytes();
    const largest = [...proxy.counts()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 3)
      .map(([where, count]) => `${where} ${(count / 1e6).toFixed(1)} MB`);
    console.log(
      `transfer: the page and what it keeps offline ${(pageBytes / 1e6).toFixed(1)} MB; ` +
        `the first Run my version ${(bytes / 1e6).toFixed(1)} MB (aim ${MAX_BYTES / 1e6} MB: ${largest.join(", ")}), ` +
        `at 20 Mbit/s ${(tookMs / 1000).toFixed(1)} s from the press to its first line (aim ${SLOW_AIM_MS / 1000} s)`,
    );
    check(
      bytes <= MAX_BYTES,
      `the first Run my version moved ${bytes} bytes, over ${MAX_BYTES}`,
    );
    check(
      tookMs <= SLOW_AIM_MS,
      `at 20 Mbit/s the first Run my version took ${tookMs} ms to its first line, over ${SLOW_AIM_MS}`,
    );
    await page.close();
  } finally {
    await proxy.close();
    await browser.close();
  }
  finish();
});

// What the compiler's Worker keeps is whole only when each compressed file
// is: one cut short or a host's error page in its place is not ready
// offline.
test("a compiler kept in part is not ready offline", async () => {
  const proxy = await startProxy(state.plainServer);
  try {
    const page = await state.browser.open(`${proxy.origin}/`);
    await readyOffline(page, SENTENCES.site);
    const { cache, files } = compilerOf(state.options.site);
    // The compiler's files put in its cache as its Worker keeps them, the
    // first of them whole, cut in half, or a host's error page; each time,
    // what the service worker answers and then what the page says.
    const shown = await page.evaluate(
      async (name, files) => {
        const storage = await caches.open(name);
        for (const [file] of files) await storage.put(file, await fetch(file));
        const whole = await (await storage.match(files[0][0])).arrayBuffer();
        const status = () =>
          new Promise((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = ({ data }) => resolve(data.compiler);
            navigator.serviceWorker.controller.postMessage({ type: "status" }, [
              channel.port2,
            ]);
          });
        const shown = {};
        for (const [what, bytes] of [
          ["whole", whole],
          ["cut in half", whole.slice(0, whole.byteLength >> 1)],
          [
            "an error page",
            new TextEncoder().encode("<!doctype html><p>Page not found</p>"),
          ],
        ]) {
          await storage.put(files[0][0], new Response(bytes));
          window.dispatchEvent(new Event("compiler-loaded"));
          const compiler = await status();
          await new Promise((done) => setTimeout(done, 500));
          const note = document.getElementById("offline-note").textContent;
          shown[what] = { compiler, note };
        }
        return shown;
      },
      cache,
      files,
    );
    for (const [what, { compiler, note }] of Object.entries(shown)) {
      const wanted = what === "whole" ? SENTENCES.compiler : SENTENCES.site;
      check(
        compiler === (what === "whole") && note === wanted,
        `with the compiler's first file ${what}, the service worker says compiler: ${compiler}, and the page ${JSON.stringify(note)}`,
      );
    }
    await page.close();
  } finally {
    await proxy.close();
  }
  finish();
});

// A browser may stop a service worker that has streamed one response for
// long (Firefox after 30 s), so the compiler's download must not depend on
// one.
test("a long download of the compiler under the service worker", async () => {
  const proxy = await startProxy(state.plainServer, { rate: LONG_LINK });
  try {
    const first = await state.browser.open(`${proxy.origin}/#car_demo`);
    await readyOffline(first, SENTENCES.site);
    await first.close();
    const page = await state.browser.open(`${proxy.origin}/#car_demo`);
    const served = await page.evaluate(() => ({
      controlled: Boolean(navigator.serviceWorker.controller),
      isolated: self.crossOriginIsolated,
    }));
    check(
      served.controlled && served.isolated,
      `the visit after the first is ${JSON.stringify(served)}`,
    );
    const started = Date.now();
    await runEdited(page, " (long download)", "a long download");
    const tookMs = Date.now() - started;
    console.log(
      `the first Run my version at ${(LONG_LINK * 8) / 1e6} Mbit/s under the service worker: ${(tookMs / 1000).toFixed(1)} s`,
    );
    check(
      tookMs > LONG_DOWNLOAD_MS,
      `the first Run my version took ${tookMs} ms, too short a download to outlast a service worker's 30 s`,
    );
    await readyOffline(page, SENTENCES.compiler);
    await page.close();
  } finally {
    await proxy.close();
  }
  finish();
});

// The service worker keeps at once what reading, Run and Run my version
// need, and a lesson's traced program only when Step through first asks for
// it: then that lesson steps through offline too.
test("bytes of a first visit and of Step through", async () => {
  const proxy = await startProxy(state.plainServer);
  try {
    const page = await state.browser.open(`${proxy.origin}/`);
    // The page's own requests, as the proxy names them; the service
    // worker's are the rest.
    const own = new Set(
      await page.evaluate(() =>
        performance
          .getEntries()
          .filter((entry) => "transferSize" in entry)
          .map((entry) => new URL(entry.name).pathname),
      ),
    );
    await readyOffline(page, SENTENCES.site);
    const counts = proxy.counts();
    const shown = [...own].reduce(
      (sum, where) => sum + (counts.get(where) ?? 0),
      0,
    );
    const background = proxy.bytes() - shown;
    await showLesson(page, carDemo.name);
    proxy.reset();
    await page.click("#step-through");
    await stepShown(page, { timeout: STEP_TIMEOUT });
    const stepped = proxy.bytes();
    const largest = (counts) =>
      [...counts]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 3)
        .map(([where, count]) => `${where} ${(count / 1e3).toFixed(0)} KB`)
        .join(", ");
    console.log(
      `a first visit: ${(shown / 1e6).toFixed(2)} MB to show the page, ${(background / 1e6).toFixed(2)} MB kept in the background; ` +
        `Step through car_demo then ${(stepped / 1e3).toFixed(0)} KB (${largest(proxy.counts())})`,
    );
    check(
      background <= FIRST_VISIT.background,
      `the service worker kept ${background} bytes in the background, over ${FIRST_VISIT.background}`,
    );
    check(
      stepped <= FIRST_VISIT.step,
      `Step through car_demo moved ${stepped} bytes, over ${FIRST_VISIT.step}`,
    );
    const digest = traceDigest(await nodeTrace(state.options, carDemo.name));
    check(
      (await shownStep(page)).digest === digest,
      "Step through car_demo does not show node's trace",
    );

    proxy.cut(true);
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => window.demoPage !== undefined);
    await page.click("#step-through");
    const offline = await stepShown(page, { timeout: STEP_TIMEOUT }).then(
      async () => (await shownStep(page)).digest,
      async () =>
        `no step view; the status line: ${await page.$eval("#status", (line) => line.textContent)}`,
    );
    check(
      offline === digest,
      `offline, Step through car_demo shows ${offline}, not node's trace`,
    );
    await page.close();
  } finally {
    await proxy.close();
  }
  finish();
});

test("a page without isolation runs", async () => {
  const proxy = await startProxy(state.plainServer);
  try {
    // The first visit: no service worker served it, so no headers of
    // cross-origin isolation came with it.
    const first = await state.browser.open(`${proxy.origin}/`);
    const before = await first.evaluate(() => ({
      isolated: self.crossOriginIsolated,
      controlled: Boolean(navigator.serviceWorker?.controller),
    }));
    check(
      !before.isolated && !before.controlled,
      `the first visit is ${JSON.stringify(before)}`,
    );
    await runEveryLesson(first, "not isolated", state.options.manifest);
    if (await runMineOff(first, "not isolated")) {
      await readyOffline(first, SENTENCES.site);
    } else {
      await runEdited(first, " (not isolated)", "not isolated");
      await readyOffline(first, SENTENCES.compiler);
    }
    await first.close();

    // The next visit comes from the service worker, with the headers.
    const page = await state.browser.open(`${proxy.origin}/`);
    check(
      await page.evaluate(() => self.crossOriginIsolated),
      "the visit served by the service worker is not cross-origin isolated",
    );
    await runEveryLesson(page, "isolated", state.options.manifest);
    await runEdited(page, " (isolated)", "isolated");
    await page.close();
  } finally {
    await proxy.close();
  }
  finish();
});

// A page served over plain http from a host that is not loopback, so not
// a secure context, as a learner on another machine of the network sees it:
// PLAIN_HOST, which the browser reaches at 127.0.0.1.
test("a page served over plain http runs", async () => {
  const proxy = await startProxy(state.plainServer, { hostName: PLAIN_HOST });
  try {
    const page = await state.browser.open(`${proxy.origin}/#car_demo`);
    const context = await page.evaluate(() => ({
      secure: self.isSecureContext,
      subtle: typeof crypto.subtle,
      serviceWorker: "serviceWorker" in navigator,
    }));
    check(
      !context.secure && context.subtle === "undefined",
      `the page from ${proxy.origin} is ${JSON.stringify(context)}, not a page that is not served securely`,
    );
    await runEveryLesson(page, "plain http", state.options.manifest);

    await showLesson(page, carDemo.name);
    await page.click("#step-through");
    const stepped = await stepShown(page, { timeout: STEP_TIMEOUT }).then(
      async () => (await shownStep(page)).digest,
      async () =>
        `no step view; the status line: ${await page.$eval("#status", (line) => line.textContent)}`,
    );
    check(
      stepped === traceDigest(await nodeTrace(state.options, carDemo.name)),
      `plain http: Step through car_demo shows ${stepped}, not node's trace`,
    );

    if (!(await runMineOff(page, "plain http")))
      await runEdited(page, " (plain http)", "plain http");
    check(
      await page.$eval("#offline-note", (note) => note.hidden),
      "a page with no service worker says it is ready offline",
    );
    await page.close();
  } finally {
    await proxy.close();
  }
  finish();
});

test(
  "a private window runs",
  {
    skip:
      state.options.browser !== "firefox" &&
      "a private window that keeps no service worker is Firefox's (Chromium's keeps one, and WebDriver classic opens none)",
  },
  async () => {
    const browser = await Browser.launch(state.options, {
      privateWindow: true,
    });
    try {
      const page = await browser.open(`${state.plainOrigin}/#car_demo`);
      const window = await page.evaluate(async () => ({
        isolated: self.crossOriginIsolated,
        serviceWorker: "serviceWorker" in navigator,
        caches: await caches.open("probe").then(
          () => "opened",
          (error) => error.name,
        ),
      }));
      check(
        !window.isolated && !window.serviceWorker && window.caches !== "opened",
        `the private window is ${JSON.stringify(window)}`,
      );
      await runEveryLesson(page, "private window", state.options.manifest);
      if (!(await runMineOff(page, "private window"))) {
        // Twice: the second compile finds nothing kept of the first.
        await runEdited(page, " (private)", "private window");
        await runEdited(page, " (private, again)", "private window again");
      }
      check(
        await page.$eval("#offline-note", (note) => note.hidden),
        "a private window that keeps nothing says it is ready offline",
      );
      await page.close();
    } finally {
      await browser.close();
    }
    finish();
  },
);
