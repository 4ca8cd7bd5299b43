// The module rules of web/: no import circles, no DOM in src/shared/, on
// the project's own modules and on small fixture trees that break them.

import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { checkModules } from "../../web/build/check_modules.mjs";
import { fixtureTree } from "./fixture_tree.mjs";

const web = (files) => fixtureTree("check_modules_", files);

test("web/'s own modules keep both rules", () => {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const problems = checkModules(path.join(here, "..", "..", "web"));
  assert.deepEqual(problems, [], `\n${problems.join("\n")}\n`);
});

test("an import circle fails, through a static, a lazy or a Worker's edge", () => {
  const tree = {
    // page.js -> a.js -> b.js -> page.js, with a lazy edge.
    "src/page.js": 'const a = () => import("./edit/a.js");\n',
    "src/edit/a.js": 'import { b } from "./b.js";\n',
    "src/edit/b.js":
      '// import "./nothing.js"\n\nimport { key } from "../page.js";\n',
    // A Worker whose script imports its client.
    "src/run/client.js":
      'export const C = 1;\nnew Worker(new URL("./worker.js", import.meta.url));\n',
    "src/run/worker.js": 'export { C } from "./client.js";\n',
    // Reaching a module twice, and node's hosts reaching src/, is no circle.
    "src/shared/any.js": "",
    "src/run/uses.js": 'import "../shared/any.js";\nimport "./client.js";\n',
    "node/host.mjs":
      'import "../src/shared/any.js";\nimport "../src/run/uses.js";\nimport "node:fs";\n',
  };
  assert.deepEqual(checkModules(web(tree)), [
    "import circle: src/edit/a.js line 1 (import) -> src/edit/b.js line 3 (import)" +
      " -> src/page.js line 1 (dynamic) -> src/edit/a.js",
    "import circle: src/run/client.js line 2 (url) -> src/run/worker.js line 1 (import)" +
      " -> src/run/client.js",
  ]);
  const { "src/run/worker.js": _, "src/edit/b.js": __, ...clean } = tree;
  assert.deepEqual(checkModules(web(clean)), []);
});

test("a global of the page's window in src/shared/ fails, there only", () => {
  const uses = [
    "const holder = document.createElement('div');",
    "localStorage.getItem(KEY);",
    "if (typeof window !== 'undefined') go();",
    "navigator.serviceWorker.register(file);",
    "node instanceof HTMLElement;",
    "new Terminal({});",
  ];
  const fine =
    "options.document.title;\nconst o = { window: 1, ...rest };\n" +
    "// document.title\nconst s = 'location';\nself.postMessage(1);\n";
  const tree = {
    "src/shared/bad.js": `${fine}${uses.join("\n")}\n`,
    "src/page/fine.js": uses.join("\n"),
  };
  assert.deepEqual(checkModules(web(tree)), [
    "DOM in shared/: src/shared/bad.js line 6 names document",
    "DOM in shared/: src/shared/bad.js line 7 names localStorage",
    "DOM in shared/: src/shared/bad.js line 8 names window",
    "DOM in shared/: src/shared/bad.js line 9 names navigator",
    "DOM in shared/: src/shared/bad.js line 10 names HTMLElement",
    "DOM in shared/: src/shared/bad.js line 11 names Terminal",
  ]);
});
