// Runs a wasm32-wasip1 program: the WASI functions it imports, over `io`,
// the program's side of a terminal (a DemoRun of demo_run.js: the page gives
// one for Run, run/program_worker.js one in a Worker for Run my version, whose
// writes reach a DemoRun in the page). Standard output and standard
// error go to io.write(fd, bytes), which may return a promise when the
// terminal is behind: the program then waits until it resolves. Standard
// input is io.readInput(capacity), what the learner types, one finished line
// at a time; the pause's page.waitForKey is io.pause(), which shows the
// prompt and waits for a key. Where io.blocking is false, each of these
// returns a promise and each wait suspends the program's stack (JavaScript
// Promise Integration: the imports are WebAssembly.Suspending, _start is
// called through WebAssembly.promising), so the thread it runs on goes on
// meanwhile. Where io.blocking is true, they return their answer itself,
// having blocked the thread until it came (Atomics.wait, in a browser
// without that integration), and the program is called as it is. A program
// rewritten by binaryen's asyncify (the lessons' own builds, made when the
// site is built) needs neither: it exports asyncify_start_unwind and its
// kin, and at a wait it unwinds its own stack into a buffer of its memory,
// returns, and is called again to rewind once the answer has come, which
// works in every engine. The program sees no files, no arguments and no
// environment.
//
// WebAssembly's memory begins at address 0, so a write through a null
// pointer lands there and the program goes on, where natively it would
// crash. The linker leaves the first NULL_GUARD bytes unused; once the
// program has ended, or failed, io.nullWrite(address) names the first of
// them that changed, if any.
//
// The program's end, exit() or abort(), is noted by the import it calls,
// which returns: the C library traps right after proc_exit, and the page's
// abort() (console/abort_wasi.cpp) after page.abort, and a trap is the one
// end that no catch in WebAssembly can take (a JavaScript exception thrown
// from the import could be: a catch (...) or a destructor's cleanup would
// run where natively nothing runs). An abort ends the run as a native abort
// does, by SIGABRT, which a shell says as status 134; io.signal(name), where
// given, is told the signal before runWasi resolves to that status.

const SUCCESS = 0;
const EBADF = 8;
const ENOSYS = 52;
const ESPIPE = 70;
const FILETYPE_CHARACTER_DEVICE = 2;
const NULL_GUARD = 1024;
// Every right but seeking and telling: a terminal, as isatty() tells one.
const TERMINAL_RIGHTS = ~((1n << 2n) | (1n << 5n)) & ((1n << 64n) - 1n);

class Exit {
  constructor(status, signal = null) {
    this.status = status;
    this.signal = signal;
  }
}

// A signal's status as a shell gives it: 128 and its number.
export const SIGNALS = { SIGABRT: { status: 128 + 6, said: "Aborted" } };

