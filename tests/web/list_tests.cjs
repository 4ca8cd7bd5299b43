// Writes the ctest file of the page's browser tests from the tests that the
// node:test files themselves declare, so that a test's name is written once,
// in its file:
//
//   node list_tests.cjs CONFIG_JSON OUT_CMAKE
//
// CONFIG_JSON (written by tests/web/CMakeLists.txt) gives node, run_test.cjs,
// the options every file takes, the browsers ({engine: executable}), their
// WebDriver servers where one is needed ({engine: program}), the
// screenshots' folder, the ctest properties, and the files, each with the
// ctest name of its tests: "@" in `name` stands for the test's own name with
// each run of blanks and commas made "_". Each test runs once in each
// browser: NAME in Chromium, NAME.firefox in Firefox, NAME.webkit in WebKit,
// but where its file skips that browser (a test given node:test's `skip`
// where --browser is that engine is left out of it). A file is loaded with
// node:test's test() only noting the name (its hooks are not run), so a
// file reads the manifest as it does when it runs.

"use strict";

const fs = require("node:fs");
const Module = require("node:module");
const path = require("node:path");

const [configFile, outFile] = process.argv.slice(2);
if (!configFile || !outFile) {
  console.error("usage: node list_tests.cjs CONFIG_JSON OUT_CMAKE");
  process.exit(2);
}
const config = JSON.parse(fs.readFileSync(configFile, "utf8"));

// The names of the tests a test file declares that run in `engine`: a test
// may skip an engine that lacks what it needs (node:test's `skip`).
function testNames(file, engine) {
  const names = [];
  const noop = () => {};
  const stub = {
    test: (name, options) => {
      if (typeof options !== "object" || !options?.skip) names.push(name);
    },
    before: noop,
    after: noop,
    beforeEach: noop,
    afterEach: noop,
  };
  const load = Module._load;
  Module._load = function (request, ...rest) {
    if (request === "node:test") return stub;
    return load.call(this, request, ...rest);
  };
  const argv = process.argv;
  process.argv = [argv[0], file, ...config.options, "--browser", engine];
  process.argv.push("--executable", "none", "--driver", "none");
  process.argv.push("--out", "none");
  delete require.cache[require.resolve(file)];
  try {
    require(file);
  } finally {
    Module._load = load;
    process.argv = argv;
  }
  return names;
}

// A CMake bracket argument, whatever the text holds.
const bracket = (text) => {
  let equals = "=";
  while (text.includes(`]${equals}]`)) equals += "=";
  return `[${equals}[${text}]${equals}]`;
};

const lines = [
  "# Written by tests/web/list_tests.cjs from the tests of tests/web/*_test.cjs.",
];
const seen = new Map();
for (const { file, name: pattern, properties = [] } of config.files) {
  const declared = new Set();
  for (const [engine, executable] of Object.entries(config.browsers)) {
    const names = testNames(file, engine);
    names.forEach((name) => declared.add(name));
    for (const name of names) {
      const base = pattern.replace("@", name.replace(/[ ,]+/g, "_"));
      const test = engine === "chromium" ? base : `${base}.${engine}`;
      if (seen.has(test))
        throw new Error(
          `${file}: the test "${name}" is ${test}, as is one of ${seen.get(test)}`,
        );
      seen.set(test, file);
      const command = [
        config.node,
        config.runner,
        file,
        "--name",
        name,
        ...config.options,
        "--browser",
        engine,
        "--executable",
        executable,
        ...(config.drivers[engine] ? ["--driver", config.drivers[engine]] : []),
        "--out",
        path.join(config.screenshots, engine),
      ];
      lines.push(`add_test(${[test, ...command].map(bracket).join(" ")})`);
      lines.push(
        `set_tests_properties(${bracket(test)} PROPERTIES ${[
          ...config.properties,
          ...properties,
        ]
          .map(bracket)
          .join(" ")})`,
      );
    }
  }
  if (!declared.size) throw new Error(`${file} declares no test`);
}
fs.writeFileSync(outFile, `${lines.join("\n")}\n`);
