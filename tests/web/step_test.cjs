// The step view as a person uses it: Step through on a lesson, then an event
// picked from the view's list, the keys and the buttons. At the first call
// of car::operator= from driver.cpp line 61 the argument names the shared
// car operator+ returns; at the first call of triangle::myName from poly_2.cpp line
// 30 (shapes[1]->myName()) the object's vptr names triangle's vtable and
// its slot triangle::myName(). Each engine's trace is node's, byte for byte.
// The open view passes axe-core in both colour
// schemes and fits a phone's width. See harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  axeSource,
  Browser,
  STEP_TIMEOUT,
  check,
  finish,
  session,
} = require("./harness.cjs");

const {
  arrowBetween,
  goToEvent,
  nodeTrace,
  shownStep,
  stepShown,
  traceDigest,
} = require("./step_helpers.cjs");

const state = session();

async function stepThrough(page, program) {
  await page.click("#step-through");
  await page.waitForSelector("#step-view .step-sentence", {
    timeout: STEP_TIMEOUT,
  });
}

// The trace node makes of each program, made once.
const nodeTraces = new Map();
async function siteTrace(program) {
  if (!nodeTraces.has(program))
    nodeTraces.set(program, nodeTrace(state.options, program));
  return nodeTraces.get(program);
}

async function nodeDigest(program) {
  return traceDigest(await siteTrace(program));
}

async function pageDigest(page) {
  await stepShown(page, { timeout: STEP_TIMEOUT });
  return (await shownStep(page)).digest;
}

const text = (page, selector) =>
  page.$eval(selector, (node) => node.textContent);

