// The site builder on small lesson texts: the program's section is exactly
// what stands between its level-2 heading and the next one (a "## " line in
// a code block is no heading), links to its files stay on the page (a file
// of the same name in another folder is that other file, shown too), and a
// README without the section, or no README at all, stops the build with a
// message that names the program and the file. The README's word list, above
// its first section, is shown in the lesson too. The program's sources are
// listed on its lesson and copied as they are, under their project paths.
//
//   node site_test.mjs BUILD_SITE NODE_MODULES WORK_DIR

import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

const [buildSite, modules, work] = process.argv.slice(2);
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
const js = file("car_demo.js", "");
file("car_demo.wasm", ""); // beside the .js, where the builder looks for it

function build(readme) {
  const manifest = file(
    "demos.json",
    JSON.stringify({
      source_dir: work,
      programs: [
        { name: "car_demo", readme, files: ["car.h"], executable: js },
      ],
    }),
  );
  const site = path.join(work, "site");
  const run = spawnSync(
    process.execPath,
    [buildSite, manifest, modules, site],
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
  return { status: run.status, stderr: run.stderr, page, source };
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
