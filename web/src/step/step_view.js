// The step view: a program's trace (step_run.js runs it under trace.js)
// shown a step at a time: the step as a sentence, the source with the
// step's line marked, the output so far, and each frame's variables, the
// statics and the objects on the heap as boxes, pointers and references
// naming the object they point at with an arrow drawn to it, each
// polymorphic object with its dynamic type and its vtable. A lesson's link
// to a step opens it at the step its event names (goTo). The page loads
// this module only when Step through is pressed.
//
// Keys, in the view: Left and Right a step back and forward, Down steps
// over (the next step in this frame or an outer one), Up steps out (the
// next step in an outer frame), Home and End the first and last step.

import { eventName } from "./events.js";
import {
  MARK_WORDS,
  StepModel,
  arrayWords,
  pointerAddress,
  typeWords,
  valueKind,
  vptrWords,
} from "./step_model.js";
import { element } from "../page/dom.js";

const SVG = "http://www.w3.org/2000/svg";

// Makes parent's children the nodes given, in order, moving and removing
// as few as it can: a node already in its place is not touched.
function reconcile(parent, nodes) {
  const wanted = new Set(nodes);
  let at = parent.firstChild;
  for (const node of nodes) {
    // A node no longer wanted goes first, so that those after it are not
    // moved in front of it.
    while (at && !wanted.has(at)) {
      const next = at.nextSibling;
      at.remove();
      at = next;
    }
    if (node === at) at = at.nextSibling;
    else parent.insertBefore(node, at);
  }
  while (at) {
    const next = at.nextSibling;
    at.remove();
    at = next;
  }
}
let shown = null;

// The view open now, or the last one opened, or null.
export function shownView() {
  return shown;
}

// Opens the view of `program`'s trace in `container` (emptied first).
// options: trace and status, the traced run's (step_run.js); sources, the
// text of each file that ran; startedAt, when Step through was pressed;
// onStep(file, line), if given, told each step shown (the editor marks its
// line), and (null, null) once the view closes.
export function showTrace(
  program,
  container,
  { trace, status, sources, startedAt = performance.now(), onStep = null },
) {
  shown?.close();
  if (!document.querySelector("link[data-step-view]")) {
    const style = element("link", {
      rel: "stylesheet",
      href: new URL("step_view.css", import.meta.url).href,
      "data-step-view": "",
    });
    document.head.append(style);
  }
  container.hidden = false;
  shown = new StepView(container, program, trace, sources, status, onStep);
  // From the press of Step through to its first step shown.
  shown.timeToFirstStep = performance.now() - startedAt;
  return shown;
}

// The view of one trace in its container: the DOM of what its model
// (step_model.js) says the shown step holds, each step changing only the
// nodes whose words differ from the last step's.
class StepView {
  constructor(container, program, trace, sources, status, onStep = null) {
    this.container = container;
    this.onStep = onStep;
    this.program = program;
    this.trace = trace;
    this.sources = sources;
    this.status = status;
    this.model = new StepModel(trace);
    this.build();
    this.show(0);
  }

  // Shows the step an event names (events.js), as a link to it gives it;
  // one the trace does not hold is said so, and the first step stays.
  goTo(name) {
    const found = this.model.events.find((event) => eventName(event) === name);
    if (!found) {
      this.container.prepend(
        element("p", {
          className: "step-note",
          role: "status",
          text: `This trace has no step "${name}".`,
        }),
      );
      return false;
    }
    this.eventList.value = String(found.step);
    this.show(found.step);
    return true;
  }

  close() {
    this.container.replaceChildren();
    this.container.hidden = true;
    this.onStep?.(null, null);
  }

