// A learner's edits of a program's sources: kept in the browser's storage
// per program, shared as a link, and shown in the editor. This module loads
// nothing heavy: the editor (CodeMirror, in editor/editor.js) is fetched the
// first time something is to be shown in it, so the sources can be read
// from storage, for a run say, without it.
//
// An edit is kept together with the lesson's text it was made against, all
// of the program's files, so a site rebuilt with other lesson text never
// mixes the learner's files with files of another lesson version: the
// program stays as it was edited, and the editor says that the lesson
// changed.

import { EDITS_KEY } from "../shared/storage_keys.js";
import {
  diagnosticPattern,
  fileOf as fileOfFiles,
  placeIn,
} from "../shared/diagnostics.js";
import {
  changedSince,
  decodeShare as decodeShareData,
  encodeShare,
} from "./share.js";
import { fetchSources } from "./sources.js";
import { EditStore, editedFiles } from "./store.js";

export { editedFiles, encodeShare };

const store = new EditStore(EDITS_KEY);

function lesson(program) {
  const article = document.querySelector(
    `article.lesson[data-program="${CSS.escape(program)}"]`,
  );
  if (!article) throw new Error(`no lesson for the program ${program}`);
  return article;
}

// The program's files, paths as in the project, in reading order.
export function programFiles(program) {
  return lesson(program).dataset.files.split(" ").filter(Boolean);
}

const lessonTexts = new Map();

// The lesson's text of each of the program's files, as the site holds it.
export function lessonSources(program) {
  if (!lessonTexts.has(program)) {
    const texts = fetchSources(programFiles(program));
    texts.catch(() => lessonTexts.delete(program));
    lessonTexts.set(program, texts);
  }
  return lessonTexts.get(program);
}

// The stored edit, { base, files }: the lesson's text it was made against
// and the learner's text, each a { path: text } of every file; or null.
export function storedEdit(program) {
  return store.stored(program);
}

// The edit this page last kept: the one storage refused, else the stored.
export function savedEdit(program) {
  return store.saved(program);
}

// The edit that is run and shared: what the open editor holds, which may
// not be kept anywhere (storage refused it, or another tab has saved its
// own since), else the one this page last kept.
export function currentEdit(program) {
  const editor = editors.get(program);
  if (!editor) return savedEdit(program);
  const edit = { base: editor.base, files: { ...editor.texts } };
  return editedFiles(edit).length ? edit : null;
}

export function isEdited(program) {
  return currentEdit(program) !== null;
}

// Keeps `files` as the learner's version, made against `base`; a version
// equal to its base is no edit and is dropped. False when the browser's
// storage refuses it (turned off, or full). Either way the document gets a
// "demo-edits" event whose detail is the program.
export function saveEdit(program, base, files) {
  try {
    return store.save(program, base, files);
  } finally {
    document.dispatchEvent(new CustomEvent("demo-edits", { detail: program }));
  }
}

export function resetEdit(program) {
  store.reset(program);
  document.dispatchEvent(new CustomEvent("demo-edits", { detail: program }));
}

// Every file of the program: the learner's text where edited (as the open
// editor holds it), else the lesson's. With an edit, its unedited files are
// the lesson text it was made against, so the program is the one the
// learner edited.
export async function editedSources(program) {
  await opening.get(program)?.catch(() => {});
  const edit = currentEdit(program);
  if (edit) return { ...edit.base, ...edit.files };
  return { ...(await lessonSources(program)) };
}

// The files whose lesson text has changed since the edit was made.
export async function staleFiles(program, edit = savedEdit(program)) {
  if (!edit) return [];
  const now = await lessonSources(program);
  const files = new Set([...Object.keys(now), ...Object.keys(edit.base)]);
  return [...files].filter((file) => now[file] !== edit.base[file]);
}

// The share data read back: { files, base } for the program, or an Error
// that says why it cannot be read (see share.js).
export function decodeShare(program, text) {
  return decodeShareData(text, programFiles(program));
}

// The address that opens the program with its current edits: the lesson's
// own address when nothing is edited.
export async function shareLink(program) {
  const url = new URL(location.href);
  const edit = currentEdit(program);
  url.hash = edit ? `${program}/edit=${await encodeShare(edit)}` : program;
  return url.href;
}

// Where the page says what happened to a link: at the top of the lesson.
function tell(program, text) {
  const article = lesson(program);
  let notice = article.querySelector(".edit-link-notice");
  if (!notice) {
    notice = document.createElement("p");
    notice.className = "notice edit-link-notice";
    notice.setAttribute("role", "status");
    article.prepend(notice);
  }
  notice.textContent = text;
  notice.hidden = !text;
  if (text) notice.scrollIntoView({ block: "nearest" });
}

