// The terminal on screens of every size and with every way of typing: the
// terminal fits its box on a phone, a small desktop and at 200 % zoom; text
// that comes without a key press reaches the program; a new run or another
// lesson starts on a clean screen; any address shows a lesson; Ctrl-C with
// text selected copies it; a file link clicked again opens its file again;
// a lesson's reference to a source line leads to that line, highlighted; a
// skip link comes first, the terminal shows its focus and its red is legible;
// a touch screen has Ctrl-C and Ctrl-D buttons and a tap opens its keyboard.
// Each layout leaves a screenshot in the output folder. See harness.cjs for
// the options.

"use strict";

const path = require("node:path");
const fs = require("node:fs");
const { test } = require("node:test");
const {
  axeSource,
  STEP_TIMEOUT,
  check,
  checkReport,
  contrast,
  drive,
  finish,
  goldenCases,
  lessonSection,
  nextStop,
  runInfo,
  screenReaderHears,
  screenText,
  session,
  lacks,
} = require("./harness.cjs");

// A phone, a small desktop, and a 1400 px wide window at 200 % zoom (which
// halves its width in CSS pixels).
const LAYOUTS = [
  {
    name: "phone-390x844",
    width: 390,
    height: 844,
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
  },
  { name: "desktop-1024x768", width: 1024, height: 768, deviceScaleFactor: 1 },
  { name: "zoom-200", width: 700, height: 450, deviceScaleFactor: 2 },
];

const state = session();
const { manifest } = state.options;
const pausing = manifest.programs.find((entry) => entry.pauses > 0);
const reading =
  manifest.programs.find(
    (entry) => entry.input_prompt !== null && entry.pauses === 0,
  ) ?? manifest.programs.find((entry) => entry.input_prompt !== null);
const quiet = manifest.programs.find((entry) => entry.input_prompt === null);

// How many of the terminal's columns can be seen: the screen's cells that lie
// inside its box and inside the window.
function columns(page) {
  return page.evaluate(() => {
    const terminal = window.demoPage.terminal;
    const box = document.getElementById("terminal");
    const style = getComputedStyle(box);
    const inner =
      box.getBoundingClientRect().right -
      parseFloat(style.paddingRight) -
      parseFloat(style.borderRightWidth);
    const screen = box.querySelector(".xterm-screen").getBoundingClientRect();
    const cell = screen.width / terminal.cols;
    const right = Math.min(inner, document.documentElement.clientWidth);
    return {
      cols: terminal.cols,
      visible: Math.min(
        terminal.cols,
        Math.floor((right - screen.left) / cell + 0.01),
      ),
      sideways:
        document.documentElement.scrollWidth >
        document.documentElement.clientWidth,
    };
  });
}

test("layout", { skip: lacks(state.options, "narrow") }, async () => {
  const program = quiet.name;
  const [first] = goldenCases(manifest, quiet);
  const out = state.options.out;
  fs.mkdirSync(out, { recursive: true });
  for (const layout of LAYOUTS) {
    const page = await state.browser.open(`${state.origin}/#${program}`);
    const { name, ...viewport } = layout;
    await page.setViewport(viewport);
    const { info } = await drive(page, first.input);
    checkReport(`${program} at ${name}`, info, first.expected);
    // Each line the program wrote is on the screen whole, wrapped where it
    // is longer than the terminal is wide.
    await page.waitForFunction(() => window.demoPage.lastRun.shownAt !== null, {
      timeout: STEP_TIMEOUT,
    });
    const shown = await page.evaluate(() => {
      const buffer = window.demoPage.terminal.buffer.active;
      const lines = [];
      for (let y = 0; y < buffer.length; y++) {
        const line = buffer.getLine(y);
        const text = line.translateToString(true);
        if (line.isWrapped && lines.length) lines[lines.length - 1] += text;
        else lines.push(text);
      }
      return lines.map((line) => line.trimEnd());
    });
    for (const line of Buffer.from(info.stdout).toString().split("\n")) {
      const wanted = line.replace(/\t/g, " ").trimEnd();
      if (
        wanted &&
        !check(
          shown.some((row) => row.includes(wanted)),
          `${name}: the line ${JSON.stringify(wanted)} is not on the screen whole`,
        )
      )
        break;
    }
    const seen = await columns(page);
    check(
      seen.visible === seen.cols,
      `${name}: ${seen.visible} of the terminal's ${seen.cols} columns can be seen`,
    );
    check(!seen.sideways, `${name}: the page scrolls sideways`);
    // A change of size refits the terminal.
    await page.setViewport({
      ...viewport,
      width: Math.round(viewport.width * 0.8),
    });
    await page
      .waitForFunction(
        () => {
          const box = document
            .getElementById("terminal")
            .getBoundingClientRect();
          return (
            document
              .querySelector("#terminal .xterm-screen")
              .getBoundingClientRect().right <= box.right
          );
        },
        { timeout: 3000 },
      )
      .catch(() => {});
    const narrower = await columns(page);
    check(
      narrower.visible === narrower.cols && narrower.cols < seen.cols,
      `${name}, then 80 % as wide: ${narrower.visible} of ${narrower.cols} columns can be seen (were ${seen.cols})`,
    );
    await page.setViewport(viewport);
    await page.screenshot({ path: path.join(out, `${name}.png`) });
    console.log(
      `${name}: ${seen.cols} columns, all in view; screenshot ${name}.png`,
    );
    await page.close();
  }
  finish();
});

