// Builds the static site: one index.html that holds every lesson (its README
// section rendered, its sources highlighted), the page's script and styles,
// the npm packages it uses, and each demo's program (NAME.wasm.gz in
// PROGRAMS, made by build_lessons.mjs).
//
//   node build_site.mjs MANIFEST NODE_MODULES SITE [DEPFILE] --programs PROGRAMS
//       [--browser CHROMIUM --diagram-cache DIR]
//
// MANIFEST is the demos' manifest that CMake writes (demos.json in the build
// folder): the programs in page order, each with its lesson README, its
// source files in reading order.
// A README without the program's section fails the build: the page would
// show no lesson. DEPFILE, when given, lists in make's syntax the files the
// lessons link to beyond the programs' own (which the build knows already),
// so the site is built again when one of them changes. With a browser the
// lessons' Mermaid diagrams are drawn as pictures (render_diagrams.mjs, its
// pictures kept in DIR); without one each is shown as its Mermaid text.

import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildEditor } from "./build_editor.mjs";
import { escapeHtml } from "./escape_html.mjs";
import { exerciseButtons, writeExercises } from "./build_exercises.mjs";
import { PAGE, shipList } from "./module_graph.mjs";
import { parseArgs } from "node:util";
import { diagramKind, ID_PREFIX, renderDiagrams } from "./render_diagrams.mjs";

const { values: flags, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    browser: { type: "string" },
    "diagram-cache": { type: "string" },
    answers: { type: "string" },
    programs: { type: "string" },
  },
});
const [manifestPath, modulesDir, siteDir, depfile] = positionals;
if (
  !siteDir ||
  !flags.programs ||
  Boolean(flags.browser) !== Boolean(flags["diagram-cache"])
) {
  console.error(
    "usage: build_site.mjs MANIFEST NODE_MODULES SITE [DEPFILE] --programs PROGRAMS [--answers ANSWERS_JSON] [--browser CHROMIUM --diagram-cache DIR]",
  );
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.join(here, "..", "src");
const require = createRequire(path.join(path.resolve(modulesDir), "noop.js"));
const { Marked } = require("marked");
const hljs = require("highlight.js/lib/core");
hljs.registerLanguage("cpp", require("highlight.js/lib/languages/cpp"));

const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));

function fail(message) {
  console.error(`build_site: ${message}`);
  process.exit(1);
}

function highlightCpp(code) {
  return hljs.highlight(code, { language: "cpp", ignoreIllegals: true }).value;
}

// The README read by marked's lexer: its top-level tokens, each with the
// exact text it came from, so a part of the README is the join of its
// tokens' raw text. A "## " line inside a code block is part of a code token,
// never a heading.
function readmeTokens(markdown) {
  return new Marked({ gfm: true }).lexer(markdown);
}

// The tokens from the one at `start` up to, not including, the next heading
// of at most `depth` levels, as Markdown.
function partFrom(tokens, start, depth) {
  let end = start + 1;
  while (
    end < tokens.length &&
    !(tokens[end].type === "heading" && tokens[end].depth <= depth)
  )
    end++;
  return tokens
    .slice(start, end)
    .map((token) => token.raw)
    .join("")
    .trimEnd();
}

// The program's section of a README: from the level-2 heading that begins
// with the program's name up to the next level-2 heading.
function lessonSection(tokens, program) {
  const heading = new RegExp(`^${program}(?![A-Za-z0-9_])`);
  const start = tokens.findIndex(
    (token) =>
      token.type === "heading" && token.depth === 2 && heading.test(token.text),
  );
  return start < 0 ? null : partFrom(tokens, start, 2);
}

// The README's word list: its "### Words" heading and what follows up to the
// next heading, when it stands before the first level-2 heading. Each lesson
// of that README links to it, so each shows it after its own heading.
function wordsList(tokens) {
  for (const [index, token] of tokens.entries()) {
    if (token.type !== "heading") continue;
    if (token.depth === 2) return null;
    if (token.depth === 3 && token.text === "Words")
      return partFrom(tokens, index, 6);
  }
  return null;
}

