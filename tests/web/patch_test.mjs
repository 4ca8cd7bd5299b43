// The page's applier of the exercises' answers (web/edit/patch.js) against
// GNU patch: every answer in the manifest, applied by `patch -p1` to a copy
// of its lesson's files brought to the state its item starts from (its
// start's patches applied first, each in turn), gives the same text as the
// page's applier;
// and an answer moved by a line, or with a context line changed, is refused
// by the page's applier, as the native tests' applier refuses it.
//
//   node patch_test.mjs MANIFEST PATCH_JS PATCH WORK_DIR

import assert from "node:assert";
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

const [manifestPath, patchJs, patchProgram, work] = process.argv.slice(2);
const { applyPatch, PatchError, readPatch } = await import(
  pathToFileURL(path.resolve(patchJs)).href
);
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const root = manifest.source_dir;
const read = (name) => readFileSync(path.resolve(root, name), "utf8");

const answers = manifest.programs.flatMap((entry) =>
  entry.exercises
    .filter((exercise) => exercise.patch)
    .map((exercise) => ({ entry, exercise })),
);

test("every answer as patch -p1 applies it", () => {
  assert.ok(answers.length >= 10, `only ${answers.length} answers`);
  rmSync(work, { recursive: true, force: true });
  for (const { entry, exercise } of answers) {
    const label = `${entry.name} ${exercise.name}`;
    const lesson = Object.fromEntries(
      entry.files.map((name) => [name, read(name)]),
    );
    const dir = path.join(work, entry.name, exercise.name);
    for (const name of entry.files) {
      mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      cpSync(path.resolve(root, name), path.join(dir, name));
    }
    // The patches of the starts, the first start's first, then the answer's.
    const chain = [exercise];
    while (chain[0].start !== null)
      chain.unshift(entry.exercises.find((e) => e.name === chain[0].start));
    let start = lesson;
    for (const step of chain) {
      const done = spawnSync(
        patchProgram,
        ["-p1", "--batch", "--no-backup-if-mismatch", "-d", dir],
        { input: read(step.patch), encoding: "utf8" },
      );
      assert.strictEqual(
        done.status,
        0,
        `${label}: patch says of ${step.name} ${done.stdout}`,
      );
      if (step !== exercise) start = applyPatch(read(step.patch), start);
    }
    const mine = applyPatch(read(exercise.patch), start);
    const changed = readPatch(read(exercise.patch)).map(
      (change) => change.path,
    );
    assert.ok(changed.length > 0, `${label}: no files`);
    for (const name of entry.files) {
      const native = readFileSync(path.join(dir, name), "utf8");
      assert.strictEqual(mine[name], native, `${label}: ${name} differs`);
      assert.strictEqual(
        native !== start[name],
        changed.includes(name),
        `${label}: ${name} changed or not as the patch says`,
      );
    }
  }
});

test("an answer that does not fit exactly is refused", () => {
  const { entry, exercise } = answers[0];
  const text = read(exercise.patch);
  const lesson = Object.fromEntries(
    entry.files.map((name) => [name, read(name)]),
  );
  const moved = text.replace(
    /^@@ -(\d+)(,\d+)? \+(\d+)/m,
    (_, old, count, added) =>
      `@@ -${Number(old) + 1}${count ?? ""} +${Number(added) + 1}`,
  );
  const lines = text.split("\n");
  const context = lines.findIndex(
    (line, index) => index > 2 && line.startsWith(" ") && line.trim(),
  );
  lines[context] = `${lines[context]} `;
  const respaced = lines.join("\n");
  for (const [what, broken] of [
    ["moved by a line", moved],
    ["with a space after a context line", respaced],
    ["without its hunks", text.split("\n").slice(0, 2).join("\n")],
    ["of a new file", text.replace(/^--- a\/\S+/m, "--- /dev/null")],
  ]) {
    assert.notStrictEqual(broken, text, `${what}: the patch is unchanged`);
    assert.throws(
      () => applyPatch(broken, lesson),
      PatchError,
      `${what}: applied`,
    );
  }
});
