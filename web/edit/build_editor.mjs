// Puts what editing the code loads into the site's edit/ folder: edits.js
// and the modules of Run my version as they are (the runner of a program's
// WebAssembly, which Run shares, is the page's own: wasi_run.js), the editor's style, and the editor bundled with
// CodeMirror by esbuild into edit/editor/. The page imports edits.js only
// when something is edited, and edits.js the bundle only when the editor
// opens, so reading and running the lessons loads none of it.

import { copyFileSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildEditor(modulesDir, siteDir) {
  const require = createRequire(path.join(path.resolve(modulesDir), "noop.js"));
  const esbuild = require("esbuild");
  const out = path.join(siteDir, "edit");
  mkdirSync(path.join(out, "editor"), { recursive: true });
  for (const file of [
    "edits.js",
    "edit.css",
    "run_mine.js",
    "compiler_worker.js",
    "llvm_run.js",
    "exercises.js",
    "program_run.js",
    "program_worker.js",
    "stop_points.js",
    "sha256.js",
  ])
    copyFileSync(path.join(here, file), path.join(out, file));
  await esbuild.build({
    entryPoints: [path.join(here, "editor.js")],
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
