// The site build's last step: fails, naming each file and what refers to
// it, when the built site lacks a file that the page, its service worker or
// one of its modules loads (checkSite in module_graph.mjs), so that a module
// left out of the site stops the build rather than a browser test.
//
//   node check_site.mjs SITE

import path from "node:path";
import { fileURLToPath } from "node:url";
import { checkSite } from "./module_graph.mjs";

const [site] = process.argv.slice(2);
if (!site) {
  console.error("usage: check_site.mjs SITE");
  process.exit(2);
}
const source = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "src");
const missing = checkSite(site, source);
if (missing.length) {
  console.error(
    `check_site: ${site} lacks ${missing.length} file(s) that the page loads:\n` +
      missing.map(({ name, from }) => `  ${name}, referred to by ${from}\n`).join(""),
  );
  process.exit(1);
}
