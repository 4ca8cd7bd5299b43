// Programs with exceptions, as a learner writes them, run by Run my version:
// each one's standard output, standard error and exit status equal those of
// the same code built natively, by g++ and by clang++ with libc++, built and
// run here as the test runs. A native program ended by a signal has the
// status a shell gives it (134 for SIGABRT), and the page says it was ended
// by that signal. The page's library is libc++, so its standard error and
// what() texts are compared with libc++'s; g++'s what() texts differ where a
// case says so, and its terminate message always. Debian's libc++abi 14 says
// "terminating with uncaught exception", where the page's 21 (and libc++abi
// since 18) says "terminating due to uncaught exception": the older words are
// read as the newer. Natively stdout is a pipe here, so it runs under
// stdbuf -oL, line buffered as the page's terminal is. See harness.cjs for
// the options.

"use strict";

const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test } = require("node:test");
const {
  check,
  demo,
  finish,
  nextStop,
  pressRunMine,
  screenIncludes,
  screenText,
  session,
} = require("./harness.cjs");

const state = session();
const PROGRAM = "car_demo";
// The usual tanker, whose += and -= throw (usual_forms/tanker.h).
const USUAL_TANKER = fs.readFileSync(
  path.resolve(state.options.manifest.source_dir, "usual_forms/tanker.h"),
  "utf8",
);

// Each case: a whole program, in place of the lesson's driver; `what`, where
// libstdc++'s what() text (printed to standard output) is not libc++'s.
const CASES = [
  {
    name: "a setter that throws, caught in main",
    code: String.raw`#include <iostream>
#include <stdexcept>

class tank {
public:
  void setVolume(double v) {
    if (v < 0)
      throw std::invalid_argument("negative volume");
    volume = v;
  }
  double getVolume() const { return volume; }

private:
  double volume = 0;
};

int main() {
  tank t;
  try {
    t.setVolume(10);
    t.setVolume(-5);
    std::cout << "not reached\n";
  } catch (const std::invalid_argument &e) {
    std::cout << "refused: " << e.what() << "\n";
  }
  std::cout << "volume " << t.getVolume() << "\n";
}
`,
  },
  {
    name: "a constructor that throws, its members destroyed",
    code: String.raw`#include <iostream>
#include <stdexcept>
#include <string>

struct part {
  std::string name;
  explicit part(std::string n) : name(n) { std::cout << "make " << name << "\n"; }
  ~part() { std::cout << "destroy " << name << "\n"; }
};

struct machine {
  part engine{"engine"};
  part wheel{"wheel"};
  machine() {
    std::cout << "machine body\n";
    throw std::runtime_error("no fuel");
  }
  ~machine() { std::cout << "destroy machine\n"; }
};

int main() {
  try {
    machine m;
  } catch (const std::exception &e) {
    std::cout << "caught " << e.what() << "\n";
  }
}
`,
  },
  {
    name: "a derived exception caught by its base",
    code: String.raw`#include <iostream>
#include <stdexcept>

class too_heavy : public std::runtime_error {
public:
  too_heavy() : std::runtime_error("too heavy") {}
};

void load(int tons) {
  if (tons > 40)
    throw too_heavy();
  std::cout << "loaded " << tons << "\n";
}

int main() {
  for (int tons : {10, 50}) {
    try {
      load(tons);
    } catch (const std::runtime_error &e) {
      std::cout << "runtime_error: " << e.what() << "\n";
    } catch (...) {
      std::cout << "something else\n";
    }
  }
}
`,
  },
  {
    name: "a rethrow",
    code: String.raw`#include <iostream>
#include <stdexcept>

void inner() { throw std::logic_error("inner failed"); }

void middle() {
  try {
    inner();
  } catch (const std::exception &e) {
    std::cout << "middle saw: " << e.what() << "\n";
    throw;
  }
}

int main() {
  try {
    middle();
  } catch (const std::logic_error &e) {
    std::cout << "main caught: " << e.what() << "\n";
  }
}
`,
  },
  {
    name: "a throw through a virtual call",
    code: String.raw`#include <iostream>
#include <memory>
#include <stdexcept>

struct shape {
  virtual ~shape() = default;
  virtual double area() const = 0;
};

struct square : shape {
  double side;
  explicit square(double s) : side(s) {}
  double area() const override {
    if (side < 0)
      throw std::domain_error("negative side");
    return side * side;
  }
};

int main() {
  std::unique_ptr<shape> shapes[] = {std::make_unique<square>(3),
                                     std::make_unique<square>(-1)};
  for (const auto &s : shapes) {
    try {
      std::cout << "area " << s->area() << "\n";
    } catch (const std::domain_error &e) {
      std::cout << "no area: " << e.what() << "\n";
    }
  }
}
`,
  },
  {
    name: "at() and stoi caught",
    what: true,
    code: String.raw`#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

int main() {
  std::vector<int> v{1, 2, 3};
  try {
    std::cout << v.at(1) << "\n";
    std::cout << v.at(3) << "\n";
  } catch (const std::out_of_range &e) {
    std::cout << "out_of_range: " << e.what() << "\n";
  }
  try {
    std::cout << std::stoi("42") << "\n";
    std::cout << std::stoi("abc") << "\n";
  } catch (const std::invalid_argument &e) {
    std::cout << "invalid_argument: " << e.what() << "\n";
  }
}
`,
  },
  {
    name: "the usual tanker's += and -= refused",
    code:
      USUAL_TANKER +
      String.raw`
#include <iostream>

int main() {
  usual::tanker t("KT507", 100, 100);
  for (double amount : {-500.0, 1000.0, 40.0}) {
    try {
      t -= amount;
      std::cout << "unloaded " << amount << "\n";
    } catch (const std::invalid_argument &e) {
      std::cout << "-= " << amount << ": " << e.what() << "\n";
    }
  }
  try {
    t += -500;
  } catch (const std::invalid_argument &e) {
    std::cout << "+= -500: " << e.what() << "\n";
  }
  std::cout << t << "\n";
}
`,
  },
  {
    name: "an uncaught exception",
    signal: "SIGABRT",
    code: String.raw`#include <iostream>
#include <vector>

int main() {
  std::vector<int> v(3);
  std::cout << "before" << std::endl;
  return v.at(3);
}
`,
  },
  {
    name: "a noexcept violation",
    signal: "SIGABRT",
    code: String.raw`#include <iostream>
#include <stdexcept>

void promise() noexcept {
  std::cout << "in promise\n";
  throw std::runtime_error("broken");
}

int main() {
  try {
    promise();
  } catch (...) {
    std::cout << "never caught\n";
  }
}
`,
  },
  {
    name: "std::terminate and abort",
    signal: "SIGABRT",
    code: String.raw`#include <cstdlib>
#include <exception>
#include <iostream>

int main() {
  std::set_terminate([] {
    std::cout << "terminate handler\n";
    std::abort();
  });
  std::cout << "start\n";
  std::terminate();
}
`,
  },
  {
    // exit() runs no destructor of the frames it leaves.
    name: "exit from a function, locals left",
    code: String.raw`#include <cstdlib>
#include <iostream>

struct noisy {
  ~noisy() { std::cout << "destroyed\n"; }
};

void leave() {
  noisy inner;
  std::exit(3);
}

int main() {
  noisy outer;
  std::cout << "start\n";
  leave();
}
`,
  },
];