test("inserted text", async () => {
  const page = await state.browser.open(`${state.origin}/#${reading.name}`);
  for (const testCase of goldenCases(manifest, reading).filter(
    (entry) => entry.input !== null,
  )) {
    const { info } = await drive(page, testCase.input, { insert: true });
    checkReport(
      `${reading.name} ${testCase.name}, its lines inserted without key presses`,
      info,
      testCase.expected,
    );
  }
  // The screen reader still reads what the terminal shows.
  const { lastLine, heard } = await screenReaderHears(
    page,
    (await runInfo(page)).stdout,
  );
  check(heard, `${reading.name}: the screen reader's text lacks "${lastLine}"`);
  await page.close();
  finish();
});

test("clean restart", async () => {
  // Run again at a pause.
  const page = await state.browser.open(`${state.origin}/#${pausing.name}`);
  await page.click("#run");
  await nextStop(page, 0);
  await page.click("#run");
  await nextStop(page, 0);
  let screen = await screenText(page);
  check(
    !screen.includes("stopped]"),
    `${pausing.name}: run again at a pause leaves a stop line:\n${screen}`,
  );
  // Another lesson in the middle of a run, then its run.
  await page.evaluate((program) => {
    location.hash = program;
  }, quiet.name);
  await page.waitForFunction(
    (program) => document.getElementById("run").dataset.program === program,
    { timeout: STEP_TIMEOUT },
    quiet.name,
  );
  await new Promise((resolve) => setTimeout(resolve, 300));
  screen = await screenText(page);
  check(
    screen.trim() === "",
    `another lesson in the middle of a run shows:\n${screen}`,
  );
  await page.click("#run");
  await page.waitForFunction(() => window.demoPage.lastRun.shownAt !== null, {
    timeout: STEP_TIMEOUT,
  });
  screen = await screenText(page);
  check(
    !screen.includes("stopped]"),
    `${quiet.name}'s run after ${pausing.name}'s shows a stop line:\n${screen}`,
  );
  await page.close();
  finish();
});

test("addresses", async () => {
  const first = manifest.programs[0].name;
  for (const hash of [
    "%",
    `${first}/%E0%A4%A`,
    "%E0%A4%A/x",
    "no_such_demo",
    `${first}/no_such_file`,
  ]) {
    const page = await state.browser.open(`${state.origin}/#${hash}`);
    const shown = await page.evaluate(() =>
      [...document.querySelectorAll("article.lesson:not([hidden])")].map(
        (article) => article.dataset.program,
      ),
    );
    check(
      shown.length === 1,
      `#${hash} shows the lessons ${JSON.stringify(shown)}`,
    );
    await page.close();
  }
  finish();
});

