// The lessons' Mermaid diagrams on the page: each block of a lesson's README
// section is a picture there, captioned by its kind and named by its Mermaid
// text, drawn with every label it has (not mermaid's error picture) and its
// abstract members in italics, legible in the light and the dark colour
// scheme and on a phone; no id on the page is used twice.
// A screenshot of each diagram in each scheme goes to the output folder. See
// harness.cjs for the options.

"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const {
  Browser,
  check,
  contrast,
  finish,
  lessonSection,
  session,
  lacks,
} = require("./harness.cjs");

const state = session();
const { manifest } = state.options;

// The caption's first words for each kind of diagram, the first word of its
// Mermaid text.
const KINDS = {
  classDiagram: "Class diagram",
  flowchart: "Flowchart",
  graph: "Flowchart",
};

// The Mermaid blocks of a program's lesson: its README's section, from the
// level-2 heading that begins with the program's name to the next one.
function mermaidBlocks(entry) {
  const { tokens } = lessonSection(state.options, entry);
  const blocks = [];
  const walk = (list) => {
    for (const token of list ?? []) {
      if (token.type === "code" && (token.lang || "").trim() === "mermaid")
        blocks.push(token.text);
      walk(token.tokens);
      walk(token.items);
    }
  };
  walk(tokens);
  return blocks;
}

// What a picture must show of its text: each quoted label and each class
// name, blanks aside.
function labels(text) {
  return [
    ...[...text.matchAll(/"([^"]+)"/g)].map((match) => match[1]),
    ...[...text.matchAll(/^\s*class\s+(\w+)/gm)].map((match) => match[1]),
  ].map((label) => label.replace(/\s/g, ""));
}

