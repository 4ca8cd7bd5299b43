// Which of a program's files a compiler's diagnostic names, and where the
// diagnostics are in a line of text: the one rule for the editor, the
// terminal's links and the buttons after the terminal. No DOM, so the page
// loads it with the terminal, before anything of edit/.

// The file of `files` (paths as in the project) that a diagnostic's path
// names: the same path, or else the one file whose path ends with it. A
// name that ends two of the files says nothing of which it is, so it names
// none.
export function fileOf(files, name) {
  if (files.includes(name)) return name;
  const ending = files.filter((file) => file.endsWith(`/${name}`));
  return ending.length === 1 ? ending[0] : null;
}

// The pattern of one line of diagnostics (patterns.json's "diagnostic", in
// JavaScript's dialect), as a RegExp.
export function diagnosticPattern(source) {
  return new RegExp(source);
}

// The place a line of text gives, when it is a diagnostic of one of
// `files`: {file, line, column, start, length}, where `file` is the
// program's path, `start` (from 0) and `length` the span of the line's
// `path:line:column` in the text; else null.
export function placeIn(text, pattern, files) {
  const match = pattern.exec(text);
  if (!match) return null;
  const { file: name, line, column } = match.groups;
  const file = fileOf(files, name);
  if (!file) return null;
  const place =
    column === undefined ? `${name}:${line}` : `${name}:${line}:${column}`;
  return {
    file,
    line: Number(line),
    column: column === undefined ? 1 : Number(column),
    start: match.index,
    length: place.length,
  };
}