test("copy", { skip: lacks(state.options, "copy") }, async () => {
  const page = await state.browser.open(`${state.origin}/#${pausing.name}`);
  await page.click("#run");
  await nextStop(page, 0);
  await page.evaluate(() => {
    window.copied = null;
    document.addEventListener("copy", (event) => {
      window.copied = event.clipboardData.getData("text/plain");
    });
    // The first line with text on it, up to 20 columns.
    const terminal = window.demoPage.terminal;
    const buffer = terminal.buffer.active;
    let y = 0;
    while (
      y < buffer.length - 1 &&
      !buffer.getLine(y).translateToString(true).trim()
    )
      y++;
    terminal.select(0, y, 20);
  });
  const selected = await page.evaluate(() =>
    window.demoPage.terminal.getSelection(),
  );
  await page.focus("#terminal textarea");
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyC");
  await page.keyboard.up("Control");
  await new Promise((resolve) => setTimeout(resolve, 200));
  const info = await runInfo(page);
  check(
    info.state === "key",
    `Ctrl-C with text selected: the run is "${info.state}", not still at its pause`,
  );
  const copied = await page.evaluate(() => window.copied);
  check(
    selected.trim() !== "" && copied === selected,
    `Ctrl-C with ${JSON.stringify(selected)} selected copied ${JSON.stringify(copied)}`,
  );
  // With nothing selected Ctrl-C stops the program, as before.
  await page.evaluate(() => window.demoPage.terminal.clearSelection());
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyC");
  await page.keyboard.up("Control");
  const after = await runInfo(page);
  check(
    after.state === "stopped",
    `Ctrl-C with nothing selected: the run is "${after.state}"`,
  );
  await page.close();
  finish();
});

test("same link again", async () => {
  const program = manifest.programs[0].name;
  const page = await state.browser.open(`${state.origin}/#${program}`);
  const href = await page.evaluate(
    (name) =>
      document
        .querySelector(`#lesson-${name} .lesson-text a[href^="#${name}/"]`)
        ?.getAttribute("href"),
    program,
  );
  if (check(href, `${program}: the lesson links to none of its files`)) {
    const id = href.split("/")[1];
    const inView = (file) =>
      page
        .waitForFunction(
          (name) => {
            const source = document.getElementById(name);
            const box = source.getBoundingClientRect();
            return source.open && box.top > -2 && box.top < innerHeight;
          },
          { timeout: 2000 },
          file,
        )
        .then(
          () => true,
          () => false,
        );
    for (const time of ["first", "second"]) {
      await page.evaluate(
        (name, link) => {
          document.getElementById(name).open = false;
          window.scrollTo(0, 0);
          document.querySelector(`.lesson-text a[href="${link}"]`).click();
        },
        id,
        href,
      );
      check(
        await inView(id),
        `${program}: the link ${href}, clicked a ${time} time, does not open its file in view`,
      );
    }
  }
  await page.close();
  finish();
});

// A server of the site that holds its answer for one demo's .wasm until
// release() (with `held`), or has none (404), and counts the page's
// requests for it.
function slowServer(site, wasm, { held = false, missing = false }) {
  const http = require("node:http");
  const types = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".wasm": "application/wasm",
  };
  const counts = { wasm: 0 };
  const holding = [];
  let holds = held;
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(site, name === "/" ? "index.html" : name);
    const answer = () => {
      if (name === `/demos/${wasm}` && missing) {
        response.writeHead(404, { "Content-Type": "text/html" });
        response.end("<!doctype html><title>404</title>");
        return;
      }
      fs.readFile(file, (error, data) => {
        if (error) {
          response.writeHead(404);
          response.end();
          return;
        }
        response.writeHead(200, {
          "Content-Type":
            types[path.extname(file)] ?? "application/octet-stream",
        });
        response.end(data);
      });
    };
    if (name === `/demos/${wasm}`) {
      // The page's own requests; the site's service worker asks for every
      // file as it installs, and names itself as the referrer.
      if (!/\/service_worker\.js$/.test(request.headers.referer ?? ""))
        counts.wasm++;
      if (holds) holding.push(answer);
      else answer();
    } else {
      answer();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        origin: `http://127.0.0.1:${server.address().port}`,
        counts,
        release: () => {
          holds = false;
          for (const answer of holding.splice(0)) answer();
        },
        stop: () => server.close(),
      }),
    ),
  );
}

// A page whose failed requests the test expects: opened without the
// harness's checks.
async function plainPage(url) {
  const page = await state.browser.browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  await page.goto(url, { waitUntil: "load" });
  return page;
}