// `wasm` is the program's bytes or its compiled WebAssembly.Module.
// Resolves to the exit status. `extra`, when given, adds modules of imports
// (the step view's tracer) and is told the instance before it starts.
export async function runWasi(wasm, io, extra = {}) {
  const module =
    wasm instanceof WebAssembly.Module ? wasm : await WebAssembly.compile(wasm);
  const asyncified = WebAssembly.Module.exports(module).some(
    ({ name }) => name === "asyncify_start_unwind",
  );
  let instance = null;
  const unwinding = asyncifyState();
  const suspending = asyncified
    ? (call) => unwinding.wrap(call)
    : io.blocking
      ? (call) => call
      : (call) => new WebAssembly.Suspending(call);
  // What an import does with an answer, whether it came as a promise or
  // as itself.
  const then = (answer, use) =>
    answer instanceof Promise ? answer.then(use) : use(answer);
  let memory = null;
  let ending = null;
  const view = () => new DataView(memory.buffer);
  const bytes = () => new Uint8Array(memory.buffer);
  const buffers = (iovs, count) => {
    const list = [];
    for (let i = 0; i < count; i++) {
      const at = view().getUint32(iovs + 8 * i, true);
      const length = view().getUint32(iovs + 8 * i + 4, true);
      list.push({ at, length });
    }
    return list;
  };
  const calls = {
    // One write of the program is one piece of output, however many
    // buffers it gathers. A write that need not wait returns at once,
    // without suspending.
    fd_write: suspending((fd, iovs, count, written) => {
      if (fd !== 1 && fd !== 2) return EBADF;
      const list = buffers(iovs, count);
      const total = list.reduce((sum, { length }) => sum + length, 0);
      view().setUint32(written, total, true);
      if (!total) return SUCCESS;
      const piece = new Uint8Array(total);
      let offset = 0;
      for (const { at, length } of list) {
        piece.set(bytes().subarray(at, at + length), offset);
        offset += length;
      }
      const wait = io.write(fd, piece);
      return wait ? then(wait, () => SUCCESS) : SUCCESS;
    }),
    fd_read: suspending((fd, iovs, count, read) => {
      if (fd !== 0) return EBADF;
      const list = buffers(iovs, count);
      const capacity = list.reduce((sum, { length }) => sum + length, 0);
      const line = capacity ? io.readInput(capacity) : new Uint8Array();
      return then(line, (line) => {
        // The memory may have grown meanwhile: its views are taken anew.
        let offset = 0;
        for (const { at, length } of list) {
          const part = line.subarray(offset, offset + length);
          bytes().set(part, at);
          offset += part.length;
        }
        view().setUint32(read, offset, true);
        return SUCCESS;
      });
    }),
    fd_fdstat_get(fd, stat) {
      if (fd > 2) return EBADF;
      const data = view();
      data.setUint8(stat, FILETYPE_CHARACTER_DEVICE);
      data.setUint16(stat + 2, 0, true);
      data.setBigUint64(stat + 8, TERMINAL_RIGHTS, true);
      data.setBigUint64(stat + 16, 0n, true);
      return SUCCESS;
    },
    fd_seek: (fd) => (fd > 2 ? EBADF : ESPIPE),
    fd_close: (fd) => (fd > 2 ? EBADF : SUCCESS),
    // No directories are open to the program.
    fd_prestat_get: () => EBADF,
    fd_prestat_dir_name: () => EBADF,
    environ_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return SUCCESS;
    },
    environ_get: () => SUCCESS,
    args_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return SUCCESS;
    },
    args_get: () => SUCCESS,
    clock_time_get(id, precision, time) {
      const now = id === 0 ? Date.now() * 1e6 : performance.now() * 1e6;
      view().setBigUint64(time, BigInt(Math.round(now)), true);
      return SUCCESS;
    },
    random_get(at, length) {
      crypto.getRandomValues(bytes().subarray(at, at + length));
      return SUCCESS;
    },
    sched_yield: () => SUCCESS,
    proc_exit(status) {
      ending ??= new Exit(status);
    },
  };
  // A function an edited program may import that a terminal has no use for
  // (files, sockets) fails as unsupported rather than keep it from loading.
  const wasi = new Proxy(calls, {
    get: (target, name) => target[name] ?? (() => ENOSYS),
  });
  const imports = {
    wasi_snapshot_preview1: wasi,
    page: {
      waitForKey: suspending(() => io.pause()),
      // Where Stop ends a loop (run/stop_points.js): 1 once stopped.
      stopPoint: () => (io.stopPoint?.() ? 1 : 0),
      abort() {
        ending ??= new Exit(SIGNALS.SIGABRT.status, "SIGABRT");
      },
    },
    ...extra.imports,
  };
  instance = await WebAssembly.instantiate(module, imports);
  memory = instance.exports.memory;
  if (asyncified) unwinding.attach(instance.exports, memory);
  const guard = bytes().slice(0, NULL_GUARD);
  const checkGuard = () => {
    const now = bytes();
    const changed = guard.findIndex((byte, at) => now[at] !== byte);
    if (changed >= 0) io.nullWrite?.(changed);
  };
  extra.started?.(instance);
  const start = asyncified
    ? () => unwinding.run(instance.exports._start)
    : io.blocking
      ? instance.exports._start
      : WebAssembly.promising(instance.exports._start);
  try {
    await start();
  } catch (error) {
    checkGuard();
    if (!ending) throw error;
    if (ending.signal) io.signal?.(ending.signal);
    return ending.status;
  }
  checkGuard();
  if (!ending) return 0;
  if (ending.signal) io.signal?.(ending.signal);
  return ending.status;
}

// The stack of an asyncified program (binaryen's asyncify ABI): an import
// whose answer is a promise starts an unwind and returns; once _start has
// returned with the stack unwound, the promise is awaited, a rewind starts,
// and _start is called again, which climbs back into the same import call:
// that call ends the rewind and returns the promise's answer. The unwound
// stack is kept in a page of memory grown for it, past every page the
// program had when it was linked, so its heap (which begins within those)
// never reaches it; the heap grows past it.
const UNWIND_BYTES = 65536;
const UNWINDING = 1;
function asyncifyState() {
  let exports = null;
  let data = 0;
  let pending = null;
  let rewinding = false;
  let answer;
  return {
    attach(programExports, memory) {
      exports = programExports;
      data = memory.grow(UNWIND_BYTES / 65536) * 65536;
    },
    wrap:
      (call) =>
      (...args) => {
        if (rewinding) {
          rewinding = false;
          exports.asyncify_stop_rewind();
          return answer;
        }
        const result = call(...args);
        if (!(result instanceof Promise)) return result;
        // The buffer: where the unwound stack goes next, and its end.
        const view = new DataView(exports.memory.buffer);
        view.setUint32(data, data + 8, true);
        view.setUint32(data + 4, data + UNWIND_BYTES, true);
        exports.asyncify_start_unwind(data);
        pending = result;
        return 0;
      },
    async run(start) {
      for (;;) {
        start();
        if (exports.asyncify_get_state() !== UNWINDING) return;
        exports.asyncify_stop_unwind();
        const wait = pending;
        pending = null;
        answer = await wait;
        rewinding = true;
        exports.asyncify_start_rewind(data);
      }
    },
  };
}