// Opens a shared link's edits: into storage and the editor, after asking
// when the reader has other edits of the program. Data that cannot be read
// is said in one sentence, and the lesson is shown as it is. Either way the
// address becomes the lesson's own, so a reload asks nothing again.
export async function openShared(program, text) {
  history.replaceState(null, "", `#${program}`);
  const data = await decodeShare(program, text);
  if (data instanceof Error) {
    tell(
      program,
      "This link's shared code could not be read, so the lesson's own code is shown.",
    );
    return null;
  }
  const now = await lessonSources(program);
  const files = { ...now, ...data.files };
  await opening.get(program)?.catch(() => {});
  const mine = currentEdit(program);
  const same =
    mine &&
    Object.keys(files).every(
      (file) => ({ ...mine.base, ...mine.files })[file] === files[file],
    );
  if (
    mine &&
    !same &&
    !confirm(
      `You have edits of ${program} of your own. Replace them with the code from this link?`,
    )
  ) {
    tell(program, "Your own edits are kept; the link's code was not loaded.");
    return openEditor(program);
  }
  const changed = changedSince(data, now);
  const kept = saveEdit(program, now, files);
  // Said once the editor holds the code, and only then.
  let editor;
  try {
    editor = await openEditor(program, { reload: true });
  } catch (error) {
    tell(
      program,
      `The code from the link could not be loaded into the editor (${error.message}).`,
    );
    throw error;
  }
  const notKept =
    "(its storage is off or full): they last until the page is closed";
  tell(
    program,
    changed.length
      ? `This link was made against another version of the lesson's code (${changed.join(", ")}); its edits are loaded as they were made${kept ? "" : `, but this browser does not keep them ${notKept}`}.`
      : kept
        ? "The code from the link is loaded into the editor."
        : `The code from the link is loaded into the editor, but this browser does not keep the edits ${notKept}.`,
  );
  return editor;
}

const editors = new Map();
let editorModule = null;

// Another tab of this browser has saved or reset edits (or cleared the
// storage). An editor open here on such a program whose text differs from
// what that tab saved says so and keeps its own until the learner chooses
// (see EditorPanel.otherTab); one that holds the same text says nothing.
async function onStorage(event) {
  if (event.key !== null && !event.key.startsWith(EDITS_KEY)) return;
  const programs =
    event.key === null
      ? [...editors.keys()]
      : [event.key.slice(EDITS_KEY.length)];
  for (const program of programs) {
    const editor = editors.get(program);
    if (!editor) continue;
    const theirs = storedEdit(program);
    // The lesson's code is what a reset there leaves; if it cannot be had,
    // the two are taken to differ.
    const texts = theirs
      ? { ...theirs.base, ...theirs.files }
      : await lessonSources(program).catch(() => ({}));
    const same = Object.keys({ ...texts, ...editor.texts }).every(
      (file) => texts[file] === editor.texts[file],
    );
    if (editors.get(program) !== editor) continue;
    if (same) store.see(program);
    editor.otherTab(!same);
  }
}
// Leaving the page with such a choice still open asks first: this tab's
// code is saved nowhere else.
function onLeave(event) {
  if ([...editors.values()].some((editor) => editor.otherTabSaved))
    event.preventDefault();
}
// In a page (not in node, where the module's pure parts are tested), this
// module watches the other tabs and tells the page it holds what is run.
if (typeof window === "object") {
  window.addEventListener("storage", onStorage);
  window.addEventListener("beforeunload", onLeave);
  document.dispatchEvent(new Event("demo-edits-loaded"));
}

function loadEditor() {
  if (!editorModule) {
    const css = document.createElement("link");
    css.rel = "stylesheet";
    css.href = new URL("edit.css", import.meta.url).href;
    document.head.append(css);
    editorModule = import("./editor/editor.js");
    editorModule.catch(() => {
      editorModule = null;
    });
  }
  return editorModule;
}

const opening = new Map();

// Opens the editor on the program (on `file`, if given; with `focus`, the
// keyboard goes to it) and returns it. `reload` makes it anew from storage.
// One opening of a program waits for the one before it, so a program never
// gets two editors.
export function openEditor(program, options = {}) {
  const before = opening.get(program) ?? Promise.resolve();
  const next = before.catch(() => {}).then(() => makeEditor(program, options));
  opening.set(program, next);
  return next;
}

