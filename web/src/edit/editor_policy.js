// What the editor of a program's sources (editor.js) decides and says, apart
// from its views: where one of clang's line and column pairs falls in a
// file's text, the mark a diagnostic gets, each line of a diff by its kind,
// which file is shown and which are edited, and the texts of its notices.
// It reads no DOM and no CodeMirror, so it runs anywhere; the panel applies
// it to CodeMirror's documents and draws it.

// A diagnostic's line as one of the file's lines (from 1 to `lines`): one
// before the first is the first, one past the last is the last.
export function lineNumber(line, lines) {
  return Math.min(Math.max(1, line), lines);
}

// How far into the line's `text` (in UTF-16 code units, as a document
// counts) clang's `column` is: clang counts a column in the line's UTF-8
// bytes, from 1. A column inside a character's bytes is past it, and one past
// the line's end is the line's end.
export function columnOffset(text, column) {
  let bytes = Math.max(0, column - 1);
  let offset = 0;
  for (const character of text) {
    if (bytes <= 0) break;
    const code = character.codePointAt(0);
    bytes -= code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    offset += character.length;
  }
  return offset;
}

// clang's severities as the editor's lint marks them; any other (a note)
// is information.
const SEVERITY = { error: "error", "fatal error": "error", warning: "warning" };

// The mark of clang's `diagnostic` of `file` that starts at `from` in the
// document, where `rest` is the text from there to the line's end: it
// covers the word that starts there, or one character, and no more than the
// line.
export function diagnosticMark(file, diagnostic, from, rest) {
  const word = /^[\w]+/.exec(rest);
  return {
    from,
    to: from + Math.min(rest.length, word ? word[0].length : 1),
    severity: SEVERITY[diagnostic.severity] ?? "info",
    message: diagnostic.message,
    source: `${file}:${diagnostic.line}:${diagnostic.column}`,
  };
}

// The lines of a file's unified diff (diff.js), each with its kind: the two
// that name the files ("file"), a hunk's header ("hunk"), and lines
// "added", "removed" or the "same" in both.
export function diffLines(diff) {
  return diff.split("\n").map((line, index) => ({
    kind:
      index < 2
        ? "file"
        : line.startsWith("@@")
          ? "hunk"
          : ({ "+": "added", "-": "removed" }[line[0]] ?? "same"),
    line,
  }));
}

// The file the panel shows when asked for `file`: that one, else the one it
// shows (`current`), else the program's first.
export function shownFile(file, current, files) {
  return file ?? current ?? files[0];
}

// A file's button: its name, less its folder.
export function fileLabel(file) {
  return file.split("/").pop();
}

// Whether the learner's text of `file` is other than the lesson's.
export function isEdited(file, base, texts) {
  return texts[file] !== base[file];
}

// What Run my version's build does otherwise than a native one.
export const LIMITS =
  "Run my version's compiler differs from a native build in two ways. " +
  "An exception that no catch takes runs the destructors of the frames " +
  "it leaves before it ends the program by SIGABRT, where a native build " +
  "ends it at once, leaving them as they are (throw, try and the " +
  "library's exceptions, v.at(3) past the end, say, work as natively). " +
  "And a null pointer does not crash: WebAssembly's memory " +
  "begins at address 0, so *p = 42 with p == nullptr writes there and " +
  "the program goes on (the terminal says so after the run), where a " +
  "native build stops with a segmentation fault.";

// The notice when the browser did not keep a save.
export const NOT_KEPT =
  "This browser does not keep your edits (its storage is off or full): they last until the page is closed.";

// The notice of edits made against the lesson's code as it was, where
// `stale` names the files that have changed since; none, no notice ("").
export function staleNotice(stale) {
  return stale.length
    ? `The lesson's code has changed since these edits were made ` +
        `(${stale.join(", ")}): your version is kept as you made it, and ` +
        `its changes are shown against the lesson's code you edited. Reset ` +
        `brings in the lesson's code as it is now.`
    : "";
}

// The notice, before its two buttons, when another tab has saved other code
// of `program`.
export function otherTabNotice(program) {
  return `Another tab has saved other code of ${program}; what you type here is not saved until you choose which version to keep. `;
}

// The label of a share link, where `edited` is whether the program has
// edits (false: none; undefined: not known).
export function shareLabel(edited) {
  return edited === false
    ? "No edits: the link is the lesson's own "
    : "Link to your version ";
}
