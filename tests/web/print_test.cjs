// The page on paper: a printed lesson holds its text, every one of its
// sources open and wrapped, and, once a demo has run, the run's whole output
// as text under the program's name, equal to its golden file; it leaves out
// the list of programs, the buttons and the terminal; its text is dark on
// white in either colour scheme, and nothing runs off the page sideways.
// Before any run, or after another lesson is shown, no output box is
// printed. Chromium emulates print media through the DevTools protocol;
// Firefox takes no such emulation over WebDriver BiDi, so there each of the
// page's print rules is made a rule for every medium and each screen rule
// one for none. In both, beforeprint and afterprint are sent as printing
// sends them. The first lesson leaves a picture of its print (and, in
// Chromium, a PDF) in the output folder. See harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  Browser,
  STEP_TIMEOUT,
  check,
  checkReport,
  contrast,
  drive,
  finish,
  goldenCases,
  session,
} = require("./harness.cjs");

// An A4 page's printable width, in CSS pixels, at the browsers' default
// margins.
const PAPER = { width: 720, height: 1000 };

const state = session();
const { manifest } = state.options;

async function toPrint(page, engine) {
  if (engine === "chromium") await page.emulateMediaType("print");
  await page.evaluate((flip) => {
    if (flip) {
      // A query list as print would read it: a query for screen never
      // matches, "print" matches.
      const forPrint = (text) => {
        const queries = text
          .split(",")
          .map((query) => query.trim())
          .filter((query) => query && !/\bscreen\b/.test(query))
          .map((query) => query.replace(/\bprint\b/, "all"));
        return queries.length ? queries.join(", ") : "not all";
      };
      const saved = [];
      const walk = (rules) => {
        for (const rule of rules) {
          if (rule.media && rule.cssRules) {
            saved.push([rule.media, rule.media.mediaText]);
            rule.media.mediaText = forPrint(rule.media.mediaText);
          }
          if (rule.cssRules) walk(rule.cssRules);
        }
      };
      for (const sheet of document.styleSheets) {
        if (sheet.media.length) {
          saved.push([sheet.media, sheet.media.mediaText]);
          sheet.media.mediaText = forPrint(sheet.media.mediaText);
        }
        walk(sheet.cssRules);
      }
      window.printRulesSaved = saved;
    }
    window.dispatchEvent(new Event("beforeprint"));
  }, engine !== "chromium");
}

async function toScreen(page, engine) {
  await page.evaluate(() => {
    window.dispatchEvent(new Event("afterprint"));
    for (const [media, text] of window.printRulesSaved ?? [])
      media.mediaText = text;
    window.printRulesSaved = null;
  });
  if (engine === "chromium") await page.emulateMediaType(null);
}

