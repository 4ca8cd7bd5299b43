// A demo's sources with the answer of one of its "Try it" exercises
// applied, in a folder of its own, and a copy of the manifest that names
// them: a copy of the demo's files and the headers beside them, with the
// answer's files laid over them as the site's build made them (answers.json
// of tools/lessons/answers.py, the one applier of the answers' patches).

import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";

// Gives the path of the manifest's copy, written in `dir`; `answersPath`,
// the site build's answers.json; `extra`, files of the demo's folder
// besides its own that the copy must hold too.
export function answerManifest(
  manifestPath,
  program,
  answer,
  dir,
  answersPath,
  extra = [],
) {
  const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
  const entry = manifest.programs.find((each) => each.name === program);
  const name = typeof answer === "string" ? answer : answer.name;
  const changed = JSON.parse(readFileSync(answersPath, "utf8"))[program]?.[
    name
  ];
  if (!changed) throw new Error(`${answersPath} has no answer ${name}`);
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
  for (const [name, text] of Object.entries(changed))
    writeFileSync(path.join(tree, name), text);
  const copy = path.join(dir, "demos.json");
  writeFileSync(copy, JSON.stringify({ ...manifest, source_dir: tree }));
  return copy;
}