// Markdown to HTML. C++ blocks are highlighted, other blocks (program output)
// are shown as they are; a diagram becomes a mark that `diagramFigure`
// replaces once the pictures are drawn, its text kept in `diagrams`. A
// relative link to a file, taken from the README's folder, goes to that file
// on the page: one of the program's own,
// or one the lesson refers to (a usual form, a test, an expected output),
// which `linkTo` adds to the lesson's files. Other relative links (folders,
// READMEs) would lead nowhere on a static host, so they become plain text.
function renderLesson(markdown, program, readmeDir, linkTo, diagrams) {
  const marked = new Marked({
    gfm: true,
    renderer: {
      code({ text, lang }) {
        const language = (lang || "").trim().split(/\s/)[0];
        if (language === "mermaid") {
          diagrams.push(text);
          return `<!--diagram ${diagrams.length - 1}-->\n`;
        }
        const body = ["cpp", "c++", "cxx"].includes(language)
          ? highlightCpp(text)
          : escapeHtml(text);
        const cls = language
          ? ` class="hljs language-${escapeHtml(language)}"`
          : "";
        // Focusable, so a block wider than its column can be scrolled from
        // the keyboard.
        return `<pre tabindex="0"><code${cls}>${body}\n</code></pre>\n`;
      },
      link({ href, tokens }) {
        const text = this.parser.parseInline(tokens);
        // A link to a step names its event in words, whose spaces an
        // address holds encoded.
        if (/^([a-z]+:|#)/i.test(href))
          return `<a href="${escapeHtml(href.replace(/ /g, "%20"))}">${text}</a>`;
        const target = path.resolve(readmeDir, decodeURI(href.split("#")[0]));
        const id = linkTo(target);
        return id
          ? `<a href="#${program}/${escapeHtml(id)}">${text}</a>`
          : text;
      },
    },
  });
  return marked.parse(markdown);
}

// Highlighted HTML cut into one element per line, each with the id
// `${id}-L${number}`, so a lesson can point at a line. A span the highlighter
// opened on one line and closed on a later one is closed at each line's end
// and opened again on the next.
function numberedLines(html, id) {
  const lines = html.replace(/\n$/, "").split("\n");
  let open = [];
  return lines
    .map((line, index) => {
      const text = open.join("") + line;
      for (const tag of line.match(/<span[^>]*>|<\/span>/g) || []) {
        if (tag === "</span>") open.pop();
        else open.push(tag);
      }
      return (
        `<span class="line" id="${id}-L${index + 1}">${text}` +
        `${"</span>".repeat(open.length)}</span>`
      );
    })
    .join("\n");
}

// A reference to a source line in a lesson's prose, as the READMEs write it:
// "`car.cpp` line 32" or "lines 28 to 31", with a hidden note after it that
// names the text on the line. One without a file names the file last named
// in its section.
// The patterns are those that the README check reads them by.
const PATTERNS = JSON.parse(
  readFileSync(
    path.join(here, "..", "..", "tools", "lessons", "patterns.json"),
    "utf8",
  ),
);
const LINE_REFERENCE = new RegExp(
  `${PATTERNS.lineReference}|${PATTERNS.sourceName}`,
  "g",
);

// The file a README calls `name`: the one at that path from the README's
// folder, or else the one file under that folder whose path ends with it.
function sourceFile(readmeDir, name) {
  const direct = path.resolve(readmeDir, name);
  if (existsSync(direct)) return direct;
  const found = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (
        entry.name.startsWith(".") ||
        ["build", "node_modules"].includes(entry.name)
      )
        continue;
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (file.endsWith(path.sep + name)) found.push(file);
    }
  };
  walk(readmeDir);
  return found.length === 1 ? found[0] : null;
}

