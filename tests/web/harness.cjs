// What the page's tests in a real browser share (Chromium through the
// DevTools protocol or Firefox through WebDriver BiDi, both driven by
// puppeteer-core, and WebKit through WebDriver classic, by webkit.cjs): the
// options, a server of the built site on 127.0.0.1 that each test file
// starts and stops, the browser, and a run of a demo driven at the keyboard.
// The tests are node:test files:
//
//   program_test.cjs   every golden case of each demo, one test a demo
//   page_test.cjs      deep links, keyboard, screen reader, sizes, screenshots
//   speed_test.cjs     first paint and time to a full report
//   edit_test.cjs      the editor: edits kept, diff, share links, diagnostics
//   run_edited_test.cjs  Run my version of what is typed in the editor
//   run_mine_keys_test.cjs  Run my version from the keyboard, on a phone, and
//                      stopped while the compiler loads
//   edit_state_test.cjs  the same with storage off or full, two tabs, and
//                        the server stopped
//   line_editing_test.cjs  the typed line edited key by key
//   offline_test.cjs   offline, a new build, the bytes that travel, isolation
//
// each run as `node run_test.cjs FILE [--name NAME] OPTIONS` (see
// run_test.cjs and list_tests.cjs), or `node [--test-name-pattern=NAME]
// FILE OPTIONS`, where OPTIONS are --manifest DEMOS_JSON --site DIR
// --modules NODE_MODULES --python PYTHON --browser ENGINE --executable
// BROWSER --out DIR, where ENGINE is chromium, firefox or webkit and BROWSER
// its program (for webkit, MiniBrowser, with --driver WEBKITWEBDRIVER too).
// The demos, their golden cases and their pauses come from the manifest
// that CMake writes (demos.json in the build folder). Any message on the
// browser's console at level error, an uncaught error, a failed request or
// a request to another host fails the test (in WebKit, the first two only,
// from the page's load on).

"use strict";

const assert = require("node:assert");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const { createRequire } = require("node:module");
const path = require("node:path");
const { after, before, beforeEach } = require("node:test");
const { parseArgs } = require("node:util");
const webkit = require("./webkit.cjs");

// The site without edit/ may hold siteShared (the page, its script and
// xterm) and sitePerDemo for each demo of the manifest (its .wasm.gz, its
// lesson, sources and diagrams): 2 MiB for six.
const SIZE_LIMITS = {
  wasm: 300 * 1024,
  siteShared: 512 * 1024,
  sitePerDemo: 256 * 1024,
};
const TIME_LIMITS = { paint: 1000, report: 500 };
const PAUSE_PROMPT = "Press any key to continue . . . ";
// One of each kind, in turn: a key that sends one byte, a blank, a key that
// sends an escape sequence, Enter.
const PAUSE_KEYS = ["x", " ", "ArrowDown", "Enter"];
// The limits of waits, from what is waited for. A step of a running program
// (its output, its next prompt) takes milliseconds: on two cores shared by
// eight browsers, under a second. Loading a demo is quick too, but Run my
// version loads the compiler (over 100 MB) at its first press and compiles
// at each: there, up to 30 s. finish() logs the longest of each.
const STEP_TIMEOUT = 10000;
const LOAD_TIMEOUT = 180000;
// Starting the site's server (Python, which may start through a shim), a
// browser and a page: on two cores shared with other builds, the server's
// start has taken over 10 s.
const START_TIMEOUT = 60000;
const OPTIONS = [
  "manifest",
  "site",
  "modules",
  "python",
  "browser",
  "executable",
  "out",
];
// WebKit's WebDriver server (WebKitWebDriver), for --browser webkit only.
const OPTIONAL = ["driver"];
const ENGINES = ["chromium", "firefox", "webkit"];
// A host name of the reserved .test domain that every Browser reaches at
// 127.0.0.1, with no name looked up: Chromium by a rule of its resolver,
// Firefox as a local domain, and WebKit through the proxy of the page's
// port as its HTTP proxy. A page from it is served over plain http from a
// host that is not loopback, so it is no secure context, as a page from
// another machine of the network is not.
const PLAIN_HOST = "plain-host.test";

// The options every test file takes after its own name; node's own options
// (--test-name-pattern, say) come before it.
function parseArguments() {
  let values;
  try {
    ({ values } = parseArgs({
      options: Object.fromEntries(
        [...OPTIONS, ...OPTIONAL].map((name) => [name, { type: "string" }]),
      ),
    }));
  } catch (error) {
    usage(error.message);
  }
  for (const name of OPTIONS) if (!values[name]) usage(`--${name} is missing`);
  if (!ENGINES.includes(values.browser))
    usage(`--browser is ${values.browser}, not one of ${ENGINES.join(", ")}`);
  if (values.browser === "webkit" && !values.driver)
    usage("--driver is missing, which --browser webkit needs");
  const manifest = JSON.parse(fs.readFileSync(values.manifest, "utf8"));
  return { ...values, manifest };
}

function usage(problem) {
  console.error(
    `${path.basename(process.argv[1])}: ${problem}\nusage: node [--test-name-pattern=NAME] ` +
      `${path.basename(process.argv[1])} --manifest DEMOS_JSON --site DIR --modules DIR --python PYTHON ` +
      "--browser chromium|firefox|webkit --executable BROWSER [--driver WEBDRIVER] --out DIR",
  );
  process.exit(2);
}

