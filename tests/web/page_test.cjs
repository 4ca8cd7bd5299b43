// The page itself: deep links, the keyboard path to Run, the screen
// reader's text, the lesson and source shown for each program, the size of
// the site, and a screenshot of each lesson in the output folder. See
// harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  SIZE_LIMITS,
  STEP_TIMEOUT,
  check,
  finish,
  nextStop,
  screenReaderHears,
  session,
} = require("./harness.cjs");

const COUNTS = [
  "no",
  "one",
  "two",
  "three",
  "four",
  "five",
  "six",
  "seven",
  "eight",
];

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

  // Sizes: each program as the site stores and sends it, gzipped.
  for (const program of programs) {
    const file = `${program}.wasm.gz`;
    const size = fs.statSync(path.join(options.site, "demos", file)).size;
    console.log(
      `size: ${file} ${(size / 1024).toFixed(1)} KB (aim ${SIZE_LIMITS.wasm / 1024} KB)`,
    );
    check(
      size <= SIZE_LIMITS.wasm,
      `${file} is ${size} bytes, over ${SIZE_LIMITS.wasm}`,
    );
  }
  // What editing the code loads (the editor, in edit/), what Run my version
  // loads (its modules and the compiler, in run/) and what Step through
  // loads (the traced programs and the view, in step/) is fetched only when
  // asked for, so it stands outside the reading budget.
  const onRequest = (folder) => {
    const at = path.join(options.site, folder);
    return fs.existsSync(at) ? folderSize(at) : 0;
  };
  const editSize = onRequest("edit") + onRequest("run");
  const stepSize = onRequest("step");
  const siteSize = folderSize(options.site) - editSize - stepSize;
  const siteLimit =
    SIZE_LIMITS.siteShared + programs.length * SIZE_LIMITS.sitePerDemo;
  console.log(
    `size: site ${(siteSize / 1024 / 1024).toFixed(2)} MB (aim ${SIZE_LIMITS.siteShared / 1024} KB` +
      ` and ${SIZE_LIMITS.sitePerDemo / 1024} KB for each of ${programs.length} demos,` +
      ` ${(siteLimit / 1024 / 1024).toFixed(2)} MB)` +
      ` without edit/ and run/, which hold ${(editSize / 1024 / 1024).toFixed(2)} MB,` +
      ` and step/, ${(stepSize / 1024 / 1024).toFixed(2)} MB`,
  );
  check(
    siteSize <= siteLimit,
    `the site is ${siteSize} bytes, over ${siteLimit}`,
  );

  // Deep links: each address opens its own lesson, also when only the hash
  // changes on an open page.
  fs.mkdirSync(options.out, { recursive: true });
  const page = await browser.open(`${origin}/`);
  const listed = await page.evaluate(() =>
    [...document.querySelectorAll("nav a[data-program]")].map(
      (a) => a.dataset.program,
    ),
  );
  check(
    JSON.stringify(listed) === JSON.stringify(programs),
    `the page lists ${JSON.stringify(listed)}, the manifest ${JSON.stringify(programs)}`,
  );
  for (const program of programs) {
    // The shown lesson's demo loads at once; a reload in the middle would
    // cut its requests short, which is no fault of the page.
    await page.waitForNetworkIdle({ idleTime: 200 });
    await page.goto(`${origin}/#${program}`);
    await page.waitForNetworkIdle({ idleTime: 200 });
    await page.reload({ waitUntil: "load" });
    await page.waitForFunction(() => window.demoPage !== undefined);
    const shown = await page.evaluate(() => ({
      lessons: [
        ...document.querySelectorAll("article.lesson:not([hidden])"),
      ].map((a) => a.dataset.program),
      heading: document.querySelector("article.lesson:not([hidden]) h2")
        ?.textContent,
      current: document.querySelector('nav a[aria-current="page"]')?.dataset
        .program,
      sources: [
        ...document.querySelectorAll(
          "article.lesson:not([hidden]) .source summary",
        ),
      ].map((s) => s.textContent),
      highlighted: document.querySelectorAll(
        "article.lesson:not([hidden]) .source .hljs-keyword",
      ).length,
      editable: document.querySelectorAll(
        "article.lesson:not([hidden]) [contenteditable], article.lesson:not([hidden]) textarea",
      ).length,
      run: document.getElementById("run").textContent,
      title: document.title,
      top: document.querySelector("header h1").textContent,
    }));
    check(
      shown.lessons.length === 1 && shown.lessons[0] === program,
      `#${program} shows the lessons ${JSON.stringify(shown.lessons)}`,
    );
    check(
      shown.heading && shown.heading.startsWith(`${program}`),
      `#${program}: the lesson's heading is "${shown.heading}"`,
    );
    // The title counts the manifest's programs.
    const count = programs.length;
    const siteTitle = `Object-oriented C++ in ${COUNTS[count] ?? count} small programs`;
    check(
      shown.top === siteTitle && shown.title === `${program}: ${siteTitle}`,
      `#${program}: the page's heading is "${shown.top}" and its title "${shown.title}", for ${count} programs`,
    );
    check(
      shown.current === program,
      `#${program}: the list marks ${shown.current} as current`,
    );
    check(
      shown.sources.some((name) => /\.h$/.test(name)) &&
        shown.sources.some((name) => /\.cpp$/.test(name)),
      `#${program}: sources shown: ${shown.sources.join(", ")}`,
    );
    check(
      shown.highlighted > 0 && shown.editable === 0,
      `#${program}: sources not highlighted or not read-only`,
    );
    check(
      shown.run === `Run ${program}`,
      `#${program}: the button says "${shown.run}"`,
    );

    // The keyboard alone: Tab from the lesson list reaches Run, Enter runs,
    // and the terminal then has the focus. The terminal's text reaches the
    // screen reader's tree.
    await page.focus(`nav a[data-program="${programs[programs.length - 1]}"]`);
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => document.activeElement.id);
    check(
      focused === "run",
      `#${program}: Tab from the last program goes to "${focused}", not Run`,
    );
    await page.keyboard.press("Enter");
    const info = await nextStop(page, 0);
    const inTerminal = await page.evaluate(
      () => document.activeElement.closest("#terminal") !== null,
    );
    check(
      inTerminal,
      `#${program}: the terminal does not have the focus after Run`,
    );
    const { lastLine, heard } = await screenReaderHears(page, info.stdout);
    check(heard, `#${program}: the screen reader's text lacks "${lastLine}"`);
    await page.screenshot({ path: path.join(options.out, `${program}.png`) });

    // Tab leaves the terminal again: the keyboard is never caught in it.
    await page.focus("#terminal textarea");
    await page.keyboard.press("Tab");
    const left = await page.evaluate(
      () => document.activeElement.closest("#terminal") === null,
    );
    check(left, `#${program}: Tab does not leave the terminal`);

    // #program/file opens that source file, shut at first, and brings it into view.
    const file = await page.evaluate(() => {
      const sources = document.querySelectorAll(
        "article.lesson:not([hidden]) details.source",
      );
      return sources[sources.length - 1].id;
    });
    await page.evaluate((hash) => {
      location.hash = hash;
    }, `${program}/${file}`);
    const opened = await page
      .waitForFunction(
        (id) => {
          const source = document.getElementById(id);
          const box = source.getBoundingClientRect();
          return source.open && box.top > -2 && box.top < innerHeight;
        },
        { timeout: 3000 },
        file,
      )
      .then(
        () => true,
        () => false,
      );
    check(opened, `#${program}/${file} does not open that file in view`);
  }
  console.log(
    `deep links, keyboard path and screen reader text: ${programs.length} lessons; screenshots in ${options.out}`,
  );

  // Changing the hash on an open page switches the lesson.
  await page.waitForNetworkIdle({ idleTime: 200 });
  await page.goto(`${origin}/#${programs[0]}`);
  await page.evaluate((program) => {
    location.hash = program;
  }, programs[1]);
  await page.waitForFunction(
    (program) => document.querySelector(`#lesson-${program}`)?.hidden === false,
    { timeout: STEP_TIMEOUT },
    programs[1],
  );
  await page.close();
}

const state = session();
test("page", async () => {
  await testPage(state.browser, state.origin, state.options);
  finish();
});
