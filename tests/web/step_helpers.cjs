// What the step view's browser tests share: going to a named event,
// measuring an arrow the view draws, and the trace node makes of a program
// of the site, which the page must make too.

"use strict";

const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const { STEP_TIMEOUT, check } = require("./harness.cjs");

// Shows the step the event `name` names (events.js), chosen in the view's
// list of events as a person chooses it.
async function goToEvent(page, name) {
  // The view is drawn once its code has loaded, after the run has ended.
  await page.waitForSelector("#step-view select", { timeout: STEP_TIMEOUT });
  const value = await page.$$eval(
    "#step-view select option",
    (options, wanted) =>
      options.find((option) => option.textContent === wanted)?.value ?? null,
    name,
  );
  check(value !== null, `the view lists no event "${name}"`);
  await page.select("#step-view select", value);
}

// The arrow drawn from the value at `from` (a selector) to the row of the
// object named `to`: its line must leave the value's right end and its
// head touch the row's right end, each in the middle of its own line.
// Gives what is wrong with it, or "".
async function arrowBetween(page, from, to, target) {
  return page.evaluate(
    (from, to, target) => {
      const view = document.getElementById("step-view");
      const value = view.querySelector(from);
      const row = view.querySelector(target);
      const arrow = [...view.querySelectorAll(".step-arrows g")].find(
        (each) => each.dataset.to === to,
      );
      if (!value || !row || !arrow)
        return `no ${!value ? "value" : !row ? "row" : "arrow"} (${from} → ${to})`;
      const [line, head] = arrow.children;
      const a = value.getBoundingClientRect();
      const b = row.getBoundingClientRect();
      const l = line.getBoundingClientRect();
      const h = head.getBoundingClientRect();
      const problems = [];
      if (Math.abs(l.left - a.right) > 4)
        problems.push(
          `the line starts at x ${l.left}, the value ends at ${a.right}`,
        );
      if (l.top > a.bottom || l.bottom < a.top)
        problems.push("the line does not reach the value's height");
      if (Math.abs(h.left - b.right) > 3)
        problems.push(`the head is at x ${h.left}, the row ends at ${b.right}`);
      if (h.top < b.top - 4 || h.bottom > b.bottom + 4)
        problems.push("the head is beside another row");
      return problems.join("; ");
    },
    from,
    to,
    target,
  );
}

// The trace node makes of the site's traced program of `program`, run in
// the page's program Worker as trace_node.mjs runs it, `input` (text or
// bytes) typed a line at a time: the page must make the same, to the byte.
async function nodeTrace(options, program, input = "") {
  const { traceInWorker } = await import("../../web/node/trace_node.mjs");
  const step = path.join(options.site, "step");
  const info = JSON.parse(
    fs.readFileSync(path.join(step, "programs.json"), "utf8"),
  )[program];
  const wasm = new Uint8Array(
    zlib.gunzipSync(fs.readFileSync(path.join(step, info.wasm))),
  );
  const bytes =
    typeof input === "string"
      ? new TextEncoder().encode(input)
      : new Uint8Array(input);
  const { trace } = await traceInWorker(wasm, info.files, bytes);
  return trace;
}

// A trace's digest, as the page gives it for the trace it shows.
const traceDigest = (trace) =>
  crypto.createHash("sha256").update(JSON.stringify(trace)).digest("hex");

// The step view the page shows: {digest, firstStepMs}, its trace's digest
// made in the page (a trace is megabytes of JSON) and the milliseconds
// from the press of Step through to its first step shown; null where no
// view has opened, read through the page's test hooks (the digest with the
// page's own SHA-256).
async function shownStep(page) {
  return page.evaluate(async () => {
    const { sha256 } = await import(
      new URL("shared/sha256.js", document.baseURI).href
    );
    const view = await window.demoPage.stepView();
    return (
      view && {
        digest: sha256(JSON.stringify(view.trace)),
        firstStepMs: Number(view.timeToFirstStep.toFixed(0)),
      }
    );
  });
}

// Until a step view shows its first step: a view opened after the call of
// markStepView (or, without that call, any view).
async function stepShown(page, options) {
  await page.waitForFunction(() => {
    const sentence = document.querySelector("#step-view .step-sentence");
    return sentence !== null && sentence !== window.stepSentenceBefore;
  }, options);
}

async function markStepView(page) {
  await page.evaluate(() => {
    window.stepSentenceBefore = document.querySelector(
      "#step-view .step-sentence",
    );
  });
}

module.exports = {
  arrowBetween,
  goToEvent,
  markStepView,
  nodeTrace,
  shownStep,
  stepShown,
  traceDigest,
};
