// A program that throws and catches, compiled and linked in node by the
// page's own compiler with the commands the site gives the page (Run my
// version's run/prebuilt/build.json, and the step view's step/build.json
// for an edit), runs as a native build does: the library's throws and its
// own are caught, a destructor runs while unwinding, a rethrow is caught
// further out, and main's status is its exit status.
//
//   node site_exceptions_test.mjs SITE PAGE_MODULES

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { gunzipSync } from "node:zlib";

const [site, pageModules] = process.argv.slice(2);
const { runInNode, withNames, withObjects } = await import(
  pathToFileURL(path.resolve("web/build/clang_commands.mjs"))
);
const { runWasi } = await import(
  pathToFileURL(path.resolve("web/src/shared/wasi_run.js"))
);
const { runLLVM } = await import(
  pathToFileURL(path.resolve(pageModules, "@yowasp/clang/gen/bundle.js"))
);
const json = (file) => JSON.parse(readFileSync(path.join(site, file), "utf8"));
const prebuilt = json("run/prebuilt/build.json");
// The site holds the precompiled header gzipped, as the page fetches it.
const pch = gunzipSync(
  readFileSync(
    path.join(
      site,
      "run",
      json("run/compressed/files.json").files[`prebuilt/${prebuilt.pch}`].file,
    ),
  ),
);

const PROGRAM = `#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

struct Noisy {
  ~Noisy() { std::cout << "unwound\\n"; }
};
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void refuse() {
  Noisy noisy;
  throw Refused("negative amount");
}

int main() {
  try {
    refuse();
  } catch (const std::exception& error) {
    std::cout << "caught " << error.what() << "\\n";
  }
  try {
    std::vector<int>(2).at(3);
  } catch (const std::out_of_range&) {
    std::cout << "at\\n";
  }
  try {
    std::stoi("abc");
  } catch (const std::invalid_argument& error) {
    std::cout << "stoi: " << error.what() << "\\n";
  }
  try {
    try {
      throw 42;
    } catch (int) {
      throw;
    }
  } catch (int value) {
    std::cout << "rethrown " << value << "\\n";
  }
  return 3;
}
`;
const OUTPUT =
  "unwound\ncaught negative amount\nat\nstoi: stoi: no conversion\nrethrown 42\n";

// Compiles main.cpp with `compile` (the placeholders of build.json), with
// the page's precompiled header, links it with `link`, and runs it by the
// page's runner; gives its output and exit status.
async function buildAndRun(compile, link) {
  const { INPUT, OUTPUT: OBJECT, PROGRAM: WASM } = prebuilt.placeholders;
  const tree = {
    "main.cpp": PROGRAM,
    [prebuilt.header]: readFileSync(
      path.join(site, "run/prebuilt", prebuilt.header),
    ),
    [prebuilt.pch]: pch,
  };
  const compiled = await runInNode(
    runLLVM,
    withNames(compile, { [INPUT]: "main.cpp", [OBJECT]: "main.o" }),
    tree,
  );
  assert.equal(compiled.status, 0, compiled.text);
  const linked = await runInNode(
    runLLVM,
    withNames(withObjects(link, ["main.o"]), { [WASM]: "main.wasm" }),
    { "main.o": compiled.files["main.o"] },
  );
  assert.equal(linked.status, 0, linked.text);
  let output = "";
  const decoder = new TextDecoder();
  const status = await runWasi(linked.files["main.wasm"], {
    blocking: true,
    write: (fd, bytes) => {
      output += decoder.decode(bytes, { stream: true });
    },
    readInput: () => new Uint8Array(0),
    pause: () => {},
    nullWrite: () => {},
  });
  return { output, status };
}

test("a program that throws and catches, built as Run my version builds it", async () => {
  assert.deepEqual(await buildAndRun(prebuilt.compile, prebuilt.link), {
    output: OUTPUT,
    status: 3,
  });
});

test("the same, built as Step through builds an edit", async () => {
  const step = json("step/build.json");
  assert.deepEqual(await buildAndRun(step.compileInColour, step.link), {
    output: OUTPUT,
    status: 3,
  });
});
