// Builds, when the site is built, the C++ runtime libraries that let a page
// build throw and catch: libunwind.a (its WebAssembly unwinder alone),
// libc++abi.a and libc++.a, the same members as the compiler package's own
// but compiled with -fwasm-exceptions, by the page's own clang (run by node as
// the page runs it), against the package's headers and __config_site, so
// the libraries match the headers every page build is compiled with. The
// compiles run in worker threads, each with a compiler of its own.
//
//   node build_runtimes.mjs NODE_MODULES WORK OUT
//
// The archives are kept in the user's cache (fetch_runtimes.mjs) under a key
// of the sources' hash, the compiler's version, the flags and this script,
// so a build that finds them there compiles nothing and fetches nothing; on
// a miss the sources are unpacked into WORK. OUT gets the page's compiler:
// the package of NODE_MODULES, its modules linked, with these archives in
// its llvm-resources.tar where the driver looks for the libraries
// (lib/wasm32-wasip1/), as a folder of node modules (OUT/@yowasp/clang).

import { createHash } from "node:crypto";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { availableParallelism } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { TARGET, fileTree, runInNode } from "./clang_commands.mjs";
import { FetchError, PIN, cacheDir, unpackSources } from "./fetch_runtimes.mjs";
import { withFiles } from "./tar.mjs";

// A release build's, with exceptions; the tree's root is an include folder
// for the includes rewritten from "..".
const COMMON = [
  TARGET,
  "-fwasm-exceptions",
  "-O2",
  "-DNDEBUG",
  "-Wno-everything",
  "-I.",
];
// What each library's own build defines for a static, threaded library that
// sits on libc++abi; the package's __config_site says the rest.
const CXX = [
  ...COMMON,
  "-std=c++23",
  "-fvisibility-inlines-hidden",
  "-fsized-deallocation",
];
const LIBRARIES = {
  "libunwind.a": {
    flags: [
      ...COMMON,
      "-std=c99",
      "-D_LIBUNWIND_IS_NATIVE_ONLY",
      "-D_LIBUNWIND_HIDE_SYMBOLS",
      "-Ilibunwind/include",
    ],
    sources: ["libunwind/src/Unwind-wasm.c"],
  },
  "libc++abi.a": {
    flags: [
      ...CXX,
      "-D_LIBCXXABI_BUILDING_LIBRARY",
      "-D_LIBCPP_BUILDING_LIBRARY",
      "-Ilibcxxabi/include",
      "-Ilibcxx/src",
    ],
    // The package's members, with the throwing runtime in place of
    // cxa_noexception.cpp.
    sources: [
      "cxa_aux_runtime",
      "cxa_default_handlers",
      "cxa_demangle",
      "cxa_exception",
      "cxa_exception_storage",
      "cxa_guard",
      "cxa_handlers",
      "cxa_personality",
      "cxa_vector",
      "cxa_virtual",
      "stdlib_exception",
      "stdlib_stdexcept",
      "stdlib_typeinfo",
      "abort_message",
      "fallback_malloc",
      "private_typeinfo",
      "stdlib_new_delete",
    ].map((name) => `libcxxabi/src/${name}.cpp`),
  },
  "libc++.a": {
    flags: [
      ...CXX,
      "-D_LIBCPP_BUILDING_LIBRARY",
      "-D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES",
      "-DLIBCXX_BUILDING_LIBCXXABI",
      // The namespace of the libc parts that charconv includes, as the
      // package's libc++ names it.
      "-DLIBC_NAMESPACE=__llvm_libc_common_utils",
      "-Ilibcxx/src",
      "-Ilibc",
    ],
    // The package's members.
    sources: [
      ...[
        "algorithm",
        "any",
        "bind",
        "call_once",
        "charconv",
        "chrono",
        "error_category",
        "exception",
        "expected",
        "functional",
        "hash",
        "memory",
        "memory_resource",
        "new_handler",
        "new_helpers",
        "optional",
        "print",
        "random_shuffle",
        "stdexcept",
        "string",
        "system_error",
        "typeinfo",
        "valarray",
        "variant",
        "vector",
        "verbose_abort",
        "atomic",
        "barrier",
        "condition_variable_destructor",
        "condition_variable",
        "future",
        "mutex_destructor",
        "mutex",
        "shared_mutex",
        "thread",
        "random",
        "fstream",
        "ios",
        "ios.instantiations",
        "iostream",
        "locale",
        "ostream",
        "regex",
        "strstream",
      ].map((name) => `libcxx/src/${name}.cpp`),
      ...["d2fixed", "d2s", "f2s"].map((name) => `libcxx/src/ryu/${name}.cpp`),
      ...[
        "filesystem_clock",
        "filesystem_error",
        "path",
        "directory_entry",
        "directory_iterator",
        "operations",
        "int128_builtins",
      ].map((name) => `libcxx/src/filesystem/${name}.cpp`),
    ],
  },
};
const ARCHIVES = Object.keys(LIBRARIES);

