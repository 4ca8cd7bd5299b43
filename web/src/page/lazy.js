// The page's modules that load only when asked for, so that reading a
// lesson and running its build load none of them: editing (edit/edits.js,
// which loads the editor), the "Try it" exercises, Run my version and Step
// through. Each is fetched once; one that fails to load (the network gone,
// say) is fetched again when next asked for.

const MODULES = {
  edits: {
    load: () => import("../edit/edits.js"),
    failure: "The editor could not load",
  },
  exercises: {
    load: () => import("../edit/exercises.js"),
    failure: "The exercise could not load",
  },
  // A lesson's own sources, which Run my version and Step through compile
  // when nothing is edited.
  sources: { load: () => import("../edit/sources.js") },
  runMine: { load: () => import("../run/run_mine.js") },
  stepRun: { load: () => import("../step/step_run.js") },
};

export class LazyModules {
  // `sayFailure(sentence)` says, on the status line, that what use() asked
  // for failed.
  constructor(sayFailure) {
    this.sayFailure = sayFailure;
  }

  // The module `name` of MODULES; rejects as import() does.
  load(name) {
    return MODULES[name].load();
  }

  // Gives the module to `action`; a failure to load it, or of what the
  // action does, is said with the module's sentence.
  use(name, action) {
    this.load(name)
      .then(action)
      .catch((error) => {
        this.sayFailure(`${MODULES[name].failure}: ${error.message}`);
      });
  }
}