test("loading", async () => {
  const program = pausing.name;
  // While the .wasm comes, the page says it loads, and keys typed meanwhile
  // are not taken: the first pause waits for a key pressed after it. The
  // server holds the .wasm until the keys are typed, however long the page
  // takes to open (it asks for the .wasm as the lesson is shown).
  let server = await slowServer(state.options.site, `${program}.wasm.gz`, {
    held: true,
  });
  let page = await state.browser.open(`${server.origin}/#${program}`);
  await page.click("#run");
  const during = await page.evaluate(() => ({
    status: document.getElementById("status").textContent,
    state: window.demoPage.lastRun.state,
  }));
  check(
    !/running/i.test(during.status) && /load/i.test(during.status),
    `while the .wasm loads the status says "${during.status}" (state ${during.state})`,
  );
  await page.keyboard.type("early");
  await page.keyboard.press("Enter");
  check(
    server.counts.wasm === 1,
    `the .wasm was asked for ${server.counts.wasm} times before it came`,
  );
  server.release();
  const info = await nextStop(page, 0);
  check(
    info.state === "key",
    `${program}: the first stop after loading is "${info.state}", not its pause`,
  );
  const screen = await screenText(page);
  check(
    !screen.includes("early"),
    `keys typed while loading are on the screen:\n${screen}`,
  );
  await page.close();
  server.stop();

  // A .wasm that is not there: the terminal names the HTTP status, and the
  // page asked for it once.
  server = await slowServer(state.options.site, `${program}.wasm.gz`, {
    missing: true,
  });
  page = await plainPage(`${server.origin}/#${program}`);
  await page.waitForFunction(() => window.demoPage !== undefined, {
    timeout: STEP_TIMEOUT,
  });
  await page.click("#run");
  await page.waitForFunction(
    () => window.demoPage.lastRun?.state === "failed",
    { timeout: STEP_TIMEOUT },
  );
  const named = await page
    .waitForFunction(
      () =>
        /HTTP 404/.test(
          document.querySelector("#terminal .xterm-rows").textContent,
        ),
      { timeout: 2000 },
    )
    .then(
      () => true,
      () => false,
    );
  check(named, `a missing .wasm: the screen says\n${await screenText(page)}`);
  check(
    server.counts.wasm === 1,
    `a missing .wasm was asked for ${server.counts.wasm} times`,
  );
  await page.close();
  server.stop();
  finish();
});

test("opened as a file", async () => {
  const program = quiet.name;
  const page = await plainPage(
    `file://${path.resolve(state.options.site, "index.html")}#${program}`,
  );
  const seen = await page.evaluate(() => ({
    notice: (() => {
      const notice = document.getElementById("file-notice");
      return notice &&
        !notice.hidden &&
        notice.getBoundingClientRect().height > 0
        ? notice.textContent
        : null;
    })(),
    lessons: [...document.querySelectorAll("article.lesson:not([hidden])")].map(
      (article) => article.dataset.program,
    ),
  }));
  check(
    seen.notice && /HTTP/.test(seen.notice),
    `opened as a file, the page says ${JSON.stringify(seen.notice)}`,
  );
  check(
    seen.lessons.length === 1 && seen.lessons[0] === program,
    `opened as a file, the page shows ${JSON.stringify(seen.lessons)}`,
  );
  await page.close();
  finish();
});

