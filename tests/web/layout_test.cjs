// The page's layout at the sizes people read it at: lesson, sources and
// terminal side by side where the width allows (three columns on a wide
// screen, the lesson and its sources beside the terminal on a desktop), one
// under another on a phone, where one tap on a control in sight brings the
// terminal. A small desktop's first screen shows the lesson's heading and
// its first paragraph; at 1280 px no code of a lesson, and no source file
// without a line over 80 columns, needs scrolling sideways. axe-core finds
// nothing at any size. Each size leaves a screenshot in the output folder. See harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  axeSource,
  STEP_TIMEOUT,
  check,
  checkReport,
  drive,
  finish,
  goldenCases,
  session,
  lacks,
} = require("./harness.cjs");

// Each size with the arrangement it should have: "stacked", "two columns"
// (lesson and sources in one, the terminal in the other) or "three columns".
const SIZES = [
  {
    name: "390x844",
    arrangement: "stacked",
    viewport: {
      width: 390,
      height: 844,
      deviceScaleFactor: 2,
      isMobile: true,
      hasTouch: true,
    },
  },
  {
    name: "1024x768",
    arrangement: "two columns",
    viewport: { width: 1024, height: 768 },
  },
  {
    name: "1280x800",
    arrangement: "two columns",
    viewport: { width: 1280, height: 800 },
  },
  {
    name: "1600x900",
    arrangement: "three columns",
    viewport: { width: 1600, height: 900 },
  },
  {
    name: "1920x1080",
    arrangement: "three columns",
    viewport: { width: 1920, height: 1080 },
  },
];
// The widest line of code that must fit without scrolling.
const CODE_COLUMNS = 80;

const state = session();
const { manifest } = state.options;
const axe = axeSource(state.options);
const programs = manifest.programs.map((entry) => entry.name);
const quiet = manifest.programs.find((entry) => entry.input_prompt === null);

async function openAt(size, program) {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await page.setViewport(size.viewport);
  await page.waitForFunction(
    () => document.getElementById("terminal").offsetWidth > 0,
  );
  await page.evaluate(() => window.scrollTo(0, 0));
  return page;
}

// The boxes of the shown lesson's text, its first source file, the terminal
// and the window, in CSS pixels of the viewport.
function boxes(page) {
  return page.evaluate(() => {
    const lesson = document.querySelector("article.lesson:not([hidden])");
    const box = (element) => {
      const { left, right, top, bottom } = element.getBoundingClientRect();
      return { left, right, top, bottom };
    };
    return {
      text: box(lesson.querySelector(".lesson-text")),
      sources: box(lesson.querySelector(".sources")),
      terminal: box(document.getElementById("terminal")),
      width: document.documentElement.clientWidth,
      height: window.innerHeight,
      sideways:
        document.documentElement.scrollWidth >
        document.documentElement.clientWidth,
    };
  });
}

const besides = (a, b) => a.right <= b.left + 1;
const below = (a, b) => a.top >= b.bottom - 1;
const overlapsAcross = (a, b) => a.left < b.right && b.left < a.right;
const inSight = (a, height) => a.top >= 0 && a.top < height;

function checkArrangement(size, seen) {
  const { text, sources, terminal, height } = seen;
  const where = `${size.name}, ${size.arrangement}`;
  if (size.arrangement === "three columns") {
    check(
      besides(text, sources) && besides(sources, terminal),
      `${where}: lesson ${JSON.stringify(text)}, sources ${JSON.stringify(sources)} and terminal ${JSON.stringify(terminal)} are not side by side`,
    );
    check(
      inSight(text, height) &&
        inSight(sources, height) &&
        inSight(terminal, height),
      `${where}: the three columns do not all start in the first screen`,
    );
  } else if (size.arrangement === "two columns") {
    check(
      overlapsAcross(text, sources) && below(sources, text),
      `${where}: the sources ${JSON.stringify(sources)} are not under the lesson ${JSON.stringify(text)}`,
    );
    check(
      besides(text, terminal) && inSight(terminal, height),
      `${where}: the terminal ${JSON.stringify(terminal)} is not beside the lesson ${JSON.stringify(text)} in the first screen`,
    );
  } else {
    check(
      overlapsAcross(text, terminal) && below(terminal, text),
      `${where}: the terminal ${JSON.stringify(terminal)} is not under the lesson ${JSON.stringify(text)}`,
    );
  }
  check(!seen.sideways, `${where}: the page scrolls sideways`);
}

