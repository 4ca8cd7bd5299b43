// The page's runner of clang and wasm-ld (web/src/shared/llvm_run.js) on a stand-in
// for @yowasp/clang's runLLVM that writes, then traps, exits or throws as
// each case says: a trap is run once more and onTrap told, a second trap
// says what the tool wrote, and an exit status or any other error is not
// run again.
//
//   node llvm_run_test.mjs LLVM_RUN_JS

import path from "node:path";
import { pathToFileURL } from "node:url";

const { runTool } = await import(pathToFileURL(path.resolve(process.argv[2])));
const bytes = (text) => new TextEncoder().encode(text);
const trap = () => new WebAssembly.RuntimeError("unreachable");
const exit = (code) => Object.assign(new Error("exit"), { code, files: {} });

// Each case: what each call of runLLVM does, in turn, and what runTool
// should give (result) or throw (error), and how often onTrap is called.
const cases = [
  {
    name: "a trap, then a run that passes",
    calls: [trap, () => ({ "out.o": "object" })],
    result: { files: { "out.o": "object" }, text: "said 2\n", status: 0 },
    traps: 1,
  },
  {
    name: "two traps",
    calls: [trap, trap],
    error: /^unreachable; clang\+\+ wrote: said 2 line 2b$/,
    traps: 1,
  },
  {
    name: "an exit status",
    calls: [() => exit(1)],
    result: { files: {}, text: "said 1\n", status: 1 },
    traps: 0,
  },
  {
    name: "another error",
    calls: [() => Promise.reject(new TypeError("no such file"))],
    error: /^no such file$/,
    traps: 0,
  },
];

const failures = [];
for (const entry of cases) {
  let call = 0;
  let traps = 0;
  const runLLVM = async (args, files, { stderr }) => {
    const doing = entry.calls[call++];
    stderr(
      bytes(call === 2 && entry.error ? "said 2\nline 2b\n" : `said ${call}\n`),
    );
    const value = await doing();
    if (value instanceof Error) throw value;
    return value;
  };
  let got;
  try {
    got = {
      result: await runTool(
        runLLVM,
        ["clang++", "-c"],
        {},
        {
          onTrap: () => traps++,
        },
      ),
    };
  } catch (error) {
    got = { error: error.message };
  }
  const right =
    call === entry.calls.length &&
    traps === entry.traps &&
    (entry.error
      ? entry.error.test(got.error ?? "")
      : JSON.stringify(got.result) === JSON.stringify(entry.result));
  if (!right)
    failures.push(
      `${entry.name}: ${call} calls, onTrap ${traps} times, gave ${JSON.stringify(got)}`,
    );
}
if (failures.length) {
  console.error(`llvm_run:\n  ${failures.join("\n  ")}`);
  process.exit(1);
}
console.log(`llvm_run: ${cases.length} cases as expected`);