// What WebKit's MiniBrowser under WebDriver classic (on Xvfb) cannot do
// that a test needs: such a test skips WebKit (node:test's `skip`, with
// the reason lacks() gives), and so list_tests.cjs lists it for Chromium
// and Firefox only. CONTRIBUTING.md lists those tests.
const WEBKIT_LACKS = {
  narrow:
    "MiniBrowser's window is never narrower than about 430 px, and the test needs a phone's width",
  touch: "WebDriver classic emulates no touch screen",
  copy: "the page sees nothing copied at a Ctrl-C that WebDriver sends to WebKitGTK",
  "dialog at load": "WebDriver classic shows no test a dialog of a page's load",
  "fetched sizes":
    "WebKit's Resource Timing gives no sizes of what was fetched",
  requests: "WebDriver classic records no requests",
  "two pages":
    "WebKitWebDriver drives one page at a time, so two tabs sharing storage cannot be",
  "script before load": "WebDriver classic runs no script before a page's own",
};
function lacks(options, need) {
  if (!(need in WEBKIT_LACKS)) throw new Error(`no such need: ${need}`);
  return options.browser === "webkit" ? WEBKIT_LACKS[need] : false;
}

// A demo of the manifest by name.
function demo(options, name) {
  const found = options.manifest.programs.find((entry) => entry.name === name);
  if (!found) usage(`the manifest has no demo ${name}`);
  return found;
}

// The problems found so far in the running test: a check records one and
// goes on, so a test reports all it finds; finish() fails the test with
// them.
const problems = [];
function check(condition, message) {
  if (!condition) problems.push(message);
  return condition;
}

function finish() {
  if (longestWaits.size)
    console.log(
      `longest waits: ${[...longestWaits]
        .map(
          ([kind, { took, limit }]) => `${kind} ${took} ms (limit ${limit} ms)`,
        )
        .join(", ")}`,
    );
  longestWaits.clear();
  if (compilerRetries)
    console.log(
      `the compiler trapped and was run again ${compilerRetries} times (runTool)`,
    );
  compilerRetries = 0;
  const found = problems.splice(0);
  assert.deepStrictEqual(
    found,
    [],
    `${found.length} problems:\n${found.join("\n")}`,
  );
}

// The options, the servers of the site and a browser, made once for the
// test file and closed after its last test. The site is served cross-origin
// isolated at `origin`, as its service worker serves it, and as it is on
// disk at `plainOrigin`.
function session() {
  const options = parseArguments();
  const state = { options };
  before(async () => {
    [state.server, state.plainServer] = await Promise.all([
      startServer(options.python, options.site, { isolated: true }),
      startServer(options.python, options.site),
    ]);
    state.origin = state.server.origin;
    state.plainOrigin = state.plainServer.origin;
    state.browser = await Browser.launch(options);
  });
  // What a failed test left is no problem of the next.
  beforeEach(() => {
    problems.splice(0);
    longestWaits.clear();
  });
  after(async () => {
    if (state.browser) await state.browser.close();
    for (const server of [state.server, state.plainServer])
      if (server) server.stop();
  });
  return state;
}

// A static server of 127.0.0.1 (serve.py: Python's own, which README
// names), on a free port or on `port`. With `isolated`, every response has
// the headers of cross-origin isolation. With `revalidate`, every response
// says Cache-Control: no-cache, so the browser asks the server again before
// it uses what it keeps, as it does anywhere once its copy is older than the
// server let it keep it.
function startServer(
  python,
  site,
  { port = 0, revalidate = false, isolated = false } = {},
) {
  const args = ["-u", path.join(__dirname, "serve.py"), "--port", String(port)];
  if (isolated) args.push("--isolated");
  if (revalidate) args.push("--revalidate");
  const server = spawn(python, [...args, site], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  process.on("exit", () => server.kill());
  return new Promise((resolve, reject) => {
    let seen = "";
    // A server that did not start is ended, or it would keep node running.
    const timer = setTimeout(() => {
      server.kill();
      reject(new Error(`the server did not start: ${seen}`));
    }, START_TIMEOUT);
    server.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /port (\d+)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve({
          origin: `http://127.0.0.1:${match[1]}`,
          port: Number(match[1]),
          // Resolves once the server has exited, its port free again.
          stop: () =>
            new Promise((done) => {
              if (server.exitCode !== null || server.signalCode !== null)
                return done();
              server.once("exit", () => done());
              server.kill();
            }),
        });
      }
    });
    server.stderr.on("data", (chunk) => {
      seen += chunk;
    });
    server.on("exit", (code) =>
      reject(new Error(`the server exited with status ${code}: ${seen}`)),
    );
  });
}

