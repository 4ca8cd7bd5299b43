#!/usr/bin/env node
// The page in a real browser (Chromium, driven by puppeteer-core), served
// from the built site by a server on 127.0.0.1 that the test starts and stops.
//
//   browser_test.cjs program NAME OPTIONS
//       Every golden case of one demo (from the manifest: tests/NAME/*.out,
//       input in *.in):
//       Run is pressed and, for an interactive demo, each line of the input
//       is typed at the keyboard when the program waits for it and a key is
//       pressed at each pause. The run's standard output (the bytes the
//       program wrote, not the screen, which also shows the echo and the
//       pause's prompt) must equal the golden file byte for byte, with
//       nothing on standard error and exit status 0. Also: Run again gives
//       the same report, a pause waits until a key comes, Backspace edits the
//       typed line, and Stop ends a waiting run.
//   browser_test.cjs page OPTIONS
//       Deep links, the keyboard path to Run, the screen reader's text, the
//       lesson and source shown for each program, the size of the site, and a
//       screenshot of each lesson in the output folder.
//   browser_test.cjs speed OPTIONS
//       Time to first paint of the page and from Run to a non-interactive
//       demo's full report on the screen.
//
// OPTIONS: --manifest DEMOS_JSON --site DIR --modules NODE_MODULES
//          --python PYTHON --chromium CHROMIUM --out DIR
// The demos, their golden cases and their pauses come from the manifest
// that CMake writes (demos.json in the build folder).
// Any message on the browser's console at level error, an uncaught error, a
// failed request or a request to another host fails every mode.

'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const { createRequire } = require('node:module');
const path = require('node:path');
const { parseArgs } = require('node:util');

const SIZE_LIMITS = { wasm: 300 * 1024, site: 2 * 1024 * 1024 };
const TIME_LIMITS = { paint: 1000, report: 500 };
const PAUSE_PROMPT = 'Press any key to continue . . . ';
// One of each kind, in turn: a key that sends one byte, a blank, a key that
// sends an escape sequence, Enter.
const PAUSE_KEYS = ['x', 'Space', 'ArrowDown', 'Enter'];
const STEP_TIMEOUT = 10000;
const OPTIONS = ['manifest', 'site', 'modules', 'python', 'chromium', 'out'];

function parseArguments() {
  let parsed;
  try {
    parsed = parseArgs({
      allowPositionals: true,
      options: Object.fromEntries(OPTIONS.map((name) => [name, { type: 'string' }])),
    });
  } catch (error) {
    usage(error.message);
  }
  const { values, positionals } = parsed;
  const [mode, program] = positionals;
  const wanted = mode === 'program' ? 2 : 1;
  if (!['program', 'page', 'speed'].includes(mode) || positionals.length !== wanted) usage('no such mode');
  for (const name of OPTIONS) if (!values[name]) usage(`--${name} is missing`);
  const manifest = JSON.parse(fs.readFileSync(values.manifest, 'utf8'));
  return { ...values, mode, program, manifest };
}

function usage(problem) {
  console.error(`browser_test.cjs: ${problem}\nusage: browser_test.cjs (program NAME | page | speed) ` +
    '--manifest DEMOS_JSON --site DIR --modules DIR --python PYTHON --chromium CHROMIUM --out DIR');
  process.exit(2);
}

// A demo of the manifest by name.
function demo(options, name) {
  const found = options.manifest.programs.find((entry) => entry.name === name);
  if (!found) usage(`the manifest has no demo ${name}`);
  return found;
}

const problems = [];
function check(condition, message) {
  if (!condition) problems.push(message);
  return condition;
}

// A static server on a free port of 127.0.0.1, the one README names.
function startServer(python, site) {
  const server = spawn(python, ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', site, '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  process.on('exit', () => server.kill());
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${seen}`)), STEP_TIMEOUT);
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const match = /port (\d+)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve({ origin: `http://127.0.0.1:${match[1]}`, stop: () => server.kill() });
      }
    });
    server.stderr.on('data', () => {});
    server.on('exit', (code) => reject(new Error(`the server exited with status ${code}: ${seen}`)));
  });
}

