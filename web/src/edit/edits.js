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

const SHARE_VERSION = 1;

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
    const texts = Promise.all(
      programFiles(program).map(async (file) => {
        const url = new URL(`../source/${file}`, import.meta.url);
        const response = await fetch(url);
        if (!response.ok)
          throw new Error(`${file}: HTTP ${response.status} from ${url}`);
        return [file, await response.text()];
      }),
    ).then(Object.fromEntries);
    texts.catch(() => lessonTexts.delete(program));
    lessonTexts.set(program, texts);
  }
  return lessonTexts.get(program);
}

// The stored edit, { base, files }: the lesson's text it was made against
// and the learner's text, each a { path: text } of every file; or null.
export function storedEdit(program) {
  let stored;
  try {
    stored = JSON.parse(localStorage.getItem(EDITS_KEY + program));
  } catch {
    return null;
  }
  const isTexts = (value) =>
    value !== null &&
    typeof value === "object" &&
    Object.values(value).every((text) => typeof text === "string");
  if (!stored || !isTexts(stored.base) || !isTexts(stored.files)) return null;
  return stored;
}

// What this page holds of a program's edits where the browser's storage
// refused them (turned off, or full): the edit, or null for the lesson's
// code, for as long as the page is open. Storage is read where this holds
// nothing.
const unkept = new Map();