// The links of a program's lesson (its README's section) to files of the
// project, not to folders or to other READMEs: how many there are of each
// label.
function lessonFileLinks(entry) {
  const { file, tokens } = lessonSection(state.options, entry);
  const counts = new Map();
  const walk = (list) => {
    for (const token of list ?? []) {
      if (token.type === "link" && !/^([a-z]+:|#)/i.test(token.href)) {
        const target = path.resolve(
          path.dirname(file),
          decodeURI(token.href.split("#")[0]),
        );
        if (
          !target.endsWith(".md") &&
          fs.existsSync(target) &&
          fs.statSync(target).isFile()
        ) {
          const label = token.text.replace(/^`|`$/g, "");
          counts.set(label, (counts.get(label) ?? 0) + 1);
        }
      }
      walk(token.tokens);
      walk(token.items);
      for (const row of token.rows ?? [])
        for (const cell of row) walk(cell.tokens);
    }
  };
  walk(tokens);
  return counts;
}

test("file links", async () => {
  const page = await state.browser.open(`${state.origin}/`);
  let links = 0;
  for (const { name: program } of manifest.programs) {
    await page.evaluate((hash) => {
      location.hash = hash;
    }, program);
    await page.waitForFunction(
      (name) => document.getElementById(`lesson-${name}`)?.hidden === false,
      { timeout: STEP_TIMEOUT },
      program,
    );
    // A link to a step leads to the step view, not to a file (step_test.cjs
    // follows those).
    const found = await page.evaluate(
      (name) =>
        [
          ...document.querySelectorAll(
            `#lesson-${name} .lesson-text a[href^="#${name}/"]:not([href^="#${name}/step="])`,
          ),
        ].map((link) => ({
          href: link.getAttribute("href"),
          label: link.textContent.trim(),
        })),
      program,
    );
    for (const { href, label } of found) {
      links++;
      // The file it leads to is in this lesson, and a label that is a path
      // names that file.
      const file = await page.evaluate(
        (name, id) => {
          const target = document.getElementById(id);
          return target &&
            target.matches("details.source") &&
            target.closest("article")?.dataset.program === name
            ? target.querySelector("summary").textContent
            : null;
        },
        program,
        href.slice(program.length + 2).split("/")[0],
      );
      if (
        !check(
          file,
          `${program}: the link "${label}" (${href}) leads to no file of the lesson`,
        )
      )
        continue;
      if (/^[\w.+-]+(\/[\w.+-]+)*\.\w+$/.test(label)) {
        check(
          file === label || file.endsWith(`/${label}`),
          `${program}: the link "${label}" leads to ${file}`,
        );
      }
    }
    // Every file the lesson links to in its README is shown: each such link
    // is a link on the page too.
    const shownLabels = found.map((link) => link.label);
    for (const [label, count] of lessonFileLinks(
      manifest.programs.find((entry) => entry.name === program),
    )) {
      const onPage = shownLabels.filter((text) => text === label).length;
      check(
        onPage >= count,
        `${program}: the lesson links to "${label}" ${count} times, the page ${onPage} times`,
      );
    }
  }
  check(links > 0, "no lesson links to a file");
  console.log(`file links: ${links} links checked`);
  await page.close();
  finish();
});

// The references to source lines in a program's lesson, outside code blocks,
// in order: "line 32" or "lines 28 to 31", each with its line numbers and
// the texts its hidden note says those lines hold.
function lineReferences(entry) {
  const { tokens } = lessonSection(state.options, entry);
  const found = [];
  for (const token of tokens) {
    if (token.type === "code") continue;
    for (const match of token.raw.matchAll(
      /\b[Ll]ines?\s+(\d+)(?:\s+(to|and)\s+(\d+))?<!--ref:(.*?)-->/g,
    )) {
      const first = Number(match[1]);
      const last = match[3] ? Number(match[3]) : first;
      const numbers = [];
      if (match[2] === "and") numbers.push(first, last);
      else for (let n = first; n <= last; n++) numbers.push(n);
      found.push({
        label: match[0].replace(/<!--.*/, "").replace(/\s+/g, " "),
        numbers,
        texts: match[4].split("|"),
      });
    }
  }
  return found;
}

test("line references", async () => {
  const page = await state.browser.open(`${state.origin}/`);
  let followed = 0;
  for (const entry of manifest.programs) {
    const program = entry.name;
    await page.evaluate((hash) => {
      location.hash = hash;
    }, program);
    await page.waitForFunction(
      (name) => document.getElementById(`lesson-${name}`)?.hidden === false,
      { timeout: STEP_TIMEOUT },
      program,
    );
    const expected = lineReferences(entry);
    const lesson = `#lesson-${program} .lesson-text`;
    const links = await page.$$(`${lesson} a[href*="/L"]`);
    const labels = await page.evaluate(
      (selector) =>
        [...document.querySelectorAll(`${selector} a[href*="/L"]`)].map((a) =>
          a.textContent.replace(/\s+/g, " "),
        ),
      lesson,
    );
    check(
      JSON.stringify(labels) === JSON.stringify(expected.map((r) => r.label)),
      `${program}: the lesson's line links are ${JSON.stringify(labels)}, its README's references ${JSON.stringify(expected.map((r) => r.label))}`,
    );
    // The hidden notes stay hidden.
    const shownText = await page.evaluate(
      (selector) => document.querySelector(selector).innerText,
      lesson,
    );
    check(!/ref:/.test(shownText), `${program}: a note shows in the lesson`);
    if (links.length !== expected.length) continue;
    for (const [index, link] of links.entries()) {
      const reference = expected[index];
      // A reference inside an answer is read after opening the answer.
      await link.evaluate((a) => {
        const answer = a.closest("details");
        if (answer && !answer.open) answer.querySelector("summary").click();
      });
      // The page marks the lines when the address has changed, a task
      // after the click: until then the last link's lines are marked.
      const file = await link.evaluate(
        (a) => new URL(a.href).hash.split("/")[1],
      );
      await link.click();
      const lines = await page
        .waitForFunction(
          (ids) => {
            const marked = [...document.querySelectorAll(".line.highlighted")];
            return marked.map((line) => line.id).join() === ids.join();
          },
          { timeout: STEP_TIMEOUT },
          reference.numbers.map((number) => `${file}-L${number}`),
        )
        .catch(() => null)
        .then(() =>
          page.evaluate((name) => {
            const marked = [...document.querySelectorAll(".line.highlighted")];
            if (!marked.length) return null;
            const box = marked[0].getBoundingClientRect();
            return marked.map((line) => ({
              text: line.textContent,
              number:
                [
                  ...line.parentElement.querySelectorAll(":scope > .line"),
                ].indexOf(line) + 1,
              lesson: line.closest("article")?.dataset.program === name,
              open: line.closest("details")?.open === true,
              inView: box.top >= 0 && box.bottom <= window.innerHeight,
            }));
          }, program),
        );
      followed++;
      const where = `${program}: "${reference.label}"`;
      if (!check(lines, `${where} highlights no line`)) continue;
      check(
        JSON.stringify(lines.map((line) => line.number)) ===
          JSON.stringify(reference.numbers),
        `${where} highlights lines ${lines.map((line) => line.number)}`,
      );
      const ends = [lines[0], lines[lines.length - 1]];
      const texts =
        reference.texts.length === 1 ? [reference.texts[0]] : reference.texts;
      texts.forEach((text, i) =>
        check(
          ends[i].text.includes(text),
          `${where}: the highlighted line ${ends[i].number} reads ${JSON.stringify(ends[i].text)}, not ${JSON.stringify(text)}`,
        ),
      );
      check(
        lines.every((line) => line.lesson && line.open) && lines[0].inView,
        `${where}: its line is not shown in an open file of the lesson`,
      );
    }
  }
  check(followed > 0, "no lesson refers to a source line");
  console.log(`line references: ${followed} followed`);
  await page.close();
  finish();
});

// The rows of the terminal's buffer from the one that starts with `prompt`
// (the last such) to the cursor's row, as text.
function rowsFrom(page, prompt) {
  return page.evaluate((start) => {
    const buffer = window.demoPage.terminal.buffer.active;
    const cursor = buffer.baseY + buffer.cursorY;
    let first = cursor;
    while (
      first > 0 &&
      !buffer.getLine(first).translateToString(true).startsWith(start)
    )
      first--;
    const rows = [];
    for (let y = first; y <= Math.min(cursor + 1, buffer.length - 1); y++)
      rows.push(buffer.getLine(y).translateToString(true));
    return rows;
  }, prompt);
}

test("backspace", async () => {
  const testCase = goldenCases(manifest, reading).find(
    (entry) => entry.input !== null,
  );
  const page = await state.browser.open(`${state.origin}/#${reading.name}`);
  const cols = await page.evaluate(() => window.demoPage.terminal.cols);
  // Each line is typed with more after it, then Backspace takes that away:
  // text that wrapped past the last column, and wide characters.
  for (const extra of ["x".repeat(cols + 5), "Größe日本"]) {
    const typer = async (page, prompt, line) => {
      await page.keyboard.type(line + extra);
      for (let i = 0; i < [...extra].length; i++)
        await page.keyboard.press("Backspace");
      await page.waitForFunction(
        () =>
          new Promise((resolve) =>
            window.demoPage.terminal.write("", () => resolve(true)),
          ),
      );
      const rows = (await rowsFrom(page, prompt)).map((row) => row.trimEnd());
      const wanted = prompt + line;
      check(
        rows[0] === wanted.trimEnd() &&
          rows.slice(1).every((row) => row === ""),
        `after Backspace over ${JSON.stringify(extra)} the screen shows ${JSON.stringify(rows)}, not ${JSON.stringify(wanted)}`,
      );
    };
    const { info } = await drive(page, testCase.input, { typer });
    checkReport(
      `${reading.name} ${testCase.name}, Backspace over ${JSON.stringify(extra)}`,
      info,
      testCase.expected,
    );
  }
  await page.close();
  finish();
});

// axe-core on every lesson, before and after its run, in the light and the
// dark colour scheme: no violation of any kind. The first lesson after its
// run leaves a screenshot in each scheme.
test("touch keys", { skip: lacks(state.options, "touch") }, async () => {
  const program = reading.name;
  const { name: _, ...phone } = LAYOUTS[0];
  const keys = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll("button")]
        .filter((button) => /^Ctrl-[CD]\b/.test(button.textContent.trim()))
        .map((button) => {
          const box = button.getBoundingClientRect();
          return {
            label: button.textContent.trim(),
            shown: box.width > 0 && box.height > 0,
          };
        }),
    );

  // (A desktop with a mouse would show none; headless engines report no
  // hover and no fine pointer, so they cannot play one.)
  const page = await state.browser.open(`${state.origin}/#${program}`);
  await page.setViewport(phone);
  await page.waitForFunction(() => window.demoPage !== undefined);
  const touch = await page.evaluate(
    () => matchMedia("(pointer: coarse), (hover: none)").matches,
  );
  check(touch, "the phone's screen is not taken for a touch screen");
  const shown = await keys(page);
  check(
    ["Ctrl-C", "Ctrl-D"].every((label) =>
      shown.some((key) => key.label.startsWith(label) && key.shown),
    ),
    `the phone shows ${JSON.stringify(shown)}, not Ctrl-C and Ctrl-D`,
  );
  const press = (label) =>
    page.evaluate((text) => {
      [...document.querySelectorAll("button")]
        .find((button) => button.textContent.trim().startsWith(text))
        ?.click();
    }, label);

  // Run, tap the terminal at the prompt: its text area has the focus, so
  // the soft keyboard opens. Ctrl-D ends the input; Ctrl-C stops a run.
  await page.click("#run");
  let info = await nextStop(page, 0);
  await page.click("#terminal");
  // Past the pauses, to the first line the program reads.
  while (info.state === "key") {
    await page.keyboard.press("Enter");
    info = await nextStop(page, info.waits);
  }
  check(info.state === "line", `${program} waits in state ${info.state}`);
  const focus = await page.evaluate(() => {
    const element = document.activeElement;
    return {
      inTerminal: document.getElementById("terminal").contains(element),
      editable: element.matches("textarea, input"),
      inputMode: element.getAttribute("inputmode"),
    };
  });
  check(
    focus.inTerminal && focus.editable && focus.inputMode !== "none",
    `a tap on the terminal focuses ${JSON.stringify(focus)}`,
  );
  const readBefore = info.waits;
  await press("Ctrl-D");
  info = await nextStop(page, readBefore);
  check(
    info.waits > readBefore || !["line", "running"].includes(info.state),
    `Ctrl-D left ${program} ${info.state} after ${info.waits} reads`,
  );
  await page.click("#run");
  info = await nextStop(page, 0);
  await press("Ctrl-C");
  await page
    .waitForFunction(() => window.demoPage.lastRun.state === "stopped", {
      timeout: STEP_TIMEOUT,
    })
    .catch(() => {});
  info = await runInfo(page);
  check(info.state === "stopped", `Ctrl-C left ${program} ${info.state}`);
  const afterStop = await page.evaluate(() =>
    document.getElementById("terminal").contains(document.activeElement),
  );
  check(afterStop, "a key button takes the focus from the terminal");
  await page.close();
  finish();
});

