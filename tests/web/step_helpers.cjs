// What the step view's browser tests share: going to a named event, and
// measuring an arrow the view draws.

"use strict";

const { check } = require("./harness.cjs");

// Shows the step the event `name` names (events.js), chosen in the view's
// list of events as a person chooses it.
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

module.exports = { arrowBetween, goToEvent };
