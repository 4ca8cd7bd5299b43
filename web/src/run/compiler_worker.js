// The page's compiler, in a module Worker so the page never waits for it:
// clang++ and wasm-ld of @yowasp/clang (under compiler/), with what
// build_compiler.mjs made when the site was built (under prebuilt/): the
// precompiled header, an object for every lesson file and console support
// source, and the commands to compile and link as it did.
//
// Its messages are those of TO_COMPILER and FROM_COMPILER in
// ../shared/protocols.js, which gives each one's fields. A build request
// (BUILD) is answered with a RESULT: the files whose text differs from the
// lesson's are compiled (every source of the program when a header
// differs), then linked with the lesson's other objects and the program's
// console support. Its diagnostics list clang's messages, its text is
// clang's output as it prints it (its source lines and carets cut to
// `columns`, the terminal's width, so that the terminal does not wrap
// them), its wasm the program or null when `failed` names the step that
// failed, and `fetched` what this Worker has fetched so far (bytes as they
// travel, the compressed ones compressed, and of them those the network
// carried; a response from the browser's caches or from the Worker's
// storage carries none). Before that come PROGRESS while the compiler loads
// (compressed bytes, as they arrive) and PHASE at each step. A build that
// cannot be made is an ERROR, of kind "memory" when the browser could not
// give the compiler its memory.
// A message with `traced` builds the program for the step view instead:
// compiled with -g and linked with the -g objects and the hooks' support
// that build/build_step.mjs made (step/build.json), not yet instrumented.

import { isGzip } from "../shared/gzip.js";
import { runTool } from "../shared/llvm_run.js";
import { sha256 } from "../shared/sha256.js";
import { COMPILER_CACHE_PREFIX } from "../shared/storage_keys.js";
import { FROM_COMPILER, TO_COMPILER } from "../shared/protocols.js";

const runFolder = new URL("./", import.meta.url);
const prebuilt = new URL("./prebuilt/", import.meta.url);
const stepFolder = new URL("../step/", import.meta.url);
let loading = null;
let runLLVM = null;

// The compiler's two large files and the precompiled header are stored
// gzipped (compressed/files.json names them: a static host may compress
// nothing, and plain they are over 100 MB); each is unpacked as it arrives,
// so the compiler's module still compiles while it streams in. They are
// larger than a browser's HTTP cache keeps (Firefox keeps no entry over
// 50 MB), so they are kept, compressed, in Cache Storage, under a name that
// changes with the compiler's version and the header, and earlier ones are
// deleted. Without Cache Storage (a page not served securely) they are
// fetched as usual. The progress counts compressed bytes, as they travel.
let storage = null;
let compressedFiles = {};
const storing = [];
// The compressed bytes read so far, and how many of them came from storage
// or from what an earlier load had fetched.
const counted = { done: 0, fromStorage: 0 };
// This load's progress, in compressed bytes.
let progress = 0;
async function openStorage(name) {
  if (typeof caches === "undefined") return;
  try {
    for (const old of await caches.keys())
      if (
        old.startsWith(COMPILER_CACHE_PREFIX) &&
        old !== COMPILER_CACHE_PREFIX + name
      )
        await caches.delete(old);
    storage = await caches.open(COMPILER_CACHE_PREFIX + name);
  } catch {
    storage = null; // storage refused (private mode, a full disk)
  }
}
const networkFetch = self.fetch.bind(self);

// A file that could not be fetched: its name, and the HTTP status that came
// instead, "damaged" when what came was not the file, or null when the
// network failed. A load keeps the first (`failure`), since the package
// and the browser's compiler report a broken stream in words of their own.
class DownloadError extends Error {
  constructor(file, status) {
    super(
      `${file}: ${status === null ? "the network is gone" : status === "damaged" ? "not the file" : `HTTP ${status}`}`,
    );
    this.file = file;
    this.status = status;
  }
}
let failure = null;
function failed(file, status) {
  const error = new DownloadError(file, status);
  failure ??= error;
  return error;
}

// CRC-32 (gzip's), by the table of each byte.
const CRC_TABLE = new Int32Array(256).map((_, byte) => {
  let crc = byte;
  for (let bit = 0; bit < 8; bit++)
    crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  return crc;
});
function crc32(crc, bytes) {
  crc = ~crc;
  for (let at = 0; at < bytes.length; at++)
    crc = CRC_TABLE[(crc ^ bytes[at]) & 0xff] ^ (crc >>> 8);
  return ~crc >>> 0;
}

