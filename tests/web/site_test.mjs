// The site builder on small lesson texts: the program's section is exactly
// what stands between its level-2 heading and the next one (a "## " line in
// a code block is no heading), links to its files stay on the page (a file
// of the same name in another folder is that other file, shown too), and a
// README without the section, or no README at all, stops the build with a
// message that names the program and the file. The README's word list, above
// its first section, is shown in the lesson too. The program's sources are
// listed on its lesson and copied as they are, under their project paths.
// Mermaid diagrams are captioned by their kind; with a browser each is a
// picture named by its Mermaid text, with ids of its own, drawn again only
// when its text changes, and a block mermaid cannot read stops the build
// with the README and the block's first line; without one each is its text.
//
//   node site_test.mjs BUILD_SITE NODE_MODULES WORK_DIR CHROMIUM

import { spawnSync } from "node:child_process";
import {
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";

const [buildSite, modules, work, chromium] = process.argv.slice(2);
const problems = [];
function check(condition, message) {
  if (!condition) problems.push(message);
}

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const file = (name, text) => {
  const where = path.join(work, name);
  writeFileSync(where, text);
  return where;
};
const header = file(
  "car.h",
  "#ifndef CAR\n#define CAR\nclass car {};\n#endif\n",
);
// A file of the same name in another folder, which the lesson also links to.
mkdirSync(path.join(work, "usual"), { recursive: true });
file("usual/car.h", "// THE USUAL FORM\n");
mkdirSync(path.join(work, "programs"), { recursive: true });
file("programs/car_demo.wasm.gz", ""); // where --programs says the builder finds it

function build(readme, drawing = []) {
  const manifest = file(
    "demos.json",
    JSON.stringify({
      source_dir: work,
      programs: [{ name: "car_demo", readme, files: ["car.h"] }],
    }),
  );
  const site = path.join(work, "site");
  const run = spawnSync(
    process.execPath,
    [
      buildSite,
      manifest,
      modules,
      site,
      "--programs",
      path.join(work, "programs"),
      ...drawing,
    ],
    { encoding: "utf8" },
  );
  let page = "";
  try {
    page = readFileSync(path.join(site, "index.html"), "utf8");
  } catch {}
  let source = null;
  try {
    source = readFileSync(path.join(site, "source", "car.h"), "utf8");
  } catch {}
  return { status: run.status, stderr: run.stderr, page, source, site };
}

const lesson = [
  "# operator.overloading",
  "",
  "### Words",
  "- A WORD THE LESSONS SHARE",
  "",
  "## car_demo_extra: another program whose name begins the same",
  "NOT THIS ONE",
  "",
  "## car_demo: operators on a value class",
  "Read [the header](car.h), then [the notes](notes.md), then [the usual form](usual/car.h).",
  "",
  "```sh",
  "## a shell comment, no heading",
  "```",
  "",
  "```mermaid",
  "classDiagram",
  "    class car {",
  "        +operator==(car& another) bool",
  "    }",
  "```",
  "",
  "```mermaid",
  "flowchart LR",
  '    a["a->b"] --> b["THE STEP AFTER"]',
  "```",
  "LAST LINE OF THE SECTION",
  "",
  "## tanker_demo: the next section",
  "NOR THIS ONE",
  "",
].join("\n");

const good = build(file("README.md", lesson));
check(
  good.status === 0,
  `a README with the section: status ${good.status}, ${good.stderr}`,
);
check(
  good.page.includes("operators on a value class"),
  "the section heading is not on the page",
);
// The title and the heading count the manifest's programs.
for (const element of ["title", "h1"]) {
  const wanted = `<${element}>Object-oriented C++ in one small program</${element}>`;
  check(good.page.includes(wanted), `the page has no ${wanted}`);
}
check(
  good.page.includes("LAST LINE OF THE SECTION"),
  'the section ends at the "## " line inside its code block',
);
check(
  good.page.includes("## a shell comment"),
  "the code block of the section is missing",
);
check(
  !good.page.includes("NOT THIS ONE"),
  "the section of car_demo_extra was taken for car_demo",
);
check(
  !good.page.includes("NOR THIS ONE"),
  "the next section was taken into car_demo",
);
check(
  good.page.includes("A WORD THE LESSONS SHARE"),
  "the word list is not in the lesson",
);
const words = good.page.indexOf("A WORD THE LESSONS SHARE");
check(
  good.page.indexOf("<article") < words && words < good.page.indexOf("Read "),
  "the word list is not between the lesson's heading and its text",
);
check(
  good.page.includes('href="#car_demo/car_demo-car_h"'),
  "the link to car.h does not go to the file on the page",
);
check(
  !good.page.includes('href="notes.md"'),
  "a link to a file the site lacks was kept",
);
check(
  good.page.includes('href="#car_demo/car_demo-usual_car_h"') &&
    good.page.includes("<summary>usual/car.h</summary>") &&
    good.page.includes("THE USUAL FORM"),
  "the link to usual/car.h does not go to that file, shown on the page",
);
check(
  good.page.includes('data-files="car.h"') &&
    good.source === readFileSync(header, "utf8"),
  "the program's sources are not listed and copied as they are",
);
check(
  good.page.includes('class="diagram"'),
  "the Mermaid block is not shown as a diagram's text",
);

// The figures of the diagrams on a page: caption, picture, and the text
// the picture's aria-labelledby names.
function figures(page) {
  return [
    ...page.matchAll(/<figure class="diagram">([\s\S]*?)<\/figure>/g),
  ].map(([, figure]) => {
    const label = /<svg[^>]*aria-labelledby="([^"]+)"/.exec(figure)?.[1];
    const named = label
      ? new RegExp(`id="${label}"[^>]*>([\\s\\S]*?)</pre>`).exec(page)?.[1]
      : null;
    const unescape = (html) =>
      html
        .replace(/<[^>]+>/g, "")
        .replace(/&lt;/g, "<")
        .replace(/&gt;/g, ">")
        .replace(/&quot;/g, '"')
        .replace(/&amp;/g, "&");
    return {
      caption: unescape(
        /<figcaption>(.*?)<\/figcaption>/.exec(figure)?.[1] ?? "",
      ),
      svg: /<svg[\s\S]*<\/svg>/.exec(figure)?.[0] ?? null,
      text:
        named === null || named === undefined ? null : unescape(named).trim(),
      shown: unescape(
        /<pre[^>]*>([\s\S]*?)<\/pre>/.exec(figure)?.[1] ?? "",
      ).trim(),
    };
  });
}
const classText = lesson.split("```mermaid\n")[1].split("```")[0].trim();
const flowText = lesson.split("```mermaid\n")[2].split("```")[0].trim();
const plain = figures(good.page);
check(
  plain.length === 2 &&
    plain[0].caption.startsWith("Class diagram") &&
    plain[1].caption.startsWith("Flowchart") &&
    plain[0].shown === classText &&
    plain[1].shown === flowText,
  `without a browser the diagrams are not their texts captioned by kind: ${JSON.stringify(plain)}`,
);

