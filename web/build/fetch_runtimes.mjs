// The LLVM runtimes' sources that build_runtimes.mjs compiles: Debian's
// llvm-toolchain-21 source package, whose orig tarball (the same in every
// Debian revision of 21.1.8) is pinned here by its size and SHA-256. It is
// kept in the user's cache (XDG_CACHE_HOME or ~/.cache, in oop_demos/), so
// it is fetched once per machine; there, apt fetches it from the Debian
// archive that the machine's own apt sources name, through an apt setup of
// its own in a temporary folder (the machine's configuration is only read),
// trying each revision the archive lists in turn, since a listed revision's
// files can be gone from a mirror. Only the folders the build compiles from
// are unpacked.
//
//   node fetch_runtimes.mjs OUT     (unpacks the sources into OUT)

import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { homedir, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  debianArchive,
  readDeb822,
  readOneLine,
  sourceEntry,
} from "./apt_sources.mjs";

export const PIN = {
  package: "llvm-toolchain-21",
  upstream: "21.1.8",
  file: "llvm-toolchain-21_21.1.8.orig.tar.xz",
  size: 184897296,
  sha256: "d983d6b6ffce1d413a1910a9fd00f794bb99a5ae4c4e7d23d18a99254640f4eb",
};
// The suites that carry it: unstable, and the stable release's backports.
const SUITES = ["sid", "trixie-backports"];
// What the runtimes' build reads, below the tarball's top folder.
const FOLDERS = [
  "libunwind/include",
  "libunwind/src",
  "libcxxabi/include",
  "libcxxabi/src",
  "libcxx/src",
  "libc/shared",
  "libc/hdr",
  "libc/include/llvm-libc-macros",
  "libc/include/llvm-libc-types",
  "libc/src/__support",
];

export class FetchError extends Error {}

export function cacheDir(env = process.env) {
  const base = env.XDG_CACHE_HOME || path.join(homedir(), ".cache");
  return path.join(base, "oop_demos");
}

// The machine's apt source entries, both formats, in apt's order.
function machineEntries(etc = "/etc/apt") {
  const entries = [];
  const list = path.join(etc, "sources.list");
  if (existsSync(list)) entries.push(...readOneLine(readFileSync(list, "utf8")));
  const parts = path.join(etc, "sources.list.d");
  const names = existsSync(parts) ? readdirSync(parts).sort() : [];
  for (const name of names) {
    const file = path.join(parts, name);
    if (name.endsWith(".list"))
      entries.push(...readOneLine(readFileSync(file, "utf8")));
    else if (name.endsWith(".sources"))
      entries.push(...readDeb822(readFileSync(file, "utf8")));
  }
  return entries;
}

function isPinned(file) {
  if (!existsSync(file) || statSync(file).size !== PIN.size) return false;
  const hash = createHash("sha256").update(readFileSync(file)).digest("hex");
  return hash === PIN.sha256;
}

// Why a command failed, in its own words: apt's first error, or the last
// line it wrote.
function said(result) {
  const lines = (text) => (text ?? "").trim().split("\n").filter(Boolean);
  const errors = lines(result.stderr);
  return (
    errors.find((line) => line.startsWith("E: ")) ??
    errors.pop() ??
    lines(result.stdout).pop() ??
    `exit status ${result.status}`
  );
}

function download(target) {
  const archive = debianArchive(machineEntries());
  if (!archive)
    throw new FetchError(
      "no Debian archive entry found in the machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/) to fetch the runtimes' sources from",
    );
  const work = mkdtempSync(path.join(tmpdir(), "oop_demos-apt-"));
  try {
    for (const dir of ["sources", "lists/partial", "cache/archives/partial", "download"])
      mkdirSync(path.join(work, dir), { recursive: true });
    writeFileSync(
      path.join(work, "sources", "runtimes.sources"),
      sourceEntry(archive, SUITES),
    );
    const options = [
      ["Dir::Etc::SourceList", "/dev/null"],
      ["Dir::Etc::SourceParts", path.join(work, "sources")],
      ["Dir::State::Lists", path.join(work, "lists")],
      ["Dir::Cache", path.join(work, "cache")],
      ["Acquire::Languages", "none"],
      // apt hands downloads to its own user, who cannot write here.
      ["APT::Sandbox::User", process.getuid?.() === 0 ? "root" : ""],
    ]
      .filter(([, value]) => value)
      .flatMap(([name, value]) => ["-o", `${name}=${value}`]);
    const apt = (tool, args, cwd = work) =>
      spawnSync(tool, [...options, ...args], { cwd, encoding: "utf8" });
    const updated = apt("apt-get", ["-q", "--error-on=any", "update"]);
    if (updated.error || updated.status !== 0)
      throw new FetchError(
        `apt-get update of the Debian archive's sources (${SUITES.join(", ")}) failed: ${updated.error?.message ?? said(updated)}`,
      );
    const shown = apt("apt-cache", ["showsrc", "--only-source", PIN.package]);
    const upstream = new RegExp(
      `^(\\d+:)?${PIN.upstream.replace(/\./g, "\\.")}[-~+]`,
    );
    const versions = [
      ...new Set(
        [...(shown.stdout ?? "").matchAll(/^Version: (\S+)$/gm)]
          .map((match) => match[1])
          .filter((version) => upstream.test(version)),
      ),
    ];
    if (!versions.length)
      throw new FetchError(
        `the Debian archive lists no ${PIN.package} of upstream version ${PIN.upstream} in ${SUITES.join(", ")}`,
      );
    const tried = [];
    for (const version of versions) {
      const folder = path.join(work, "download");
      rmSync(folder, { recursive: true, force: true });
      mkdirSync(folder);
      const got = apt(
        "apt-get",
        ["-q", "source", "--download-only", "--tar-only", `${PIN.package}=${version}`],
        folder,
      );
      const file = path.join(folder, PIN.file);
      if (got.status === 0 && isPinned(file)) {
        mkdirSync(path.dirname(target), { recursive: true });
        const partial = `${target}.${process.pid}`;
        copyFileSync(file, partial);
        renameSync(partial, target);
        return;
      }
      tried.push(`${version}: ${got.status === 0 ? "not the pinned size and SHA-256" : said(got)}`);
    }
    throw new FetchError(
      `no revision of ${PIN.package} gave ${PIN.file} as pinned (${tried.join("; ")})`,
    );
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// The pinned tarball, from the cache or fetched into it; its path.
export function pinnedTarball() {
  const target = path.join(cacheDir(), PIN.file);
  if (isPinned(target)) return target;
  rmSync(target, { force: true });
  download(target);
  return target;
}

// The sources unpacked into OUT (what was there goes); OUT's path.
export function unpackSources(out) {
  const tarball = pinnedTarball();
  const top = PIN.file.replace(/\.orig\.tar\.xz$/, "");
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  const unpacked = spawnSync(
    "tar",
    ["-xJf", tarball, "-C", out, "--strip-components=1", ...FOLDERS.map((folder) => `${top}/${folder}`)],
    { encoding: "utf8" },
  );
  if (unpacked.error || unpacked.status !== 0)
    throw new FetchError(
      `unpacking ${tarball} failed: ${unpacked.error?.message ?? said(unpacked)}`,
    );
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [out] = process.argv.slice(2);
  if (!out) {
    console.error("usage: fetch_runtimes.mjs OUT");
    process.exit(2);
  }
  try {
    unpackSources(out);
  } catch (error) {
    if (!(error instanceof FetchError)) throw error;
    console.error(`fetch_runtimes: ${error.message}`);
    process.exit(1);
  }
}