class Browser {
  static async launch(options) {
    const require = createRequire(path.join(path.resolve(options.modules), 'noop.js'));
    const puppeteer = require('puppeteer-core');
    const self = new Browser();
    const args = ['--no-first-run', '--no-default-browser-check'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    self.browser = await puppeteer.launch({ executablePath: options.chromium, headless: true, args });
    return self;
  }

  // A fresh page whose console errors, uncaught errors and failed requests
  // are problems of the test.
  async open(url) {
    const page = await this.browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    page.on('console', (message) => {
      check(message.type() !== 'error', `console error on ${url}: ${message.text()}`);
    });
    page.on('pageerror', (error) => check(false, `uncaught error on ${url}: ${error.message}`));
    page.on('requestfailed', (request) => check(false, `request failed: ${request.url()}`));
    // Everything the page loads comes from the site itself.
    const origin = new URL(url).origin;
    page.on('request', (request) => {
      const address = request.url();
      check(address.startsWith(`${origin}/`) || address.startsWith('data:'), `a request to another host: ${address}`);
    });
    page.on('response', (response) => {
      check(response.status() < 400, `HTTP ${response.status()} for ${response.url()}`);
    });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.demoPage !== undefined, { timeout: STEP_TIMEOUT });
    return page;
  }

  close() {
    return this.browser.close();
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

// Waits until the run waits for a key or a line more often than `waits`
// times, or has ended, and says which.
async function nextStop(page, waits) {
  await page.waitForFunction((seen) => {
    const run = window.demoPage.lastRun;
    return run && (run.waits > seen || !['starting', 'running', 'key', 'line'].includes(run.state));
  }, { timeout: STEP_TIMEOUT }, waits);
  return runInfo(page);
}

async function screenText(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#terminal .xterm-rows > div')].map((row) => row.textContent.trimEnd()).join('\n'));
}

async function pressCtrlD(page) {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyD');
  await page.keyboard.up('Control');
}

// Types one line as a person would, with a slip put right by Backspace when
// `slip` is set, then ends it with Enter (or with Ctrl-D when the input ends
// without a line end).
async function typeLine(page, line, ending, slip) {
  if (slip && line.length) {
    await page.keyboard.type(line.slice(0, -1) + 'q#');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type(line.slice(-1));
  } else {
    await page.keyboard.type(line);
  }
  if (ending) await page.keyboard.press('Enter');
  else await pressCtrlD(page);
}

// One run from Run to its end: at a pause a key is pressed, when the program
// waits for a line the next line of `input` is typed, and once the input is
// used up Ctrl-D ends it, as the end of a file does for a piped run. Returns
// the run's information and the pauses and screens it went through.
// Waits until some row of the terminal's screen reads `text` (blanks at the
// end aside); false if none does within two seconds.
function screenShows(page, text) {
  return page.waitForFunction((wanted) =>
    [...document.querySelectorAll('#terminal .xterm-rows > div')].some((row) => row.textContent.trimEnd() === wanted),
  { timeout: 2000 }, text.trimEnd()).then(() => true, () => false);
}

// The line the program has begun and not ended, as the screen shows it.
function openLine(info) {
  return Buffer.from(info.stdout).toString().split('\n').pop().replace(/\t/g, ' ');
}

async function drive(page, input, { slip = false } = {}) {
  await page.click('#run');
  const pieces = input === null ? [] : input.split('\n');
  const lines = pieces.map((text, index) => ({ text, ending: index < pieces.length - 1 }));
  if (lines.length && lines[lines.length - 1].text === '') lines.pop();
  let info = { waits: 0 };
  let pauses = 0;
  for (;;) {
    info = await nextStop(page, info.waits);
    const program = info.program;
    if (info.state === 'key') {
      // The pause's prompt follows what the program wrote, and the key that
      // ends it is not shown.
      const row = openLine(info) + PAUSE_PROMPT;
      check(await screenShows(page, row), `${program}: the screen lacks the row ${JSON.stringify(row)} at a pause`);
      await page.keyboard.press(PAUSE_KEYS[pauses % PAUSE_KEYS.length]);
      pauses++;
      check(await screenShows(page, row), `${program}: after the key the row is not ${JSON.stringify(row)}`);
    } else if (info.state === 'line') {
      // The prompt is on the screen before the program waits, and what is
      // typed is echoed after it, as edited.
      const prompt = openLine(info);
      check(await screenShows(page, prompt), `${program}: the prompt ${JSON.stringify(prompt)} is not on the screen`);
      const line = lines.shift();
      if (line) {
        await typeLine(page, line.text, line.ending, slip);
        const echoed = prompt + line.text;
        check(!line.ending || await screenShows(page, echoed),
          `${program}: the typed line is not echoed as ${JSON.stringify(echoed)}`);
      } else {
        await pressCtrlD(page);
      }
    } else {
      return { info, pauses };
    }
  }
}

function quoted(bytes) {
  return Buffer.from(bytes).toString('utf8').split(/(?<=\n)/).map((line) => JSON.stringify(line));
}

// The first differing line of two reports, quoted so blanks and tabs show.
function difference(expected, actual) {
  const a = quoted(expected);
  const b = quoted(actual);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) return `line ${i + 1}: expected ${a[i] ?? '(end)'}, got ${b[i] ?? '(end)'}`;
  }
  return 'no difference';
}

