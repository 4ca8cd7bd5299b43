// The compiler's download from hosts that serve files their own way and
// fail on cue (fault_host.cjs): a file that a host answers once with an
// HTML page, a 404 or a 500 is never kept, the run says in one sentence
// which file could not be fetched and why, never as an error of the
// learner's code, and the next press fetches it again and runs; a download
// cut at 30 % or 90 %, with and without its Content-Length, with the
// network gone then, says so, and the next press fetches only what was
// missing; a host that sends the compressed files with Content-Encoding:
// gzip, or wasm as application/octet-stream, still runs my version, and
// the same again from what was kept once the host sends them as they are;
// a host that sends every gzipped file so runs every lesson and steps
// through one, its service worker keeps the site, and what it kept runs
// once the host sends them as they are. Each test has a host of its own, so
// an origin that no other test's storage has seen.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  STEP_TIMEOUT,
  check,
  checkReport,
  demo,
  drive,
  editSources,
  finish,
  goldenCases,
  nextStop,
  pressRunMine,
  session,
  showLesson,
  readyOffline,
  runEveryLesson,
} = require("./harness.cjs");
const { startFaultHost } = require("./fault_host.cjs");
const {
  markStepView,
  nodeTrace,
  shownStep,
  stepShown,
  traceDigest,
} = require("./step_helpers.cjs");

const state = session();
const carDemo = demo(state.options, "car_demo");
const [carReport] = goldenCases(state.options.manifest, carDemo);
const driver = carDemo.files.find((name) => name.endsWith("driver.cpp"));
const { files: compressed } = JSON.parse(
  fs.readFileSync(
    path.join(state.options.site, "run", "compressed", "files.json"),
    "utf8",
  ),
);
// The compressed files' paths on the host, by their plain file's name.
const COMPRESSED = Object.fromEntries(
  Object.entries(compressed).map(([place, entry]) => [
    path.posix.basename(place),
    { path: `/run/${entry.file}`, size: entry.compressedSize },
  ]),
);

// A page of the host at car_demo, whose failed requests and error statuses
// are what the test expects while `faulty.on` is true. (It stays so once a
// fault was met: Firefox reports the streams that broke a while later.)
async function openPage(host, faulty) {
  return state.browser.open(`${host.origin}/#car_demo`, {
    offline: () => faulty.on,
  });
}

// Presses Run my version of car_demo edited (its "mycar+=500" label ended
// by " (mine)"); what the run ended with: its state and record's text, and
// whether its report is the edited golden one.
async function runMine(page, label, { edit = true } = {}) {
  await showLesson(page, carDemo.name);
  if (edit)
    await editSources(page, {
      [driver]: ['"\\nmycar+=500";', '"\\nmycar+=500 (mine)";'],
    });
  let info = await pressRunMine(page);
  while (info.state === "running") info = await nextStop(page, info.waits);
  // The record's last line, which says how the run ended.
  const record = await page.$eval(".run-record", (element) =>
    element.textContent.trim().split("\n").pop().trim(),
  );
  return { info, record, label };
}

function checkRan({ info, record, label }) {
  if (
    !check(
      info.state === "finished",
      `${label}: the run ${info.state}: ${record}`,
    )
  )
    return;
  const expected = Buffer.from(
    carReport.expected
      .toString()
      .replace("\nmycar+=500", "\nmycar+=500 (mine)"),
  );
  checkReport(`${label}: Run my version of car_demo`, info, expected);
}

// The run failed, saying in one sentence what could not be fetched, `why`,
// and that pressing again retries; nothing of it is clang's.
function checkSaysFetchFailed({ info, record, label }, file, why) {
  const sentence = new RegExp(
    `^car_demo could not run: the download of ${file.replace(/\./g, "\\.")} failed \\(${why}\\); pressing Run my version again retries\\.$`,
  );
  check(
    info.state === "failed" && sentence.test(record),
    `${label}: the run ${info.state}, and its record says ${JSON.stringify(record)}, not ${sentence}`,
  );
}