test("car_demo operator assignment from the shared car", async () => {
  const page = await state.browser.open(`${state.origin}/#car_demo`);
  await stepThrough(page, "car_demo");
  await goToEvent(
    page,
    "the first call of car::operator= from driver.cpp line 61",
  );
  const frame = await text(page, "#step-view .step-current-frame");
  check(
    frame.startsWith("car::operator=()"),
    `the current frame is not operator='s: ${frame.slice(0, 80)}`,
  );
  check(
    frame.includes("→ car::operator+()::copy"),
    `operator='s argument does not name car::operator+()::copy: ${frame}`,
  );
  check(
    frame.includes("→ main()::other2"),
    `operator='s this does not name main()::other2: ${frame}`,
  );
  // The same trace as node's, to the byte.
  check(
    (await pageDigest(page)) === (await nodeDigest("car_demo")),
    "the page's trace of car_demo differs from node's",
  );
  console.log(
    `car_demo: Step through pressed → first step shown in ${
      (await shownStep(page)).firstStepMs
    } ms`,
  );
  const sentence = await text(page, "#step-view .step-sentence");
  check(
    /^step \d+ of \d+: car\.h line 14, class car \{; in car::operator= with this = → main\(\)::other2, its argument = → car::operator\+\(\)::copy$/.test(
      sentence,
    ),
    `the step reads "${sentence}"`,
  );
  // The argument's arrow ends at the shared car's row, this's at other2's.
  const toCopy = await arrowBetween(
    page,
    '.step-current-frame .step-variable[data-name=""] .step-arrow',
    "car::operator+()::copy",
    '.step-frame[data-function="statics"] .step-variable[data-name="car::operator+()::copy"]',
  );
  check(toCopy === "", `the argument's arrow: ${toCopy}`);
  const toOther2 = await arrowBetween(
    page,
    '.step-current-frame .step-variable[data-name="this"] .step-arrow',
    "main()::other2",
    '.step-frame[data-function="main"] .step-variable[data-name="other2"]',
  );
  check(toOther2 === "", `this's arrow: ${toOther2}`);
  // Right and Left a step forward and back.
  const number = async () =>
    Number(
      /^step (\d+)/.exec(await text(page, "#step-view .step-sentence"))[1],
    );
  const at = await number();
  await page.focus("#step-view");
  await page.keyboard.press("ArrowRight");
  check((await number()) === at + 1, "Right did not move a step forward");
  await page.keyboard.press("ArrowLeft");
  check((await number()) === at, "Left did not move a step back");
  // With compiler-written functions hidden, operator='s frame is not shown.
  await page.click("#step-view .step-controls input[type=checkbox]");
  check(
    (await page.$$('#step-view .step-frame[data-function="car::operator="]'))
      .length === 0,
    "car::operator= is shown with compiler-written functions hidden",
  );
  await page.click("#step-view .step-controls input[type=checkbox]");
  check(
    (await page.$$('#step-view .step-frame[data-function="car::operator="]'))
      .length === 1,
    "car::operator= is not shown again",
  );
  // The key Up steps out, back to driver.cpp line 61, whose line the
  // source marks; the output so far has what the program had written by
  // then (its last line still waits in the stream's buffer for its end).
  await page.focus("#step-view");
  await page.keyboard.press("ArrowUp");
  const back = await text(page, "#step-view .step-sentence");
  check(
    back.includes("driver.cpp line 61") || back.includes("driver.cpp line 62"),
    `Up did not step out to driver.cpp: "${back}"`,
  );
  const marked = await text(page, "#step-view .step-current");
  check(/^\s*6[12]\s/.test(marked), `the source marks "${marked}"`);
  const output = await text(page, "#step-view .step-output");
  check(
    output.includes("mycar before: CAR: VW, Polo SRi (5800)") &&
      !output.includes("other2 after"),
    `the output so far is not up to line 61: ${output.slice(-120)}`,
  );
  await page.close();
  finish();
});

test("dynamic_binding_demo vptr of a triangle", async () => {
  const page = await state.browser.open(
    `${state.origin}/#dynamic_binding_demo`,
  );
  await stepThrough(page, "dynamic_binding_demo");
  await goToEvent(
    page,
    "the first call of triangle::myName from poly_2.cpp line 30",
  );
  check(
    (await pageDigest(page)) === (await nodeDigest("dynamic_binding_demo")),
    "the page's trace of dynamic_binding_demo differs from node's",
  );
  const frames = await text(page, "#step-view .step-frames");
  check(
    frames.includes("vptr → vtable of triangle: myName → triangle::myName()"),
    `no vptr row names triangle::myName(): ${frames}`,
  );
  check(
    frames.includes("[1]→ main()::tri"),
    `shapes[1] does not point at main()::tri: ${frames}`,
  );
  const toTri = await arrowBetween(
    page,
    '.step-frame[data-function="main"] .step-variable[data-name="shapes"] .step-variable[data-name="[1]"] .step-arrow',
    "main()::tri",
    '.step-frame[data-function="main"] .step-variable[data-name="tri"]',
  );
  check(toTri === "", `shapes[1]'s arrow: ${toTri}`);
  await page.close();
  finish();
});

// Each lesson's links to its steps, as a reader follows them: each opens
// the view at the step its event names, the one node finds in its own
// trace of the same program.
test("step README links open their steps", async () => {
  const { findEvent } = await import("../../web/src/step/events.js");
  const { manifest } = state.options;
  let links = 0;
  for (const { name: program } of manifest.programs) {
    const page = await state.browser.open(`${state.origin}/#${program}`);
    const targets = await page.$$eval(
      `#lesson-${program} a[href^="#${program}/step="]`,
      (anchors) => [...new Set(anchors.map((a) => a.getAttribute("href")))],
    );
    for (const href of targets) {
      links++;
      const event = decodeURIComponent(href).slice(`#${program}/step=`.length);
      const expected = findEvent(await siteTrace(program), event);
      check(expected > 0, `node's trace of ${program} has no "${event}"`);
      await page.$eval("#step-view", (view) => delete view.dataset.step);
      await page.$$eval(`a[href="${href}"]`, (anchors) =>
        anchors.find((a) => a.offsetParent !== null).click(),
      );
      await page.waitForFunction(
        (step) => document.getElementById("step-view").dataset.step === step,
        { timeout: STEP_TIMEOUT },
        String(expected),
      );
      const picked = await page.$eval(
        "#step-view select",
        (select) => select.selectedOptions[0]?.textContent,
      );
      check(picked === event, `${href} picks "${picked}"`);
      const sentence = await text(page, "#step-view .step-sentence");
      const called = event.replace(/^the \w+ call of (\S+).*$/, "$1");
      check(sentence.includes(`; in ${called}`), `${href} shows "${sentence}"`);
    }
    await page.close();
  }
  check(links >= 4, `the lessons have ${links} links to steps`);
  finish();
});

// The open view at a phone's width and a desktop's, in both colour schemes:
// axe-core finds nothing, and the page does not scroll sideways.
test("step view accessible and narrow", async () => {
  const axe = axeSource(state.options);
  fs.mkdirSync(state.options.out, { recursive: true });
  for (const scheme of ["light", "dark"]) {
    const browser = await Browser.launch(state.options, { scheme });
    try {
      for (const width of [390, 1280]) {
        const page = await browser.open(`${state.origin}/#shapes_demo`);
        await page.setViewport({ width, height: 900 });
        await stepThrough(page, "shapes_demo");
        await goToEvent(
          page,
          "the first call of triangle::area from main.cpp line 30",
        );
        // A move of one step, and the slider to steps far apart, each
        // drawn in one go: the figure is the slowest.
        const slowest = await page.evaluate(() => {
          const view = document.getElementById("step-view");
          const slider = view.querySelector('input[type="range"]');
          let worst = 0;
          const time = (action) => {
            const started = performance.now();
            action();
            worst = Math.max(worst, performance.now() - started);
          };
          for (let i = 0; i < 10; i++)
            time(() =>
              view.dispatchEvent(
                new KeyboardEvent("keydown", {
                  key: "ArrowRight",
                  bubbles: true,
                }),
              ),
            );
          for (const at of [0, Number(slider.max), Math.floor(slider.max / 2)])
            time(() => {
              slider.value = String(at);
              slider.dispatchEvent(new Event("input", { bubbles: true }));
            });
          return worst;
        });
        console.log(
          `${scheme} ${width} px: the slowest move of a step ${slowest.toFixed(1)} ms (aim 16 ms)`,
        );
        const sideways = await page.evaluate(
          () =>
            document.documentElement.scrollWidth >
            document.documentElement.clientWidth,
        );
        check(!sideways, `${scheme} ${width} px: the page scrolls sideways`);
        const view = await page.$("#step-view");
        await view.screenshot({
          path: path.join(state.options.out, `step-${scheme}-${width}.png`),
        });
        await page.evaluate(axe);
        const violations = await page.evaluate(async () =>
          (
            await window.axe.run(document.getElementById("step-view"))
          ).violations.map(
            (violation) =>
              `${violation.id} (${violation.nodes
                .slice(0, 3)
                .map((node) => node.target.join(" "))
                .join("; ")})`,
          ),
        );
        check(
          violations.length === 0,
          `${scheme} ${width} px, step view open: ${violations.join(", ")}`,
        );
        await page.close();
      }
    } finally {
      await browser.close();
    }
  }
  finish();
});
