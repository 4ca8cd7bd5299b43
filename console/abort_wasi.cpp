// abort() in the build that the page compiles itself (wasm32-wasip1), where
// the C library's abort traps, as if the program had failed. Here it first
// tells the page, which then ends the run as a native abort ends it: by
// SIGABRT, status 134 in a shell (see web/src/shared/wasi_run.js). The trap
// still ends the program, since no catch in WebAssembly takes a trap.
// std::terminate, an uncaught exception and the standard library's own stops
// all end in abort().

#include <cstdlib>

extern "C" __attribute__((import_module("page"), import_name("abort"))) void
pageAbort();

extern "C" void abort() {
  pageAbort();
  __builtin_trap();
}
