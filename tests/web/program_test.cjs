// Every golden case of each demo (from the manifest: tests/NAME/*.out,
// input in *.in), one test a case (see the end): Run is pressed and, for a
// demo that reads input, each line of the input is typed at the keyboard
// when the program waits for it and a key is pressed at each pause. The
// run's standard output (the bytes the program wrote, not the screen, which
// also shows the echo and the pause's prompt) must equal the golden file
// byte for byte, with nothing on standard error and exit status 0. Also: Run
// again gives the same report, a pause waits until a key comes, Backspace
// edits the typed line, and Stop ends a waiting run. See harness.cjs for the
// options.

"use strict";

const { test } = require("node:test");
const {
  PAUSE_PROMPT,
  check,
  checkReport,
  checkStaysStopped,
  demo,
  drive,
  finish,
  goldenCases,
  nextStop,
  runInfo,
  screenText,
  session,
} = require("./harness.cjs");

// The golden cases at `indices` of the demo's list, each run twice, and
// with `pauses` the pause and Stop checks after them.
async function testProgram(browser, origin, options, indices, pauses) {
  const { program } = options;
  const entry = demo(options, program);
  const cases = goldenCases(options.manifest, entry);
  check(cases.length > 0, `${program}: no golden files`);
  const page = await browser.open(`${origin}/#${program}`);
  for (const index of indices) {
    const testCase = cases[index];
    const label = `${program} ${testCase.name}`;
    // Every other case types with a slip fixed by Backspace.
    const first = await drive(page, testCase.input, { slip: index % 2 === 1 });
    checkReport(label, first.info, testCase.expected);
    // Run again starts over: the same keys give the same report.
    const again = await drive(page, testCase.input);
    checkReport(`${label}, run again`, again.info, testCase.expected);
    check(
      first.pauses === entry.pauses && again.pauses === entry.pauses,
      `${label}: ${first.pauses} pauses, then ${again.pauses} on the run again; expected ${entry.pauses}`,
    );
    console.log(
      `${label}: ${first.info.stdout.length} bytes of standard output, ${first.pauses} pauses, run twice`,
    );
  }
  if (pauses && entry.pauses) await testPauseAndStop(page, program, cases[0]);
  await page.close();
}

// A pause shows its prompt and waits however long no key comes; the output
// so far is on the screen meanwhile. Run again in the middle starts over,
// and Stop ends a waiting run for good.
async function testPauseAndStop(page, program, testCase) {
  await page.click("#run");
  let info = await nextStop(page, 0);
  check(
    info.state === "key",
    `${program}: the first stop is "${info.state}", not a pause`,
  );
  const before = info.stdout.length;
  await new Promise((resolve) => setTimeout(resolve, 700));
  info = await runInfo(page);
  check(
    info.state === "key" && info.stdout.length === before,
    `${program}: the pause did not wait for a key (state ${info.state})`,
  );
  const screen = await screenText(page);
  check(
    screen.includes(PAUSE_PROMPT.trimEnd()),
    `${program}: the pause's prompt is not on the screen:\n${screen}`,
  );
  const written = Buffer.from(info.stdout)
    .toString()
    .split("\n")
    .filter((line) => line.trim())
    .pop();
  check(
    screen.includes(written.trimEnd()),
    `${program}: "${written}", written before the pause, is not on the screen`,
  );
  check(
    !Buffer.from(info.stdout).toString().includes("Press any key"),
    `${program}: the pause's prompt went to standard output`,
  );

  // Run again while paused: a new run from the beginning.
  const restarted = await drive(page, testCase.input);
  checkReport(
    `${program} ${testCase.name}, run again from a pause`,
    restarted.info,
    testCase.expected,
  );

  // Ctrl-C at a pause stops the run, as in a terminal.
  await page.click("#run");
  await nextStop(page, 0);
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyC");
  await page.keyboard.up("Control");
  info = await runInfo(page);
  check(
    info.state === "stopped",
    `${program}: after Ctrl-C at a pause the run is "${info.state}"`,
  );

  await page.click("#run");
  info = await nextStop(page, 0);
  await page.click("#stop");
  await checkStaysStopped(page, `${program}: Stop`);
  console.log(
    `${program}: a pause waits for its key; run again restarts; Stop stops`,
  );
}

// A demo's first golden case and its pauses are the test NAME.browser; each
// other case is a test of its own, NAME.browser CASE, so that no test of a
// demo with many cases nears ctest's time limit on a slow machine.
const state = session();
for (const entry of state.options.manifest.programs) {
  const options = { ...state.options, program: entry.name };
  entry.cases.forEach((testCase, index) => {
    const name = index
      ? `${entry.name}.browser ${testCase.name}`
      : `${entry.name}.browser`;
    test(name, async () => {
      await testProgram(
        state.browser,
        state.origin,
        options,
        [index],
        index === 0,
      );
      finish();
    });
  });
}
