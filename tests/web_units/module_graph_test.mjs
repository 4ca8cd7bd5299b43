// The import reader, the follower that decides what the site ships, and the
// ship check that names what a built site lacks, on small fixture trees.

import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import {
  checkSite,
  references,
  shipList,
} from "../../web/build/module_graph.mjs";
import { fixtureTree } from "./fixture_tree.mjs";

const byName = (list) =>
  [...list].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));

const tree = (files) => fixtureTree("module_graph_", files);

test("the reader finds literal specifiers and nothing in comments, strings or templates", () => {
  const cases = [
    ['import { a } from "./a.js";', [["./a.js", "import"]]],
    ["import d, * as n from '../n.js'", [["../n.js", "import"]]],
    ['import "./side.js";', [["./side.js", "import"]]],
    [
      'export { x } from "./x.js";\nexport * from "./y.js";\nexport * as z from "./z.js";',
      [
        ["./x.js", "import"],
        ["./y.js", "import"],
        ["./z.js", "import"],
      ],
    ],
    ["export const a = 1;\nexport { a as b };", []],
    ['const m = await import("./lazy.js");', [["./lazy.js", "dynamic"]]],
    ["import(`./${name}.js`);\nimport(name);", []],
    [
      'new Worker(new URL("./w.js", import.meta.url), { type: "module" });',
      [["./w.js", "url"]],
    ],
    ['new URL("data.json", base);\nnew URL(`x/${y}`, import.meta.url);', []],
    [
      '// import "./c.js"\n/* new URL("c.js", import.meta.url) */\nconst s = "import x from \'./s.js\'";',
      [],
    ],
    // A regular expression with a quote in it, and a template whose
    // substitution holds a brace in a string and a template of its own.
    [
      'const r = /"[/]"/g.test(q) ? 1 : 2;\nconst t = `${a ? "}" : `${b}`}`;\nimport "./after.js";',
      [["./after.js", "import"]],
    ],
    ['const d = a / b / c;\nimport("./lazy.js");', [["./lazy.js", "dynamic"]]],
    ['x.import("./no.js");\nconst u = import.meta.url;', []],
  ];
  for (const [text, expected] of cases)
    assert.deepEqual(
      references(text).map(({ specifier, kind }) => [specifier, kind]),
      expected,
      text,
    );
  assert.deepEqual(
    references(
      '\n/* two\nlines */ "a\\\n b" + `c\\\nd`;\nimport("./x.js");',
    ).map((r) => r.line),
    [6],
  );
});

// A page whose modules reach a Worker, a lazy module, a style, data and the
// editor's bundle, with files of src/ that nothing reaches.
const SOURCE = {
  "page.html":
    '<link rel="icon" href="data:," />\n<link rel="stylesheet" href="page.css" />\n' +
    '<link rel="stylesheet" href="pkg/pkg.css" />\n<script src="page.js" type="module"></script>\n',
  "page.css": "@import url(more.css);\nbody { background: url(data:,x); }\n",
  "more.css": "",
  "page.js":
    'import { a } from "./run/a.js";\nconst lazy = () => import("./edit/edits.js");\n',
  "run/a.js":
    'new Worker(new URL("./worker.js", import.meta.url));\nfetch(new URL("list.json", import.meta.url));\n',
  "run/worker.js":
    'import "../shared/any.js";\nnew URL("./", import.meta.url);\n',
  "shared/any.js": "",
  "edit/edits.js":
    'import { element } from "../page/dom.js";\nconst editor = import("./editor/editor.js");\n',
  "edit/editor.js": 'import "./diff.js";\nimport "../page/dom.js";\n',
  "edit/diff.js": "",
  "page/dom.js": "",
  "service_worker.js": 'new URL("index.html", root);\n',
  "unused.js": "",
};

test("the site ships what its entries lead to, and expects what src/ does not hold", () => {
  const { copied, expected } = shipList(tree(SOURCE));
  assert.deepEqual(copied, [
    "edit/edits.js",
    "more.css",
    "page.css",
    "page.js",
    "page/dom.js",
    "run/a.js",
    "run/worker.js",
    "shared/any.js",
  ]);
  assert.deepEqual(Object.fromEntries(expected), {
    "pkg/pkg.css": "page.html line 3 (page)",
    "run/list.json": "run/a.js line 2 (url)",
    "edit/editor/editor.js": "edit/edits.js line 2 (dynamic)",
  });
  assert.throws(
    () => shipList(tree({ ...SOURCE, "page.js": 'import "../out.js";' })),
    /page\.js line 1 \(import\) refers to \.\.\/out\.js, outside the site/,
  );
});

test("the ship check names each file the built site lacks, and what refers to it", () => {
  const source = tree(SOURCE);
  const site = {
    "index.html": SOURCE["page.html"],
    "page.css": SOURCE["page.css"],
    "more.css": "",
    "pkg/pkg.css": "",
    "page.js": SOURCE["page.js"],
    "run/a.js": SOURCE["run/a.js"],
    "run/worker.js": SOURCE["run/worker.js"],
    "run/list.json": "[]",
    "shared/any.js": "",
    "edit/edits.js": SOURCE["edit/edits.js"],
    "edit/editor/editor.js": 'new URL("editor.css", import.meta.url);',
    "edit/editor/editor.css": "",
    "page/dom.js": "",
    "service_worker.js": SOURCE["service_worker.js"],
  };
  assert.deepEqual(checkSite(tree(site), source), []);

  // A package's own file is looked for but not read: what it refers to is
  // its own affair.
  const withPackage = { ...site, "pkg/pkg.css": "@import 'gone.css';" };
  assert.deepEqual(checkSite(tree(withPackage), source), []);

  const without = (...names) =>
    Object.fromEntries(
      Object.entries(site).filter(([n]) => !names.includes(n)),
    );
  assert.deepEqual(
    byName(
      checkSite(
        tree(without("run/worker.js", "edit/edits.js", "more.css")),
        source,
      ),
    ),
    [
      { name: "edit/edits.js", from: "page.js line 2 (dynamic)" },
      { name: "more.css", from: "page.css line 1 (url)" },
      { name: "run/worker.js", from: "run/a.js line 1 (url)" },
    ],
  );
  assert.deepEqual(
    byName(
      checkSite(
        tree(
          without(
            "edit/editor/editor.css",
            "shared/any.js",
            "service_worker.js",
          ),
        ),
        source,
      ),
    ),
    [
      {
        name: "edit/editor/editor.css",
        from: "edit/editor/editor.js line 1 (url)",
      },
      { name: "service_worker.js", from: "the site" },
      { name: "shared/any.js", from: "run/worker.js line 1 (import)" },
    ],
  );
});