// The compiler's files kept in the page's Cache Storage, by path.
function keptCompiler(page) {
  return page.evaluate(async () => {
    const kept = [];
    for (const name of await caches.keys()) {
      if (name.startsWith("site/")) continue;
      const cache = await caches.open(name);
      for (const request of await cache.keys())
        kept.push(new URL(request.url).pathname);
    }
    return kept.sort();
  });
}

async function withHost(options, body) {
  const host = await startFaultHost(state.options.site, options);
  try {
    await body(host);
  } finally {
    await host.close();
  }
  finish();
}

test("a compiler file answered once with an error is fetched again", async () => {
  const cases = [
    {
      file: "std.pch",
      fault: { page: true },
      why: "what came was not that file",
    },
    { file: "llvm-resources.tar", fault: { status: 404 }, why: "HTTP 404" },
    { file: "llvm.core3.wasm", fault: { status: 500 }, why: "HTTP 500" },
  ];
  for (const { file, fault, why } of cases)
    await withHost({}, async (host) => {
      const faulty = { on: true };
      // Until the host recovers (the site's service worker asks for some
      // of the compiler's files too).
      host.fail({
        path: COMPRESSED[file]?.path ?? `/${file}`,
        times: Infinity,
        ...fault,
      });
      const page = await openPage(host, faulty);
      const label = `${file} answered with ${JSON.stringify(fault)}`;
      checkSaysFetchFailed(await runMine(page, label), file, why);
      const kept = await keptCompiler(page);
      check(
        !kept.some((where) => where.includes(file.replace(/\.[^.]*$/, "."))),
        `${label}: the page keeps ${JSON.stringify(kept)}`,
      );
      host.heal();
      checkRan(await runMine(page, `${label}, pressed again`, { edit: false }));
      check(
        (await keptCompiler(page)).length === Object.keys(COMPRESSED).length,
        `${label}: pressed again, the page keeps ${JSON.stringify(await keptCompiler(page))}`,
      );
      await page.close();
    });
});

