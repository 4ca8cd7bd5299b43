// Run: a lesson's own build, a wasm32-wasip1 program made by the page's own
// compiler when the site was built and rewritten by asyncify, so that it
// waits for a line or a key in any browser, on the page's own thread
// (wasi_run.js runs it, as it runs Run my version's programs in their
// Worker).

import { unpackedBytes } from "../shared/gzip.js";
import { runWasi } from "../shared/wasi_run.js";

export class LessonBuilds {
  #loaded = new Map();

  // The demo's compiled WebAssembly, fetched once per page. The site stores
  // it gzipped (see build_lessons.mjs), so it is unpacked as it comes
  // (unless the host has had the browser unpack it, gzip.js); a failed
  // request is named by its HTTP status, and the next load tries
  // again.
  load(program) {
    if (!this.#loaded.has(program)) {
      const url = `demos/${program}.wasm.gz`;
      const wasm = fetch(url).then(async (response) => {
        if (!response.ok)
          throw new Error(
            `${url}: HTTP ${response.status} ${response.statusText}`.trimEnd(),
          );
        return WebAssembly.compile(await unpackedBytes(response));
      });
      this.#loaded.set(program, wasm);
    }
    return this.#loaded.get(program);
  }

  // Runs the program's build as a new run of `demoConsole` (demo_run.js).
  async run(demoConsole, program) {
    const run = demoConsole.begin(program, `Loading ${program}`);
    let wasm;
    try {
      wasm = await this.load(program);
    } catch (error) {
      this.#loaded.delete(program);
      run.fail(error.message);
      return;
    }
    if (!run.isCurrent()) return;
    run.setState("running", "Running");
    let status;
    try {
      // The program's waits are the run's own; its writes never wait, since
      // the terminal takes them at once.
      status = await runWasi(wasm, {
        write: (fd, bytes) => run.write(fd, bytes),
        readInput: (capacity) => run.readInput(capacity),
        pause: () => run.pause(),
        signal: (name) => run.noteSignal(name),
      });
    } catch (error) {
      run.fail(String(error));
      return;
    }
    run.finish(status);
  }
}