function checkReport(label, info, expected) {
  const actual = Buffer.from(info.stdout);
  check(info.state === 'finished', `${label}: the run ended as "${info.state}", not finished`);
  check(actual.equals(expected), `${label}: standard output differs from the golden file, ${difference(expected, actual)}`);
  check(info.stderr.length === 0, `${label}: standard error: ${Buffer.from(info.stderr).toString()}`);
  check(info.exitStatus === 0, `${label}: exit status ${info.exitStatus}, expected 0`);
}

function goldenCases(manifest, entry) {
  const at = (relative) => path.resolve(manifest.source_dir, relative);
  return entry.cases.map((testCase) => ({
    name: testCase.name,
    expected: fs.readFileSync(at(testCase.expected)),
    input: testCase.input === null ? null : fs.readFileSync(at(testCase.input), 'utf8'),
  }));
}

async function testProgram(browser, origin, options) {
  const { program } = options;
  const entry = demo(options, program);
  const cases = goldenCases(options.manifest, entry);
  check(cases.length > 0, `${program}: no golden files`);
  const page = await browser.open(`${origin}/#${program}`);
  for (const [index, testCase] of cases.entries()) {
    const label = `${program} ${testCase.name}`;
    // Every other case types with a slip fixed by Backspace.
    const first = await drive(page, testCase.input, { slip: index % 2 === 1 });
    checkReport(label, first.info, testCase.expected);
    // Run again starts over: the same keys give the same report.
    const again = await drive(page, testCase.input);
    checkReport(`${label}, run again`, again.info, testCase.expected);
    const { pauses } = entry;
    check(first.pauses === pauses && again.pauses === pauses,
      `${label}: ${first.pauses} pauses, then ${again.pauses} on the run again; expected ${pauses}`);
    console.log(`${label}: ${first.info.stdout.length} bytes of standard output, ${first.pauses} pauses, run twice`);
  }
  if (entry.pauses) await testPauseAndStop(page, program, cases[0]);
  await page.close();
}

// A pause shows its prompt and waits however long no key comes; the output
// so far is on the screen meanwhile. Run again in the middle starts over,
// and Stop ends a waiting run for good.
async function testPauseAndStop(page, program, testCase) {
  await page.click('#run');
  let info = await nextStop(page, 0);
  check(info.state === 'key', `${program}: the first stop is "${info.state}", not a pause`);
  const before = info.stdout.length;
  await new Promise((resolve) => setTimeout(resolve, 700));
  info = await runInfo(page);
  check(info.state === 'key' && info.stdout.length === before,
    `${program}: the pause did not wait for a key (state ${info.state})`);
  const screen = await screenText(page);
  check(screen.includes(PAUSE_PROMPT.trimEnd()), `${program}: the pause's prompt is not on the screen:\n${screen}`);
  const written = Buffer.from(info.stdout).toString().split('\n').filter((line) => line.trim()).pop();
  check(screen.includes(written.trimEnd()), `${program}: "${written}", written before the pause, is not on the screen`);
  check(!Buffer.from(info.stdout).toString().includes('Press any key'),
    `${program}: the pause's prompt went to standard output`);

  // Run again while paused: a new run from the beginning.
  const restarted = await drive(page, testCase.input);
  checkReport(`${program} ${testCase.name}, run again from a pause`, restarted.info, testCase.expected);

  // Ctrl-C at a pause stops the run, as in a terminal.
  await page.click('#run');
  await nextStop(page, 0);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
  info = await runInfo(page);
  check(info.state === 'stopped', `${program}: after Ctrl-C at a pause the run is "${info.state}"`);

  await page.click('#run');
  info = await nextStop(page, 0);
  await page.click('#stop');
  const stopped = await runInfo(page);
  check(stopped.state === 'stopped', `${program}: after Stop the run is "${stopped.state}"`);
  await page.focus('#terminal textarea');
  await page.keyboard.press('Enter');
  await page.keyboard.type('abc 1 2\n');
  await new Promise((resolve) => setTimeout(resolve, 300));
  const after = await runInfo(page);
  check(after.state === 'stopped' && after.stdout.length === stopped.stdout.length,
    `${program}: a stopped run went on (state ${after.state}, ${after.stdout.length} bytes)`);
  console.log(`${program}: a pause waits for its key; run again restarts; Stop stops`);
}

