// Runs one test of a node:test file, or all of them, and fails unless at
// least one test ran and passed: node 20 exits 0 when --test-name-pattern
// matches no test (every test is then skipped, "# pass 0").
//
//   node run_test.cjs FILE [--name NAME] [ARGUMENTS...]
//
// runs `node --test-reporter=tap [--test-name-pattern=^NAME$] FILE
// ARGUMENTS...`, its output passed through, NAME matched as written (not as
// a pattern).

"use strict";

const { spawn } = require("node:child_process");

function usage(problem) {
  console.error(
    `run_test.cjs: ${problem}\nusage: node run_test.cjs FILE [--name NAME] [ARGUMENTS...]`,
  );
  process.exit(2);
}

const [file, ...rest] = process.argv.slice(2);
if (!file) usage("no test file");
let name = null;
if (rest[0] === "--name") {
  if (rest.length < 2) usage("--name needs a name");
  name = rest[1];
  rest.splice(0, 2);
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
const nodeOptions = ["--test-reporter=tap"];
if (name !== null) nodeOptions.push(`--test-name-pattern=^${escaped(name)}$`);

const child = spawn(process.execPath, [...nodeOptions, file, ...rest], {
  stdio: ["ignore", "pipe", "inherit"],
});
let output = "";
child.stdout.on("data", (chunk) => {
  process.stdout.write(chunk);
  output += chunk;
});
child.on("close", (code, signal) => {
  // The summary at the end of the TAP report: "# pass N", "# fail N", ...
  const count = (what) => {
    const found = [...output.matchAll(new RegExp(`^# ${what} (\\d+)$`, "gm"))];
    return found.length ? Number(found[found.length - 1][1]) : null;
  };
  const passed = count("pass");
  const failed = count("fail");
  const wanted = name === null ? "" : ` named ${JSON.stringify(name)}`;
  if (signal || code !== 0) {
    console.error(
      `run_test.cjs: ${file} ended with ${signal ?? `status ${code}`}`,
    );
    process.exit(code || 1);
  } else if (passed === null) {
    console.error(`run_test.cjs: ${file} reported no summary`);
    process.exit(1);
  } else if (passed === 0 || failed) {
    console.error(
      `run_test.cjs: ${file}: ${passed} tests${wanted} passed, ${failed ?? 0} failed; a run that tested nothing fails`,
    );
    process.exit(1);
  }
});