  build() {
    const { trace } = this;
    const count = trace.steps.length;
    const button = (text, key, action) => {
      const node = element("button", {
        type: "button",
        text,
        "aria-keyshortcuts": key,
      });
      node.addEventListener("click", action);
      return node;
    };
    this.sentence = element("p", {
      className: "step-sentence",
      "aria-live": "polite",
    });
    this.slider = element("input", {
      type: "range",
      min: "0",
      max: String(Math.max(0, count - 1)),
      value: "0",
      "aria-label": "Step",
    });
    this.slider.addEventListener("input", () =>
      this.show(Number(this.slider.value)),
    );
    this.eventList = element("select", { "aria-label": "Go to an event" });
    this.eventList.append(
      element("option", { value: "", text: "Go to an event…" }),
    );
    for (const event of this.model.events)
      this.eventList.append(
        element("option", {
          value: String(event.step),
          text: eventName(event),
        }),
      );
    this.eventList.addEventListener("change", () => {
      if (this.eventList.value !== "") this.show(Number(this.eventList.value));
    });
    const toggle = element("input", { type: "checkbox", checked: "" });
    toggle.checked = true;
    toggle.addEventListener("change", () => {
      this.model.showCompilerWritten = toggle.checked;
      this.show(this.model.index);
    });
    const controls = element(
      "div",
      { className: "step-controls", role: "toolbar", "aria-label": "Steps" },
      button("◀ Back", "ArrowLeft", () => this.move(-1)),
      button("Forward ▶", "ArrowRight", () => this.move(1)),
      button("Step over", "ArrowDown", () => this.stepOver()),
      button("Step out", "ArrowUp", () => this.stepOut()),
      this.slider,
      this.eventList,
      element("label", {}, toggle, " compiler-written functions"),
      button("Close", "Escape", () => this.close()),
    );
    this.source = element("pre", {
      className: "step-source",
      "aria-label": "Source",
      tabindex: "0",
    });
    this.frames = element("div", { className: "step-frames" });
    // The arrows follow the boxes when the pane's width changes, drawn in
    // the next frame: drawing resizes the arrows' layer, which within the
    // observer's own callback is a notification it cannot deliver (WebKit
    // reports that as an error).
    let width = 0;
    let drawing = false;
    new ResizeObserver(([entry]) => {
      if (entry.contentRect.width === width) return;
      width = entry.contentRect.width;
      if (drawing) return;
      drawing = true;
      requestAnimationFrame(() => {
        drawing = false;
        this.drawArrows();
      });
    }).observe(this.frames);
    this.output = element("pre", {
      className: "step-output",
      "aria-label": "Output so far",
      tabindex: "0",
    });
    const notes = [];
    if (trace.capped)
      notes.push(
        element("p", {
          className: "step-note",
          text: `The trace stops at ${count} steps, its cap; the program ran on to its end.`,
        }),
      );
    this.container.replaceChildren(
      element("h2", { text: `Step through ${this.program}` }),
      ...notes,
      controls,
      this.sentence,
      element(
        "div",
        { className: "step-panes" },
        element("section", { "aria-label": "Source" }, this.source),
        element("section", { "aria-label": "Frames" }, this.frames),
      ),
      element("h3", { text: "Output so far" }),
      this.output,
    );
    this.container.tabIndex = -1;
    this.container.addEventListener("keydown", (event) => {
      if (event.target === this.eventList || event.target === this.slider) {
        if (event.target === this.slider) return;
        if (event.key !== "Escape") return;
      }
      const actions = {
        ArrowLeft: () => this.move(-1),
        ArrowRight: () => this.move(1),
        ArrowDown: () => this.stepOver(),
        ArrowUp: () => this.stepOut(),
        Home: () => this.show(0),
        End: () => this.show(this.trace.steps.length - 1),
        Escape: () => this.close(),
      };
      const action = actions[event.key];
      if (!action) return;
      event.preventDefault();
      action();
    });
  }

  move(direction) {
    this.showFound(this.model.moved(direction));
  }

  stepOver() {
    this.showFound(this.model.over());
  }

  stepOut() {
    this.showFound(this.model.out());
  }

  showFound(index) {
    if (index !== null) this.show(index);
  }

