// The step view: a program's trace (step_run.js runs it under trace.js)
// shown a step at a time: the step as a sentence, the source with the
// step's line marked, the output so far, and each frame's variables as
// boxes, pointers and references naming the object they point at, each
// polymorphic object with its dynamic type and its vtable. The page loads
// this module only when Step through is pressed.
//
// Keys, in the view: Left and Right a step back and forward, Down steps
// over (the next step in this frame or an outer one), Up steps out (the
// next step in an outer frame), Home and End the first and last step.

import { callEvents, eventName } from "./events.js";

const base = (path) => (path ?? "").split("/").pop();
let shown = null;

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "text") node.textContent = value;
    else if (name === "className") node.className = value;
    else node.setAttribute(name, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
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
  shown.timeToFirstStep = performance.now() - startedAt;
  // The trace's digest, once it is shown, by which a test compares it with
  // the same program's trace made elsewhere.
  crypto.subtle
    .digest("SHA-256", new TextEncoder().encode(JSON.stringify(trace)))
    .then((digest) => {
      container.dataset.traceDigest = [...new Uint8Array(digest)]
        .map((byte) => byte.toString(16).padStart(2, "0"))
        .join("");
    });
  container.dataset.firstStepMs = shown.timeToFirstStep.toFixed(0);
  return shown;
}