// The program built natively by `compiler` (with its flags) and run:
// {stdout, stderr, status}, a signal's status as a shell's.
function nativeRun(folder, code, compiler) {
  const source = path.join(folder, "main.cpp");
  fs.writeFileSync(source, code);
  const executable = path.join(folder, compiler.name);
  const built = spawnSync(
    compiler.command,
    [
      ...compiler.flags,
      "-std=c++17",
      "-Wall",
      "-Wextra",
      "-Wpedantic",
      source,
      "-o",
      executable,
    ],
    { encoding: "utf8" },
  );
  if (built.status !== 0)
    throw new Error(`${compiler.command}: ${built.stderr}`);
  const ran = spawnSync("stdbuf", ["-oL", executable], {
    encoding: "utf8",
    timeout: 10000,
  });
  const status =
    ran.signal === null ? ran.status : 128 + os.constants.signals[ran.signal];
  return {
    stdout: ran.stdout,
    stderr: ran.stderr.replace(
      /^libc\+\+abi: terminating with /gm,
      "libc++abi: terminating due to ",
    ),
    status,
    signal: ran.signal,
  };
}

const COMPILERS = [
  { name: "gcc", command: "g++", flags: [] },
  { name: "libcxx", command: "clang++", flags: ["-stdlib=libc++"] },
];

// The program of Run my version: `code`, in place of the lesson's driver.
async function runInPage(page, code) {
  const entry = demo(state.options, PROGRAM);
  const driver = entry.files.find((name) => name.endsWith("driver.cpp"));
  await page.evaluate(
    (file, text) => {
      const own = window.demoPage.ownSourcesFor ?? window.demoPage.sourcesFor;
      window.demoPage.ownSourcesFor = own;
      window.demoPage.sourcesFor = async (program) => ({
        ...(await own(program)),
        [file]: text,
      });
    },
    driver,
    code,
  );
  let info = await pressRunMine(page);
  if (info.state === "running") info = await nextStop(page, 0);
  return info;
}

test("programs with exceptions", async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "exceptions-"));
  const page = await state.browser.open(`${state.origin}/#${PROGRAM}`);
  const text = (bytes) => Buffer.from(bytes).toString();
  for (const { name, code, what = false, signal = null } of CASES) {
    const [gcc, libcxx] = COMPILERS.map((compiler) =>
      nativeRun(folder, code, compiler),
    );
    // The case is what it says natively.
    check(
      gcc.signal === signal && libcxx.signal === signal,
      `${name}: natively ended by ${gcc.signal} (g++) and ${libcxx.signal} (libc++), the case says ${signal}`,
    );
    check(
      (gcc.stdout === libcxx.stdout) !== what,
      `${name}: g++'s output ${what ? "is" : "is not"} libc++'s:\n${gcc.stdout}\n${libcxx.stdout}`,
    );
    const info = await runInPage(page, code);
    const said = await screenText(page);
    const stdout = text(info.stdout);
    const stderr = text(info.stderr);
    check(
      info.state === "finished" &&
        stdout === libcxx.stdout &&
        stderr === libcxx.stderr &&
        info.exitStatus === libcxx.status &&
        info.exitStatus === gcc.status,
      `${name}: the page's run ${info.state} with status ${info.exitStatus}, natively ${libcxx.status}; ` +
        `its output ${JSON.stringify(stdout)}, natively ${JSON.stringify(libcxx.stdout)}; ` +
        `its standard error ${JSON.stringify(stderr)}, natively ${JSON.stringify(libcxx.stderr)}; ` +
        `the terminal says: ${said.slice(-400)}`,
    );
    const ending = signal
      ? `[${PROGRAM} was ended by ${signal} (Aborted), status ${libcxx.status}]`
      : `[${PROGRAM} exited with status ${libcxx.status}]`;
    // The terminal paints its rows at its next frame.
    check(
      await screenIncludes(page, ending),
      `${name}: the terminal does not say ${ending}: ${(await screenText(page)).slice(-400)}`,
    );
  }
  fs.rmSync(folder, { recursive: true, force: true });
  await page.close();
  finish();
});