function folderSize(folder) {
  let total = 0;
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const file = path.join(folder, entry.name);
    total += entry.isDirectory() ? folderSize(file) : fs.statSync(file).size;
  }
  return total;
}

async function testPage(browser, origin, options) {
  const programs = options.manifest.programs.map((entry) => entry.name);

  // Sizes.
  for (const program of programs) {
    const size = fs.statSync(path.join(options.site, 'demos', `${program}.wasm`)).size;
    console.log(`size: ${program}.wasm ${(size / 1024).toFixed(1)} KB (aim ${SIZE_LIMITS.wasm / 1024} KB)`);
    check(size <= SIZE_LIMITS.wasm, `${program}.wasm is ${size} bytes, over ${SIZE_LIMITS.wasm}`);
  }
  const siteSize = folderSize(options.site);
  console.log(`size: site ${(siteSize / 1024 / 1024).toFixed(2)} MB (aim 2 MB)`);
  check(siteSize <= SIZE_LIMITS.site, `the site is ${siteSize} bytes, over ${SIZE_LIMITS.site}`);

  // Deep links: each address opens its own lesson, also when only the hash
  // changes on an open page.
  fs.mkdirSync(options.out, { recursive: true });
  const page = await browser.open(`${origin}/`);
  const listed = await page.evaluate(() => [...document.querySelectorAll('nav a[data-program]')].map((a) => a.dataset.program));
  check(JSON.stringify(listed) === JSON.stringify(programs),
    `the page lists ${JSON.stringify(listed)}, the manifest ${JSON.stringify(programs)}`);
  for (const program of programs) {
    await page.goto(`${origin}/#${program}`);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => window.demoPage !== undefined);
    const shown = await page.evaluate(() => ({
      lessons: [...document.querySelectorAll('article.lesson:not([hidden])')].map((a) => a.dataset.program),
      heading: document.querySelector('article.lesson:not([hidden]) h2')?.textContent,
      current: document.querySelector('nav a[aria-current="page"]')?.dataset.program,
      sources: [...document.querySelectorAll('article.lesson:not([hidden]) .source summary')].map((s) => s.textContent),
      highlighted: document.querySelectorAll('article.lesson:not([hidden]) .source .hljs-keyword').length,
      editable: document.querySelectorAll('article.lesson:not([hidden]) [contenteditable], article.lesson:not([hidden]) textarea').length,
      run: document.getElementById('run').textContent,
    }));
    check(shown.lessons.length === 1 && shown.lessons[0] === program,
      `#${program} shows the lessons ${JSON.stringify(shown.lessons)}`);
    check(shown.heading && shown.heading.startsWith(`${program}`), `#${program}: the lesson's heading is "${shown.heading}"`);
    check(shown.current === program, `#${program}: the list marks ${shown.current} as current`);
    check(shown.sources.some((name) => /\.h$/.test(name)) && shown.sources.some((name) => /\.cpp$/.test(name)),
      `#${program}: sources shown: ${shown.sources.join(', ')}`);
    check(shown.highlighted > 0 && shown.editable === 0, `#${program}: sources not highlighted or not read-only`);
    check(shown.run === `Run ${program}`, `#${program}: the button says "${shown.run}"`);

    // The keyboard alone: Tab from the lesson list reaches Run, Enter runs,
    // and the terminal then has the focus. The terminal's text reaches the
    // screen reader's tree.
    await page.focus(`nav a[data-program="${programs[programs.length - 1]}"]`);
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement.id);
    check(focused === 'run', `#${program}: Tab from the last program goes to "${focused}", not Run`);
    await page.keyboard.press('Enter');
    const info = await nextStop(page, 0);
    const inTerminal = await page.evaluate(() => document.activeElement.closest('#terminal') !== null);
    check(inTerminal, `#${program}: the terminal does not have the focus after Run`);
    const lastLine = Buffer.from(info.stdout).toString().split('\n').filter((line) => line.trim()).pop().trim();
    const heard = await page.waitForFunction((text) =>
      document.querySelector('#terminal .xterm-accessibility-tree')?.textContent.includes(text),
    { timeout: 3000 }, lastLine).then(() => true, () => false);
    check(heard, `#${program}: the screen reader's text lacks "${lastLine}"`);
    await page.screenshot({ path: path.join(options.out, `${program}.png`) });

    // Tab leaves the terminal again: the keyboard is never caught in it.
    await page.focus('#terminal textarea');
    await page.keyboard.press('Tab');
    const left = await page.evaluate(() => document.activeElement.closest('#terminal') === null);
    check(left, `#${program}: Tab does not leave the terminal`);

    // #program/file opens that source file, shut at first, and brings it into view.
    const file = await page.evaluate(() => {
      const sources = document.querySelectorAll('article.lesson:not([hidden]) details.source');
      return sources[sources.length - 1].id;
    });
    await page.evaluate((hash) => { location.hash = hash; }, `${program}/${file}`);
    const opened = await page.waitForFunction((id) => {
      const source = document.getElementById(id);
      const box = source.getBoundingClientRect();
      return source.open && box.top > -2 && box.top < innerHeight;
    }, { timeout: 3000 }, file).then(() => true, () => false);
    check(opened, `#${program}/${file} does not open that file in view`);
  }
  console.log(`deep links, keyboard path and screen reader text: ${programs.length} lessons; screenshots in ${options.out}`);

  // Changing the hash on an open page switches the lesson.
  await page.goto(`${origin}/#${programs[0]}`);
  await page.evaluate((program) => { location.hash = program; }, programs[1]);
  await page.waitForFunction((program) =>
    document.querySelector(`#lesson-${program}`)?.hidden === false, { timeout: STEP_TIMEOUT }, programs[1]);
  await page.close();
}