test("diagrams", { skip: lacks(state.options, "narrow") }, async () => {
  const programs = manifest.programs.map((entry) => ({
    name: entry.name,
    blocks: mermaidBlocks(entry),
  }));
  check(
    programs.some(({ blocks }) => blocks.length > 0),
    "no lesson has a Mermaid block to look for",
  );
  fs.mkdirSync(state.options.out, { recursive: true });
  for (const scheme of ["light", "dark"]) {
    const browser = await Browser.launch(state.options, { scheme });
    try {
      for (const { name, blocks } of programs) {
        const page = await browser.open(`${state.origin}/#${name}`);
        const found = await page.evaluate((program) => {
          const article = document.getElementById(`lesson-${program}`);
          const colour = (element, property) =>
            getComputedStyle(element).getPropertyValue(property);
          const seen = (value) =>
            value && value !== "none" && !/rgba\(.*, 0\)$/.test(value);
          const background = colour(document.body, "background-color");
          return {
            ids: [...document.querySelectorAll("[id]")].map((e) => e.id),
            figures: [...article.querySelectorAll("figure.diagram")].map(
              (figure) => {
                const svg = figure.querySelector("svg");
                if (!svg)
                  return {
                    svg: false,
                    caption: figure.querySelector("figcaption")?.textContent,
                  };
                const box = svg.getBoundingClientRect();
                const inMarker = (element) => element.closest("marker");
                const texts = [...svg.querySelectorAll("text")];
                const shapes = [
                  ...svg.querySelectorAll("rect, path, polygon, circle"),
                ].filter((element) => !inMarker(element));
                return {
                  svg: true,
                  caption: figure.querySelector("figcaption")?.textContent,
                  role: svg.getAttribute("role"),
                  name: (svg.getAttribute("aria-labelledby") || "")
                    .split(/\s+/)
                    .map((id) => document.getElementById(id)?.textContent)
                    .join(" ")
                    .trim(),
                  words: svg.textContent.replace(/\s/g, ""),
                  rows: texts.map((text) => ({
                    words: text.textContent.replace(/\s/g, ""),
                    italic:
                      getComputedStyle(
                        [...text.querySelectorAll("tspan")].pop() ?? text,
                      ).fontStyle === "italic",
                  })),
                  width: box.width,
                  height: box.height,
                  textColours: [
                    ...new Set(texts.map((text) => colour(text, "fill"))),
                  ],
                  fills: [
                    ...new Set([
                      background,
                      ...shapes
                        .map((shape) => colour(shape, "fill"))
                        .filter(seen),
                    ]),
                  ],
                  lines: [
                    ...new Set(
                      shapes
                        .map((shape) => colour(shape, "stroke"))
                        .filter(seen),
                    ),
                  ],
                };
              },
            ),
          };
        }, name);

        const pictures = found.figures.filter((figure) => figure.svg);
        check(
          pictures.length === blocks.length &&
            found.figures.length === blocks.length,
          `${name}, ${scheme}: ${blocks.length} Mermaid blocks, ${pictures.length} pictures among ${found.figures.length} diagrams`,
        );
        pictures.forEach((picture, index) => {
          const text = blocks[index];
          if (text === undefined) return;
          const label = `${name}, ${scheme}, diagram ${index + 1}`;
          const kind = KINDS[text.trim().split(/\s+/)[0]];
          check(
            kind && picture.caption?.startsWith(kind),
            `${label}: captioned "${picture.caption}", not as a ${kind}`,
          );
          check(
            picture.role === "img" && picture.name === text.trim(),
            `${label}: the picture (role ${picture.role}) is named ${JSON.stringify(picture.name.slice(0, 60))}, not by its Mermaid text`,
          );
          check(
            !/Syntaxerror/i.test(picture.words) &&
              picture.width > 100 &&
              picture.height > 50,
            `${label}: not drawn (${picture.width}x${picture.height}): ${picture.words.slice(0, 60)}`,
          );
          const lost = labels(text).filter(
            (words) => !picture.words.includes(words),
          );
          check(
            lost.length === 0,
            `${label}: the picture lacks ${JSON.stringify(lost)}`,
          );
          // A class's member functions: in italics when abstract (a "*"
          // after the parameters), upright otherwise.
          for (const match of text.matchAll(
            /^\s*[-+#~]([^\n(]*\([^\n)]*\))(\*?)/gm,
          )) {
            const member = match[1].replace(/\s/g, "");
            const line = picture.rows.find(({ words }) =>
              words.includes(member),
            );
            check(
              line && line.italic === (match[2] === "*"),
              `${label}: ${match[1]} is ${line ? (line.italic ? "in italics" : "upright") : "missing"}`,
            );
          }
          for (const text of picture.textColours)
            for (const fill of picture.fills)
              check(
                contrast(text, fill) >= 4.5,
                `${label}: text ${text} on ${fill} is ${contrast(text, fill).toFixed(2)}:1`,
              );
          for (const line of picture.lines)
            check(
              contrast(line, picture.fills[0]) >= 3,
              `${label}: lines ${line} on ${picture.fills[0]} are ${contrast(line, picture.fills[0]).toFixed(2)}:1`,
            );
        });
        const repeated = [
          ...new Set(
            found.ids.filter((id, index) => found.ids.indexOf(id) !== index),
          ),
        ];
        check(
          repeated.length === 0,
          `${name}: ids used twice on the page: ${repeated.slice(0, 10).join(", ")}`,
        );
        // On a phone a wide picture, at full size (its button), keeps its
        // text at the size it was drawn at, in a box of the column's width
        // that scrolls sideways.
        if (scheme === "light" && pictures.length) {
          await page.setViewport({ width: 390, height: 844 });
          await page.reload({ waitUntil: "load" });
          const phone = await page.evaluate((program) => {
            const figures = [
              ...document.querySelectorAll(
                `#lesson-${program} figure.diagram:has(svg)`,
              ),
            ];
            for (const figure of figures)
              figure.querySelector(".diagram-size").click();
            return figures.map((figure) => {
              const svg = figure.querySelector("svg");
              return {
                right: svg.parentElement.getBoundingClientRect().right,
                scale:
                  svg.getBoundingClientRect().width / svg.viewBox.baseVal.width,
              };
            });
          }, name);
          check(
            phone.every(({ right, scale }) => right <= 390 && scale > 0.99),
            `${name} at 390 px: the pictures' boxes end at ${phone.map(({ right }) => right.toFixed(0)).join(", ")} px, at ${phone.map(({ scale }) => scale.toFixed(2)).join(", ")} of their legible width`,
          );
          await page.setViewport({ width: 1400, height: 900 });
          await page.reload({ waitUntil: "load" });
        }
        const handles = await page.$$(
          `#lesson-${name} figure.diagram:has(svg)`,
        );
        for (const [index, handle] of handles.entries()) {
          await handle.scrollIntoView();
          await handle.screenshot({
            path: path.join(
              state.options.out,
              `diagram-${name}-${index + 1}-${scheme}.png`,
            ),
          });
        }
        await page.close();
      }
    } finally {
      await browser.close();
    }
  }
  console.log(
    `diagrams: ${programs.map(({ name, blocks }) => `${name} ${blocks.length}`).join(", ")}; screenshots in ${state.options.out}`,
  );
  finish();
});
