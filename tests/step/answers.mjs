// A demo's sources with the answer of one of its "Try it" exercises
// applied, in a folder of its own, and a copy of the manifest that names
// them: the answer's patches, its start's first, applied by patch to a copy
// of the demo's files and the headers beside them.

import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";

// Gives the path of the manifest's copy, written in `dir`; `extra`, files
// of the demo's folder besides its own that the copy must hold too.
export function answerManifest(
  manifestPath,
  program,
  answer,
  dir,
  patch,
  extra = [],
) {
  const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
  const entry = manifest.programs.find((each) => each.name === program);
  const byName = new Map(entry.exercises.map((each) => [each.name, each]));
  if (typeof answer === "string") answer = byName.get(answer);
  const tree = path.join(dir, "source");
  rmSync(tree, { recursive: true, force: true });
  const names = new Set([...entry.files, ...entry.page_support, ...extra]);
  for (const name of [...names])
    for (const [, header] of readFileSync(
      path.resolve(manifest.source_dir, name),
      "utf8",
    ).matchAll(/^\s*#\s*include\s*"([^"]+)"/gm)) {
      const beside = path.posix.join(path.posix.dirname(name), header);
      if (existsSync(path.resolve(manifest.source_dir, beside)))
        names.add(beside);
    }
  for (const name of names) {
    mkdirSync(path.dirname(path.join(tree, name)), { recursive: true });
    copyFileSync(
      path.resolve(manifest.source_dir, name),
      path.join(tree, name),
    );
  }
  const chain = [];
  for (let at = answer; at; at = at.start ? byName.get(at.start) : null)
    chain.unshift(at);
  for (const step of chain)
    if (step.patch)
      execFileSync(patch, [
        "-s",
        "-p1",
        "-d",
        tree,
        "-i",
        path.resolve(manifest.source_dir, step.patch),
      ]);
  const copy = path.join(dir, "demos.json");
  writeFileSync(copy, JSON.stringify({ ...manifest, source_dir: tree }));
  return copy;
}
