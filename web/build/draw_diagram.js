// The part of render_diagrams.mjs that runs in the headless page, beside
// mermaid: a plain script (no module) that the builder adds to the page,
// where it defines window.drawDiagram. That draws one diagram with mermaid
// (window.mermaid), then rewrites the picture as render_diagrams.mjs's
// header says, and returns { svg } or { error }.

window.drawDiagram = async function (text, { theme, font, colours, prefix }) {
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
};
