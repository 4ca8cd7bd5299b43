// The calls a traced program makes to its tracer: on entering a function of
// the lesson, before each of its statements, on leaving, and where an
// exception is thrown, lands in a function of the lesson, is caught or its
// catch ends (stepException, its first argument saying which).
// They are imports of this support source, not functions of the program, so
// the tracer can call them from any function body without adding functions
// and moving every function index. step_hooks_keep is exported only so that
// the linker keeps the imports in the program.

extern "C" {
__attribute__((import_module("step"), import_name("enter"))) void
stepEnter(unsigned function);
__attribute__((import_module("step"), import_name("step"))) void
stepAt(unsigned address, unsigned frameBase);
__attribute__((import_module("step"), import_name("leave"))) void
stepLeave(unsigned function);
__attribute__((import_module("step"), import_name("exception"))) void
stepException(unsigned what, unsigned first, unsigned second);

__attribute__((export_name("step_hooks_keep"))) void stepHooksKeep() {
  stepEnter(0);
  stepAt(0, 0);
  stepLeave(0);
  stepException(0, 0, 0);
}
}