// A proxy on a free port of 127.0.0.1 in front of a server (one that
// startServer started): the network between the browser and the site. Its
// origin names 127.0.0.1, or with `hostName` a made-up host name that every
// Browser reaches at 127.0.0.1 (PLAIN_HOST, which no browser counts as
// secure, as it does 127.0.0.1). It counts the bytes it carries to the
// browser, by the path each connection asked for (the server answers one
// request a connection); with `rate` (bytes a second) it carries them no
// faster, all connections sharing it, as one link does, and with `delay`
// (milliseconds) each byte reaches the browser that much later. point(server)
// sends later connections to another server at the same origin, a new
// build of the site; cut(true) ends every connection and refuses new ones,
// as when the network is gone.
function startProxy(
  server,
  { rate = null, delay = 0, hostName = "127.0.0.1" } = {},
) {
  const net = require("node:net");
  let target = server;
  let cut = false;
  let linkFree = 0;
  const open = new Set();
  const counts = new Map();
  // Each connection's pieces on their way, in order, each with the time it
  // may leave, and whether its server is done.
  const pending = new Map();
  const pump = (socket) => {
    const state = pending.get(socket);
    if (!state) return;
    state.timer = null;
    while (state.queue.length && state.queue[0].at <= Date.now())
      socket.write(state.queue.shift().piece);
    if (state.queue.length)
      state.timer = setTimeout(
        () => pump(socket),
        state.queue[0].at - Date.now(),
      );
    else if (state.ended) socket.end();
  };
  const send = (socket, chunk) => {
    if (rate === null && !delay) return void socket.write(chunk);
    const state = pending.get(socket);
    for (let at = 0; at < chunk.length; at += 16384) {
      const piece = chunk.subarray(at, at + 16384);
      const leaves = Math.max(Date.now(), linkFree);
      linkFree = leaves + (rate === null ? 0 : (piece.length / rate) * 1000);
      state.queue.push({ piece, at: leaves + delay });
    }
    if (!state.timer) pump(socket);
  };
  const proxy = net.createServer((browserSide) => {
    if (cut) {
      browserSide.destroy();
      return;
    }
    let path = null;
    const serverSide = net.connect(new URL(target.origin).port, "127.0.0.1");
    open.add(browserSide).add(serverSide);
    pending.set(browserSide, { queue: [], timer: null, ended: false });
    browserSide.on("data", (chunk) => {
      if (path === null) {
        // A browser that reaches PLAIN_HOST through this proxy as its HTTP
        // proxy asks for the whole address, which the server is given as
        // the path alone.
        const request = chunk.toString("latin1");
        const asked = request.replace(/^(\S+ )http:\/\/[^/\s]*/, "$1");
        if (asked !== request) chunk = Buffer.from(asked, "latin1");
        path = / (\S+) HTTP/.exec(asked)?.[1] ?? "?";
      }
      serverSide.write(chunk);
    });
    serverSide.on("data", (chunk) => {
      counts.set(path, (counts.get(path) ?? 0) + chunk.length);
      send(browserSide, chunk);
    });
    // What is still on its way at the link's rate goes first.
    serverSide.on("end", () => {
      const state = pending.get(browserSide);
      if (!state) return;
      state.ended = true;
      if (!state.timer) pump(browserSide);
    });
    serverSide.on("error", () => browserSide.destroy());
    serverSide.on("close", () => open.delete(serverSide));
    browserSide.on("error", () => {});
    browserSide.on("close", () => {
      open.delete(browserSide);
      clearTimeout(pending.get(browserSide)?.timer);
      pending.delete(browserSide);
      serverSide.destroy();
    });
  });
  return new Promise((resolve) => {
    proxy.listen(0, "127.0.0.1", () => {
      resolve({
        origin: `http://${hostName}:${proxy.address().port}`,
        // The bytes carried to the browser since the last reset, by path.
        counts: () => new Map(counts),
        bytes: () => [...counts.values()].reduce((sum, n) => sum + n, 0),
        reset: () => counts.clear(),
        point: (other) => {
          target = other;
        },
        cut: (on) => {
          cut = on;
          if (on) for (const socket of open) socket.destroy();
        },
        close: () =>
          new Promise((done) => {
            for (const socket of open) socket.destroy();
            proxy.close(() => done());
          }),
      });
    });
  });
}

