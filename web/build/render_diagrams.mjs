// Draws the lessons' Mermaid diagrams as SVG while the site is built, with
// mermaid run in a headless Chromium (puppeteer-core drives it; what runs in
// that page is draw_diagram.js), so the page itself loads no renderer.
//
// Each picture is made to sit inline in the page beside the others: mermaid's
// style sheet, which each diagram would carry for itself, is replaced by the
// few properties that differ from what an element inherits, written on the
// element; its colours become the page's custom properties (see DIAGRAM
// COLOURS in page.css), so the one picture follows the light and the dark
// colour scheme. Every id left in it is one that something in it refers to,
// written as ID_PREFIX-n, for the page to replace with a prefix of each
// diagram's own. What mermaid alone uses (its classes, data attributes, the
// markers no line ends with) is left out.
//
// A picture is kept in the cache folder under a hash of its Mermaid text, the
// renderer's version and the drawing's two files (this one and
// draw_diagram.js), so the browser starts only when a diagram is new or
// changed.

import { createHash } from "node:crypto";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const ID_PREFIX = "DIAGRAM-ID";

// The colours mermaid is asked to draw with, each standing for one of the
// page's colours. Any other colour in a picture fails the build: it would
// not change with the colour scheme.
const COLOURS = {
  "#010101": "--diagram-text",
  "#020202": "--diagram-line",
  "#030303": "--diagram-box",
  "#040404": "--diagram-note",
  "#050505": "--diagram-background",
};
const THEME = {
  background: "#050505",
  mainBkg: "#030303",
  primaryColor: "#030303",
  secondaryColor: "#030303",
  tertiaryColor: "#030303",
  clusterBkg: "#030303",
  edgeLabelBackground: "#050505",
  labelBackground: "#050505",
  primaryTextColor: "#010101",
  secondaryTextColor: "#010101",
  tertiaryTextColor: "#010101",
  textColor: "#010101",
  nodeTextColor: "#010101",
  titleColor: "#010101",
  classText: "#010101",
  labelTextColor: "#010101",
  primaryBorderColor: "#020202",
  secondaryBorderColor: "#020202",
  tertiaryBorderColor: "#020202",
  nodeBorder: "#020202",
  clusterBorder: "#020202",
  lineColor: "#020202",
  arrowheadColor: "#020202",
  noteBkgColor: "#040404",
  noteTextColor: "#010101",
  noteBorderColor: "#020202",
  errorBkgColor: "#030303",
  errorTextColor: "#010101",
};
// The font the page's diagram style names; mermaid sizes each box to its
// text in this font.
const FONT = '"DejaVu Sans", Verdana, sans-serif';
// What runs in the page, beside mermaid.
const IN_PAGE = path.join(
  path.dirname(fileURLToPath(import.meta.url)),
  "draw_diagram.js",
);

// The first word of a Mermaid text: the kind of diagram it is.
export function diagramKind(text) {
  const line = text
    .split("\n")
    .map((line) => line.trim())
    .find((line) => line && !line.startsWith("%%"));
  return line ? line.split(/\s+/)[0] : "";
}

// The text as mermaid is given it. Without HTML labels mermaid drops a ">"
// or "<" in a flowchart's label (a "->" comes out as "-"), so there they
// are written as mermaid's entities.
function source(text) {
  if (!["flowchart", "graph"].includes(diagramKind(text))) return text;
  return text.replace(/"[^"\n]*"/g, (label) =>
    label.replace(/</g, "#lt;").replace(/>/g, "#gt;"),
  );
}

function cacheKey(text, modules) {
  const version = JSON.parse(
    readFileSync(path.join(modules, "mermaid", "package.json"), "utf8"),
  ).version;
  return createHash("sha256")
    .update(version)
    .update("\0")
    .update(readFileSync(fileURLToPath(import.meta.url)))
    .update("\0")
    .update(readFileSync(IN_PAGE))
    .update("\0")
    .update(text)
    .digest("hex");
}

// The pictures of `diagrams` ([{ text, where }], where names the README and
// the block for a message), in their order, as SVG markup whose ids begin
// with ID_PREFIX. A text that mermaid cannot read throws an error that names
// its README and its first line.
export async function renderDiagrams(diagrams, { browser, modules, cache }) {
  modules = path.resolve(modules);
  mkdirSync(cache, { recursive: true });
  const files = diagrams.map(({ text }) =>
    path.join(cache, `${cacheKey(text, modules)}.svg`),
  );
  const missing = diagrams
    .map((diagram, index) => ({ ...diagram, file: files[index] }))
    .filter(({ file }) => !existsSync(file));
  if (missing.length) await draw(missing, browser, modules);
  // Pictures of texts that are gone go too.
  for (const name of readdirSync(cache))
    if (name.endsWith(".svg") && !files.includes(path.join(cache, name)))
      rmSync(path.join(cache, name));
  return files.map((file) => readFileSync(file, "utf8"));
}

async function draw(diagrams, executable, modules) {
  const require = createRequire(path.join(modules, "noop.js"));
  const puppeteer = require("puppeteer-core");
  const args = ["--no-first-run", "--no-default-browser-check"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: executable,
    headless: true,
    args,
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    // The page's colours as the drawing's own, so that a property written
    // as the page's colour computes to what mermaid drew.
    await page.setContent(
      "<!doctype html><html><head><style>:root{" +
        Object.entries(COLOURS)
          .map(([colour, name]) => `${name}:${colour};`)
          .join("") +
        `}body{font-family:${FONT}}</style></head><body></body></html>`,
    );
    await page.addScriptTag({
      path: path.join(modules, "mermaid", "dist", "mermaid.min.js"),
    });
    await page.addScriptTag({ path: IN_PAGE });
    for (const diagram of diagrams) {
      const result = await page.evaluate(
        (text, options) => window.drawDiagram(text, options),
        source(diagram.text),
        {
          theme: THEME,
          font: FONT,
          colours: COLOURS,
          prefix: ID_PREFIX,
        },
      );
      if (result.error)
        throw new Error(
          `${diagram.where}: the Mermaid block that begins ` +
            `"${diagram.text.split("\n")[0]}" cannot be drawn:\n${result.error}`,
        );
      writeFileSync(diagram.file, result.svg);
    }
  } finally {
    await browser.close();
  }
}
