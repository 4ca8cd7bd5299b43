// The editor's diff (web/src/edit/diff.js) against diffutils, which it copies:
// for edits made at random (a fixed seed) to a lesson's source (lines
// removed, added and changed, the last line end dropped, files made empty
// or from nothing), `patch` turns the text before into the text after with
// the diff, no hunk offset or fuzz needed, and the diff changes as many
// lines as `diff -u` does. Where two changes are equally short (which of two
// blank lines went, say) the two may choose differently.
//
//   node diff_test.mjs DIFF_JS SOURCE_FILE DIFF PATCH WORK_DIR

import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [diffJs, sourceFile, diffProgram, patchProgram, work] =
  process.argv.slice(2);
const { unifiedDiff } = await import(pathToFileURL(path.resolve(diffJs)));
mkdirSync(work, { recursive: true });

let seed = 7;
function random(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
}

const source = readFileSync(sourceFile, "utf8");
const before = path.join(work, "before");
const after = path.join(work, "after");
const failures = [];
for (let round = 0; round < 300; round++) {
  const lines = source.split("\n").slice(0, -1);
  for (let edits = random(6); edits > 0; edits--) {
    const at = random(lines.length + 1);
    const kind = random(3);
    if (kind === 0) lines.splice(at, 1 + random(3));
    else if (kind === 1) lines.splice(at, 0, `added ${random(5)}`);
    else lines[at] = `changed ${random(3)}`;
  }
  const a = round % 77 === 0 ? "" : source;
  const b = round % 50 === 0 ? "" : lines.join("\n") + (random(5) ? "\n" : "");
  writeFileSync(before, a);
  writeFileSync(after, b);
  let expected = "";
  try {
    execFileSync(diffProgram, ["-u", before, after]);
  } catch (error) {
    expected = error.stdout.toString();
  }
  const actual = unifiedDiff(a, b, "a", "b");
  const changes = (diff) =>
    diff
      .split("\n")
      .filter((line) => /^[-+]/.test(line) && !/^(---|\+\+\+) /.test(line))
      .length;
  const problems = [];
  if (changes(actual) !== changes(expected))
    problems.push(
      `${changes(actual)} lines changed, diff -u changes ${changes(expected)}`,
    );
  if ((actual === "") !== (expected === ""))
    problems.push("one of the two finds no difference");
  if (actual) {
    const patched = path.join(work, "patched");
    let said = "";
    try {
      said = execFileSync(
        patchProgram,
        ["--force", "--fuzz=0", "-o", patched, before],
        { input: `${actual}\n`, stdio: ["pipe", "pipe", "pipe"] },
      ).toString();
    } catch (error) {
      said = `${error.stdout}${error.stderr}`;
      problems.push(`patch failed: ${said.trim()}`);
    }
    if (/offset|fuzz/i.test(said)) problems.push(`patch says: ${said.trim()}`);
    else if (!problems.length && readFileSync(patched, "utf8") !== b)
      problems.push("patched, the text is not the one after");
  }
  if (problems.length)
    failures.push(
      `round ${round}: ${problems.join("; ")}\n--- diff -u\n${expected}--- diff.js\n${actual}`,
    );
}
if (failures.length) {
  console.error(`${failures.length} of 300 differ; the first:\n${failures[0]}`);
  process.exit(1);
}
console.log(
  "diff.js: 300 random edits, each patched right and as short as diff -u's",
);