class Browser {
  // `scheme` (light or dark) is the colour scheme pages prefer; by default
  // the browser's own. Firefox takes it as a preference, Chromium per page.
  // With `storageBlocked`, pages get no localStorage, as a learner's browser
  // that keeps no site data: Firefox with dom.storage.enabled false,
  // Chromium with cookies and site data blocked in its settings (a profile
  // of its own, made here and removed at close). With `privateWindow`
  // (Firefox only), every window is private, and private windows keep no
  // service worker, Cache Storage or IndexedDB, as Firefox's did before it
  // kept them in memory for the window's life.
  static async launch(
    options,
    { scheme = null, storageBlocked = false, privateWindow = false } = {},
  ) {
    const require = createRequire(
      path.join(path.resolve(options.modules), "noop.js"),
    );
    const puppeteer = require("puppeteer-core");
    const self = new Browser();
    self.engine = options.browser;
    self.scheme = scheme;
    if (privateWindow && self.engine !== "firefox")
      throw new Error("only Firefox is run in a private window");
    if (self.engine === "webkit") {
      if (storageBlocked) throw new Error("WebKit is not run without storage");
      self.browser = await webkit.Browser.launch(
        require,
        options.driver,
        options.executable,
        { scheme, timeout: START_TIMEOUT },
      );
    } else if (self.engine === "firefox") {
      const extraPrefsFirefox =
        scheme === null
          ? {}
          : {
              "layout.css.prefers-color-scheme.content-override":
                scheme === "dark" ? 0 : 1,
            };
      extraPrefsFirefox["network.dns.localDomains"] = PLAIN_HOST;
      if (storageBlocked) extraPrefsFirefox["dom.storage.enabled"] = false;
      if (privateWindow)
        Object.assign(extraPrefsFirefox, {
          "browser.privatebrowsing.autostart": true,
          "dom.serviceWorkers.privateBrowsing.enabled": false,
          "dom.cache.privateBrowsing.enabled": false,
          "dom.indexedDB.privateBrowsing.enabled": false,
        });
      self.browser = await puppeteer.launch({
        browser: "firefox",
        protocol: "webDriverBiDi",
        executablePath: options.executable,
        headless: true,
        extraPrefsFirefox,
        timeout: START_TIMEOUT,
      });
    } else {
      const args = [
        "--no-first-run",
        "--no-default-browser-check",
        `--host-resolver-rules=MAP ${PLAIN_HOST} 127.0.0.1`,
      ];
      if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
      let userDataDir;
      if (storageBlocked) {
        userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "demo-profile-"));
        self.profile = userDataDir;
        fs.mkdirSync(path.join(userDataDir, "Default"));
        fs.writeFileSync(
          path.join(userDataDir, "Default", "Preferences"),
          JSON.stringify({
            profile: { default_content_setting_values: { cookies: 2 } },
          }),
        );
      }
      self.browser = await puppeteer.launch({
        executablePath: options.executable,
        headless: true,
        args,
        userDataDir,
        timeout: START_TIMEOUT,
      });
    }
    return self;
  }

  // A fresh page whose console errors, uncaught errors and failed requests
  // are problems of the test; while `offline()` is true (the test has
  // stopped the server, or its host fails on cue), a request that fails, an
  // error status and the console's word of them are what the test expects. A `script` runs in the page before its own
  // (not in WebKit, whose WebDriver has no way to).
  async open(url, { script = null, offline = () => false } = {}) {
    const { hostname, port } = new URL(url);
    const page =
      this.engine === "webkit" && hostname === PLAIN_HOST
        ? await this.browser.newPage({ proxy: `127.0.0.1:${port}` })
        : await this.browser.newPage();
    if (script) await page.evaluateOnNewDocument(script);
    // A wait with no limit of its own (a navigation, the network falling
    // idle after one) is a page's start.
    page.setDefaultTimeout(START_TIMEOUT);
    page.setDefaultNavigationTimeout(START_TIMEOUT);
    await page.setViewport({ width: 1400, height: 900 });
    if (this.scheme !== null && this.engine === "chromium") {
      await page.emulateMediaFeatures([
        { name: "prefers-color-scheme", value: this.scheme },
      ]);
    }
    page.on("console", (message) => {
      check(
        message.type() !== "error" || offline(),
        `console error on ${url}: ${message.text()}`,
      );
    });
    // (Firefox reports a download that broke under a stream's reader as
    // an uncaught error of the page.)
    page.on("pageerror", (error) =>
      check(
        offline() &&
          /^Failed to read data from the ReadableStream/.test(error.message),
        `uncaught error on ${url}: ${error.message}`,
      ),
    );
    page.on("requestfailed", (request) =>
      check(offline(), `request failed: ${request.url()}`),
    );
    // Everything the page loads comes from the site itself.
    const origin = new URL(url).origin;
    page.on("request", (request) => {
      const address = request.url();
      check(
        address.startsWith(`${origin}/`) || address.startsWith("data:"),
        `a request to another host: ${address}`,
      );
    });
    page.on("response", (response) => {
      check(
        response.status() < 400 || offline(),
        `HTTP ${response.status()} for ${response.url()}`,
      );
    });
    // Opening the page is a start too: its scripts load.
    await page.goto(url, { waitUntil: "load", timeout: START_TIMEOUT });
    await page.waitForFunction(() => window.demoPage !== undefined, {
      timeout: START_TIMEOUT,
    });
    return page;
  }

  async close() {
    await this.browser.close();
    if (this.profile) fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// What the page says about its run: the waits counted so far, the state, the
// standard output and standard error, the exit status and the times.
function runInfo(page) {
  return page.evaluate(() => {
    const run = window.demoPage.lastRun;
    if (!run) return null;
    return {
      program: run.program,
      state: run.state,
      waits: run.waits,
      stdout: Array.from(run.stdout),
      stderr: Array.from(run.stderr),
      exitStatus: run.exitStatus,
      startedAt: run.startedAt,
      finishedAt: run.finishedAt,
      shownAt: run.shownAt,
    };
  });
}

// Waits, up to LOAD_TIMEOUT, until the last run is past loading (the demo's
// .wasm, or Run my version's compiler and its compile). A wait that fails
// says where the run was: its state, the status line, the download's
// progress and what the compiler's load still waited for.
async function pastLoading(page) {
  await saysWhere(
    page,
    timedWait(
      "loading",
      LOAD_TIMEOUT,
      page.waitForFunction(
        () => {
          const run = window.demoPage.lastRun;
          return run && !["starting", "loading"].includes(run.state);
        },
        { timeout: LOAD_TIMEOUT },
      ),
    ),
    "still loading",
    () => {
      const bar = document.getElementById("compiler-progress");
      return {
        state: window.demoPage.lastRun?.state,
        status: document.getElementById("status")?.textContent,
        progress: bar && !bar.hidden ? [bar.value, bar.max] : null,
        isolated: window.crossOriginIsolated,
        compilerWaitsFor: window.demoPage.compilerLoading,
      };
    },
  );
  // The worker's count so far, which a run of the lesson's own build lacks.
  compilerRetries = Math.max(
    compilerRetries,
    await page.evaluate(() => window.demoPage.lastRun?.compilerRetried ?? 0),
  );
}

// Waits until the run waits for a key or a line more often than `waits`
// times, or has ended, and says which. Loading (the demo's .wasm, or Run my
// version's compiler and its compile) is waited for up to LOAD_TIMEOUT, a
// step of the running program up to STEP_TIMEOUT.
async function nextStop(page, waits) {
  await pastLoading(page);
  await saysWhere(
    page,
    timedWait(
      "a step",
      STEP_TIMEOUT,
      page.waitForFunction(
        (seen) => {
          const run = window.demoPage.lastRun;
          return (
            run.waits > seen ||
            !["starting", "loading", "running", "key", "line"].includes(
              run.state,
            )
          );
        },
        { timeout: STEP_TIMEOUT },
        waits,
      ),
    ),
    `waiting past ${waits} waits`,
    () => {
      const run = window.demoPage.lastRun;
      return {
        program: run.program,
        state: run.state,
        waits: run.waits,
        stdoutBytes: run.stdout.length,
        stderr: new TextDecoder().decode(new Uint8Array(run.stderr)),
        status: document.getElementById("status")?.textContent,
      };
    },
  );
  return runInfo(page);
}

// Waits for `waiting`; where it fails, its error says `what`, then what
// `read` (run in the page, given `arg`) finds there, so that a wait that
// timed out tells where the page was.
async function saysWhere(page, waiting, what, read, arg = null) {
  try {
    return await waiting;
  } catch (error) {
    const where = await page.evaluate(read, arg).then(
      (found) => JSON.stringify(found),
      () => "the page did not answer",
    );
    error.message += ` (${what}: ${where})`;
    throw error;
  }
}

// How often the page's compiler trapped and ran again, reported by finish().
let compilerRetries = 0;

// The longest wait of each kind in this test, reported by finish(), so a
// slow machine's log shows how near its limit each came.
const longestWaits = new Map();
async function timedWait(kind, limit, waiting) {
  const started = Date.now();
  try {
    return await waiting;
  } finally {
    const took = Date.now() - started;
    const longest = longestWaits.get(kind);
    if (!longest || took > longest.took)
      longestWaits.set(kind, { took, limit });
  }
}

// Whether the screen reader's text of the terminal comes to hold the last
// line a run wrote (stdout, its bytes), within three seconds.
async function screenReaderHears(page, stdout) {
  const lastLine = Buffer.from(stdout)
    .toString()
    .split("\n")
    .filter((line) => line.trim())
    .pop()
    .trim();
  const heard = await page
    .waitForFunction(
      (text) =>
        document
          .querySelector("#terminal .xterm-accessibility-tree")
          ?.textContent.includes(text),
      { timeout: 3000 },
      lastLine,
    )
    .then(
      () => true,
      () => false,
    );
  return { lastLine, heard };
}

async function screenText(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#terminal .xterm-rows > div")]
      .map((row) => row.textContent.trimEnd())
      .join("\n"),
  );
}