// What was fetched of a compressed file, as it came, until it is whole and
// kept, by URL: a load that failed leaves it for the next, which fetches
// only the rest. `gzip` is whether it came compressed (null until two bytes
// came), `validator` its ETag or Last-Modified, `busy` the end of the load
// that reads it now.
const fetchedSoFar = new Map();
// A link that drops is tried again at once, up to this many times in a row
// that bring nothing.
const RETRIES = 2;
const RETRY_MS = 300;

// The bytes of the compressed file `url` (the file `name`, `entry` of
// files.json) as they came from the host: first what an earlier load had
// fetched, then the rest, from where it broke off with a Range request
// where the host takes one, or else the whole file again, of which what
// was had is skipped.
async function* fromNetwork(url, name, entry, signal) {
  const held = fetchedSoFar.get(url.href) ?? {
    chunks: [],
    length: 0,
    gzip: null,
    validator: null,
    busy: null,
  };
  fetchedSoFar.set(url.href, held);
  await held.busy;
  if (signal.aborted) throw signal.reason;
  let release;
  held.busy = new Promise((resolve) => (release = resolve));
  signal.addEventListener("abort", release);
  try {
    for (const chunk of held.chunks) {
      counted.done += chunk.length;
      counted.fromStorage += chunk.length;
      progress +=
        held.gzip === false
          ? (chunk.length * entry.compressedSize) / entry.size
          : chunk.length;
      onCompressedBytes();
      yield chunk;
      if (signal.aborted) throw signal.reason;
    }
    const expected = () =>
      held.gzip === null ? null : held.gzip ? entry.compressedSize : entry.size;
    let stalls = 0;
    while (held.length < (expected() ?? Infinity)) {
      const headers = {};
      const ranged = held.length > 0 && held.gzip;
      if (ranged) {
        headers.range = `bytes=${held.length}-`;
        if (held.validator) headers["if-range"] = held.validator;
      }
      let response = null;
      try {
        response = await networkFetch(url, {
          headers,
          signal,
          cache: held.length ? "no-store" : "default",
        });
      } catch (error) {
        if (signal.aborted) throw error;
      }
      if (signal.aborted) throw signal.reason;
      let skip = 0;
      let length = null;
      if (response) {
        if (response.status === 206 && ranged) {
          const range = /^bytes (\d+)-/.exec(
            response.headers.get("content-range") ?? "",
          );
          if (!range || Number(range[1]) !== held.length)
            throw failed(name, "damaged");
        } else if (response.ok) {
          skip = held.length;
          if (!held.length)
            held.validator =
              response.headers.get("etag") ??
              response.headers.get("last-modified");
          // A length the host gives for bytes it sends as they are on disk
          // tells at once whether they are the file.
          const given = response.headers.get("content-length");
          if (given !== null && !response.headers.has("content-encoding"))
            length = Number(given);
        } else {
          throw failed(name, response.status);
        }
      }
      let brought = false;
      let read = 0;
      let ended = false;
      const reader = response?.body.getReader();
      while (reader) {
        // A read that fails is the link dropped mid-file; what came is kept.
        const next = await reader.read().catch(() => null);
        if (signal.aborted) throw signal.reason;
        if (!next) break;
        if (next.done) {
          ended = true;
          break;
        }
        read += next.value.length;
        counted.done += next.value.length;
        let chunk = next.value;
        if (skip) {
          const skipped = Math.min(skip, chunk.length);
          skip -= skipped;
          chunk = chunk.subarray(skipped);
          if (!chunk.length) continue;
        }
        held.chunks.push(chunk);
        held.length += chunk.length;
        brought = true;
        if (held.gzip === null && held.length >= 2) {
          const first = new Uint8Array(2);
          let at = 0;
          for (const piece of held.chunks)
            for (const byte of piece) if (at < 2) first[at++] = byte;
          held.gzip = isGzip(first);
          if (length !== null && length !== expected()) {
            fetchedSoFar.delete(url.href);
            throw failed(name, "damaged");
          }
        }
        if (held.length > (expected() ?? Infinity)) {
          fetchedSoFar.delete(url.href);
          throw failed(name, "damaged");
        }
        progress +=
          held.gzip === false
            ? (chunk.length * entry.compressedSize) / entry.size
            : chunk.length;
        onCompressedBytes();
        yield chunk;
        if (signal.aborted) throw signal.reason;
      }
      // A body that ends short, cleanly, is cut where only gzip's own end
      // would say it is whole (a host's encoding that breaks off is an
      // error of the read); and one of the length the host gave is whole.
      const short = held.length < (expected() ?? Infinity);
      if (
        ended &&
        short &&
        (held.gzip === false || (length !== null && read === length))
      ) {
        fetchedSoFar.delete(url.href);
        throw failed(name, "damaged");
      }
      stalls = brought ? 0 : stalls + 1;
      if (stalls > RETRIES) throw failed(name, null);
      if (!brought)
        await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
    }
  } finally {
    release();
  }
}

