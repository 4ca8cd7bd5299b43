// The end of an exception that no catch takes, in the build that the page
// compiles itself with exceptions (wasm32-wasip1, -fwasm-exceptions).
// WebAssembly's exceptions have no search phase, so nothing calls
// std::terminate when a throw finds no handler: the exception would leave
// the program unsaid. Linked with --wrap=__main_void, _start calls this
// instead of main, and an exception that leaves main ends in
// std::terminate, whose handler names it as a native build's does. Natively
// the stack is left unwound (whether it is unwound is the implementation's
// choice); here the frames it leaves have run their destructors.

#include <exception>

extern "C" int __real___main_void();

extern "C" int __wrap___main_void() {
#if defined(__cpp_exceptions)
  try {
    return __real___main_void();
  } catch (...) {
    std::terminate();
  }
#else
  return __real___main_void();
#endif
}
