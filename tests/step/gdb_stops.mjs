// A native program as gdb_stops.py sees it: built with clang++ -g -O0, and
// stepped through inside gdb, whose stops it writes to a JSON file.

import { execFileSync, spawnSync } from "node:child_process";
import { rmSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const script = path.join(
  path.dirname(fileURLToPath(import.meta.url)),
  "gdb_stops.py",
);

// Builds `sources` into `executable`, with -I for each of `includes`.
export function buildNative(clang, sources, includes, executable) {
  execFileSync(clang, [
    "-std=c++17",
    "-g",
    "-O0",
    // the standard library's classes described in full, strings included
    "-fstandalone-debug",
    ...includes.map((dir) => `-I${dir}`),
    ...sources,
    "-o",
    executable,
  ]);
}

// Runs gdb_stops.py on `executable`, its stops written to `out` (removed
// first) and the lesson's files `files`, with `input` as its standard
// input if given. Gives spawnSync's result, standard output and standard
// error as text.
export function runStops(gdb, executable, { out, files, input = null }) {
  rmSync(out, { force: true });
  return spawnSync(gdb, ["-nx", "-batch", "-x", script, executable], {
    env: {
      ...process.env,
      STOPS_OUT: out,
      STOPS_FILES: files.join(":"),
      ...(input ? { STOPS_INPUT: input } : {}),
    },
    stdio: ["ignore", "pipe", "pipe"],
    encoding: "utf8",
    maxBuffer: 1 << 26,
  });
}