// A stream of `source`'s chunks.
function streamOf(source) {
  return new ReadableStream({
    async pull(controller) {
      const { done, value } = await source.next();
      if (done) controller.close();
      else controller.enqueue(value);
    },
    cancel() {
      source.return();
    },
  });
}

// A compressed file's plain bytes, as a stream that errors unless they are
// the file whole: its size and CRC-32 as files.json gives them. What came
// from the network is kept in storage only then; what came from storage and
// is not whole is deleted from it.
async function compressedBody(url, name, entry, signal) {
  const stored = storage && (await storage.match(url).catch(() => null));
  const fromStorage = Boolean(stored);
  let source;
  if (stored) {
    source = (async function* () {
      const reader = stored.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        counted.done += value.length;
        counted.fromStorage += value.length;
        progress += value.length;
        onCompressedBytes();
        yield value;
      }
    })();
  } else {
    source = fromNetwork(url, name, entry, signal);
  }
  // The first chunk says whether the bytes are gzipped (a host may have had
  // the browser unpack them, gzip.js).
  const first = await source.next();
  const head = first.done ? new Uint8Array(0) : first.value;
  const gzip =
    head.length >= 2
      ? isGzip(head)
      : fromStorage
        ? false
        : (fetchedSoFar.get(url.href)?.gzip ?? false);
  const all = (async function* () {
    if (!first.done) yield first.value;
    yield* source;
  })();
  let size = 0;
  let crc = 0;
  const check = new TransformStream({
    transform(chunk, controller) {
      size += chunk.length;
      crc = crc32(crc, chunk);
      controller.enqueue(chunk);
    },
    async flush() {
      const whole =
        size === entry.size &&
        (entry.crc32 === undefined || crc === entry.crc32);
      if (!whole) {
        fetchedSoFar.delete(url.href);
        if (storage) await storage.delete(url).catch(() => {});
        throw failed(name, "damaged");
      }
      const held = fetchedSoFar.get(url.href);
      if (!fromStorage && held && storage)
        storing.push(
          storage.put(url, new Response(new Blob(held.chunks))).catch(() => {}),
        );
      fetchedSoFar.delete(url.href);
    },
  });
  let body = streamOf(all);
  if (gzip) body = body.pipeThrough(new DecompressionStream("gzip"));
  return body.pipeThrough(check);
}

// What a fetch of the Worker's gets: a compressed file's plain bytes for
// the address of its plain file, and for any other address the host's
// answer, or a DownloadError when it is not a file. A wasm file is given
// the type that compileStreaming asks for, whatever type the host gave.
const TYPES = { ".wasm": "application/wasm" };
let loadSignal = new AbortController().signal;
async function storedFetch(input, init) {
  const url = new URL(input instanceof Request ? input.url : input);
  const place = url.href.startsWith(runFolder.href)
    ? url.href.slice(runFolder.href.length)
    : url.pathname;
  const name = place.slice(place.lastIndexOf("/") + 1);
  const extension = name.slice(name.lastIndexOf("."));
  const type = TYPES[extension];
  const entry = compressedFiles[place];
  if (entry) {
    const body = await compressedBody(
      new URL(entry.file, runFolder),
      name,
      entry,
      loadSignal,
    );
    return new Response(body, {
      headers: {
        "content-type": type ?? "application/octet-stream",
        "content-length": String(entry.size),
      },
    });
  }
  let response;
  try {
    response = await networkFetch(input, init);
  } catch {
    throw failed(name, null);
  }
  if (!response.ok) throw failed(name, response.status);
  if (!type || response.headers.get("content-type") === type) return response;
  const headers = new Headers(response.headers);
  headers.set("content-type", type);
  return new Response(response.body, {
    status: response.status,
    statusText: response.statusText,
    headers,
  });
}