// What the print of the page holds and how it looks.
function printed(page) {
  return page.evaluate(() => {
    const seen = (element) =>
      element.checkVisibility({
        visibilityProperty: true,
        opacityProperty: true,
      });
    const lesson = document.querySelector("article.lesson:not([hidden])");
    const record = document.querySelector(".run-record");
    const width = document.documentElement.clientWidth;

    // Every element with text of its own, its colour and the colour behind
    // it (the nearest background that is not transparent, else the paper).
    const colours = [];
    for (const element of document.body.querySelectorAll("*")) {
      if (!seen(element)) continue;
      const own = [...element.childNodes].some(
        (node) => node.nodeType === Node.TEXT_NODE && node.data.trim(),
      );
      if (!own) continue;
      let behind = "rgb(255, 255, 255)";
      for (let at = element; at; at = at.parentElement) {
        const colour = getComputedStyle(at).backgroundColor;
        const alpha = colour.match(/[\d.]+/g).map(Number)[3] ?? 1;
        if (alpha > 0) {
          behind = colour;
          break;
        }
      }
      colours.push({
        what: `${element.tagName.toLowerCase()}${element.className ? "." + String(element.className).split(" ")[0] : ""} "${element.textContent.trim().slice(0, 30)}"`,
        colour: getComputedStyle(element).color,
        behind,
        link: element.matches("a[href]"),
        underlined:
          getComputedStyle(element).textDecorationLine.includes("underline"),
      });
    }

    // Anything wider than the paper, or scrolled inside its box.
    const clipped = [];
    for (const element of document.body.querySelectorAll("*")) {
      if (!seen(element)) continue;
      const box = element.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      if (box.right > width + 1 || box.left < -1)
        clipped.push(
          `${element.tagName.toLowerCase()} from ${Math.round(box.left)} to ${Math.round(box.right)} px`,
        );
      // Nothing inside a diagram's picture scrolls, whatever widths
      // Chromium gives its words; that they fit the paper is checked above.
      else if (
        !(
          element instanceof SVGElement && !(element instanceof SVGSVGElement)
        ) &&
        getComputedStyle(element).display !== "inline" &&
        element.scrollWidth > element.clientWidth + 1
      )
        clipped.push(
          `${element.tagName.toLowerCase()}${element.getAttribute("aria-label") ? " " + element.getAttribute("aria-label") : ""} scrolls (${element.scrollWidth} > ${element.clientWidth} px)`,
        );
    }

    const sources = [...lesson.querySelectorAll("details.source")];
    return {
      heading: seen(lesson.querySelector("h2")),
      paragraph: seen(lesson.querySelector(".lesson-text > p")),
      shut: sources
        .filter(
          (details) => !details.open || !seen(details.querySelector("pre")),
        )
        .map((details) => details.querySelector("summary").textContent),
      sources: sources.length,
      shown: [
        "nav",
        "button",
        ".touch-keys",
        "#terminal",
        ".to-terminal",
        ".hint",
      ].filter((selector) =>
        [...document.querySelectorAll(selector)].some(seen),
      ),
      emptyBoxes: [...document.querySelectorAll("pre")].filter(
        (pre) => seen(pre) && !pre.textContent.trim(),
      ).length,
      record:
        record && seen(record)
          ? {
              heading: record.querySelector("h2").textContent,
              text: record.querySelector("pre").textContent,
              shownText: record.querySelector("pre").innerText,
            }
          : null,
      colours,
      clipped,
      sideways: document.documentElement.scrollWidth > width,
    };
  });
}

function checkPrint(where, print, { output = null } = {}) {
  check(
    print.heading && print.paragraph,
    `${where}: the lesson's heading or first paragraph is not printed`,
  );
  check(
    print.sources > 0 && print.shut.length === 0,
    `${where}: of ${print.sources} sources these are not printed open: ${print.shut.join(", ")}`,
  );
  check(
    print.shown.length === 0,
    `${where}: the print shows ${print.shown.join(", ")}`,
  );
  check(
    print.emptyBoxes === 0,
    `${where}: the print has ${print.emptyBoxes} empty boxes`,
  );
  check(
    !print.sideways && print.clipped.length === 0,
    `${where}: cut off sideways: ${print.clipped.slice(0, 5).join("; ")}`,
  );
  const dim = print.colours.filter(
    ({ colour, behind }) => contrast(colour, behind) < 4.5,
  );
  check(
    dim.length === 0,
    `${where}: ${dim.length} texts below 4.5:1, such as ${dim
      .slice(0, 3)
      .map(
        (t) =>
          `${t.what} ${t.colour} on ${t.behind} (${contrast(t.colour, t.behind).toFixed(2)}:1)`,
      )
      .join("; ")}`,
  );
  const dark = print.colours.filter(
    ({ behind }) => contrast(behind, "rgb(255, 255, 255)") > 1.25,
  );
  check(
    dark.length === 0,
    `${where}: ${dark.length} texts not on a light ground, such as ${dark
      .slice(0, 3)
      .map((t) => `${t.what} on ${t.behind}`)
      .join("; ")}`,
  );
  const plain = print.colours.filter(
    (t) => t.link && (!t.underlined || contrast(t.colour, t.behind) < 4.5),
  );
  check(
    plain.length === 0,
    `${where}: links that do not read as links: ${plain
      .slice(0, 3)
      .map((t) => t.what)
      .join("; ")}`,
  );
  if (output === null) {
    check(
      print.record === null,
      `${where}: an output box is printed: ${JSON.stringify(print.record)}`,
    );
    return;
  }
  if (!check(print.record, `${where}: the run's output is not printed`)) return;
  check(
    print.record.heading.includes(output.program),
    `${where}: the output's heading "${print.record.heading}" does not name ${output.program}`,
  );
  const wanted = Buffer.from(output.bytes).toString();
  check(
    print.record.text === wanted,
    `${where}: the printed output differs from the golden file, ${JSON.stringify(print.record.text.slice(0, 200))}`,
  );
  const lines = wanted.split("\n").filter((line) => line.trim());
  const missing = lines.filter(
    (line) => !print.record.shownText.includes(line),
  );
  check(
    missing.length === 0,
    `${where}: the printed output lacks the lines ${JSON.stringify(missing.slice(0, 3))}`,
  );
}

