// The page where its columns are narrow: on a phone no lesson is wider than
// the screen, whatever its file names; a diagram fits its column, in the
// three columns of a wide screen and on a phone, and its button, reached
// from the keyboard, shows it at the size it was drawn at. And a share link
// says no more of the names it carries than the lesson's own. See
// harness.cjs for the options.

"use strict";

const { test } = require("node:test");
const { check, finish, session } = require("./harness.cjs");

const state = session();
const { manifest } = state.options;
const programs = manifest.programs.map((entry) => entry.name);

const PHONE = {
  width: 390,
  height: 844,
  deviceScaleFactor: 2,
  isMobile: true,
  hasTouch: true,
};

async function openAt(viewport, program) {
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await page.setViewport(viewport);
  await page.waitForFunction(
    () => document.getElementById("terminal").offsetWidth > 0,
  );
  return page;
}

// Every lesson at a phone's width, its files shut (as it opens) and open:
// the page is no wider than the screen, so nothing pans sideways.
test("no sideways pan on a phone", async () => {
  for (const program of programs) {
    const page = await openAt(PHONE, program);
    for (const opened of [false, true]) {
      const seen = await page.evaluate((open) => {
        const lesson = document.querySelector("article.lesson:not([hidden])");
        if (open)
          for (const details of lesson.querySelectorAll("details"))
            details.open = true;
        const root = document.documentElement;
        const wide = [...lesson.querySelectorAll("*")]
          .filter((element) => element.getBoundingClientRect().right > 391)
          .filter((element) => !element.closest("pre, .picture"))
          .map((element) => element.textContent.trim().slice(0, 60));
        return {
          scrollWidth: root.scrollWidth,
          clientWidth: root.clientWidth,
          wide: wide.slice(-3),
        };
      }, opened);
      check(
        seen.scrollWidth <= seen.clientWidth,
        `${program} at 390 px, files ${opened ? "open" : "shut"}: the page is ${seen.scrollWidth} px wide in a screen of ${seen.clientWidth}; too wide: ${JSON.stringify(seen.wide)}`,
      );
    }
    await page.close();
  }
  finish();
});

// Each diagram's picture, its box and its drawn width.
function diagrams(page) {
  return page.evaluate(() =>
    [
      ...document.querySelectorAll(
        "article.lesson:not([hidden]) figure.diagram",
      ),
    ]
      .filter((figure) => figure.querySelector("svg"))
      .map((figure) => {
        const picture = figure.querySelector(".picture");
        const svg = picture.querySelector("svg");
        return {
          column: figure.parentElement.getBoundingClientRect().width,
          box: picture.clientWidth,
          scrolls: picture.scrollWidth > picture.clientWidth + 1,
          width: svg.getBoundingClientRect().width,
          drawn: svg.viewBox.baseVal.width,
        };
      }),
  );
}

// In the three columns of 1600 px (a lesson column of about 390 px) and on
// a phone, every picture fits its column and nothing in it scrolls. Its
// button, reached with Tab and pressed with Enter, shows it at its drawn
// width, scrolled in its box; pressed again, fitted again.
test("diagrams fit their column", async () => {
  const withDiagrams = [];
  for (const [name, viewport] of [
    ["1600x900", { width: 1600, height: 900 }],
    ["390x844", PHONE],
  ]) {
    for (const program of programs) {
      const page = await openAt(viewport, program);
      const seen = await diagrams(page);
      if (seen.length && name === "1600x900") withDiagrams.push(program);
      seen.forEach((picture, index) => {
        const label = `${program} at ${name}, diagram ${index + 1}`;
        check(
          !picture.scrolls &&
            picture.width <= picture.box + 1 &&
            picture.width <= picture.column + 1,
          `${label}: ${picture.width.toFixed(0)} px wide in a box of ${picture.box} px, a column of ${picture.column.toFixed(0)} px${picture.scrolls ? ", and it scrolls" : ""}`,
        );
      });
      const narrowest = seen.findIndex(
        (picture) => picture.drawn > picture.box + 1,
      );
      if (narrowest >= 0) {
        const label = `${program} at ${name}, diagram ${narrowest + 1}`;
        const button = (
          await page.$$(
            "article.lesson:not([hidden]) figure.diagram:has(svg) .diagram-size",
          )
        )[narrowest];
        if (check(button, `${label}: no button to show it at full size`)) {
          // Focus comes to it with Tab from the element before it.
          await button.evaluate((element) => {
            const before = element.closest("figure").previousElementSibling;
            before.tabIndex = -1;
            before.focus();
          });
          let focused = false;
          for (let presses = 0; presses < 5 && !focused; presses++) {
            await page.keyboard.press("Tab");
            focused = await button.evaluate(
              (element) => document.activeElement === element,
            );
          }
          check(focused, `${label}: Tab does not reach its button`);
          await page.keyboard.press("Enter");
          const full = (await diagrams(page))[narrowest];
          const pressed = await button.evaluate((element) =>
            element.getAttribute("aria-pressed"),
          );
          check(
            Math.abs(full.width - full.drawn) < 1 &&
              full.scrolls &&
              pressed === "true",
            `${label}: at full size it is ${full.width.toFixed(0)} px of ${full.drawn.toFixed(0)}, ${full.scrolls ? "" : "not "}scrolled in its box, pressed ${pressed}`,
          );
          await page.keyboard.press("Enter");
          const fitted = (await diagrams(page))[narrowest];
          check(
            !fitted.scrolls && fitted.width <= fitted.box + 1,
            `${label}: pressed again, it is ${fitted.width.toFixed(0)} px in a box of ${fitted.box} px`,
          );
        }
      }
      await page.close();
    }
  }
  check(withDiagrams.length > 0, "no lesson has a diagram to fit");
  finish();
});

// A share link whose base names 20,000 files besides the lesson's own, one
// of which it says was made against other text: the page's notice names
// that file and no other, in a sentence of its own size.
test("share link base names", async () => {
  const program = programs[0];
  const page = await state.browser.open(`${state.origin}/#${program}`);
  const made = await page.evaluate(async (name) => {
    const edits = await import(new URL("edit/edits.js", location.href).href);
    const own = await edits.lessonSources(name);
    const files = Object.keys(own);
    const base = { ...own };
    for (let index = 0; index < 20000; index++)
      base[`not/a/file/of/the/lesson_${index}.cpp`] = `${index}`;
    // The last lesson file, as if the link were made against other text.
    const other = files[files.length - 1];
    base[other] = `${own[other]}// another version\n`;
    const edited = { ...own, [files[0]]: `${own[files[0]]}// edited\n` };
    return {
      data: await edits.encodeShare({ base, files: edited }),
      other,
      files,
    };
  }, program);
  await page.evaluate(
    (name, data) => {
      location.hash = `${name}/edit=${data}`;
    },
    program,
    made.data,
  );
  await page.waitForFunction(
    () => document.querySelector(".edit-link-notice:not([hidden])"),
    { timeout: 30000 },
  );
  const notice = await page.$eval(
    ".edit-link-notice",
    (element) => element.textContent,
  );
  console.log(`the notice: ${notice}`);
  check(
    notice.length < 400,
    `the notice is ${notice.length} characters long: ${notice.slice(0, 200)}…`,
  );
  check(
    notice.includes(made.other) && !notice.includes("not/a/file"),
    `the notice does not name just ${made.other}: ${notice.slice(0, 200)}`,
  );
  await page.close();
  finish();
});