// The first link or button in sight, outside the terminal's own section,
// whose text names the terminal and which nothing covers; null if none
// comes within two seconds.
async function terminalControl(page) {
  const handle = await page
    .waitForFunction(
      () =>
        [...document.querySelectorAll("a[href], button")].find((element) => {
          const box = element.getBoundingClientRect();
          return (
            !element.closest(".console") &&
            /terminal/i.test(element.textContent) &&
            box.width > 0 &&
            box.height > 0 &&
            box.top >= 0 &&
            box.bottom <= window.innerHeight &&
            document.elementFromPoint(
              box.left + box.width / 2,
              box.top + box.height / 2,
            ) === element
          );
        }),
      { timeout: 2000 },
    )
    .catch(() => null);
  return handle?.asElement() ?? null;
}

test("arrangement", { skip: lacks(state.options, "narrow") }, async () => {
  const out = state.options.out;
  fs.mkdirSync(out, { recursive: true });
  const [first] = goldenCases(manifest, quiet);
  for (const size of SIZES) {
    const page = await openAt(size, quiet.name);
    const where = `${size.name}, ${size.arrangement}`;
    checkArrangement(size, await boxes(page));

    // A run, then the first screen, in the screenshot.
    const { info } = await drive(page, first.input);
    checkReport(`${quiet.name} at ${size.name}`, info, first.expected);
    await page.waitForFunction(() => window.demoPage.lastRun.shownAt !== null, {
      timeout: STEP_TIMEOUT,
    });
    await page.evaluate(() => window.scrollTo(0, 0));
    // Each arrangement as axe-core sees it: no violation of any kind.
    await page.evaluate(axe);
    const violations = await page.evaluate(async () =>
      (await window.axe.run(document)).violations.map(
        (violation) =>
          `${violation.id} (${violation.nodes.length} nodes: ${violation.nodes
            .slice(0, 2)
            .map((node) => node.target.join(" "))
            .join("; ")})`,
      ),
    );
    check(
      violations.length === 0,
      `${where}: axe-core finds ${violations.join(", ")}`,
    );
    await page.screenshot({ path: path.join(out, `layout-${size.name}.png`) });
    if (size.arrangement === "stacked") {
      await page.$eval("#terminal", (box) =>
        box.scrollIntoView({ block: "center" }),
      );
      await page.screenshot({
        path: path.join(out, `layout-${size.name}-terminal.png`),
      });
    }
    await page.evaluate(() => window.scrollTo(0, 0));

    if (size.arrangement === "stacked") {
      // A control in sight leads to the terminal, at the top and in the
      // middle of the lesson; one click on it brings the terminal into view
      // with Run or the terminal focused.
      check(
        await terminalControl(page),
        `${where}: no control in sight leads to the terminal`,
      );
      await page.evaluate(() => {
        const text = document.querySelector(
          "article.lesson:not([hidden]) .lesson-text",
        );
        window.scrollTo(0, text.offsetTop + text.offsetHeight / 2);
      });
      const control = await terminalControl(page);
      if (
        check(
          control,
          `${where}: in the middle of the lesson no control in sight leads to the terminal`,
        )
      ) {
        const label = await control.evaluate((e) => e.textContent.trim());
        await control.click();
        const after = await page
          .waitForFunction(
            () => {
              const box = document
                .getElementById("terminal")
                .getBoundingClientRect();
              const focused = document.activeElement;
              return (
                box.top >= 0 &&
                box.bottom <= window.innerHeight &&
                (focused.id === "run" ||
                  document.getElementById("terminal").contains(focused))
              );
            },
            { timeout: 3000 },
          )
          .then(
            () => true,
            () => false,
          );
        check(
          after,
          `${where}: a click on "${label}" does not bring the terminal into view, focused`,
        );
        check(
          (await page.evaluate(() => location.hash)) === `#${quiet.name}`,
          `${where}: "${label}" changes the address`,
        );
      }
    } else {
      // The terminal stays in sight down to the end of the lesson.
      await page.evaluate(() => {
        const text = document.querySelector(
          "article.lesson:not([hidden]) .lesson-text",
        );
        window.scrollTo(0, text.offsetTop + text.offsetHeight - 200);
      });
      const seen = await boxes(page);
      check(
        seen.terminal.top >= 0 && seen.terminal.bottom <= seen.height,
        `${where}: at the end of the lesson the terminal ${JSON.stringify(seen.terminal)} is out of sight`,
      );
    }
    if (size.arrangement === "three columns") {
      // A reference to a source line shows the line in the sources' column
      // and leaves the lesson where it was.
      const link = await page.$(
        'article.lesson:not([hidden]) .lesson-text a[href*="/L"]',
      );
      if (check(link, `${where}: the lesson has no line reference`)) {
        await link.evaluate((a) =>
          a.scrollIntoView({ block: "center", behavior: "instant" }),
        );
        await link.click();
        const seen = await page
          .waitForFunction(() => document.querySelector(".line.highlighted"), {
            timeout: STEP_TIMEOUT,
          })
          .then(() =>
            link.evaluate((a) => {
              const line = document
                .querySelector(".line.highlighted")
                .getBoundingClientRect();
              const own = a.getBoundingClientRect();
              return {
                line: line.top >= 0 && line.bottom <= window.innerHeight,
                link: own.top >= 0 && own.bottom <= window.innerHeight,
              };
            }),
          )
          .catch(() => null);
        check(
          seen && seen.line && seen.link,
          `${where}: after a line reference the line and the link are in sight: ${JSON.stringify(seen)}`,
        );
      }
    }

    console.log(`${where}: screenshot layout-${size.name}.png`);
    await page.close();
  }
  finish();
});

