// Draws the lessons' Mermaid diagrams as SVG while the site is built, with
// mermaid run in a headless Chromium (puppeteer-core drives it), so the page
// itself loads no renderer.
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
// renderer's version and this file, so the browser starts only when a
// diagram is new or changed.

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
  const script = readFileSync(fileURLToPath(import.meta.url));
  return createHash("sha256")
    .update(version)
    .update("\0")
    .update(script)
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
    for (const diagram of diagrams) {
      const result = await page.evaluate(drawInPage, source(diagram.text), {
        theme: THEME,
        font: FONT,
        colours: COLOURS,
        prefix: ID_PREFIX,
      });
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

// Runs in the page: draws one diagram with mermaid, then rewrites the
// picture as the module's header says.
async function drawInPage(text, { theme, font, colours, prefix }) {
  const mermaid = window.mermaid;
  mermaid.initialize({
    startOnLoad: false,
    securityLevel: "strict",
    theme: "base",
    themeVariables: { ...theme, fontFamily: font },
    fontFamily: font,
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    class: { htmlLabels: false },
  });
  try {
    await mermaid.parse(text);
  } catch (error) {
    return { error: String(error.message || error) };
  }
  let drawn;
  try {
    drawn = await mermaid.render("drawn", text);
  } catch (error) {
    return { error: String(error.message || error).split("\n")[0] };
  }
  const holder = document.createElement("div");
  holder.innerHTML = drawn.svg;
  document.body.append(holder);
  const original = holder.querySelector("svg");
  if (/Syntax error/i.test(original.textContent))
    return { error: "mermaid drew its error picture" };
  // Mermaid sets the italics of an abstract member (a "*" after it) on the
  // member's line, then writes each of its words upright; the words follow
  // their line here, as they do in mermaid's HTML labels.
  for (const word of original.querySelectorAll(
    'tspan.text-inner-tspan[font-style="normal"]',
  ))
    word.removeAttribute("font-style");

  // The copy, without mermaid's style sheet, classes or the presentation
  // attributes of the properties below, gets each property that differs
  // from its computed value in the drawing, element by element from the
  // root down, so that an element inherits what its parent now has.
  const properties = [
    "fill",
    "fill-opacity",
    "stroke",
    "stroke-width",
    "stroke-dasharray",
    "stroke-opacity",
    "opacity",
    "font-family",
    "font-size",
    "font-style",
    "font-weight",
    "text-anchor",
    "dominant-baseline",
    "display",
    "visibility",
  ];
  const copy = original.cloneNode(true);
  // Mermaid's style sheet names the drawing by its id.
  copy.removeAttribute("id");
  copy.querySelectorAll("style").forEach((style) => style.remove());
  holder.append(copy);
  const before = [original, ...original.querySelectorAll("*")].filter(
    (element) => element.localName !== "style",
  );
  const after = [copy, ...copy.querySelectorAll("*")];
  const wanted = before.map((element) => {
    const style = getComputedStyle(element);
    return properties.map((name) => style.getPropertyValue(name));
  });
  for (const element of after) {
    for (const name of [...properties, "class", "style"])
      element.removeAttribute(name);
    for (const attribute of [...element.attributes])
      if (attribute.name.startsWith("data-"))
        element.removeAttribute(attribute.name);
  }
  const colourName = (value) => {
    const match = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(value);
    if (!match) return null;
    const hex =
      "#" +
      match
        .slice(1)
        .map((n) => Number(n).toString(16).padStart(2, "0"))
        .join("");
    return colours[hex] ?? `unknown ${hex}`;
  };
  const unknown = new Set();
  after.forEach((element, index) => {
    const style = getComputedStyle(element);
    properties.forEach((name, n) => {
      const value = wanted[index][n];
      if (style.getPropertyValue(name) === value) return;
      const colour = colourName(value);
      if (colour && colour.startsWith("unknown")) unknown.add(colour.slice(8));
      element.style.setProperty(
        name,
        colour && !colour.startsWith("unknown") ? `var(${colour})` : value,
      );
    });
  });
  if (unknown.size)
    return {
      error: `colours with no part in the page's scheme: ${[...unknown].join(", ")}`,
    };

  // Of the ids, only those something refers to (a marker, a clip path) stay,
  // renamed. Markers no line uses go, with what is left empty.
  const referred = new Set();
  for (const element of copy.querySelectorAll("*"))
    for (const attribute of element.attributes)
      for (const match of attribute.value.matchAll(/url\(#([^)]+)\)/g))
        referred.add(match[1]);
  const referable =
    "marker, filter, linearGradient, radialGradient, clipPath, mask, pattern, symbol";
  for (const element of copy.querySelectorAll(referable))
    if (!referred.has(element.id)) element.remove();
  const names = new Map();
  for (const element of copy.querySelectorAll("[id]")) {
    if (!referred.has(element.id)) {
      element.removeAttribute("id");
      continue;
    }
    names.set(element.id, `${prefix}-${names.size + 1}`);
    element.id = names.get(element.id);
  }
  copy.removeAttribute("id");
  for (const element of copy.querySelectorAll("*"))
    for (const attribute of [...element.attributes])
      if (attribute.value.includes("url(#"))
        element.setAttribute(
          attribute.name,
          attribute.value.replace(
            /url\(#([^)]+)\)/g,
            (whole, id) => `url(#${names.get(id) ?? id})`,
          ),
        );
  let emptied = true;
  while (emptied) {
    emptied = false;
    for (const element of copy.querySelectorAll("g, defs, text, tspan"))
      if (!element.hasChildNodes() && !element.textContent) {
        element.remove();
        emptied = true;
      }
  }
  for (const rect of copy.querySelectorAll("rect"))
    if (!rect.hasAttribute("width")) rect.remove();
  for (const name of ["role", "aria-roledescription", "width"])
    copy.removeAttribute(name);
  // Its width as drawn: the page fits the picture to its column, and shows
  // it at this width when asked.
  copy.style.setProperty("--width", original.style.maxWidth);

  // A group with no attributes of its own gives way to what it holds, and
  // the words of a line, each a bare span of its own, join into one text.
  for (const group of copy.querySelectorAll("g"))
    if (!group.attributes.length) group.replaceWith(...group.childNodes);
  for (const line of copy.querySelectorAll("tspan")) {
    const words = [...line.children];
    if (
      words.length > 1 &&
      words.length === line.childNodes.length &&
      words.every(
        (word) =>
          word.localName === "tspan" &&
          !word.attributes.length &&
          !word.children.length,
      )
    )
      line.replaceChildren(words.map((word) => word.textContent).join(""));
  }

  // Coordinates to a hundredth of a pixel.
  const round = (value) =>
    value.replace(/-?\d+\.\d{3,}(e-?\d+)?/g, (number) =>
      String(Math.round(Number(number) * 100) / 100),
    );
  for (const element of [copy, ...copy.querySelectorAll("*")])
    for (const attribute of [...element.attributes])
      if (
        /^(d|points|transform|viewBox|x|y|x1|x2|y1|y2|cx|cy|r|rx|ry|width|height|refX|refY|markerWidth|markerHeight|style)$/.test(
          attribute.name,
        )
      )
        element.setAttribute(attribute.name, round(attribute.value));
  const svg = copy.outerHTML;
  holder.remove();
  const left = Object.keys(colours).filter((colour) =>
    svg.toLowerCase().includes(colour),
  );
  if (left.length)
    return {
      error: `mermaid's colours left in the picture: ${left.join(", ")}`,
    };
  return { svg };
}
