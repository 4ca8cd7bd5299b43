// Time to first paint of the page and from Run to the full report on the
// screen of each demo that reads no input. See harness.cjs for the options.

"use strict";

const { test } = require("node:test");
const {
  STEP_TIMEOUT,
  TIME_LIMITS,
  check,
  finish,
  runInfo,
  session,
} = require("./harness.cjs");

// The first contentful paint, as the browser records it.
function firstPaint(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        new PerformanceObserver((list) => {
          const entry = list.getEntriesByName("first-contentful-paint")[0];
          if (entry) resolve(entry.startTime);
        }).observe({ type: "paint", buffered: true });
        setTimeout(() => resolve(Infinity), 5000);
      }),
  );
}

async function testSpeed(browser, origin, options) {
  // The demos that read no input: their report comes at once.
  const programs = options.manifest.programs
    .filter((entry) => entry.input_prompt === null)
    .map((entry) => entry.name);
  for (const program of programs) {
    // A fresh load, Run at once (the demo's files still coming), then twice more.
    const page = await browser.open(`${origin}/#${program}`);
    const paint = await firstPaint(page);
    console.log(
      `time: #${program} first paint ${paint.toFixed(0)} ms after the request (aim ${TIME_LIMITS.paint} ms)`,
    );
    check(
      paint <= TIME_LIMITS.paint,
      `#${program}: first paint after ${paint} ms`,
    );
    const times = [];
    for (let i = 0; i < 3; i++) {
      await page.click("#run");
      await page.waitForFunction(
        () => window.demoPage.lastRun?.shownAt !== null,
        { timeout: STEP_TIMEOUT },
      );
      const info = await runInfo(page);
      times.push(info.shownAt - info.startedAt);
    }
    console.log(
      `time: ${program} full report on the screen ${times.map((t) => t.toFixed(0)).join(", ")} ms ` +
        `after Run (just loaded, then twice again; aim ${TIME_LIMITS.report} ms)`,
    );
    check(
      Math.max(...times) <= TIME_LIMITS.report,
      `${program}: report after ${Math.max(...times)} ms`,
    );
    await page.close();
  }
}

const state = session();
test("speed", async () => {
  await testSpeed(state.browser, state.origin, state.options);
  finish();
});
