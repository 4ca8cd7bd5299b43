// The exercises' answers as the page shows them (edit/exercises/PROGRAM.json
// in the site, made by the native tests' applier) against GNU patch: for
// every answer in the manifest, `patch -p1` applied to a copy of its
// lesson's files, its starts' patches first, each in turn, then its own,
// gives exactly the files the page holds for the answer, and leaves every
// other file of the program as the lesson has it.
//
//   node answers_test.mjs MANIFEST SITE_DIR PATCH WORK_DIR

import assert from "node:assert";
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

const [manifestPath, site, patchProgram, work] = process.argv.slice(2);
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
const root = manifest.source_dir;
const read = (name) => readFileSync(path.resolve(root, name), "utf8");

test("every answer in the page as patch -p1 makes it", () => {
  rmSync(work, { recursive: true, force: true });
  let checked = 0;
  for (const entry of manifest.programs) {
    const page = new Map(
      JSON.parse(
        readFileSync(
          path.join(site, "edit", "exercises", `${entry.name}.json`),
          "utf8",
        ),
      ).map((exercise) => [exercise.name, exercise]),
    );
    for (const exercise of entry.exercises) {
      const label = `${entry.name} ${exercise.name}`;
      const shown = page.get(exercise.name);
      assert.ok(shown, `${label}: not in the page`);
      if (!exercise.patch) {
        assert.strictEqual(shown.answer, null, `${label}: has files`);
        continue;
      }
      const dir = path.join(work, entry.name, exercise.name);
      for (const name of entry.files) {
        mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
        cpSync(path.resolve(root, name), path.join(dir, name));
      }
      const chain = [exercise];
      while (chain[0].start !== null)
        chain.unshift(entry.exercises.find((e) => e.name === chain[0].start));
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
      }
      for (const name of entry.files) {
        const native = readFileSync(path.join(dir, name), "utf8");
        if (name in shown.answer)
          assert.strictEqual(shown.answer[name], native, `${label}: ${name}`);
        else
          assert.strictEqual(read(name), native, `${label}: ${name} changed`);
      }
      assert.ok(
        Object.keys(shown.answer).every((name) => entry.files.includes(name)),
        `${label}: files of no program: ${Object.keys(shown.answer)}`,
      );
      checked++;
    }
  }
  assert.ok(checked > 0, "no answer with a patch in the manifest");
});
