// run_test.cjs on a small node:test file: a test named, and passing, passes;
// a name that is no test's (a test renamed, say), a failing test, and a file
// that declares none fail, though node itself exits 0 for the first and the
// last.
//
//   node run_test_test.mjs RUN_TEST_CJS WORK_DIR

import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const [runner, work] = process.argv.slice(2);
mkdirSync(work, { recursive: true });
const tests = path.join(work, "tests.cjs");
writeFileSync(
  tests,
  [
    'const { test } = require("node:test");',
    'test("passes (1+1)", () => {});',
    'test("fails", () => { throw new Error("as it should"); });',
  ].join("\n"),
);
const none = path.join(work, "none.cjs");
writeFileSync(none, 'require("node:test");\n');

const cases = [
  { file: tests, name: "passes (1+1)", passes: true },
  { file: tests, name: "passes", passes: false },
  { file: tests, name: "passes (1+1", passes: false },
  { file: tests, name: "fails", passes: false },
  { file: tests, name: null, passes: false },
  { file: none, name: null, passes: false },
];
const failures = [];
for (const { file, name, passes } of cases) {
  const args = [runner, file, ...(name === null ? [] : ["--name", name])];
  const run = spawnSync(process.execPath, args, { encoding: "utf8" });
  const label = `${path.basename(file)} ${name === null ? "(all)" : JSON.stringify(name)}`;
  if ((run.status === 0) !== passes)
    failures.push(
      `${label}: exit status ${run.status}, expected ${passes ? "0" : "a failure"}\n${run.stdout}${run.stderr}`,
    );
  else console.log(`${label}: ${passes ? "passes" : "fails"}, as it should`);
}
if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
