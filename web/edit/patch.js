// A strict reader and applier of unified diffs, for the exercises' answers,
// with the rules of the native tests' applier (tests/harness/patch.py): a
// hunk applies only where its header says and only if every context and
// removed line is there exactly, with no fuzz, no offset and no whitespace
// forgiven. Anything else throws a PatchError that names the file and the
// hunk. Headers from git (diff --git, index) are allowed and ignored; new,
// deleted and renamed files are no answers to the lessons and are refused.

const HUNK = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/;
const NO_NEWLINE = "\\ No newline at end of file";

export class PatchError extends Error {}

function pathOf(line, prefix) {
  const name = line.slice(4).split("\t")[0];
  if (name === "/dev/null")
    throw new PatchError(`${line.trim()}: only changes to existing files`);
  if (!name.startsWith(prefix))
    throw new PatchError(`${line.trim()}: the path must start with ${prefix}`);
  return name.slice(prefix.length);
}

// The file changes of a unified diff with a/ and b/ paths, in its order:
// [{path, hunks: [{header, oldStart, newStart, old, new}]}], old and new
// being the hunk's lines before and after, without their first character.
export function readPatch(text) {
  const lines = text.split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  const changes = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (!line.startsWith("--- ")) {
      if (/^(diff |index )/.test(line) || !line.trim()) {
        i++;
        continue;
      }
      if (/^(new file|deleted file|rename |similarity)/.test(line))
        throw new PatchError(`${line}: only changes to existing files`);
      throw new PatchError(
        `line ${i + 1}: ${JSON.stringify(line)} is no part of a unified diff`,
      );
    }
    if (i + 1 >= lines.length || !lines[i + 1].startsWith("+++ "))
      throw new PatchError(`line ${i + 1}: '---' without '+++' after it`);
    const oldPath = pathOf(line, "a/");
    const newPath = pathOf(lines[i + 1], "b/");
    if (oldPath !== newPath)
      throw new PatchError(`line ${i + 1}: ${oldPath} renamed to ${newPath}`);
    i += 2;
    const hunks = [];
    while (i < lines.length && lines[i].startsWith("@@")) {
      const found = HUNK.exec(lines[i]);
      if (!found)
        throw new PatchError(
          `line ${i + 1}: malformed hunk header ${JSON.stringify(lines[i])}`,
        );
      const oldCount = Number(found[2] ?? "1");
      const newCount = Number(found[4] ?? "1");
      const hunk = {
        header: lines[i],
        oldStart: Number(found[1]),
        newStart: Number(found[3]),
        old: [],
        new: [],
      };
      i++;
      while (hunk.old.length < oldCount || hunk.new.length < newCount) {
        if (i >= lines.length)
          throw new PatchError(`${oldPath}: ${hunk.header} ends early`);
        const body = lines[i];
        const kind = body.slice(0, 1);
        const content = body.slice(1);
        if (kind === " " || body === "") {
          hunk.old.push(content);
          hunk.new.push(content);
        } else if (kind === "-") {
          hunk.old.push(content);
        } else if (kind === "+") {
          hunk.new.push(content);
        } else {
          throw new PatchError(
            `${oldPath}: ${hunk.header}: line ${i + 1} ${JSON.stringify(body)} is no context, removal or addition`,
          );
        }
        i++;
      }
      if (hunk.old.length !== oldCount || hunk.new.length !== newCount)
        throw new PatchError(
          `${oldPath}: ${hunk.header}: its counts are wrong`,
        );
      if (i < lines.length && lines[i] === NO_NEWLINE)
        throw new PatchError(
          `${oldPath}: the lesson's files end with a newline`,
        );
      hunks.push(hunk);
    }
    if (!hunks.length) throw new PatchError(`${oldPath}: no hunks`);
    changes.push({ path: oldPath, hunks });
  }
  if (!changes.length) throw new PatchError("no file changes");
  return changes;
}

// The text with one file's change applied.
export function applyChange(change, text) {
  if (!text.endsWith("\n"))
    throw new PatchError(`${change.path} does not end with a newline`);
  const lines = text.slice(0, -1).split("\n");
  let shift = 0; // lines added so far, less lines removed
  let lastEnd = 0;
  change.hunks.forEach((hunk, index) => {
    const where = `${change.path}: hunk ${index + 1} (${hunk.header})`;
    // A hunk that only adds lines names the line after which they go.
    const start = hunk.old.length ? hunk.oldStart - 1 : hunk.oldStart;
    if (start < lastEnd)
      throw new PatchError(`${where} overlaps the hunk before it`);
    if (hunk.newStart - (hunk.new.length ? 1 : 0) !== start + shift)
      throw new PatchError(
        `${where}: its new line number disagrees with the old`,
      );
    const at = start + shift;
    hunk.old.forEach((wanted, offset) => {
      const found = lines[at + offset];
      if (found !== wanted)
        throw new PatchError(
          `${where} does not apply: line ${start + offset + 1} should be ${JSON.stringify(wanted)}, and is ${found === undefined ? "the end of the file" : JSON.stringify(found)}`,
        );
    });
    lines.splice(at, hunk.old.length, ...hunk.new);
    shift += hunk.new.length - hunk.old.length;
    lastEnd = start + hunk.old.length;
  });
  return lines.join("\n") + "\n";
}

// `files` ({path: text}) with the patch applied: a copy, every file the
// patch names changed. A file it names that is not there is a PatchError.
export function applyPatch(text, files) {
  const result = { ...files };
  for (const change of readPatch(text)) {
    if (!(change.path in result))
      throw new PatchError(`${change.path}: no such file of the program`);
    result[change.path] = applyChange(change, result[change.path]);
  }
  return result;
}