// One test a demo, so that no test of them nears ctest's time limit on a
// slow machine.
for (const entry of manifest.programs) {
  test(`print ${entry.name}`, async () => {
    const engine = state.options.browser;
    const out = state.options.out;
    fs.mkdirSync(out, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      const browser = await Browser.launch(state.options, { scheme });
      try {
        const where = `${entry.name}, ${scheme}`;
        const page = await browser.open(`${state.origin}/#${entry.name}`);
        await page.setViewport(PAPER);
        const shutBefore = await page.$$eval(
          "article.lesson:not([hidden]) details:not([open])",
          (list) => list.length,
        );

        // Before any run.
        await toPrint(page, engine);
        checkPrint(`${where}, before a run`, await printed(page));
        await toScreen(page, engine);
        const shutAfter = await page.$$eval(
          "article.lesson:not([hidden]) details:not([open])",
          (list) => list.length,
        );
        check(
          shutAfter === shutBefore,
          `${where}: after printing ${shutAfter} files and answers are shut, before ${shutBefore}`,
        );
        const onScreen = await page.evaluate(
          () =>
            document.querySelector(".run-record")?.checkVisibility() ?? false,
        );
        check(!onScreen, `${where}: the output kept for print is on screen`);

        // After its first golden case, typed where the demo reads.
        const [first] = goldenCases(manifest, entry);
        const { info } = await drive(page, first.input);
        checkReport(where, info, first.expected);
        await toPrint(page, engine);
        checkPrint(`${where}, after a run`, await printed(page), {
          output: { program: entry.name, bytes: first.expected },
        });
        if (scheme === "light" && entry === manifest.programs[0]) {
          await page.screenshot({
            path: path.join(out, `print-${entry.name}.png`),
            fullPage: true,
          });
        }
        await toScreen(page, engine);
        if (
          engine === "chromium" &&
          scheme === "light" &&
          entry === manifest.programs[0]
        ) {
          await page.pdf({
            path: path.join(out, `print-${entry.name}.pdf`),
            format: "A4",
          });
        }

        // Another lesson: its print has no output of this one.
        const other = manifest.programs.find((e) => e !== entry).name;
        await page.evaluate((hash) => {
          location.hash = hash;
        }, other);
        await page.waitForFunction(
          (name) => document.getElementById(`lesson-${name}`)?.hidden === false,
          { timeout: STEP_TIMEOUT },
          other,
        );
        await toPrint(page, engine);
        const print = await printed(page);
        check(
          print.record === null,
          `${where}: the print of ${other} shows the output of ${entry.name}`,
        );
        await toScreen(page, engine);
        await page.close();
      } finally {
        await browser.close();
      }
    }
    if (entry === manifest.programs[0])
      console.log(`print: print-${entry.name}.png in ${out}`);
    finish();
  });
}