test("keyboard and contrast", async () => {
  const { Browser } = require("./harness.cjs");
  const program = reading.name;
  for (const scheme of ["light", "dark"]) {
    const browser = await Browser.launch(state.options, { scheme });
    try {
      const page = await browser.open(`${state.origin}/#${program}`);
      await page.waitForFunction(() => window.demoPage !== undefined);
      // The first Tab reaches a skip link that can be seen; Enter on it
      // moves the keyboard into the lesson shown, which stays shown.
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press("Tab");
      const skip = await page.evaluate(() => {
        const element = document.activeElement;
        const box = element.getBoundingClientRect();
        return {
          text: element.textContent.trim(),
          link: element.matches("a[href]"),
          seen:
            box.width > 0 &&
            box.top >= 0 &&
            box.bottom <= window.innerHeight &&
            box.left >= 0,
        };
      });
      check(
        skip.link && /skip/i.test(skip.text) && skip.seen,
        `${scheme}: the first Tab reaches ${JSON.stringify(skip)}, not a skip link in sight`,
      );
      await page.keyboard.press("Enter");
      const after = await page.evaluate(() => ({
        inLesson:
          document.activeElement.closest("article.lesson:not([hidden])")
            ?.dataset.program ?? null,
        hash: location.hash,
      }));
      check(
        after.inLesson === program && after.hash === `#${program}`,
        `${scheme}: the skip link leads to ${JSON.stringify(after)}`,
      );

      // Tab from the last button above it (Run, Run my version) reaches the
      // terminal, and its box shows the focus.
      const ring = () =>
        page.evaluate(() => {
          const style = getComputedStyle(document.getElementById("terminal"));
          return style.outlineStyle === "none"
            ? 0
            : parseFloat(style.outlineWidth);
        });
      const before = await ring();
      await page.evaluate(() =>
        [...document.querySelectorAll(".controls button:not(:disabled)")]
          .pop()
          .focus(),
      );
      await page.keyboard.press("Tab");
      const focused = await page.evaluate(() =>
        document.getElementById("terminal").contains(document.activeElement),
      );
      const width = await ring();
      check(
        focused && before === 0 && width >= 2,
        `${scheme}: the terminal ${focused ? "has" : "lacks"} the focus, its outline is ${before} px before and ${width} px after`,
      );

      // Red text in the terminal, such as a program that cannot run, is at
      // least 4.5:1 on the terminal's background.
      await page.evaluate(
        () =>
          new Promise((resolve) =>
            window.demoPage.terminal.write(
              "\r\n\x1b[31mred\x1b[0m \x1b[91mbright\x1b[0m\r\n",
              resolve,
            ),
          ),
      );
      // The screen is drawn on the next frame after the text is parsed.
      await page
        .waitForFunction(
          () =>
            document
              .querySelector("#terminal .xterm-rows")
              ?.textContent.includes("red bright"),
          { timeout: STEP_TIMEOUT },
        )
        .catch(() => {});
      const colours = await page.evaluate(() => {
        const screen = document.querySelector("#terminal .xterm-screen");
        const background = getComputedStyle(
          document.querySelector("#terminal .xterm-viewport"),
        ).backgroundColor;
        const spans = [...screen.querySelectorAll(".xterm-rows span")].filter(
          (span) => ["red", "bright"].includes(span.textContent),
        );
        return {
          background,
          found: spans.map((span) => [
            span.textContent,
            getComputedStyle(span).color,
          ]),
        };
      });
      check(
        colours.found.length === 2,
        `${scheme}: the red words are not on the terminal's screen: ${JSON.stringify(colours)}`,
      );
      for (const [word, colour] of colours.found) {
        const ratio = contrast(colour, colours.background);
        check(
          ratio >= 4.5,
          `${scheme}: "${word}" is ${colour} on ${colours.background}, ${ratio.toFixed(2)}:1`,
        );
      }
      await page.close();
    } finally {
      await browser.close();
    }
  }
  finish();
});