  show(index) {
    const { model, trace } = this;
    model.index = index;
    const step = trace.steps[index];
    this.slider.value = String(index);
    this.container.dataset.step = String(index);
    const names = model.namesAt(step);
    const file = model.fileOf(this.sources, step);
    const lines = this.sourceLines(file);
    if (file) this.onStep?.(file, step.line);
    const text = (lines[step.line - 1] ?? "").trim();
    this.sentence.textContent = model.sentence(text, names);
    this.showSource(file, lines, step.line);
    if (this.outputLength !== step.output) {
      this.output.textContent = trace.output.slice(0, step.output);
      this.outputLength = step.output;
    }
    // The boxes, each object's row kept by its name and each pointer's
    // value with the address it holds, for the arrows between them. A box
    // or a row that is as it was at the last step is left in place, so a
    // step redraws only what it changed.
    this.rows = new Map();
    this.pointers = [];
    this.names = names;
    const frames = [];
    const others = [];
    for (const box of model.boxes(names)) {
      const node = this.frameBox(
        box.key,
        box.title,
        box.line,
        box.variables,
        names,
        box.current,
      );
      if (box.frame) frames.unshift(node);
      else others.push(node);
    }
    const boxes = [...frames, ...others];
    if (!this.arrows) {
      this.arrows = document.createElementNS(SVG, "svg");
      this.arrows.setAttribute("class", "step-arrows");
      this.arrows.setAttribute("aria-hidden", "true");
    }
    reconcile(this.frames, [...boxes, this.arrows]);
    // Every change made, the layout is read once, for both.
    this.scrollSource();
    this.drawArrows();
  }

  // The lines of a file, each a node made once per file.
  sourceLines(file) {
    if (!file) return [];
    this.lineCache ??= new Map();
    if (!this.lineCache.has(file)) {
      const lines = this.sources[file].split("\n");
      if (lines[lines.length - 1] === "") lines.pop();
      lines.nodes = lines.map((line, at) =>
        element(
          "span",
          { className: "step-line" },
          `${String(at + 1).padStart(4)}  ${line}\n`,
        ),
      );
      this.lineCache.set(file, lines);
    }
    return this.lineCache.get(file);
  }

  // The step's file in the source pane, its line marked; the file's nodes
  // are put in only when the file changes.
  showSource(file, lines, number) {
    if (this.shownFile !== file || !file) {
      this.source.replaceChildren(...(lines.nodes ?? []));
      this.shownFile = file;
    }
    const previous = this.markedLine;
    if (previous) {
      previous.classList.remove("step-current");
      previous.removeAttribute("aria-current");
    }
    const node = lines.nodes?.[number - 1];
    this.markedLine = node;
    if (!node) return;
    node.classList.add("step-current");
    node.setAttribute("aria-current", "true");
  }

  // The marked line brought into view in its pane alone, not the page.
  scrollSource() {
    const node = this.markedLine;
    if (!node) return;
    const pane = this.source;
    const top = node.offsetTop;
    if (
      top < pane.scrollTop ||
      top + node.offsetHeight > pane.scrollTop + pane.clientHeight
    )
      pane.scrollTop = top - pane.clientHeight / 2;
  }

  // An arrow from each pointer's and reference's value to the row of the
  // object it names, drawn over the frames: out to the right, along a lane
  // of the right margin, and in to the right end of the object's row. The
  // text of each value names the object too, for those who do not see
  // the arrows.
  drawArrows() {
    const svg = this.arrows;
    if (!svg) return;
    const pane = this.frames;
    const box = pane.getBoundingClientRect();
    const width = pane.scrollWidth;
    const height = pane.scrollHeight;
    const ends = [];
    for (const [node, address] of this.pointers) {
      const name = this.names.get(address);
      const target = name && this.rows.get(name);
      if (!target || target.contains(node)) continue;
      ends.push([node, target, name]);
    }
    const rects = ends.map(([node, target]) => [
      node.getBoundingClientRect(),
      target.getBoundingClientRect(),
    ]);
    svg.setAttribute("width", String(width));
    svg.setAttribute("height", String(height));
    svg.setAttribute("viewBox", `0 0 ${width} ${height}`);
    const paths = rects.map(([from, to], at) => {
      const lane = width - 4 - (at % 5) * 5;
      const x1 = Math.min(from.right - box.left + 3, lane - 2);
      const y1 = from.top - box.top + from.height / 2;
      const x2 = to.right - box.left + 1;
      const y2 = to.top - box.top + Math.min(to.height / 2, 10);
      const arrow = document.createElementNS(SVG, "g");
      arrow.setAttribute("data-from", ends[at][0].dataset.path ?? "");
      arrow.setAttribute("data-to", ends[at][2]);
      const line = document.createElementNS(SVG, "path");
      line.setAttribute("d", `M${x1} ${y1}H${lane}V${y2}H${x2 + 6}`);
      const head = document.createElementNS(SVG, "path");
      head.setAttribute("class", "step-head");
      head.setAttribute("d", `M${x2} ${y2}l7 -4v8z`);
      arrow.append(line, head);
      return arrow;
    });
    svg.replaceChildren(...paths);
  }

