// Puts the editor, bundled with CodeMirror by esbuild, into the site's
// edit/editor/ (the other modules of edit/ are copied as they are). The
// page imports edits.js only when something is edited, and edits.js the
// bundle only when the editor opens, so reading and running the lessons
// loads none of it.

import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildEditor(modulesDir, siteDir) {
  const require = createRequire(path.join(path.resolve(modulesDir), "noop.js"));
  const esbuild = require("esbuild");
  const out = path.join(siteDir, "edit");
  mkdirSync(path.join(out, "editor"), { recursive: true });
  await esbuild.build({
    entryPoints: [path.join(here, "..", "src", "edit", "editor.js")],
    outfile: path.join(out, "editor", "editor.js"),
    bundle: true,
    format: "esm",
    minify: true,
    target: ["es2020"],
    nodePaths: [path.resolve(modulesDir)],
    logLevel: "warning",
    legalComments: "linked",
  });
}