// The first contentful paint, as the browser records it.
function firstPaint(page) {
  return page.evaluate(() => new Promise((resolve) => {
    new PerformanceObserver((list) => {
      const entry = list.getEntriesByName('first-contentful-paint')[0];
      if (entry) resolve(entry.startTime);
    }).observe({ type: 'paint', buffered: true });
    setTimeout(() => resolve(Infinity), 5000);
  }));
}

async function testSpeed(browser, origin, options) {
  // The demos that read no input: their report comes at once.
  const programs = options.manifest.programs.filter((entry) => entry.input_prompt === null).map((entry) => entry.name);
  for (const program of programs) {
    // A fresh load, Run at once (the demo's files still coming), then twice more.
    const page = await browser.open(`${origin}/#${program}`);
    const paint = await firstPaint(page);
    console.log(`time: #${program} first paint ${paint.toFixed(0)} ms after the request (aim ${TIME_LIMITS.paint} ms)`);
    check(paint <= TIME_LIMITS.paint, `#${program}: first paint after ${paint} ms`);
    const times = [];
    for (let i = 0; i < 3; i++) {
      await page.click('#run');
      await page.waitForFunction(() => window.demoPage.lastRun?.shownAt !== null, { timeout: STEP_TIMEOUT });
      const info = await runInfo(page);
      times.push(info.shownAt - info.startedAt);
    }
    console.log(`time: ${program} full report on the screen ${times.map((t) => t.toFixed(0)).join(', ')} ms ` +
      `after Run (just loaded, then twice again; aim ${TIME_LIMITS.report} ms)`);
    check(Math.max(...times) <= TIME_LIMITS.report, `${program}: report after ${Math.max(...times)} ms`);
    await page.close();
  }
}

async function main() {
  const options = parseArguments();
  const server = await startServer(options.python, options.site);
  const browser = await Browser.launch(options);
  try {
    if (options.mode === 'program') await testProgram(browser, server.origin, options);
    else if (options.mode === 'page') await testPage(browser, server.origin, options);
    else await testSpeed(browser, server.origin, options);
  } catch (error) {
    problems.push(`${error.stack}`);
  } finally {
    await browser.close();
    server.stop();
  }
  for (const problem of problems) console.error(`FAIL: ${problem}`);
  process.exit(problems.length ? 1 : 0);
}

main();