let onCompressedBytes = () => {};

// The response's bytes.
async function fetchWhole(url) {
  const response = await storedFetch(url);
  return new Uint8Array(await response.arrayBuffer());
}

// The compiler, the precompiled header and build.json, loaded once.
function load(report) {
  if (loading) return loading;
  // A load that fails stops its other downloads, keeping what they
  // fetched for the next.
  const aborter = new AbortController();
  loadSignal = aborter.signal;
  failure = null;
  progress = 0;
  loading = (async () => {
    const [build, compressed] = await Promise.all(
      [
        new URL("build.json", prebuilt),
        new URL("compressed/files.json", runFolder),
      ].map(async (url) => (await storedFetch(url)).json()),
    );
    compressedFiles = compressed.files;
    await openStorage(build.cacheName);
    // The package fetches its files with the global fetch it finds when it
    // is first imported.
    self.fetch = storedFetch;
    ({ runLLVM } = await import("./compiler/bundle.js"));
    const total = Object.values(compressedFiles).reduce(
      (sum, entry) => sum + entry.compressedSize,
      0,
    );
    // At most ten reports a second, the last of a burst too: bytes that
    // came just before the download stalled are still shown.
    let last = 0;
    let later = null;
    const reportNow = () => {
      clearTimeout(later);
      later = null;
      last = performance.now();
      report(Math.round(progress), total);
    };
    onCompressedBytes = (force) => {
      const since = performance.now() - last;
      if (force || since >= 100) reportNow();
      else later ??= setTimeout(reportNow, 100 - since);
    };
    // What the load still waits for, told to the page (LOADING) each time
    // a part is done, so that a load that never ends says where it stopped.
    const waiting = new Set(["compiler", "header", "pch"]);
    const done = (part) => (value) => {
      waiting.delete(part);
      self.postMessage({ type: FROM_COMPILER.LOADING, waiting: [...waiting] });
      return value;
    };
    const [, header, pch] = await Promise.all([
      // Its own count of the plain bytes is left unused.
      // (Once its files are fetched, it answers at once, with no promise.)
      Promise.resolve(runLLVM(null, {}, { fetchProgress() {} })).then(
        done("compiler"),
      ),
      storedFetch(new URL(build.header, prebuilt))
        .then((response) => response.text())
        .then(done("header")),
      fetchWhole(new URL(build.pch, prebuilt)).then(done("pch")),
    ]);
    onCompressedBytes(true);
    onCompressedBytes = () => {};
    // Stored before the result is told, so that a page that asks next
    // finds them kept.
    waiting.add("storing");
    await Promise.all(storing.splice(0)).then(done("storing"));
    return { build, header, pch, objects: new Map() };
  })();
  loading.catch(() => {
    aborter.abort();
    loading = null;
  });
  return loading;
}

// An object made at site build, by its path under `folder`.
async function object(loaded, name, folder = prebuilt) {
  const url = new URL(name, folder).href;
  if (!loaded.objects.has(url)) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
    loaded.objects.set(url, new Uint8Array(await response.arrayBuffer()));
  }
  return loaded.objects.get(url);
}

// The step view's commands and objects (step/build.json), fetched once.
async function tracedPlan(loaded) {
  loaded.traced ??= fetch(new URL("build.json", stepFolder)).then(
    (response) => {
      if (!response.ok)
        throw new Error(`step/build.json: HTTP ${response.status}`);
      return response.json();
    },
  );
  loaded.traced.catch(() => {
    loaded.traced = null;
  });
  return loaded.traced;
}

function place(root, name, content) {
  const parts = name.split("/");
  let dir = root;
  for (const part of parts.slice(0, -1)) dir = dir[part] ??= {};
  dir[parts[parts.length - 1]] = content;
}

function find(root, name) {
  let entry = root;
  for (const part of name.split("/")) entry = entry?.[part];
  return entry;
}

// Runs one tool on the tree; its output files, text and exit status (a
// trap is tried once more, see runTool).
let retried = 0;
function run(args, files) {
  return runTool(runLLVM, args, files, {
    onTrap: () => {
      retried++;
    },
  });
}

