// A folder of fixture files for the tests of one file, removed once they
// are done: fixtureTree("name_", { "src/a.js": "…" }) is its path.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";

const folders = [];
after(() => folders.forEach((folder) => rmSync(folder, { recursive: true })));

export function fixtureTree(prefix, files) {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  folders.push(root);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  return root;
}