// With a browser: pictures, in a cache of their own.
const cache = path.join(work, "diagrams");
const drawing = (browser) => ["--browser", browser, "--diagram-cache", cache];
const drawnReadme = file("README.md", lesson);
const drawn = build(drawnReadme, drawing(chromium));
const pictures = figures(drawn.page);
check(
  drawn.status === 0,
  `with a browser: status ${drawn.status}, ${drawn.stderr}`,
);
check(
  pictures.length === 2 &&
    pictures.every(({ svg }) => svg && !/<style|Syntax error/.test(svg)),
  `with a browser the diagrams are not pictures: ${JSON.stringify(pictures.map(({ svg }) => svg?.slice(0, 80)))}`,
);
check(
  pictures[0]?.caption === "Class diagram: the classes of car_demo" &&
    /^Flowchart\b/.test(pictures[1]?.caption),
  `the captions do not name the kinds: ${pictures.map(({ caption }) => caption).join(" | ")}`,
);
check(
  pictures[0]?.text === classText && pictures[1]?.text === flowText,
  `a picture is not named by its Mermaid text: ${JSON.stringify(pictures.map(({ text }) => text))}`,
);
const letters = (svg) => (svg ?? "").replace(/<[^>]+>|\s/g, "");
check(
  letters(pictures[1]?.svg).includes("a-&gt;b") &&
    letters(pictures[1]?.svg).includes("THESTEPAFTER"),
  "the flowchart's picture lacks its labels as written",
);
const ids = [...drawn.page.matchAll(/\sid="([^"]+)"/g)].map(([, id]) => id);
const repeated = ids.filter((id, index) => ids.indexOf(id) !== index);
check(
  repeated.length === 0 &&
    ids.some((id) => id.startsWith("diagram-car_demo-1-")) &&
    ids.some((id) => id.startsWith("diagram-car_demo-2-")),
  `ids of the diagrams: repeated ${JSON.stringify(repeated)}, or not each diagram's own`,
);
check(
  !readdirSync(drawn.site, { recursive: true }).some((name) =>
    /mermaid/i.test(name),
  ),
  "the renderer was copied into the site",
);
// Drawn once: the same texts build again with no browser to start, and a
// changed text needs one.
const again = build(drawnReadme, drawing(path.join(work, "no-browser")));
check(
  again.status === 0 && again.page === drawn.page,
  `the same diagrams were drawn again: status ${again.status}, ${again.stderr}`,
);
const changed = build(
  file("README.md", lesson.replace("THE STEP AFTER", "A NEW STEP")),
  drawing(path.join(work, "no-browser")),
);
check(
  changed.status !== 0,
  "a changed diagram was not drawn again, but taken from the cache",
);
const broken = build(
  file("broken.md", lesson.replace("--> b[", "--> --> b[")),
  drawing(chromium),
);
check(
  broken.status !== 0 &&
    broken.stderr.includes("broken.md") &&
    broken.stderr.includes('"flowchart LR"'),
  `a Mermaid block that cannot be read: status ${broken.status}, ${broken.stderr}`,
);

const failures = {
  "a README without the section": file(
    "other.md",
    lesson.replace("## car_demo: operators", "### car_demo: operators"),
  ),
  "a section only inside a code block": file(
    "fenced.md",
    "# x\n\n```\n## car_demo: in a code block\n```\n",
  ),
  "no README": path.join(work, "missing", "README.md"),
};
for (const [label, readme] of Object.entries(failures)) {
  const result = build(readme);
  check(result.status !== 0, `${label}: the build succeeded`);
  check(
    result.stderr.includes("car_demo") && result.stderr.includes(readme),
    `${label}: the message does not name the program and ${readme}: ${result.stderr}`,
  );
}

for (const problem of problems) console.error(`FAIL: ${problem}`);
console.log(
  `site builder: ${problems.length ? "failed" : "sections, links and missing sections as expected"}`,
);
process.exit(problems.length ? 1 : 0);