// clang's diagnostics, read from its text with the colours taken out, by the
// pattern that build.json carries. A message that clang wrapped at the
// terminal's width goes on in indented lines, which are joined to it again;
// a source line and its carets ("  12 | ...", "     | ^") are not part of it.
function parseDiagnostics(text, pattern) {
  const diagnostic = new RegExp(pattern);
  // eslint-disable-next-line no-control-regex
  const plain = text.replace(/\x1b\[[0-9;]*m/g, "");
  const found = [];
  let wrapped = false;
  for (const line of plain.split("\n")) {
    const match = diagnostic.exec(line);
    if (!match) {
      const more = /^\s+(\S.*)$/.exec(line);
      if (wrapped && more && !/^\s*\d*\s*\|/.test(line))
        found[found.length - 1].message += ` ${more[1].trimEnd()}`;
      else wrapped = false;
      continue;
    }
    wrapped = true;
    const { file, line: number, column, kind, message } = match.groups;
    found.push({
      file,
      line: Number(number),
      column: Number(column ?? 1),
      severity: kind,
      message,
    });
  }
  return found;
}

const GUTTER = 8;

async function build({ id, program, sources, columns, traced }) {
  const post = (message, transfer) =>
    self.postMessage({ id, ...message }, transfer ?? []);
  const loaded = await load((done, total) =>
    post({ type: FROM_COMPILER.PROGRESS, done, total }),
  );
  const { build: plan, header, pch } = loaded;
  // The commands and objects: the page's, or the step view's.
  const commands = traced ? await tracedPlan(loaded) : plan;
  const folder = traced ? stepFolder : prebuilt;
  const lesson = commands.programs[program];
  if (!lesson) throw new Error(`no build of ${program}`);
  const { INPUT, OUTPUT, OBJECTS, PROGRAM } = commands.placeholders;

  const changed = [];
  for (const [name, text] of Object.entries(sources)) {
    const own = lesson.files[name];
    if (!own || own.sha256 !== sha256(text)) changed.push(name);
  }
  // A header is in any source that includes it, so then all are compiled.
  const toCompile = changed.some((name) => !name.endsWith(".cpp"))
    ? Object.keys(sources).filter((name) => name.endsWith(".cpp"))
    : changed;

  const tree = { [plan.header]: header, [plan.pch]: pch };
  for (const [name, text] of Object.entries(plan.headers))
    place(tree, name, text);
  for (const [name, text] of Object.entries(sources)) place(tree, name, text);

  const diagnostics = [];
  let text = "";
  const compiled = new Map();
  const work = [];
  if (toCompile.length) post({ type: FROM_COMPILER.PHASE, phase: "compiling" });
  for (const name of toCompile) {
    const args = commands.compileInColour.map((arg) =>
      arg === INPUT ? name : arg === OUTPUT ? "out.o" : arg,
    );
    // clang fits a source line to the width it is given without counting
    // the line number before it ("  123 | "), so that is taken off.
    if (Number.isInteger(columns) && columns > 0)
      args.push(`-fmessage-length=${Math.max(columns - GUTTER, 20)}`);
    const started = performance.now();
    const result = await run(args, tree);
    if (!work.length)
      work.push({ args, tree, took: performance.now() - started });
    text += result.text;
    diagnostics.push(...parseDiagnostics(result.text, plan.diagnostic));
    if (result.status !== 0) {
      return { diagnostics, text, wasm: null, failed: `compiling ${name}` };
    }
    compiled.set(name, result.files["out.o"]);
  }

  post({ type: FROM_COMPILER.PHASE, phase: "linking" });
  const linkTree = {};
  const objectNames = [];
  let count = 0;
  const add = (bytes) => {
    const name = `objects/${count++}.o`;
    place(linkTree, name, bytes);
    objectNames.push(name);
  };
  for (const [name, { object: prebuiltObject }] of Object.entries(
    lesson.files,
  )) {
    if (!name.endsWith(".cpp")) continue;
    if (compiled.has(name)) add(compiled.get(name));
    else if (name in sources) add(await object(loaded, prebuiltObject, folder));
  }
  for (const name of toCompile)
    if (!(name in lesson.files)) add(compiled.get(name));
  for (const name of lesson.support) add(await object(loaded, name, folder));
  // An exception that leaves main ends in std::terminate, as natively.
  const { uncaught } = commands;
  if (uncaught) add(await object(loaded, uncaught.object, folder));
  const args = (uncaught?.link ?? commands.link).flatMap((arg) =>
    arg === OBJECTS ? objectNames : arg === PROGRAM ? "program.wasm" : [arg],
  );
  const started = performance.now();
  const linked = await run(args, linkTree);
  work.push({ args, tree: linkTree, took: performance.now() - started });
  text += linked.text;
  const wasm = find(linked.files, "program.wasm");
  if (linked.status !== 0 || !wasm)
    return { diagnostics, text, wasm: null, failed: "linking" };
  lastWork = work;
  // A copy of its own, so its buffer can be handed over whole.
  return { diagnostics, text, wasm: wasm.slice() };
}

// JavaScriptCore optimises a WebAssembly function only once it has run a
// while, and clang is large: in WebKit a one-file edit's compile took 5.5 s
// after the first build and about 1.5 s only after five more. So while no
// build is asked for, the Worker does the last build's first compile and
// its link again, round after round, until a round takes no markedly less
// time than the one before; from then on it warms no more. Where the
// compiler is fast from the start (V8, SpiderMonkey) that is one round. The
// rounds wait until the page says that the build's program is over
// (OVER): a round run beside the program would take a core from it, and on
// a machine of few cores would itself take several times as long. A build
// asked for meanwhile waits for the round in hand, whose tools cannot be
// interrupted. Each time it stops it says so (WARM, the rounds'
// milliseconds).
const WARM_ROUNDS = 8;
const WARM_GAIN = 0.9;
let lastWork = null;
let lastBuild = null;
let warm = false;
let asked = 0;
async function warmUp() {
  const work = lastWork;
  lastWork = null;
  const rounds = [];
  let previous = work?.reduce((sum, step) => sum + step.took, 0);
  while (work && !warm && rounds.length < WARM_ROUNDS) {
    // A message that came meanwhile is counted before the next round.
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (asked) return;
    const started = performance.now();
    for (const step of work) await run(step.args, step.tree);
    const took = performance.now() - started;
    rounds.push(Math.round(took));
    warm = took > previous * WARM_GAIN;
    previous = took;
  }
  if (!asked) self.postMessage({ type: FROM_COMPILER.WARM, rounds });
}

// One build at a time, in the order asked.
let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  if (data.type === TO_COMPILER.OVER) {
    queue = queue.then(() =>
      !asked && data.build === lastBuild ? warmUp().catch(() => {}) : null,
    );
    return;
  }
  if (data.type !== TO_COMPILER.BUILD) return;
  asked++;
  queue = queue.then(async () => {
    lastBuild = data.id;
    try {
      const result = await build(data);
      // The compressed files by this Worker's own count (a response a
      // service worker passes on has no sizes in some browsers' timing),
      // the others by the browser's.
      const compressedUrls = new Set(
        Object.values(compressedFiles).map(
          (entry) => new URL(entry.file, runFolder).href,
        ),
      );
      const resources = performance
        .getEntriesByType("resource")
        .filter((entry) => !compressedUrls.has(entry.name));
      const fetched = {
        bytes:
          counted.done +
          resources.reduce((sum, entry) => sum + entry.decodedBodySize, 0),
        overNetwork:
          counted.done -
          counted.fromStorage +
          resources.reduce((sum, entry) => sum + entry.transferSize, 0),
      };
      self.postMessage(
        {
          id: data.id,
          type: FROM_COMPILER.RESULT,
          ...result,
          fetched,
          retried,
        },
        result.wasm ? [result.wasm.buffer] : [],
      );
    } catch (caught) {
      // A download that failed is told as such, however the package or
      // the browser's compiler then put it.
      const error =
        caught instanceof DownloadError ? caught : (failure ?? caught);
      failure = null;
      if (error instanceof DownloadError) {
        self.postMessage({
          id: data.id,
          type: FROM_COMPILER.ERROR,
          message: error.message,
          kind: "download",
          file: error.file,
          status: error.status,
        });
      } else {
        const memory =
          error instanceof RangeError ||
          /memory/i.test(String(error?.message ?? error));
        self.postMessage({
          id: data.id,
          type: FROM_COMPILER.ERROR,
          message: String(error?.message ?? error),
          kind: memory ? "memory" : null,
        });
      }
    }
    asked--;
  });
};
self.postMessage({ type: FROM_COMPILER.READY });