async function pressCtrlD(page) {
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyD");
  await page.keyboard.up("Control");
}

// Types one line as a person would, with a slip put right by Backspace when
// `slip` is set, then ends it with Enter (or with Ctrl-D when the input ends
// without a line end). With `insert` set the text comes with no key press,
// as a phone's suggestions and dictation put it in: an input event that
// inserts it (CDP's insertText in Chromium, the editing command in Firefox).
async function typeLine(page, line, ending, slip, insert) {
  if (insert) {
    for (const character of line) await page.keyboard.sendCharacter(character);
  } else if (slip && line.length) {
    await page.keyboard.type(line.slice(0, -1) + "q#");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await page.keyboard.type(line.slice(-1));
  } else {
    await page.keyboard.type(line);
  }
  if (ending) await page.keyboard.press("Enter");
  else await pressCtrlD(page);
}

// Run in the page: whether the terminal shows the row `wanted` (blanks at
// the end aside), drawn, or as a line of its buffer in view that is longer
// than the terminal is wide and wraps onto the rows below it; with `wanted`
// null, those lines as JSON, for a message.
function terminalRows(wanted) {
  const rows = document.querySelectorAll("#terminal .xterm-rows > div");
  if ([...rows].some((row) => row.textContent.trimEnd() === wanted))
    return true;
  const terminal = window.demoPage.terminal;
  const buffer = terminal.buffer.active;
  const lines = [];
  const end = Math.min(buffer.viewportY + terminal.rows, buffer.length);
  for (let y = buffer.viewportY; y < end; y++) {
    const line = buffer.getLine(y);
    const text = line.translateToString(false);
    if (line.isWrapped && lines.length) lines[lines.length - 1] += text;
    else lines.push(text);
  }
  const trimmed = lines.map((line) => line.trimEnd());
  if (wanted === null) return JSON.stringify(trimmed.filter(Boolean));
  return trimmed.includes(wanted);
}

// Waits until the terminal shows the row `text` (terminalRows); false if it
// does not within two seconds.
function screenShows(page, text) {
  return page
    .waitForFunction(terminalRows, { timeout: 2000 }, text.trimEnd())
    .then(
      () => true,
      () => false,
    );
}