// The edit this page last kept: the one storage refused, else the stored.
export function savedEdit(program) {
  return unkept.has(program) ? unkept.get(program) : storedEdit(program);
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

// The files whose text differs from the text the edit was made against.
export function editedFiles(edit) {
  return Object.keys(edit.files).filter(
    (file) => edit.files[file] !== edit.base[file],
  );
}

// The stored text of the program's edit as this page last wrote or read
// it, and as storage holds it now: when the two differ, another tab has
// saved since.
const lastSeen = new Map();
function storedText(program) {
  try {
    return localStorage.getItem(EDITS_KEY + program);
  } catch {
    return null;
  }
}
function savedElsewhere(program) {
  return (lastSeen.get(program) ?? null) !== storedText(program);
}

// Keeps `files` as the learner's version, made against `base`; a version
// equal to its base is no edit and is dropped. False when the browser's
// storage refuses it (turned off, or full). Either way the document gets a
// "demo-edits" event whose detail is the program.
export function saveEdit(program, base, files) {
  const edit = { base, files };
  const edited = editedFiles(edit).length > 0;
  try {
    const text = edited ? JSON.stringify(edit) : null;
    if (text === null) localStorage.removeItem(EDITS_KEY + program);
    else localStorage.setItem(EDITS_KEY + program, text);
    lastSeen.set(program, text);
    unkept.delete(program);
    return true;
  } catch {
    unkept.set(program, edited ? { base, files: { ...files } } : null);
    return false;
  } finally {
    document.dispatchEvent(new CustomEvent("demo-edits", { detail: program }));
  }
}

export function resetEdit(program) {
  try {
    localStorage.removeItem(EDITS_KEY + program);
    lastSeen.set(program, null);
    unkept.delete(program);
  } catch {
    unkept.set(program, null);
  }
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

// FNV-1a of the text's UTF-8 bytes, as eight hex digits: enough to tell one
// lesson text from another, and computed alike in any context.
function fingerprint(text) {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

function toBase64Url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary)
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error("not base64url");
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// The bytes through a compression stream. What the writing side rejects
// (data that is not deflate, say) the reading side rejects too.
async function transform(bytes, stream) {
  const writer = stream.writable.getWriter();
  for (const done of [writer.write(bytes), writer.close(), writer.closed])
    done.catch(() => {});
  const reader = stream.readable.getReader();
  const chunks = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
  }
  return new Uint8Array(await new Blob(chunks).arrayBuffer());
}

// The share data of an edit: its edited files' text and a fingerprint of
// each lesson file it was made against, as deflated JSON in base64url.
export async function encodeShare(edit) {
  const data = {
    v: SHARE_VERSION,
    files: Object.fromEntries(
      editedFiles(edit).map((file) => [file, edit.files[file]]),
    ),
    base: Object.fromEntries(
      Object.entries(edit.base).map(([file, text]) => [
        file,
        fingerprint(text),
      ]),
    ),
  };
  const json = new TextEncoder().encode(JSON.stringify(data));
  return toBase64Url(
    await transform(json, new CompressionStream("deflate-raw")),
  );
}

// The share data read back: { files, base } for the program, or an Error
// that says why it cannot be read.
export async function decodeShare(program, text) {
  let data;
  try {
    const json = await transform(
      fromBase64Url(text),
      new DecompressionStream("deflate-raw"),
    );
    data = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(json));
  } catch {
    return new Error("not compressed JSON");
  }
  const known = new Set(programFiles(program));
  const valid =
    data &&
    data.v === SHARE_VERSION &&
    data.files &&
    typeof data.files === "object" &&
    Object.keys(data.files).length > 0 &&
    Object.entries(data.files).every(
      ([file, body]) => known.has(file) && typeof body === "string",
    ) &&
    data.base &&
    typeof data.base === "object";
  return valid ? data : new Error("not the edits of this program");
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
  // Only the lesson's own files are named: the link's other names are
  // whatever its maker put there, and as many.
  const changed = Object.keys(now).filter(
    (file) => file in data.base && fingerprint(now[file]) !== data.base[file],
  );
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
window.addEventListener("storage", async (event) => {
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
    if (same) lastSeen.set(program, storedText(program));
    editor.otherTab(!same);
  }
});
// Leaving the page with such a choice still open asks first: this tab's
// code is saved nowhere else.
window.addEventListener("beforeunload", (event) => {
  if ([...editors.values()].some((editor) => editor.otherTabSaved))
    event.preventDefault();
});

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
    lastSeen.set(program, storedText(program));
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
        savedElsewhere,
        reset: resetEdit,
        lessonSources,
        shareLink,
        isEdited,
        close: () => editors.delete(program),
        // The version another tab saved, in place of this tab's.
        loadSaved: () => {
          unkept.delete(program);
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

// The file of the program a diagnostic's path names: the same path, or the
// one file whose path ends with it.
function fileOf(program, name) {
  const files = programFiles(program);
  if (files.includes(name)) return name;
  const ending = files.filter((file) => file.endsWith(`/${name}`));
  return ending.length === 1 ? ending[0] : null;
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

const DIAGNOSTIC = /([\w./-]+\.(?:cpp|h|hpp|cc)):(\d+):(\d+):/g;
const linked = new WeakMap();

// Turns `path:line:column:` in the terminal into links that go there in the
// editor, for the files of `program` (a name, or a function that gives the
// program shown). Linking the terminal again replaces the earlier links.
export function linkDiagnostics(terminal, program) {
  linked.get(terminal)?.dispose();
  const current = typeof program === "function" ? program : () => program;
  const provider = terminal.registerLinkProvider({
    provideLinks(y, callback) {
      const line = terminal.buffer.active.getLine(y - 1);
      const name = current();
      if (!line || !name) return callback(undefined);
      const text = line.translateToString(true);
      const links = [];
      for (const match of text.matchAll(DIAGNOSTIC)) {
        if (!fileOf(name, match[1])) continue;
        const start = match.index + 1;
        links.push({
          range: {
            start: { x: start, y },
            end: { x: start + match[0].length - 2, y },
          },
          text: match[0],
          decorations: { underline: true, pointerCursor: true },
          // A link is followed on the mouse's release, and the click that
          // follows gives the terminal the focus: the editor takes it after.
          activate: () =>
            setTimeout(() =>
              goTo(name, match[1], Number(match[2]), Number(match[3])),
            ),
        });
      }
      callback(links.length ? links : undefined);
    },
  });
  linked.set(terminal, provider);
  return provider;
}