// The lesson's Markdown with each line reference made a link to its lines,
// #program/file-id/L32, L28-31 (a range) or L14,16 (two lines). The hidden
// notes are left out. Code blocks are left as they are.
function linkLineReferences(markdown, program, readmeDir, linkTo) {
  let current = null;
  return readmeTokens(markdown)
    .map((token) => {
      if (token.type === "heading") current = null;
      if (token.type === "code" || token.type === "heading") return token.raw;
      return token.raw.replace(LINE_REFERENCE, (...args) => {
        const match = args[0];
        const groups = args[args.length - 1];
        if (groups.name) {
          current = groups.name;
          return match;
        }
        if (groups.file) current = groups.file;
        const target = current && sourceFile(readmeDir, current);
        const id = target && linkTo(target);
        if (!groups.note || !id) return match;
        const words = match.slice(
          groups.file ? match.indexOf(groups.word) : 0,
          match.length - groups.note.length,
        );
        const lines = groups.last
          ? `${groups.first}${groups.joint === "to" ? "-" : ","}${groups.last}`
          : groups.first;
        const before = match.slice(
          0,
          match.length - groups.note.length - words.length,
        );
        return `${before}[${words}](#${program}/${id}/L${lines})`;
      });
    })
    .join("");
}

// What a diagram's caption calls its kind, by the first word of its text.
const DIAGRAM_KINDS = {
  classDiagram: "Class diagram",
  flowchart: "Flowchart",
  graph: "Flowchart",
  sequenceDiagram: "Sequence diagram",
  stateDiagram: "State diagram",
  "stateDiagram-v2": "State diagram",
  erDiagram: "Entity relationship diagram",
};

function diagramCaption(text, program) {
  const word = diagramKind(text);
  // Any other kind by its word: "gitGraph" is "Git graph".
  const kind =
    DIAGRAM_KINDS[word] ??
    word
      .replace(/([a-z])([A-Z])/g, "$1 $2")
      .toLowerCase()
      .replace(/^./, (c) => c.toUpperCase());
  return word === "classDiagram"
    ? `${kind}: the classes of ${program}`
    : `${kind} in the lesson of ${program}`;
}

// A diagram in its figure, captioned by its kind: the picture, when there is
// one, named by its Mermaid text, which a reader can also open; else the
// text itself. `id` is the diagram's own, which begins each id inside it.
function diagramFigure(text, program, id, svg) {
  const caption = escapeHtml(diagramCaption(text, program));
  const code = `<code class="language-mermaid">${escapeHtml(text)}\n</code>`;
  if (svg === null)
    return (
      `<figure class="diagram"><figcaption>${caption}, in Mermaid notation</figcaption>` +
      `<pre tabindex="0">${code}</pre></figure>`
    );
  const picture = svg
    .replaceAll(ID_PREFIX, id)
    .replace(/^<svg/, `<svg role="img" aria-labelledby="${id}-text"`);
  return (
    `<figure class="diagram"><figcaption>${caption}</figcaption>` +
    // The picture fits its column; this button shows it at the size it was
    // drawn at, in a box that scrolls (focusable, so the keyboard scrolls it
    // too).
    `<button type="button" class="diagram-size" aria-pressed="false">Show at full size</button>` +
    `<div class="picture" tabindex="0">${picture}</div>` +
    `<details><summary>The diagram as Mermaid text</summary>` +
    `<pre tabindex="0" id="${id}-text">${code}</pre></details></figure>`
  );
}

function fileId(program, name) {
  return `${program}-${name}`.replace(/[^A-Za-z0-9_-]/g, "_");
}

rmSync(siteDir, { recursive: true, force: true });
mkdirSync(path.join(siteDir, "demos"), { recursive: true });
mkdirSync(path.join(siteDir, "xterm"), { recursive: true });