async function makeEditor(
  program,
  { file = null, reload = false, focus = false },
) {
  let editor = editors.get(program);
  if (!editor || reload) {
    const [{ EditorPanel }, base] = await Promise.all([
      loadEditor(),
      lessonSources(program),
    ]);
    store.see(program);
    const edit = savedEdit(program);
    if (editor) editor.remove();
    editor = new EditorPanel({
      program,
      files: programFiles(program),
      base: edit ? edit.base : base,
      texts: edit ? { ...edit.base, ...edit.files } : base,
      stale: await staleFiles(program, edit),
      host: {
        save: saveEdit,
        savedElsewhere: (name) => store.savedElsewhere(name),
        reset: resetEdit,
        lessonSources,
        shareLink,
        isEdited,
        close: () => editors.delete(program),
        // The version another tab saved, in place of this tab's.
        loadSaved: () => {
          store.unkept.delete(program);
          return openEditor(program, { reload: true, focus: true });
        },
      },
      article: lesson(program),
    });
    editors.set(program, editor);
  }
  editor.show(file, { focus });
  return editor;
}

// The file of the program a diagnostic's path names (see diagnostics.js).
function fileOf(program, name) {
  return fileOfFiles(programFiles(program), name);
}

// Marks clang's diagnostics, [{file, line, column, severity, message}], in
// the editor, each at its line and column; the editor opens on the file of
// the first. Diagnostics of files outside the program are left out. An
// empty list clears the marks, and opens no editor that is not open.
export async function showDiagnostics(program, diagnostics) {
  const byFile = new Map(programFiles(program).map((file) => [file, []]));
  let first = null;
  for (const diagnostic of diagnostics) {
    const file = fileOf(program, diagnostic.file);
    if (!file) continue;
    byFile.get(file).push(diagnostic);
    first ??= file;
  }
  if (!first && !editors.has(program)) return null;
  const editor = await openEditor(program, { file: first });
  editor.setDiagnostics(byFile);
  return editor;
}

// Marks in the program's editor, if open, the line of the step the step
// view shows, `file` being one of the program's; a null file clears it.
export function markStep(program, file, line) {
  editors.get(program)?.markStep(file && fileOf(program, file), line);
}

// Opens the editor on the file and puts the cursor at line and column
// (clang's, counted from 1).
export async function goTo(program, file, line, column = 1) {
  const name = fileOf(program, file);
  if (!name) return null;
  const editor = await openEditor(program, { file: name });
  editor.goTo(name, line, column);
  return editor;
}

// The pattern of a line of clang's diagnostics: the one the page's
// compiler reads them by, which the compiler's build.json carries.
let diagnosticLine = null;
function diagnosticLinePattern() {
  diagnosticLine ??= fetch(
    new URL("../run/prebuilt/build.json", import.meta.url),
  ).then(async (response) => {
    if (!response.ok)
      throw new Error(`run/prebuilt/build.json: HTTP ${response.status}`);
    return diagnosticPattern((await response.json()).diagnostic);
  });
  diagnosticLine.catch(() => {
    diagnosticLine = null;
  });
  return diagnosticLine;
}

const linked = new WeakMap();

// Turns the `path:line:column` of a diagnostic's line in the terminal into
// a link that goes there in the editor, for the files of `program` (a
// name, or a function that gives the program shown). Linking the terminal
// again replaces the earlier links.
export function linkDiagnostics(terminal, program) {
  linked.get(terminal)?.dispose();
  const current = typeof program === "function" ? program : () => program;
  const provider = terminal.registerLinkProvider({
    provideLinks(y, callback) {
      const line = terminal.buffer.active.getLine(y - 1);
      const name = current();
      if (!line || !name) return callback(undefined);
      const text = line.translateToString(true);
      diagnosticLinePattern().then(
        (pattern) => {
          const place = placeIn(text, pattern, programFiles(name));
          if (!place) return callback(undefined);
          const start = place.start + 1;
          callback([
            {
              range: {
                start: { x: start, y },
                end: { x: start + place.length - 1, y },
              },
              text: text.slice(place.start, place.start + place.length),
              decorations: { underline: true, pointerCursor: true },
              // A link is followed on the mouse's release, and the click
              // that follows gives the terminal the focus: the editor takes
              // it after.
              activate: () =>
                setTimeout(() =>
                  goTo(name, place.file, place.line, place.column),
                ),
            },
          ]);
        },
        () => callback(undefined),
      );
    },
  });
  linked.set(terminal, provider);
  return provider;
}