  // key: which frame the box is, its depth and function, by which it is
  // kept from one step to the next.
  frameBox(key, title, line, variables, names, current) {
    this.boxes ??= new Map();
    let kept = this.boxes.get(key);
    if (!kept) {
      const heading = element("h3");
      kept = {
        box: element("div", { "data-function": title }, heading),
        heading,
        rows: new Map(),
      };
      this.boxes.set(key, kept);
    }
    const { box, heading } = kept;
    const className = current ? "step-frame step-current-frame" : "step-frame";
    if (box.className !== className) box.className = className;
    const words = this.model.heading(title, line);
    if (heading.textContent !== words) heading.textContent = words;
    const rows = [heading];
    variables.forEach((variable, at) => {
      const row = this.variableRow(kept.rows, at, title, variable);
      if (row) rows.push(row);
    });
    reconcile(box, rows);
    return box;
  }

  // A variable's row, kept by its place in its frame and its name; a step
  // that changes its value changes only the words that differ.
  variableRow(rows, at, title, [name, id, , mark]) {
    if (!this.model.shows(mark)) return null;
    const path = this.model.path(title, name);
    const key = `${at}\n${name}`;
    let kept = rows.get(key);
    if (!kept) {
      const row = element("div", {
        className: "step-variable",
        "data-name": name,
      });
      const markNode = element("span", { className: "step-mark" });
      row.append(
        element("span", { className: "step-name", text: name || "(unnamed)" }),
      );
      kept = { row, markNode, view: null, id: null, mark: undefined };
      rows.set(key, kept);
    }
    const { row, markNode } = kept;
    if (kept.mark !== mark) {
      const words = MARK_WORDS[mark];
      if (words) {
        markNode.textContent = words;
        row.insertBefore(markNode, row.children[1] ?? null);
      } else markNode.remove();
    }
    if (mark === "uninitialised") {
      kept.view?.node.remove();
      kept.view = null;
    } else if (kept.id !== id || !kept.view) {
      const view = this.patch(kept.view, this.model.objects[id]);
      if (view !== kept.view) {
        if (kept.view) kept.view.node.replaceWith(view.node);
        else row.append(view.node);
        kept.view = view;
      }
    }
    kept.id = id;
    kept.mark = mark;
    this.keepRow(path, row);
    if (kept.view) this.walk(kept.view, path);
    return row;
  }

  // The row an object's name leads to: the first shown by that name.
  keepRow(path, row) {
    if (!this.rows.has(path)) this.rows.set(path, row);
  }

  // Each row of a value's parts kept by its name, and each pointer's
  // words brought up to date, since what a pointer names may change from
  // step to step.
  walk(view, path) {
    if (view.kind === "class") {
      for (const part of view.bases) {
        this.keepRow(`the ${part.name} part of ${path}`, part.row);
        this.walk(part.view, path);
      }
      for (const part of view.fields) {
        this.keepRow(`${path}.${part.name}`, part.row);
        this.walk(part.view, `${path}.${part.name}`);
      }
    } else if (view.kind === "array")
      view.items.forEach((part, at) => {
        this.keepRow(`${path}[${at}]`, part.row);
        this.walk(part.view, `${path}[${at}]`);
      });
    else if (view.address) {
      const text = this.model.describe(view.value, this.names);
      if (view.node.textContent !== text) view.node.textContent = text;
      view.node.dataset.path = path;
      this.pointers.push([view.node, view.address]);
    }
  }

