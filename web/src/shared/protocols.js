// The messages of the page's two Workers, each type named once for both of
// its sides: the compiler's Worker (run/compiler_worker.js, whose page side
// is run/run_mine.js) and the program's Worker (run/program_worker.js,
// whose page side is run/program_run.js, or a node host's,
// node/trace_node.mjs). A message is an object whose `type` is one of these;
// its other fields are given by the typedef of its type below.

// The page to the compiler's Worker.
export const TO_COMPILER = Object.freeze({
  BUILD: "build",
  OVER: "over",
});

// The compiler's Worker to the page. `progress`, `phase`, `result` and
// `error` name the build they belong to by its id; the others are the
// Worker's own.
export const FROM_COMPILER = Object.freeze({
  READY: "ready",
  LOADING: "loading",
  PROGRESS: "progress",
  PHASE: "phase",
  RESULT: "result",
  ERROR: "error",
  WARM: "warm",
});

// The page to the program's Worker. ACK, INPUT and KEY go in the shared
// memory instead where the start brought one (see channel.js).
export const TO_PROGRAM = Object.freeze({
  START: "start",
  ACK: "ack",
  INPUT: "input",
  KEY: "key",
});

// The program's Worker to the page: READY once, then WRITE, READ, PAUSE and
// NULL_WRITE in the program's order, and last EXIT or ERROR.
export const FROM_PROGRAM = Object.freeze({
  READY: "ready",
  WRITE: "write",
  READ: "read",
  PAUSE: "pause",
  NULL_WRITE: "null-write",
  EXIT: "exit",
  ERROR: "error",
});

/**
 * Page → compiler: build `program` from `sources`, the files whose text
 * differs from the lesson's compiled, the rest the site's objects.
 * @typedef {object} BuildRequest
 * @property {"build"} type
 * @property {number} id the build's, named by what the Worker says of it
 * @property {string} program the lesson's program
 * @property {Object<string, string>} sources its files, {path: text}
 * @property {number} columns the terminal's width, which clang's source
 *   lines and carets are cut to
 * @property {boolean} traced for the step view: -g, and its objects
 */

/**
 * Page → compiler: the program of build `build` is over, so the Worker may
 * warm up on it (see compiler_worker.js).
 * @typedef {object} BuildOver
 * @property {"over"} type
 * @property {number} build
 */

/**
 * Compiler → page, once its script has loaded.
 * @typedef {object} CompilerReady
 * @property {"ready"} type
 */

/**
 * Compiler → page: what the compiler's first load still waits for, each
 * time a part of it is done.
 * @typedef {object} CompilerLoading
 * @property {"loading"} type
 * @property {string[]} waiting of "compiler", "header", "pch", "storing"
 */

/**
 * Compiler → page, while the compiler loads: its compressed bytes so far.
 * @typedef {object} BuildProgress
 * @property {"progress"} type
 * @property {number} id
 * @property {number} done
 * @property {number} total
 */

/**
 * Compiler → page, at each step of a build.
 * @typedef {object} BuildPhase
 * @property {"phase"} type
 * @property {number} id
 * @property {"compiling" | "linking"} phase
 */

/**
 * Compiler → page: a build done, or failed at a step that `failed` names.
 * @typedef {object} BuildResult
 * @property {"result"} type
 * @property {number} id
 * @property {{file: string, line: number, column: number, severity: string,
 *   message: string}[]} diagnostics clang's messages
 * @property {string} text clang's output as it prints it, in colour
 * @property {Uint8Array | null} wasm the program, given over; null when
 *   failed
 * @property {string} [failed] "compiling NAME" or "linking"
 * @property {{bytes: number, overNetwork: number}} fetched what the Worker
 *   has fetched so far
 * @property {number} retried how many tools' runs trapped and ran again
 */

/**
 * Compiler → page: a build that could not be made at all.
 * @typedef {object} BuildError
 * @property {"error"} type
 * @property {number} id
 * @property {string} message
 * @property {"memory" | "download" | null} kind "memory" when the browser
 *   could not give the compiler its memory, "download" when one of the
 *   compiler's files could not be fetched
 * @property {string} [file] with "download", the file's name
 * @property {number | "damaged" | null} [status] with "download", the HTTP
 *   status that came instead of the file, "damaged" when what came was not
 *   the file, null when the network failed
 */

/**
 * Compiler → page: its warm-up rounds are over, their milliseconds.
 * @typedef {object} CompilerWarm
 * @property {"warm"} type
 * @property {number[]} rounds
 */

/**
 * Page → program, once: run `wasm`.
 * @typedef {object} ProgramStart
 * @property {"start"} type
 * @property {Uint8Array} wasm the program's bytes, given over
 * @property {{buffer: SharedArrayBuffer} | null} shared the memory of
 *   channel.js (a shared WebAssembly.Memory) when the program's waits block
 *   its thread; null when they suspend it
 * @property {{files: string[], limit?: number} | null} trace run under the
 *   step view's tracer for the lesson's `files`
 */

/**
 * Page → program: the terminal has taken that much of the output.
 * @typedef {object} ProgramAck
 * @property {"ack"} type
 * @property {number} bytes
 * @property {number} messages how many writes
 */

/**
 * Page → program: the answer to a read.
 * @typedef {object} ProgramInput
 * @property {"input"} type
 * @property {Uint8Array} bytes at most the read's capacity; none at the end
 *   of input
 */

/**
 * Page → program: the answer to a pause, a key.
 * @typedef {object} ProgramKey
 * @property {"key"} type
 */

/**
 * Program → page, once its script has loaded.
 * @typedef {object} ProgramReady
 * @property {"ready"} type
 */

/**
 * Program → page: a write of the program, posted at once.
 * @typedef {object} ProgramWrite
 * @property {"write"} type
 * @property {number} fd 1 or 2
 * @property {Uint8Array} bytes given over
 */

/**
 * Program → page: the program reads; answered by an input.
 * @typedef {object} ProgramRead
 * @property {"read"} type
 * @property {number} capacity the most bytes it takes
 */

/**
 * Program → page: the program pauses for a key; answered by a key.
 * @typedef {object} ProgramPause
 * @property {"pause"} type
 */

/**
 * Program → page: the program wrote where a null pointer points, just
 * before its exit or error.
 * @typedef {object} ProgramNullWrite
 * @property {"null-write"} type
 * @property {number} address
 */

/**
 * Program → page: the program exited, or was ended by a signal (an abort,
 * whose status is a shell's, 134); a traced run brings its trace.
 * @typedef {object} ProgramExit
 * @property {"exit"} type
 * @property {number} status
 * @property {string | null} signal the signal's name, "SIGABRT", or null
 * @property {object} [trace] the step view's trace
 * @property {object} [timing] the tracer's timing, in milliseconds
 */

/**
 * Program → page: the program's error, as its thread threw it.
 * @typedef {object} ProgramError
 * @property {"error"} type
 * @property {string} name the error's constructor's, e.g. "RangeError"
 * @property {string} message
 */