// Whether the screen comes to show `text` within STEP_TIMEOUT, its rows
// read as one line (a message wraps at the terminal's width, and the
// terminal paints its rows at its next frame).
function screenIncludes(page, text) {
  return page
    .waitForFunction(
      (wanted) =>
        [...document.querySelectorAll("#terminal .xterm-rows > div")]
          .map((row) => row.textContent.trimEnd())
          .join(" ")
          .replace(/\s+/g, " ")
          .includes(wanted),
      { timeout: STEP_TIMEOUT },
      text,
    )
    .then(
      () => true,
      () => false,
    );
}

// Whether the screen shows `row` (screenShows); if not, what it shows.
async function lacksRow(page, row) {
  return (await screenShows(page, row))
    ? ""
    : `; the screen shows ${await page.evaluate(terminalRows, null)}`;
}

// The line the program has begun and not ended, as the screen shows it.
function openLine(info) {
  return Buffer.from(info.stdout)
    .toString()
    .split("\n")
    .pop()
    .replace(/\t/g, " ");
}

// One run from Run to its end: at a pause a key is pressed, when the program
// waits for a line the next line of `input` is typed, and once the input is
// used up Ctrl-D ends it, as the end of a file does for a piped run. Returns
// the run's information and the pauses and screens it went through. A
// `typer` (page, prompt, line) types each line in its own way instead;
// `button` is the one that starts the run.
async function drive(
  page,
  input,
  { slip = false, insert = false, typer = null, button = "#run" } = {},
) {
  await startRun(page, button);
  const pieces = input === null ? [] : input.split("\n");
  const lines = pieces.map((text, index) => ({
    text,
    ending: index < pieces.length - 1,
  }));
  if (lines.length && lines[lines.length - 1].text === "") lines.pop();
  let info = { waits: 0 };
  let pauses = 0;
  for (;;) {
    info = await nextStop(page, info.waits);
    const program = info.program;
    if (info.state === "key") {
      // The pause's prompt follows what the program wrote, and the key that
      // ends it is not shown.
      const row = openLine(info) + PAUSE_PROMPT;
      let lacking = await lacksRow(page, row);
      check(
        !lacking,
        `${program}: the screen lacks the row ${JSON.stringify(row)} at a pause${lacking}`,
      );
      await page.keyboard.press(PAUSE_KEYS[pauses % PAUSE_KEYS.length]);
      pauses++;
      lacking = await lacksRow(page, row);
      check(
        !lacking,
        `${program}: after the key the row is not ${JSON.stringify(row)}${lacking}`,
      );
    } else if (info.state === "line") {
      // The prompt is on the screen before the program waits, and what is
      // typed is echoed after it, as edited.
      const prompt = openLine(info);
      const lacking = await lacksRow(page, prompt);
      check(
        !lacking,
        `${program}: the prompt ${JSON.stringify(prompt)} is not on the screen${lacking}`,
      );
      const line = lines.shift();
      if (line) {
        if (typer) {
          await typer(page, prompt, line.text);
          if (line.ending) await page.keyboard.press("Enter");
          else await pressCtrlD(page);
        } else {
          await typeLine(page, line.text, line.ending, slip, insert);
        }
        const echoed = prompt + line.text;
        check(
          !line.ending || (await screenShows(page, echoed)),
          `${program}: the typed line is not echoed as ${JSON.stringify(echoed)}`,
        );
      } else {
        await pressCtrlD(page);
      }
    } else {
      return { info, pauses };
    }
  }
}

function quoted(bytes) {
  return Buffer.from(bytes)
    .toString("utf8")
    .split(/(?<=\n)/)
    .map((line) => JSON.stringify(line));
}

// The first differing line of two reports, quoted so blanks and tabs show.
function difference(expected, actual) {
  const a = quoted(expected);
  const b = quoted(actual);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i])
      return `line ${i + 1}: expected ${a[i] ?? "(end)"}, got ${b[i] ?? "(end)"}`;
  }
  return "no difference";
}

function checkReport(label, info, expected) {
  const actual = Buffer.from(info.stdout);
  check(
    info.state === "finished",
    `${label}: the run ended as "${info.state}", not finished`,
  );
  check(
    actual.equals(expected),
    `${label}: standard output differs from the golden file, ${difference(expected, actual)}`,
  );
  check(
    info.stderr.length === 0,
    `${label}: standard error: ${Buffer.from(info.stderr).toString()}`,
  );
  check(
    info.exitStatus === 0,
    `${label}: exit status ${info.exitStatus}, expected 0`,
  );
}

function goldenCases(manifest, entry) {
  const at = (relative) => path.resolve(manifest.source_dir, relative);
  return entry.cases.map((testCase) => ({
    name: testCase.name,
    expected: fs.readFileSync(at(testCase.expected)),
    input:
      testCase.input === null
        ? null
        : fs.readFileSync(at(testCase.input), "utf8"),
  }));
}

// After a Stop or a Ctrl-C: the run is stopped, and what is typed then
// reaches no program, which writes nothing more.
async function checkStaysStopped(page, label) {
  const stopped = await runInfo(page);
  check(
    stopped.state === "stopped",
    `${label}: after it the run is "${stopped.state}"`,
  );
  await page.focus("#terminal textarea");
  await page.keyboard.press("Enter");
  await page.keyboard.type("abc 1 2\n");
  await new Promise((resolve) => setTimeout(resolve, 300));
  const after = await runInfo(page);
  check(
    after.state === "stopped" && after.stdout.length === stopped.stdout.length,
    `${label}: a stopped run went on (state ${after.state}, ${after.stdout.length} bytes)`,
  );
}