const readmes = new Map();
const inputs = new Set();
// Each lesson's diagrams: its program, its README and their texts.
const lessonDiagrams = [];
const nav = [];
const articles = [];
for (const entry of manifest.programs) {
  const program = entry.name;
  const readme = path.resolve(manifest.source_dir, entry.readme);
  const files = entry.files.map((name) => ({
    path: path.resolve(manifest.source_dir, name),
    name,
  }));
  const wasm = path.join(flags.programs, `${program}.wasm.gz`);
  let text = readmes.get(readme);
  if (text === undefined) {
    try {
      text = readFileSync(readme, "utf8");
    } catch (error) {
      fail(
        `${program}: cannot read its lesson text ${readme}: ${error.message}`,
      );
    }
    readmes.set(readme, text);
  }
  const tokens = readmeTokens(text);
  const section = lessonSection(tokens, program);
  if (section === null)
    fail(`${program}: ${readme} has no section "## ${program}: ..."`);
  const title = section.split("\n")[0].replace(/^## [^:]*:?\s*/, "");
  const words = wordsList(tokens);
  const [heading, ...body] = section.split("\n");

  // Files by their full path: the program's own, then those its lesson
  // links to, in the order of the links.
  const fileIds = new Map(
    files.map((file) => [file.path, fileId(program, path.basename(file.path))]),
  );
  const referred = [];
  const linkTo = (target) => {
    if (fileIds.has(target)) return fileIds.get(target);
    // Lesson texts are shown as lessons, not as files.
    if (
      target.endsWith(".md") ||
      !existsSync(target) ||
      !statSync(target).isFile()
    )
      return null;
    const name = path
      .relative(manifest.source_dir, target)
      .split(path.sep)
      .join("/");
    const id = fileId(program, name);
    fileIds.set(target, id);
    referred.push({ path: target, name });
    inputs.add(target);
    return id;
  };
  const diagrams = [];
  const html = (markdown) =>
    renderLesson(
      linkLineReferences(markdown, program, path.dirname(readme), linkTo),
      program,
      path.dirname(readme),
      linkTo,
      diagrams,
    );
  // The word list follows the heading, shut, so that the lesson's own first
  // paragraph is in the first screen; it opens at a click.
  const lessonHtml =
    words === null
      ? html(section)
      : html(heading) +
        `<details class="words"><summary><h3>Words</h3></summary>\n` +
        `${html(words.split("\n").slice(1).join("\n"))}</details>\n` +
        html(body.join("\n"));
  lessonDiagrams.push({ program, readme, texts: diagrams });
  const sourceView = (file, open) => {
    const code = readFileSync(file.path, "utf8");
    const id = fileIds.get(file.path);
    const body = /\.(h|cpp)$/.test(file.path)
      ? `<code class="hljs language-cpp">${numberedLines(highlightCpp(code), id)}</code>`
      : `<code>${numberedLines(escapeHtml(code), id)}</code>`;
    return (
      `<details class="source" id="${fileIds.get(file.path)}"${open ? " open" : ""}>` +
      `<summary>${escapeHtml(file.name)}</summary>` +
      `<pre tabindex="0" aria-label="${escapeHtml(file.name)}">${body}</pre></details>`
    );
  };
  const sources = files.map((file, index) => sourceView(file, index === 0));
  const others = referred.map((file) => sourceView(file, false));

  nav.push(
    `<li><a href="#${program}" data-program="${program}"><code>${program}</code>` +
      `<span class="technique">${escapeHtml(title)}</span></a></li>`,
  );
  articles.push(
    `<article class="lesson" id="lesson-${program}" data-program="${program}" ` +
      `data-files="${escapeHtml(files.map((file) => file.name).join(" "))}" hidden>\n` +
      `<div class="lesson-text">${exerciseButtons(lessonHtml, entry, fail)}</div>\n` +
      `<div class="lesson-files">\n` +
      `<section class="sources" aria-label="Source files of ${program}"><h3>Source files</h3>\n${sources.join("\n")}</section>\n` +
      (others.length
        ? `<section class="sources" aria-label="Files the lesson of ${program} refers to">` +
          `<h3>Files the lesson refers to</h3>\n${others.join("\n")}</section>\n`
        : "") +
      `</div>\n</article>`,
  );

  // Each program's sources as they are, under their paths in the project,
  // for what needs their text rather than the highlighted view.
  for (const file of files) {
    const copy = path.join(siteDir, "source", file.name);
    mkdirSync(path.dirname(copy), { recursive: true });
    copyFileSync(file.path, copy);
  }
  if (!existsSync(wasm)) fail(`${program}: its program ${wasm} is not built`);
  copyFileSync(wasm, path.join(siteDir, "demos", `${program}.wasm.gz`));
}

// The diagrams drawn, all in one browser, or shown as their text.
const drawn = lessonDiagrams.flatMap(({ readme, texts }) =>
  texts.map((text) => ({
    text,
    where: `${path.relative(manifest.source_dir, readme)} line ${
      readmes.get(readme).split(`\n${text}`)[0].split("\n").length + 1
    }`,
  })),
);
let pictures = drawn.map(() => null);
if (flags.browser && drawn.length) {
  try {
    pictures = await renderDiagrams(drawn, {
      browser: flags.browser,
      modules: modulesDir,
      cache: flags["diagram-cache"],
    });
  } catch (error) {
    fail(error.message);
  }
}
lessonDiagrams.forEach(({ program, texts }, lesson) => {
  articles[lesson] = articles[lesson].replace(
    /<!--diagram (\d+)-->/g,
    (mark, index) => {
      const text = texts[Number(index)];
      const picture = pictures.shift();
      return diagramFigure(
        text,
        program,
        `diagram-${program}-${Number(index) + 1}`,
        picture,
      );
    },
  );
});

// The title names how many programs the manifest has, in words.
const NUMBERS =
  "no one two three four five six seven eight nine ten eleven twelve";
const count = manifest.programs.length;
const title = `Object-oriented C++ in ${NUMBERS.split(" ")[count] ?? count} small program${count === 1 ? "" : "s"}`;
const template = readFileSync(path.join(source, PAGE), "utf8");
const page = template
  .replaceAll("<!-- title -->", title)
  .replace("<!-- programs -->", nav.join("\n"))
  .replace("<!-- lessons -->", articles.join("\n"));
writeFileSync(path.join(siteDir, "index.html"), page);
if (depfile) {
  const escape = (file) => file.replace(/([ #\\])/g, "\\$1");
  writeFileSync(
    depfile,
    `${escape(path.resolve(siteDir, "index.html"))}: ${[...inputs].map(escape).join(" \\\n  ")}\n`,
  );
}

const modules = path.resolve(modulesDir);
// The page's own modules and styles that its entries lead to (see
// module_graph.mjs), each at its place under src/, then the packages' files
// it loads. The editor and what only it imports are bundled with CodeMirror
// (build_editor.mjs), the page's template is index.html, and the service
// worker is written last, by build_offline.mjs.
for (const name of shipList(source).copied) {
  mkdirSync(path.dirname(path.join(siteDir, name)), { recursive: true });
  copyFileSync(path.join(source, name), path.join(siteDir, name));
}
for (const [from, to] of [
  [path.join(modules, "@xterm/xterm/lib/xterm.js"), "xterm/xterm.js"],
  [path.join(modules, "@xterm/xterm/css/xterm.css"), "xterm/xterm.css"],
  [
    path.join(modules, "@xterm/addon-fit/lib/addon-fit.js"),
    "xterm/addon-fit.js",
  ],
  [path.join(modules, "highlight.js/styles/github.min.css"), "highlight.css"],
]) {
  copyFileSync(from, path.join(siteDir, to));
}
// What editing loads, fetched only when a program is edited.
await buildEditor(modules, siteDir);
writeExercises(
  manifest,
  siteDir,
  flags.answers ? JSON.parse(readFileSync(flags.answers, "utf8")) : {},
);