// One test a demo, so that no test of them nears ctest's time limit on a
// slow machine.
for (const entry of manifest.programs) {
  test(`accessibility ${entry.name}`, async () => {
    const { Browser } = require("./harness.cjs");
    const axe = axeSource(state.options);
    const figures = [];
    for (const scheme of ["light", "dark"]) {
      const browser = await Browser.launch(state.options, { scheme });
      try {
        const page = await browser.open(`${state.origin}/#${entry.name}`);
        const shown = await page.evaluate(() =>
          matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light",
        );
        check(
          shown === scheme,
          `${entry.name}: the page sees the ${shown} colour scheme, not ${scheme}`,
        );
        await page.evaluate(axe);
        const [first] = goldenCases(manifest, entry);
        for (const moment of ["before", "after"]) {
          if (moment === "after") {
            const { info } = await drive(page, first.input);
            checkReport(`${entry.name} in ${scheme}`, info, first.expected);
          }
          const violations = await page.evaluate(async () =>
            (await window.axe.run(document)).violations.map(
              (violation) =>
                `${violation.id} (${violation.impact}, ${violation.nodes.length} nodes: ${violation.nodes
                  .slice(0, 2)
                  .map((node) => node.target.join(" "))
                  .join("; ")})`,
            ),
          );
          figures.push(
            `${scheme} ${entry.name} ${moment} the run: ${violations.length}`,
          );
          if (moment === "after" && entry === manifest.programs[0]) {
            fs.mkdirSync(state.options.out, { recursive: true });
            await page.screenshot({
              path: path.join(state.options.out, `${scheme}-${entry.name}.png`),
            });
          }
          check(
            violations.length === 0,
            `${entry.name}, ${scheme}, ${moment} the run: ${violations.join(", ")}`,
          );
        }
        await page.close();
      } finally {
        await browser.close();
      }
    }
    console.log(`axe-core violations: ${figures.join("; ")}`);
    finish();
  });
}
