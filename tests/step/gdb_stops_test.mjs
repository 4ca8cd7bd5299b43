// gdb_stops.py, the oracle's script inside gdb, on small programs of its
// own: text that is not UTF-8 is read as the trace reads it, with the bytes
// replaced, rather than ending the script; and a script that fails ends gdb
// with a status that says so, with what went wrong on its standard error.
//
//   node gdb_stops_test.mjs CLANGXX GDB WORK

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { buildNative, runStops } from "./gdb_stops.mjs";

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
buildNative(clang, [source], [], executable);
const stops = (out) => runStops(gdb, executable, { out, files: ["bytes.cpp"] });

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