// The processor time, in ms, that each thread of this test's browser has
// taken so far, by "process/thread (its name)": the browser's processes are this
// process's descendants. Null where there is no /proc to read (Linux has
// one).
function browserThreadTimes() {
  if (!fs.existsSync("/proc/self/task")) return null;
  const parents = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "latin1");
      parents.set(name, stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
      // Ended meanwhile.
    }
  }
  const ours = new Set([String(process.pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of parents)
      if (ours.has(parent) && !ours.has(child)) {
        ours.add(child);
        grew = true;
      }
  }
  ours.delete(String(process.pid));
  const tick = 1000 / 100; // USER_HZ, 100 on every Linux this runs on
  const times = new Map();
  for (const pid of ours) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "latin1");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        times.set(
          `${pid}/${tid} (${name})`,
          (Number(fields[11]) + Number(fields[12])) * tick,
        );
      } catch {
        // Ended meanwhile.
      }
    }
  }
  return times;
}

// How much of `ms` each of the browser's threads computed: a Map of the
// share (0 to 1) by thread, a thread that ended counted as 0; only those of
// `threads` when given. Null where browserThreadTimes is.
async function threadShares(ms, threads = null) {
  const before = browserThreadTimes();
  if (!before) return null;
  await new Promise((resolve) => setTimeout(resolve, ms));
  const after = browserThreadTimes();
  const shares = new Map();
  for (const thread of threads ?? after.keys())
    shares.set(
      thread,
      after.has(thread)
        ? (after.get(thread) - (before.get(thread) ?? 0)) / ms
        : 0,
    );
  return shares;
}

// Clicks the button that starts a run and waits until the page has begun
// a new one: WebKit's WebDriver may answer a click before the page has
// taken it, and the run before is no answer.
async function startRun(page, button) {
  await page.evaluate(() => {
    if (window.demoPage.lastRun) window.demoPage.lastRun.before = true;
    window.demoPage.beforeTheClick = true;
  });
  await page.click(button);
  // Whether the button could be pressed, and whether the page is still the
  // one clicked (a page loaded again has lost the mark).
  await saysWhere(
    page,
    page.waitForFunction(
      () => window.demoPage.lastRun && !window.demoPage.lastRun.before,
      { timeout: STEP_TIMEOUT },
    ),
    `no run began after clicking ${button}`,
    (selector) => ({
      disabled: document.querySelector(selector)?.disabled,
      note: document.getElementById("run-mine-note")?.textContent,
      samePage: window.demoPage.beforeTheClick === true,
      lastRun: window.demoPage.lastRun?.state ?? null,
      status: document.getElementById("status")?.textContent,
    }),
    button,
  );
}

// Presses Run my version and waits, however long the compiler takes to
// load, until the run is past loading and compiling.
async function pressRunMine(page) {
  await startRun(page, "#run-mine");
  await pastLoading(page);
  return runInfo(page);
}

