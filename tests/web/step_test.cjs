// The step view as a person uses it: Step through on a lesson, then an event
// picked from the view's list, the keys and the buttons. At the first call
// of car::operator= from driver.cpp line 61 the argument names the shared
// car operator+ returns; at the first call of triangle::myName from poly_2.cpp line
// 30 (shapes[1]->myName()) the object's vptr names triangle's vtable and
// its slot triangle::myName(). See harness.cjs for the options.

"use strict";

const { test } = require("node:test");
const { STEP_TIMEOUT, check, finish, session } = require("./harness.cjs");

const state = session();

async function stepThrough(page, program) {
  await page.click("#step-through");
  await page.waitForSelector("#step-view .step-sentence", {
    timeout: STEP_TIMEOUT,
  });
}

async function goToEvent(page, name) {
  const value = await page.$$eval(
    "#step-view select option",
    (options, wanted) =>
      options.find((option) => option.textContent === wanted)?.value ?? null,
    name,
  );
  check(value !== null, `the view lists no event "${name}"`);
  await page.select("#step-view select", value);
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
  const sentence = await text(page, "#step-view .step-sentence");
  check(
    /^step \d+ of \d+: car\.h line 14, class car \{; in car::operator= with this = → main\(\)::other2, its argument = → car::operator\+\(\)::copy$/.test(
      sentence,
    ),
    `the step reads "${sentence}"`,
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
  const frames = await text(page, "#step-view .step-frames");
  check(
    frames.includes("vptr → vtable of triangle: myName → triangle::myName()"),
    `no vptr row names triangle::myName(): ${frames}`,
  );
  check(
    frames.includes("[1]→ main()::tri"),
    `shapes[1] does not point at main()::tri: ${frames}`,
  );
  await page.close();
  finish();
});
