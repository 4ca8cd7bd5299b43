// gdb_stops.py, the oracle's script inside gdb, on small programs of its
// own: text that is not UTF-8 is read as the trace reads it, with the bytes
// replaced, rather than ending the script; and a script that fails ends gdb
// with a status that says so, with what went wrong on its standard error.
//
//   node gdb_stops_test.mjs CLANGXX GDB WORK

import { execFileSync, spawnSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import assert from "node:assert/strict";

const here = path.dirname(fileURLToPath(import.meta.url));
const [clang, gdb, work] = process.argv.slice(2);
const dir = path.join(work, "gdb_stops");
mkdirSync(dir, { recursive: true });

const source = path.join(dir, "bytes.cpp");
writeFileSync(
  source,
  `#include <string>
int main() {
  char bytes[] = {'\\xff', '\\xfe', 'a', 0};
  const char *text = bytes;
  std::string copy(bytes);
  return text[2] == copy[2] ? 0 : 1;
}
`,
);
const executable = path.join(dir, "bytes");
// As the oracle builds: the standard library's classes described in full.
execFileSync(clang, [
  "-std=c++17",
  "-g",
  "-O0",
  "-fstandalone-debug",
  source,
  "-o",
  executable,
]);

function stops(out) {
  rmSync(out, { force: true });
  return spawnSync(
    gdb,
    ["-nx", "-batch", "-x", path.join(here, "gdb_stops.py"), executable],
    {
      env: { ...process.env, STOPS_OUT: out, STOPS_FILES: "bytes.cpp" },
      stdio: ["ignore", "pipe", "pipe"],
      encoding: "utf8",
    },
  );
}

test("bytes that are not UTF-8 are read with replacements", () => {
  const out = path.join(dir, "stops.json");
  const run = stops(out);
  assert.equal(run.status, 0, run.stderr);
  const read = JSON.parse(readFileSync(out, "utf8")).stops;
  const last = new Map(read.at(-1).variables);
  assert.deepEqual(last.get("text"), { text: "\ufffd\ufffda" });
  assert.deepEqual(last.get("copy"), { string: "\ufffd\ufffda" });
});

test("a script that fails ends gdb with status 3 and says why", () => {
  const out = path.join(dir, "no such folder", "stops.json");
  const run = stops(out);
  assert.equal(run.status, 3);
  assert.match(run.stderr, /Traceback[\s\S]*No such file or directory/);
  assert.ok(!existsSync(out));
});