class StepView {
  constructor(container, program, trace, sources, status, onStep = null) {
    this.container = container;
    this.onStep = onStep;
    this.program = program;
    this.trace = trace;
    this.sources = sources;
    this.status = status;
    this.objects = trace.objects.map((text) => JSON.parse(text));
    this.events = callEvents(trace);
    this.compilerWritten = new Set(
      trace.functions.filter((fn) => fn.artificial).map((fn) => fn.name),
    );
    this.showCompilerWritten = true;
    this.index = 0;
    this.build();
    this.show(0);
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
    for (const event of this.events)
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
      this.showCompilerWritten = toggle.checked;
      this.show(this.index);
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

  visible(index) {
    const step = this.trace.steps[index];
    return this.showCompilerWritten || !this.compilerWritten.has(step.function);
  }

  move(direction) {
    let next = this.index + direction;
    while (next >= 0 && next < this.trace.steps.length && !this.visible(next))
      next += direction;
    if (next >= 0 && next < this.trace.steps.length) this.show(next);
  }

  // The next step at this depth or shallower.
  stepOver() {
    const depth = this.trace.steps[this.index].depth;
    this.seek((step) => step.depth <= depth);
  }

  stepOut() {
    const depth = this.trace.steps[this.index].depth;
    this.seek((step) => step.depth < depth);
  }

  seek(test) {
    for (let next = this.index + 1; next < this.trace.steps.length; next++)
      if (test(this.trace.steps[next]) && this.visible(next)) {
        this.show(next);
        return;
      }
  }

  // address -> the name of the object there: each frame's variables, then
  // the statics.
  namesAt(step) {
    const names = new Map();
    for (const frame of step.frames)
      for (const [name, id, address] of frame.variables) {
        const value = this.objects[id];
        if (value && typeof value === "object" && "reference" in value)
          continue;
        if (!names.has(address))
          names.set(address, `${frame.function}()::${name}`);
      }
    for (const [name, , address] of this.trace.statics)
      if (!names.has(address)) names.set(address, name);
    return names;
  }

  show(index) {
    const { trace } = this;
    this.index = index;
    const step = trace.steps[index];
    this.slider.value = String(index);
    this.container.dataset.step = String(index);
    const names = this.namesAt(step);
    const file = Object.keys(this.sources).find(
      (name) => step.file === name || step.file?.endsWith(`/${name}`),
    );
    const lines = file ? this.sources[file].split("\n") : [];
    if (file) this.onStep?.(file, step.line);
    const text = (lines[step.line - 1] ?? "").trim();
    const frame = step.frames[step.frames.length - 1];
    const args = frame.variables
      .filter(
        ([, , , mark]) => mark !== "uninitialised" && mark !== "artificial",
      )
      .slice(0, 3)
      .map(
        ([name, id]) =>
          `${name || "its argument"} = ${this.describe(this.objects[id], names)}`,
      );
    this.sentence.textContent =
      `step ${index + 1} of ${trace.steps.length}: ${base(step.file)} line ${step.line}` +
      (text ? `, ${text}` : "") +
      `; in ${step.function}` +
      (step.event === "leave" ? ", returning" : "") +
      (args.length ? ` with ${args.join(", ")}` : "");
    // The source of the step's file, its line marked.
    this.source.replaceChildren(
      ...lines.map((line, at) =>
        element(
          "span",
          at + 1 === step.line
            ? { className: "step-line step-current", "aria-current": "true" }
            : { className: "step-line" },
          `${String(at + 1).padStart(4)}  ${line}\n`,
        ),
      ),
    );
    this.source
      .querySelector(".step-current")
      ?.scrollIntoView?.({ block: "nearest" });
    this.output.textContent = trace.output.slice(0, step.output);
    const boxes = [];
    const frames = step.frames.filter(
      (each) =>
        this.showCompilerWritten || !this.compilerWritten.has(each.function),
    );
    for (const each of [...frames].reverse())
      boxes.push(
        this.frameBox(
          each.function,
          each.line,
          each.variables,
          names,
          each === frame,
        ),
      );
    if (trace.statics.length)
      boxes.push(
        this.frameBox(
          "statics",
          null,
          trace.statics.map(([name, id, address]) => [name, id, address, null]),
          names,
          false,
          step,
        ),
      );
    this.frames.replaceChildren(...boxes);
  }

  frameBox(title, line, variables, names, current) {
    const box = element("div", {
      className: current ? "step-frame step-current-frame" : "step-frame",
      "data-function": title,
    });
    const heading =
      title === "statics"
        ? "Statics"
        : `${title}()${line ? `, line ${line}` : ""}${this.compilerWritten.has(title) ? " (compiler-written)" : ""}`;
    box.append(element("h3", { text: heading }));
    for (const [name, id, , mark] of variables) {
      if (mark === "artificial" && !this.showCompilerWritten) continue;
      const row = element("div", {
        className: "step-variable",
        "data-name": name,
      });
      row.append(
        element("span", { className: "step-name", text: name || "(unnamed)" }),
      );
      if (mark === "uninitialised")
        row.append(
          element("span", {
            className: "step-mark",
            text: "not yet initialised",
          }),
        );
      else {
        const words = {
          constructing: "under construction",
          destroyed: "destroyed",
        }[mark];
        if (words)
          row.append(element("span", { className: "step-mark", text: words }));
        row.append(this.valueNode(this.objects[id], names));
      }
      box.append(row);
    }
    return box;
  }

  valueNode(value, names) {
    if (value && typeof value === "object" && "class" in value) {
      const node = element("div", { className: "step-object" });
      node.append(
        element("span", {
          className: "step-type",
          text:
            value.dynamic && value.dynamic !== value.class
              ? `${value.class} (dynamic type ${value.dynamic})`
              : value.class,
        }),
      );
      if ("dynamic" in value)
        node.append(
          element("div", {
            className: "step-vptr",
            text: value.dynamic
              ? `vptr → vtable of ${value.dynamic}: ${value.vtable
                  .map(([slot, target]) => `${slot} → ${target ?? "?"}`)
                  .join(", ")}`
              : "vptr → no vtable yet",
          }),
        );
      for (const [name, base] of value.bases ?? []) {
        const row = element("div", { className: "step-variable" });
        row.append(
          element("span", { className: "step-name", text: `(${name} part)` }),
        );
        row.append(this.valueNode(base, names));
        node.append(row);
      }
      for (const [name, field] of value.fields ?? []) {
        const row = element("div", { className: "step-variable" });
        row.append(element("span", { className: "step-name", text: name }));
        row.append(this.valueNode(field, names));
        node.append(row);
      }
      return node;
    }
    if (value && typeof value === "object" && "array" in value) {
      const node = element("div", { className: "step-object" });
      value.array.forEach((item, at) => {
        const row = element("div", { className: "step-variable" });
        row.append(
          element("span", { className: "step-name", text: `[${at}]` }),
        );
        row.append(this.valueNode(item, names));
        node.append(row);
      });
      return node;
    }
    const pointer =
      value &&
      typeof value === "object" &&
      ("pointer" in value || "reference" in value);
    return element("span", {
      className: pointer ? "step-value step-arrow" : "step-value",
      text: this.describe(value, names),
    });
  }

  describe(value, names) {
    if (typeof value === "number") return String(value);
    if (!value || typeof value !== "object") return String(value);
    if ("string" in value)
      return value.string === null
        ? "(unreadable)"
        : JSON.stringify(value.string);
    if ("char" in value) return `'${String.fromCharCode(value.char)}'`;
    if ("bool" in value) return String(value.bool);
    if ("enum" in value) return String(value.enum);
    if ("pointer" in value) {
      if (value.text !== undefined) return JSON.stringify(value.text);
      if (!value.pointer) return "nullptr";
      return `→ ${names.get(value.pointer) ?? `an object at 0x${value.pointer.toString(16)}`}`;
    }
    if ("reference" in value)
      return `→ ${names.get(value.reference) ?? `an object at 0x${value.reference.toString(16)}`}`;
    if ("class" in value) return value.dynamic ?? value.class;
    if ("array" in value) return `[${value.array.length} elements]`;
    return "(unreadable)";
  }
}
