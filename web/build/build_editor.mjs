// Puts each bundle of BUNDLES (module_graph.mjs), the editor bundled with
// CodeMirror by esbuild, into the site: edit/editor/editor.js (the modules
// that the editor alone imports are in it; the others are copied as they
// are). The page imports edits.js only when something is edited, and
// edits.js the bundle only when the editor opens, so reading and running the
// lessons loads none of it.

import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { BUNDLES } from "./module_graph.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildEditor(modulesDir, siteDir) {
  const require = createRequire(path.join(path.resolve(modulesDir), "noop.js"));
  const esbuild = require("esbuild");
  for (const bundle of BUNDLES) {
    const outfile = path.join(siteDir, bundle.site);
    mkdirSync(path.dirname(outfile), { recursive: true });
    await esbuild.build({
      entryPoints: [path.join(here, "..", "src", bundle.entry)],
      outfile,
      bundle: true,
      format: "esm",
      minify: true,
      target: ["es2020"],
      nodePaths: [path.resolve(modulesDir)],
      logLevel: "warning",
      legalComments: "linked",
    });
  }
}
