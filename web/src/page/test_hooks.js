// What the browser tests read of the page, and the seams they may replace,
// as window.demoPage. The page's code never goes through it: it calls its
// own parts, and this module publishes them and what it observes of them.
//
// window.demoPage:
// - programs, terminal: the lessons' programs in page order, the xterm
//   Terminal;
// - lastRun: the DemoRun begun last (demo_run.js);
// - compilerWarm: false from the start of a build of Run my version, then
//   the number of warm-up rounds the compiler's Worker made once done with
//   them; compilerLoading: what the compiler's load still waits for;
// - stepView(): the step view open, or the last one open (its trace, its
//   time to the first step), loading nothing the page has not loaded;
// - sourcesFor(program), onDiagnostics(program, diagnostics): the test
//   seam. They are the page's own `seams`, which a test may replace to
//   give Run my version other files or to watch its diagnostics instead of
//   marking them in the editor; assigning either here replaces the page's.
//
// It is set last, once the page is wired, so a test waits for it to be
// defined before it acts.

export function publishTestHooks({ programs, terminal, demoConsole, seams }) {
  const hooks = {
    lastRun: null,
    programs,
    terminal,
    stepView: async () => (await import("../step/step_view.js")).shownView(),
  };
  for (const name of Object.keys(seams))
    Object.defineProperty(hooks, name, {
      enumerable: true,
      get: () => seams[name],
      set: (replacement) => {
        seams[name] = replacement;
      },
    });
  demoConsole.onBegin((run) => {
    hooks.lastRun = run;
  });
  // Told by run/run_mine.js, which loads only with Run my version.
  window.addEventListener("compiler-warm", ({ detail }) => {
    hooks.compilerWarm = detail;
  });
  window.addEventListener("compiler-waits", ({ detail }) => {
    hooks.compilerLoading = detail;
  });
  window.demoPage = hooks;
}
