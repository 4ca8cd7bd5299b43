// The editor of one program's sources: a CodeMirror 6 view per file with
// C++ highlighting and line numbers, a button per file, and the program's
// actions (its changes as a diff, a link to share, Reset, Close). It is
// bundled with CodeMirror when the site is built (to edit/editor/) and
// loaded by edits.js the first time a program is edited; the storage and
// the links are edits.js's, which it passes in as `host`. What the panel
// decides and says without a view (where clang's columns fall, the diff's
// lines, the notices) is editor_policy.js's; the panel keeps the DOM and
// CodeMirror.

import {
  Decoration,
  EditorView,
  drawSelection,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from "@codemirror/view";
import {
  defaultKeymap,
  history,
  historyKeymap,
  indentWithTab,
} from "@codemirror/commands";
import { Compartment, Prec, StateEffect, StateField } from "@codemirror/state";
import {
  HighlightStyle,
  bracketMatching,
  defaultHighlightStyle,
  indentOnInput,
  syntaxHighlighting,
} from "@codemirror/language";
import { cpp } from "@codemirror/lang-cpp";
import {
  forEachDiagnostic,
  lintGutter,
  lintKeymap,
  setDiagnostics,
} from "@codemirror/lint";
import { tags } from "@lezer/highlight";
import { unifiedDiff } from "./diff.js";
import {
  LIMITS,
  NOT_KEPT,
  columnOffset,
  diagnosticMark,
  diffLines,
  fileLabel,
  isEdited,
  lineNumber,
  otherTabNotice,
  shareLabel,
  shownFile,
  staleNotice,
} from "./editor_policy.js";
import { element } from "../page/dom.js";

// Colours from the page's own variables (see page.css and edit.css), so the
// code reads the same in the light and the dark scheme as the lesson's.
const highlight = HighlightStyle.define([
  {
    tag: [
      tags.keyword,
      tags.controlKeyword,
      tags.modifier,
      tags.operatorKeyword,
      tags.bool,
      tags.processingInstruction,
    ],
    color: "var(--code-keyword)",
  },
  {
    tag: [
      tags.typeName,
      tags.className,
      tags.namespace,
      tags.standard(tags.typeName),
    ],
    color: "var(--code-built-in)",
  },
  { tag: [tags.string, tags.character], color: "var(--edit-string)" },
  { tag: [tags.number, tags.literal], color: "var(--edit-number)" },
  {
    tag: [
      tags.function(tags.definition(tags.variableName)),
      tags.definition(tags.variableName),
      tags.macroName,
    ],
    color: "var(--edit-name)",
  },
  { tag: tags.comment, color: "var(--muted)", fontStyle: "italic" },
]);

const theme = EditorView.theme({
  "&": {
    color: "var(--text)",
    backgroundColor: "var(--background)",
    border: "1px solid var(--line)",
    borderRadius: "6px",
    fontSize: "0.9rem",
  },
  "&.cm-focused": { outline: "3px solid #f0b400", outlineOffset: "2px" },
  ".cm-scroller": {
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace',
    lineHeight: "1.45",
  },
  ".cm-content": { caretColor: "var(--text)" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--text)" },
  ".cm-gutters": {
    backgroundColor: "var(--panel)",
    color: "var(--muted)",
    borderRight: "1px solid var(--line)",
  },
  ".cm-activeLine": { backgroundColor: "var(--edit-active-line)" },
  ".cm-step-line, .cm-step-line.cm-activeLine": {
    backgroundColor: "var(--edit-step-line)",
    boxShadow: "inset 3px 0 0 #f0b400",
  },
  ".cm-activeLineGutter": {
    backgroundColor: "var(--edit-active-line)",
    color: "var(--text)",
  },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection":
    { backgroundColor: "var(--edit-selection)" },
  ".cm-tooltip": {
    backgroundColor: "var(--panel)",
    color: "var(--text)",
    border: "1px solid var(--line)",
  },
});

// The line of the step the step view shows, marked while it is open: a
// position in the file, or null for none.
const setStepLine = StateEffect.define();
const stepMark = Decoration.line({
  class: "cm-step-line",
  attributes: { "data-step-line": "" },
});
const stepLine = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    let next = marks.map(transaction.changes);
    for (const effect of transaction.effects)
      if (effect.is(setStepLine))
        next =
          effect.value === null
            ? Decoration.none
            : Decoration.set([stepMark.range(effect.value)]);
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// Where clang's line and column (in UTF-8 bytes) fall in `doc`.
function position(doc, line, column) {
  const at = doc.line(lineNumber(line, doc.lines));
  return at.from + columnOffset(at.text, column);
}

// The page's Run my version button, pressed from the keyboard.
function runMine() {
  const button = document.getElementById("run-mine");
  if (button && !button.disabled) button.click();
  return true;
}

export class EditorPanel {
  constructor({ program, files, base, texts, stale, host, article }) {
    this.program = program;
    this.files = files;
    this.base = base;
    this.texts = { ...texts };
    this.stale = stale;
    this.host = host;
    this.article = article;
    this.views = new Map();
    this.buttons = new Map();
    this.current = null;
    // Another tab has saved other edits of the program since this one
    // saved: this tab's are not saved over them until the learner chooses.
    this.otherTabSaved = false;
    this.build();
  }

  build() {
    const program = this.program;
    const id = `editor-${program}`;
    this.panel = element("section", {
      class: "editor-panel",
      id,
      "aria-labelledby": `${id}-heading`,
    });
    const heading = element("h3", {
      id: `${id}-heading`,
      text: `Your version of ${program}`,
    });
    const hint = element("p", {
      class: "editor-hint",
      id: `${id}-hint`,
      text:
        "Your edits are kept in this browser until Reset. In the editor Tab " +
        "indents; to leave it with the keyboard, press Esc, then Tab.",
    });
    const keys = element("p", {
      class: "editor-hint",
      id: `${id}-keys`,
      text:
        "Ctrl-Enter (⌘-Enter on a Mac) runs your version; after a compile " +
        "error, F8 goes to the next of clang's messages in the file.",
    });
    const limits = element("p", {
      class: "editor-hint editor-limits",
      text: LIMITS,
    });
    this.notice = element("p", { class: "editor-notice", role: "status" });
    const group = element("div", {
      class: "editor-files",
      role: "group",
      "aria-label": `Files of ${program}`,
    });
    const views = element("div", { class: "editor-views" });
    for (const file of this.files) {
      const button = element("button", {
        type: "button",
        "aria-pressed": "false",
        "data-file": file,
        title: file,
      });
      button.addEventListener("click", () => this.show(file, { focus: true }));
      this.buttons.set(file, button);
      group.append(button);
      const box = element("div", { class: "editor-file", "data-file": file });
      box.hidden = true;
      views.append(box);
      this.views.set(file, this.makeView(file, box));
    }
    const action = (text, handler) => {
      const button = element("button", { type: "button", text });
      button.addEventListener("click", handler);
      return button;
    };
    this.diffButton = action("Show the changes", () => this.toggleDiff());
    this.diffButton.setAttribute("aria-expanded", "false");
    this.diffButton.setAttribute("aria-controls", `${id}-diff`);
    const actions = element(
      "div",
      { class: "editor-actions" },
      this.diffButton,
      action("Share link", () => this.share()),
      action("Reset to the lesson's code", () => this.reset()),
      action("Close the editor", () => this.close()),
    );
    this.shareBox = element("p", { class: "editor-share" });
    this.shareBox.hidden = true;
    this.diffBox = element("section", {
      class: "editor-diff",
      id: `${id}-diff`,
      "aria-label": `Changes to ${program} against the lesson's code`,
    });
    this.diffBox.hidden = true;
    this.panel.append(
      heading,
      hint,
      keys,
      limits,
      this.notice,
      group,
      views,
      actions,
      this.shareBox,
      this.diffBox,
    );
    this.article.querySelector("section.sources").before(this.panel);
    this.sayStale();
    this.markEdited();
  }

  makeView(file, parent) {
    // Long lines wrap on a narrow screen, where scrolling each one sideways
    // would hide most of it.
    const narrow = matchMedia("(max-width: 40rem)");
    const wrapping = new Compartment();
    const wrap = () => (narrow.matches ? EditorView.lineWrapping : []);
    const view = new EditorView({
      doc: this.texts[file],
      parent,
      extensions: [
        // CodeMirror's minimal setup: undo, the selection drawn, special
        // characters shown, the default keys.
        highlightSpecialChars(),
        history(),
        drawSelection(),
        syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
        keymap.of([...defaultKeymap, ...historyKeymap]),
        lineNumbers(),
        highlightActiveLineGutter(),
        highlightActiveLine(),
        indentOnInput(),
        bracketMatching(),
        syntaxHighlighting(highlight),
        cpp(),
        lintGutter(),
        stepLine,
        wrapping.of(wrap()),
        keymap.of([indentWithTab]),
        // Esc, then Tab leaves the editor, as CodeMirror has it; said here
        // first, so that Esc still does so when another binding (dropping
        // a selection, say) takes the key.
        Prec.highest(
          keymap.of([
            {
              key: "Escape",
              run: (view) => {
                view.setTabFocusMode(2000);
                return false;
              },
            },
            // Run my version from the editor, before the default keymap's
            // Mod-Enter (a blank line); Ctrl-Enter on a Mac too.
            { key: "Mod-Enter", run: runMine, preventDefault: true },
            { key: "Ctrl-Enter", run: runMine, preventDefault: true },
          ]),
        ),
        keymap.of(lintKeymap),
        theme,
        EditorView.contentAttributes.of({
          "aria-label": `${file}, editable`,
          // Said outright, so checkers that look for a focusable element
          // in a scrolling box find the editable text.
          tabindex: "0",
          "aria-describedby": `editor-${this.program}-hint editor-${this.program}-keys`,
        }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged)
            this.changed(file, update.state.doc.toString());
        }),
      ],
    });
    narrow.addEventListener("change", () =>
      view.dispatch({ effects: wrapping.reconfigure(wrap()) }),
    );
    return view;
  }

  changed(file, text) {
    this.texts[file] = text;
    // Another tab's saved edits are not saved over, even before its storage
    // event has come: kept in this tab only, until the learner chooses.
    if (!this.otherTabSaved && this.host.savedElsewhere?.(this.program))
      this.otherTab(true);
    if (this.otherTabSaved) {
      // Not saved.
    } else if (!this.host.save(this.program, this.base, this.texts))
      this.say(NOT_KEPT);
    this.markEdited();
    if (!this.diffBox.hidden) this.renderDiff();
    this.shareBox.hidden = true;
  }

  markEdited() {
    for (const [file, button] of this.buttons) {
      button.textContent = fileLabel(file);
      if (isEdited(file, this.base, this.texts))
        button.append(
          element("span", { class: "edited-mark", text: " (edited)" }),
        );
    }
  }

  say(text) {
    this.notice.textContent = text;
    this.notice.hidden = !text;
  }

  // Whether another tab has saved edits of the program other than this
  // tab's text (its storage event; see edits.js). Until the learner loads
  // that version or keeps this one, this tab saves nothing over it.
  otherTab(differs) {
    if (!differs) {
      if (this.otherTabSaved) {
        this.otherTabSaved = false;
        this.sayStale();
      }
      return;
    }
    this.otherTabSaved = true;
    const button = (text, handler) => {
      const made = element("button", { type: "button", text });
      made.addEventListener("click", handler);
      return made;
    };
    this.notice.replaceChildren(
      otherTabNotice(this.program),
      button("Load the other tab's version", () => this.host.loadSaved()),
      " ",
      button("Keep this tab's version", () => this.keepThisTab()),
    );
    this.notice.hidden = false;
  }

  keepThisTab() {
    this.otherTabSaved = false;
    this.sayStale();
    if (!this.host.save(this.program, this.base, this.texts))
      this.say(NOT_KEPT);
    this.markEdited();
  }

  sayStale() {
    this.notice.textContent = staleNotice(this.stale);
    this.notice.hidden = !this.stale.length;
  }

  // Shows the panel on `file` (by default the one shown, else the first).
  show(file = null, { focus = false } = {}) {
    const shown = shownFile(file, this.current, this.files);
    this.current = shown;
    for (const [name, view] of this.views) {
      view.dom.parentElement.hidden = name !== shown;
      this.buttons
        .get(name)
        .setAttribute("aria-pressed", String(name === shown));
    }
    this.panel.hidden = false;
    if (focus) this.views.get(shown).focus();
  }

  view(file) {
    return this.views.get(file);
  }

  goTo(file, line, column) {
    this.show(file);
    const view = this.views.get(file);
    const at = position(view.state.doc, line, column);
    // A diagnostic that starts there is selected, the cursor at its start,
    // so that F8 (the lint keymap's next diagnostic) goes on to the next.
    let end = at;
    forEachDiagnostic(view.state, (diagnostic, from, to) => {
      if (from === at) end = Math.max(end, to);
    });
    view.dispatch({
      selection: { anchor: end, head: at },
      scrollIntoView: true,
    });
    view.focus();
  }

  // Marks `line` of `file` as the step view's step, shown and in view; no
  // file, no mark.
  markStep(file, line) {
    for (const [name, view] of this.views) {
      if (name !== file) {
        if (view.state.field(stepLine).size)
          view.dispatch({ effects: setStepLine.of(null) });
        continue;
      }
      const doc = view.state.doc;
      const at = doc.line(lineNumber(line, doc.lines)).from;
      if (this.current !== name) this.show(name);
      view.dispatch({
        effects: [
          setStepLine.of(at),
          EditorView.scrollIntoView(at, { y: "nearest" }),
        ],
      });
    }
  }

  setDiagnostics(byFile) {
    for (const [file, list] of byFile) {
      const view = this.views.get(file);
      if (!view) continue;
      const doc = view.state.doc;
      const marks = list.map((diagnostic) => {
        const from = position(doc, diagnostic.line, diagnostic.column);
        const rest = doc.sliceString(from, doc.lineAt(from).to);
        return diagnosticMark(file, diagnostic, from, rest);
      });
      view.dispatch(setDiagnostics(view.state, marks));
    }
  }

  toggleDiff() {
    const open = this.diffBox.hidden;
    this.diffBox.hidden = !open;
    this.diffButton.setAttribute("aria-expanded", String(open));
    this.diffButton.textContent = open
      ? "Hide the changes"
      : "Show the changes";
    if (open) this.renderDiff();
  }

  renderDiff() {
    const parts = [
      element("h4", { text: `Your changes against the lesson's code` }),
    ];
    if (this.stale.length)
      parts.push(
        element("p", {
          text: "Against the lesson's code as it was when you edited it.",
        }),
      );
    let any = false;
    for (const file of this.files) {
      const diff = unifiedDiff(
        this.base[file] ?? "",
        this.texts[file] ?? "",
        `a/${file} (the lesson)`,
        `b/${file} (your version)`,
      );
      if (!diff) continue;
      any = true;
      const code = element("code");
      for (const [index, { kind, line }] of diffLines(diff).entries()) {
        if (index) code.append("\n");
        code.append(element("span", { class: `diff-${kind}`, text: line }));
      }
      parts.push(
        element(
          "pre",
          {
            class: "diff",
            tabindex: "0",
            "aria-label": `Changes to ${file}: lines after - are the lesson's, lines after + are yours`,
            "data-file": file,
          },
          code,
        ),
      );
    }
    if (!any)
      parts.push(
        element("p", {
          text: "No changes: your version is the lesson's code.",
        }),
      );
    this.diffBox.replaceChildren(...parts);
  }

  async share() {
    const link = await this.host.shareLink(this.program);
    const input = element("input", {
      type: "text",
      readonly: "",
      value: link,
      id: `editor-${this.program}-link`,
    });
    const label = element("label", {
      for: input.id,
      text: shareLabel(this.host.isEdited?.(this.program)),
    });
    const copy = element("button", { type: "button", text: "Copy" });
    copy.addEventListener("click", async () => {
      input.select();
      try {
        await navigator.clipboard.writeText(link);
        copy.textContent = "Copied";
      } catch {
        document.execCommand("copy");
      }
    });
    this.shareBox.replaceChildren(label, input, copy);
    this.shareBox.hidden = false;
    input.focus();
    input.select();
  }

  // Reset asks first: the edits go for good, and no undo brings them back.
  async reset() {
    if (
      !confirm(
        `Reset ${this.program} to the lesson's code? Your edits of it will be lost.`,
      )
    )
      return;
    this.host.reset(this.program);
    this.otherTabSaved = false;
    this.base = await this.host.lessonSources(this.program);
    this.stale = [];
    this.sayStale();
    for (const [file, view] of this.views) {
      view.dispatch(setDiagnostics(view.state, []));
      view.dispatch({
        changes: {
          from: 0,
          to: view.state.doc.length,
          insert: this.base[file],
        },
      });
    }
    this.texts = { ...this.base };
    this.host.reset(this.program);
    this.markEdited();
    if (!this.diffBox.hidden) this.renderDiff();
  }

  close() {
    if (
      this.otherTabSaved &&
      !confirm(
        `Close the editor? This tab's code of ${this.program} is not saved, and will be lost.`,
      )
    )
      return;
    this.remove();
    this.host.close();
    this.article.querySelector(".edit-open")?.focus();
  }

  remove() {
    for (const view of this.views.values()) view.destroy();
    this.panel.remove();
  }
}
