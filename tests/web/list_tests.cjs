// Writes the ctest file of the page's browser tests from the tests that the
// node:test files themselves declare, so that a test's name is written once,
// in its file:
//
//   node list_tests.cjs CONFIG_JSON OUT_CMAKE
//
// CONFIG_JSON (written by tests/web/CMakeLists.txt) gives node, run_test.cjs,
// the options every file takes, the browsers ({engine: executable}), the
// screenshots' folder, the ctest properties, and the files, each with the
// ctest name of its tests: "@" in `name` stands for the test's own name with
// each run of blanks and commas made "_". Each test runs once in each
// browser: NAME in Chromium, NAME.firefox in Firefox. A file is loaded with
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

// The names a test file declares.
function testNames(file) {
  const names = [];
  const noop = () => {};
  const stub = {
    test: (name) => names.push(name),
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
  process.argv = [argv[0], file, ...config.options, "--browser", "chromium"];
  process.argv.push("--executable", "none", "--out", "none");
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
  const names = testNames(file);
  if (!names.length) throw new Error(`${file} declares no test`);
  for (const name of names) {
    const base = pattern.replace("@", name.replace(/[ ,]+/g, "_"));
    for (const [engine, executable] of Object.entries(config.browsers)) {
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
}
fs.writeFileSync(outFile, `${lines.join("\n")}\n`);