test("first screen", async () => {
  const size = SIZES.find((entry) => entry.name === "1024x768");
  for (const program of programs) {
    const page = await openAt(size, program);
    const seen = await page.evaluate(() => {
      const text = document.querySelector(
        "article.lesson:not([hidden]) .lesson-text",
      );
      const inView = (element) => {
        if (!element) return null;
        const box = element.getBoundingClientRect();
        return (
          box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight
        );
      };
      return {
        heading: inView(text.querySelector("h2")),
        paragraph: inView(text.querySelector(":scope > p")),
        first: text.querySelector(":scope > p")?.textContent.slice(0, 40),
      };
    });
    check(
      seen.heading && seen.paragraph,
      `${program} at ${size.name}: in the first screen the heading is ${seen.heading ? "" : "not "}shown, the first paragraph ("${seen.first}...") is ${seen.paragraph ? "" : "not "}shown whole`,
    );
    await page.close();
  }
  finish();
});

test("code widths", async () => {
  const size = SIZES.find((entry) => entry.name === "1280x800");
  let blocks = 0;
  for (const program of programs) {
    const page = await openAt(size, program);
    const found = await page.evaluate((columns) => {
      const lesson = document.querySelector("article.lesson:not([hidden])");
      for (const details of lesson.querySelectorAll("details"))
        details.open = true;
      const widest = (text) =>
        Math.max(
          ...text
            .replace(/\n$/, "")
            .split("\n")
            .map((line) => [...line.replace(/\t/g, "        ")].length),
        );
      const problems = [];
      let count = 0;
      for (const pre of lesson.querySelectorAll(".lesson-text pre")) {
        count++;
        const name = `the lesson's block "${pre.textContent.slice(0, 30).trim()}..."`;
        if (pre.scrollWidth > pre.clientWidth)
          problems.push(
            `${name} scrolls sideways (${pre.scrollWidth} > ${pre.clientWidth} px)`,
          );
        // Code no wider than the columns fits unwrapped as well.
        if (widest(pre.textContent) <= columns) {
          const code = pre.querySelector("code") ?? pre;
          const saved = [pre.style.whiteSpace, code.style.whiteSpace];
          pre.style.whiteSpace = code.style.whiteSpace = "pre";
          if (pre.scrollWidth > pre.clientWidth)
            problems.push(
              `${name}, ${widest(pre.textContent)} columns, does not fit unwrapped (${pre.scrollWidth} > ${pre.clientWidth} px)`,
            );
          [pre.style.whiteSpace, code.style.whiteSpace] = saved;
        }
      }
      for (const pre of lesson.querySelectorAll(".source pre")) {
        count++;
        const name = pre.getAttribute("aria-label");
        const wide = widest(pre.textContent);
        if (wide <= columns && pre.scrollWidth > pre.clientWidth)
          problems.push(
            `the source ${name}, ${wide} columns at most, scrolls sideways (${pre.scrollWidth} > ${pre.clientWidth} px)`,
          );
      }
      return { problems, count };
    }, CODE_COLUMNS);
    blocks += found.count;
    for (const problem of found.problems)
      check(false, `${program} at ${size.name}: ${problem}`);
    await page.close();
  }
  check(blocks > 0, "no lesson has code");
  console.log(`code widths: ${blocks} blocks at ${size.name}`);
  finish();
});