const loadClang = async (modulesDir) =>
  (
    await import(
      pathToFileURL(
        path.resolve(modulesDir, "@yowasp/clang/gen/bundle.js"),
      ).toString()
    )
  ).runLLVM;

if (!isMainThread) {
  // A compiler of its own, compiling each source the main thread sends.
  const runLLVM = await loadClang(workerData.modulesDir);
  parentPort.on("message", async ({ source, args }) => {
    try {
      const { files, text, status } = await runInNode(
        runLLVM,
        args,
        workerData.tree,
      );
      parentPort.postMessage({ source, object: files["out.o"], text, status });
    } catch (error) {
      parentPort.postMessage({ source, text: String(error), status: -1 });
    }
  });
} else {
  await main();
}

function fail(message) {
  console.error(`build_runtimes: ${message}`);
  process.exit(1);
}

// Every file the sources include, found beside the file (a quoted name) or
// in an -I folder. The compiler's file system resolves no "..", so such an
// include is rewritten to the path it names from the tree's root, which is
// itself an include folder.
function sourceFiles(root) {
  const isFile = (file) => existsSync(file) && statSync(file).isFile();
  const dirs = new Set(["."]);
  for (const { flags } of Object.values(LIBRARIES))
    for (const flag of flags) if (flag.startsWith("-I")) dirs.add(flag.slice(2));
  const files = {};
  const pending = Object.values(LIBRARIES).flatMap(({ sources }) => sources);
  while (pending.length) {
    const name = pending.pop();
    if (name in files) continue;
    let code = readFileSync(path.join(root, name), "utf8");
    code = code.replace(
      /^(\s*#\s*include\s*)(["<])([^">]+)[">]/gm,
      (line, start, quote, included) => {
        const beside = path.posix.join(path.posix.dirname(name), included);
        const found = [
          ...(quote === '"' ? [beside] : []),
          ...[...dirs].map((dir) => path.posix.join(dir, included)),
        ].find((candidate) => isFile(path.join(root, candidate)));
        if (!found) return line; // a header of the package's
        pending.push(found);
        return included.includes("..") ? `${start}"${found}"` : line;
      },
    );
    files[name] = code;
  }
  return files;
}

function sha256(data) {
  return createHash("sha256").update(data).digest("hex");
}

async function main() {
  const [modulesDir, workDir, outDir] = process.argv.slice(2);
  if (!outDir) fail("usage: build_runtimes.mjs NODE_MODULES WORK OUT");
  const started = performance.now();
  const packageDir = path.resolve(modulesDir, "@yowasp/clang");
  const { version } = JSON.parse(
    readFileSync(path.join(packageDir, "package.json"), "utf8"),
  );
  const key = sha256(
    JSON.stringify({
      sources: PIN.sha256,
      version,
      libraries: LIBRARIES,
      script: sha256(readFileSync(fileURLToPath(import.meta.url))),
    }),
  ).slice(0, 16);
  const cached = path.join(cacheDir(), `runtimes-${key}`);
  let said = "cached";
  if (!ARCHIVES.every((name) => existsSync(path.join(cached, name)))) {
    let sourceDir;
    try {
      sourceDir = unpackSources(path.join(workDir, "sources"));
    } catch (error) {
      if (!(error instanceof FetchError)) throw error;
      fail(error.message);
    }
    said = await build(modulesDir, sourceDir, cached);
  }
  writeCompiler(packageDir, cached, path.join(outDir, "@yowasp/clang"));
  console.log(
    `build_runtimes: ${said} in ${cached}, the page's compiler in ${outDir}, ` +
      `${((performance.now() - started) / 1000).toFixed(1)} s`,
  );
}

// The package with the archives in its resources: its own files linked
// (their URLs are read beside bundle.js, which is copied, since node takes a
// module's URL from the file a link names), its package.json and the tar.
function writeCompiler(packageDir, cached, out) {
  rmSync(out, { recursive: true, force: true });
  mkdirSync(path.join(out, "gen"), { recursive: true });
  copyFileSync(path.join(packageDir, "package.json"), path.join(out, "package.json"));
  for (const name of readdirSync(path.join(packageDir, "gen"))) {
    const from = path.join(packageDir, "gen", name);
    const to = path.join(out, "gen", name);
    if (name === "llvm-resources.tar") {
      const libraries = Object.fromEntries(
        ARCHIVES.map((archive) => [
          `lib/wasm32-wasip1/${archive}`,
          readFileSync(path.join(cached, archive)),
        ]),
      );
      writeFileSync(to, withFiles(readFileSync(from), libraries));
    } else if (name.endsWith(".js")) copyFileSync(from, to);
    else symlinkSync(from, to);
  }
}

// Compiles the libraries into the cache folder; says what it did.
async function build(modulesDir, sourceDir, cached) {
  const tree = fileTree(sourceFiles(sourceDir));
  const jobs = Object.entries(LIBRARIES).flatMap(([archive, { flags, sources }]) =>
    sources.map((source) => ({
      archive,
      source,
      args: [
        source.endsWith(".c") ? "clang" : "clang++",
        ...flags,
        "-c",
        source,
        "-o",
        "out.o",
      ],
    })),
  );
  const objects = new Map();
  const count = Math.min(availableParallelism(), jobs.length);
  const queue = [...jobs].reverse();
  await Promise.all(
    Array.from({ length: count }, () =>
      new Promise((resolve, reject) => {
        const worker = new Worker(fileURLToPath(import.meta.url), {
          workerData: { modulesDir, tree },
        });
        const next = () => {
          const job = queue.pop();
          if (!job) {
            worker.terminate().then(resolve);
            return;
          }
          worker.postMessage({ source: job.source, args: job.args });
        };
        worker.on("message", ({ source, object, text, status }) => {
          if (status !== 0 || !object)
            reject(new Error(`${source} did not compile:\n${text}`));
          objects.set(source, object);
          next();
        });
        worker.on("error", reject);
        next();
      }),
    ),
  ).catch((error) => fail(error.message));

  const runLLVM = await loadClang(modulesDir);
  const building = `${cached}.${process.pid}`;
  rmSync(building, { recursive: true, force: true });
  mkdirSync(building, { recursive: true });
  for (const [archive, { sources }] of Object.entries(LIBRARIES)) {
    // Members named as the package's are: the source's name and .obj.
    const members = Object.fromEntries(
      sources.map((source) => [
        `${path.posix.basename(source)}.obj`,
        objects.get(source),
      ]),
    );
    const { files, text, status } = await runInNode(
      runLLVM,
      ["llvm-ar", "crs", archive, ...Object.keys(members)],
      members,
    );
    if (status !== 0 || !files[archive])
      fail(`llvm-ar did not write ${archive}:\n${text}`);
    writeFileSync(path.join(building, archive), files[archive]);
  }
  // Another build that finished first made the same archives.
  if (existsSync(cached)) rmSync(building, { recursive: true, force: true });
  else renameSync(building, cached);
  return `${jobs.length} sources compiled on ${count} threads`;
}