// Ends the network (host.down) once the page has read every byte of
// `where` that the host sent, `bytes`: a browser drops what it had not yet
// handed the page of a response whose connection broke, and on loopback the
// whole part comes in a few milliseconds. What the page has read of it is
// the compiler's download progress less what the host sent of the other
// compressed files. Gives whether the network went before `run` was done.
async function downOnceRead(page, host, where, bytes, run) {
  const others = Object.values(COMPRESSED)
    .map((one) => one.path)
    .filter((one) => one !== where);
  let done = false;
  const end = () => (done = true);
  run.then(end, end);
  while (!done) {
    const shown = await page.evaluate(
      () => document.getElementById("compiler-progress")?.value ?? 0,
    );
    const sent = host.counts();
    const read =
      shown - others.reduce((sum, one) => sum + (sent.get(one) ?? 0), 0);
    if (read >= bytes) {
      host.down(true);
      return true;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return false;
}

test("a download cut with the network gone resumes where it broke", async () => {
  const file = "llvm.core.wasm";
  const { path: where, size } = COMPRESSED[file];
  const figures = [];
  for (const cut of [0.3, 0.9])
    for (const length of [false, true])
      await withHost({}, async (host) => {
        const faulty = { on: true };
        host.fail({ path: where, cut, length, hold: true });
        const page = await openPage(host, faulty);
        const label = `${file} cut at ${cut * 100} % ${length ? "with" : "without"} its Content-Length`;
        const sentPart = Math.floor(size * cut);
        // Another file may be the first to find the network gone.
        const run = runMine(page, label);
        const gone = await downOnceRead(page, host, where, sentPart, run);
        const failed = await run;
        check(
          gone,
          `${label}: the page never read the ${sentPart} bytes of ${where} sent`,
        );
        check(
          failed.info.state === "failed" &&
            /could not run: the download of \S+ failed \(the network is gone\); pressing Run my version again retries\.$/.test(
              failed.record,
            ),
          `${label}: the run ${failed.info.state}: ${failed.record}`,
        );
        check(
          (await keptCompiler(page)).every((kept) => kept !== where),
          `${label}: the page keeps the cut file`,
        );
        const before = host.counts();
        host.reset();
        host.down(false);
        checkRan(
          await runMine(page, `${label}, pressed again`, { edit: false }),
        );
        const after = host.counts();
        // The cut file's rest only, from where it broke.
        const asked = host.asked().filter((one) => one.path === where);
        const from = Number(/^bytes=(\d+)-$/.exec(asked[0]?.range)?.[1]);
        check(
          asked.length === 1 &&
            from === sentPart &&
            after.get(where) === size - from,
          `${label}: pressed again, ${where} was asked for as ${JSON.stringify(asked)}, and took ${after.get(where)} bytes of ${size}`,
        );
        // The others, broken off by the network's end, at most once each
        // and no more than their rest (WebKit hands a page nothing of a
        // response whose connection broke, so that may be all of one).
        for (const { path: one, size: whole } of Object.values(COMPRESSED))
          check(
            host.asked().filter((request) => request.path === one).length <=
              1 && (after.get(one) ?? 0) <= whole,
            `${label}: pressed again, ${one} was asked for ${JSON.stringify(host.asked().filter((request) => request.path === one))} and took ${after.get(one)} bytes of ${whole}`,
          );
        figures.push(
          `${label}: ${before.get(where) ?? 0} bytes sent, then ${after.get(where) ?? 0} of ${size} from byte ${from}`,
        );
        await page.close();
      });
  console.log(figures.join("\n"));
});

const READY = {
  site: "Ready offline: every lesson and Run work without the network, and Run my version will too once it has loaded the compiler.",
  compiler:
    "Ready offline: every lesson, Run and Run my version work without the network.",
};

test("a host that names the compressed files' encoding", async () => {
  await withHost({ encoded: /^\/run\/compressed\/.*\.gz$/ }, async (host) => {
    const page = await openPage(host, { on: false });
    const label = "Content-Encoding: gzip";
    checkRan(await runMine(page, label));
    await readyOffline(page, READY.compiler, label);
    await page.close();
    // What was kept, as it came, serves a new page once the host sends the
    // files as they are on disk.
    host.encode(null);
    const again = await openPage(host, { on: false });
    checkRan(await runMine(again, `${label}, then as on disk`));
    await again.close();
  });
});

// Step through `program` (one that reads nothing) shows node's trace.
async function stepsThrough(page, program, label) {
  await showLesson(page, program);
  await markStepView(page);
  await page.click("#step-through");
  const shown = await stepShown(page, { timeout: STEP_TIMEOUT }).then(
    async () => (await shownStep(page)).digest,
    async () =>
      `no step view; the status line: ${await page.$eval("#status", (line) => line.textContent)}`,
  );
  check(
    shown === traceDigest(await nodeTrace(state.options, program)),
    `${label}: Step through ${program} shows ${shown}, not node's trace`,
  );
}

test("a host that names every gzipped file's encoding", async () => {
  const later = "static_binding_demo";
  await withHost({ encoded: /\.gz$/ }, async (host) => {
    const page = await openPage(host, { on: false });
    const label = "Content-Encoding: gzip";
    await runEveryLesson(page, label, state.options.manifest);
    await stepsThrough(page, carDemo.name, label);
    await readyOffline(page, READY.site, label);
    // A traced program the service worker keeps when first asked for.
    await stepsThrough(page, later, `${label}, ready offline`);
    // The host now sends the files as they are on disk: the page runs from
    // what the service worker kept, as it came.
    host.encode(null);
    host.reset();
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => window.demoPage !== undefined);
    const kept = `${label}, then kept`;
    await runEveryLesson(page, kept, state.options.manifest);
    await stepsThrough(page, later, kept);
    const gzipped = host.asked().filter((one) => one.path.endsWith(".gz"));
    check(
      gzipped.length === 0,
      `${kept}: the page asked the host for ${JSON.stringify(gzipped)}`,
    );
    await page.close();
  });
});

test("a host that serves wasm as octet-stream", async () => {
  await withHost(
    { types: { ".wasm": "application/octet-stream" } },
    async (host) => {
      const page = await openPage(host, { on: false });
      checkRan(await runMine(page, "wasm as application/octet-stream"));
      await page.close();
    },
  );
});