// Shows a program's lesson by its address, as a link to it does.
async function showLesson(page, program) {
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

// A program's editor's view of one of its files: its text, its cursor (line
// and column from 1), whether it has the focus, the file shown, and its
// error marks.
function editorState(page, program, file) {
  return page.evaluate(
    async (name, file) => {
      const editor = await (
        await import(new URL("edit/edits.js", location.href).href)
      ).openEditor(name);
      const view = editor.view(file);
      const where = (at) => {
        const line = view.state.doc.lineAt(at);
        return { line: line.number, column: at - line.from + 1 };
      };
      return {
        text: view.state.doc.toString(),
        ...where(view.state.selection.main.head),
        focused: view.hasFocus,
        shown: editor.current,
        errors: [...view.dom.querySelectorAll(".cm-lintRange-error")].map(
          (mark) => where(view.posAtDOM(mark, 0)),
        ),
      };
    },
    program,
    file,
  );
}

// Clicks, as a person does, a link in the terminal at (x, y), a diagnostic's
// place: the pointer moves onto it (the link shows once the pointer is
// over it), then clicks; returns the editor's state of the file once it
// has the focus, or after a wait.
async function followDiagnostic(page, program, file, x, y) {
  await page.mouse.move(x - 20, y);
  await page.mouse.move(x, y);
  await page
    .waitForFunction(
      () =>
        document
          .querySelector("#terminal .xterm-screen")
          ?.classList.contains("xterm-cursor-pointer"),
      { timeout: 3000 },
    )
    .catch(() => {});
  await page.mouse.click(x, y);
  await editorFocused(page, program, file);
  return editorState(page, program, file);
}

// Waits until the keyboard is in the file's editor; false if it is not
// within a few seconds.
function editorFocused(page, program, file) {
  return page
    .waitForFunction(
      (name, file) =>
        document.activeElement?.closest(
          `#editor-${name} .editor-file[data-file="${file}"]`,
        ),
      { timeout: 3000 },
      program,
      file,
    )
    .then(
      () => true,
      () => false,
    );
}

// axe-core's script, from the packages the site was built with, for a page
// to evaluate.
function axeSource(options) {
  const modules = createRequire(
    path.join(path.resolve(options.modules), "noop.js"),
  );
  return fs.readFileSync(modules.resolve("axe-core/axe.min.js"), "utf8");
}

// A program's lesson: its README's path and the Markdown tokens of its
// section, from the level-2 heading that begins with the program's name to
// the next heading of level 2 or 1, read with the page's own marked.
function lessonSection(options, entry) {
  const { Marked } = createRequire(
    path.join(path.resolve(options.modules), "noop.js"),
  )("marked");
  const file = path.resolve(options.manifest.source_dir, entry.readme);
  const tokens = new Marked({ gfm: true }).lexer(fs.readFileSync(file, "utf8"));
  const heading = new RegExp(`^${entry.name}(?![A-Za-z0-9_])`);
  const start = tokens.findIndex(
    (token) =>
      token.type === "heading" && token.depth === 2 && heading.test(token.text),
  );
  let end = start + 1;
  while (
    end < tokens.length &&
    !(tokens[end].type === "heading" && tokens[end].depth <= 2)
  )
    end++;
  return { file, tokens: tokens.slice(start, end) };
}

// The contrast of two CSS colours, as WCAG defines it.
function contrast(first, second) {
  const luminance = (colour) => {
    const [r, g, b] = colour
      .match(/[\d.]+/g)
      .slice(0, 3)
      .map((v) => Number(v) / 255)
      .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort(
    (a, b) => b - a,
  );
  return (light + 0.05) / (dark + 0.05);
}

// Opens `program`'s editor as a person does, with its Edit button, and
// waits until its first file is shown.
async function openEditor(page, program) {
  await page.click(`article[data-program="${program}"] button.edit-open`);
  await page.waitForSelector(
    `#editor-${program} .editor-file:not([hidden]) .cm-content`,
    { timeout: STEP_TIMEOUT },
  );
}

// Puts the cursor of `program`'s editor at the start of line `line` of
// `file`, as a person does: the file's tab, a click in its view, Ctrl-Home,
// down the lines.
async function editorToLine(page, program, file, line) {
  await page.click(
    `#editor-${program} .editor-files button[data-file="${file}"]`,
  );
  await page.click(`#editor-${program} .editor-file:not([hidden]) .cm-line`);
  await page.keyboard.down("Control");
  await page.keyboard.press("Home");
  await page.keyboard.up("Control");
  for (let i = 1; i < line; i++) await page.keyboard.press("ArrowDown");
}

// Presses the editor's Share link: the link and its box's label. Each
// press puts a new box in place of the last one once the link is made, so
// a box shown before the press is not this press's.
async function shareLink(page, program) {
  const box = `#editor-${program}-link`;
  await page.evaluate((selector) => {
    const last = document.querySelector(selector);
    if (last) last.shownBefore = true;
  }, box);
  await page.click(`#editor-${program} .editor-actions button:nth-child(2)`);
  await page.waitForFunction(
    (selector) => {
      const input = document.querySelector(selector);
      return input && !input.shownBefore;
    },
    { timeout: STEP_TIMEOUT },
    box,
  );
  return page.$eval(box, (input) => ({
    link: input.value,
    label: input.labels[0]?.textContent ?? "",
  }));
}

// Waits, up to LOAD_TIMEOUT, until the page's offline note says `sentence`:
// its build, or null (and a failed check, named by `label` when given).
async function readyOffline(page, sentence, label = null) {
  const shown = await page
    .waitForFunction(
      (wanted) => {
        const note = document.getElementById("offline-note");
        return note && !note.hidden && note.textContent === wanted;
      },
      { timeout: LOAD_TIMEOUT },
      sentence,
    )
    .then(
      () => true,
      () => false,
    );
  const note = await page.evaluate(() => {
    const element = document.getElementById("offline-note");
    return (
      element && {
        text: (element.hidden ? "(hidden) " : "") + element.textContent,
        build: element.dataset.build,
      }
    );
  });
  check(
    shown,
    `${label ? `${label}: ` : ""}the page does not say ${JSON.stringify(sentence)}, its note: ${JSON.stringify(note)}`,
  );
  return shown ? note.build : null;
}

// Every lesson of `manifest` with its first golden case, run with Run.
async function runEveryLesson(page, label, manifest) {
  for (const entry of manifest.programs) {
    await showLesson(page, entry.name);
    const [testCase] = goldenCases(manifest, entry);
    const { info } = await drive(page, testCase.input);
    checkReport(
      `${label}: ${entry.name} ${testCase.name}`,
      info,
      testCase.expected,
    );
  }
}

module.exports = {
  runEveryLesson,
  readyOffline,
  axeSource,
  editorFocused,
  editorToLine,
  openEditor,
  Browser,
  LOAD_TIMEOUT,
  PAUSE_PROMPT,
  PLAIN_HOST,
  SIZE_LIMITS,
  STEP_TIMEOUT,
  TIME_LIMITS,
  check,
  checkStaysStopped,
  checkReport,
  contrast,
  lessonSection,
  demo,
  drive,
  editSources,
  editorState,
  finish,
  followDiagnostic,
  goldenCases,
  lacks,
  nextStop,
  pastLoading,
  pressRunMine,
  runInfo,
  screenIncludes,
  screenShows,
  screenReaderHears,
  screenText,
  session,
  shareLink,
  showLesson,
  startProxy,
  startRun,
  startServer,
  threadShares,
  uneditedSources,
};