  // A value's view, {kind, node, value, ...its parts}: `view` changed in
  // place where it has the same parts, else a new one.
  patch(view, value) {
    const kind = valueKind(value);
    if (!view || view.kind !== kind) return this.make(value);
    if (kind === "class") {
      const same = (parts, list) =>
        parts.length === (list ?? []).length &&
        parts.every((part, at) => part.name === list[at][0]);
      if (
        view.value.class !== value.class ||
        "dynamic" in view.value !== "dynamic" in value ||
        !same(view.bases, value.bases) ||
        !same(view.fields, value.fields)
      )
        return this.make(value);
      const type = typeWords(value);
      if (view.type.textContent !== type) view.type.textContent = type;
      if (view.vptr) {
        const vptr = vptrWords(value);
        if (view.vptr.textContent !== vptr) view.vptr.textContent = vptr;
      }
      const update = (part, inner) => {
        const next = this.patch(part.view, inner);
        if (next !== part.view) {
          part.view.node.replaceWith(next.node);
          part.view = next;
        }
      };
      view.bases.forEach((part, at) => update(part, value.bases[at][1]));
      view.fields.forEach((part, at) => update(part, value.fields[at][1]));
    } else if (kind === "array") {
      if (
        view.items.length !== value.array.length ||
        view.value.size !== value.size ||
        view.value.of !== value.of
      )
        return this.make(value);
      view.items.forEach((part, at) => {
        const next = this.patch(part.view, value.array[at]);
        if (next !== part.view) {
          part.view.node.replaceWith(next.node);
          part.view = next;
        }
      });
    } else {
      const pointer = kind === "pointer";
      if (view.pointer !== pointer) return this.make(value);
      view.address = pointer ? pointerAddress(value) : null;
      if (!view.address) {
        const text = this.model.describe(value, this.names);
        if (view.node.textContent !== text) view.node.textContent = text;
      }
    }
    view.value = value;
    return view;
  }

  make(value) {
    const kind = valueKind(value);
    if (kind === "class") {
      const node = element("div", { className: "step-object" });
      const type = element("span", {
        className: "step-type",
        text: typeWords(value),
      });
      node.append(type);
      let vptr = null;
      if ("dynamic" in value) {
        vptr = element("div", {
          className: "step-vptr",
          text: vptrWords(value),
        });
        node.append(vptr);
      }
      const part = (name, label, inner) => {
        const row = element("div", {
          className: "step-variable",
          "data-name": label,
        });
        const view = this.make(inner);
        row.append(
          element("span", { className: "step-name", text: label }),
          view.node,
        );
        node.append(row);
        return { name, row, view };
      };
      const bases = (value.bases ?? []).map(([name, inner]) =>
        part(name, `(${name} part)`, inner),
      );
      const fields = (value.fields ?? []).map(([name, inner]) =>
        part(name, name, inner),
      );
      return { kind, node, value, type, vptr, bases, fields };
    }
    if (kind === "array") {
      const node = element("div", { className: "step-object" });
      const type = value.of
        ? element("span", { className: "step-type", text: arrayWords(value) })
        : null;
      if (type) node.append(type);
      const items = value.array.map((inner, at) => {
        const row = element("div", {
          className: "step-variable",
          "data-name": `[${at}]`,
        });
        const view = this.make(inner);
        row.append(
          element("span", { className: "step-name", text: `[${at}]` }),
          view.node,
        );
        node.append(row);
        return { row, view };
      });
      if (value.size > value.array.length)
        node.append(
          element("div", {
            className: "step-note",
            text: `and ${value.size - value.array.length} more`,
          }),
        );
      return { kind, node, value, type, items };
    }
    const pointer = kind === "pointer";
    const node = element("span", {
      className: pointer ? "step-value step-arrow" : "step-value",
      text: this.model.describe(value, this.names),
    });
    return {
      kind,
      node,
      value,
      pointer,
      address: pointer ? pointerAddress(value) : null,
    };
  }
}
