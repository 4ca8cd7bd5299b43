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

#if defined(__cpp_exceptions)

// The exceptions in flight, thrown and not yet caught, that std::terminate
// names. A noexcept function's handler calls std::terminate from a
// catch_all that catches nothing by name, where a native one first catches
// the exception (__cxa_begin_catch) so that the terminate handler names it.
// Every throw, rethrow and rethrow_exception raises its exception through
// _Unwind_RaiseException and every catch takes one by __cxa_begin_catch
// (wrapped by the link's --wrap flags), so the last one raised and not
// caught is the one that the noexcept function's handler caught: terminate
// catches it as the native handler does, and the terminate handler (the
// default one's message, or the learner's, with std::current_exception)
// sees it. More in flight at once than `capacity` names none from then on.
// A std::terminate() written in a destructor run while an exception unwinds
// names that exception too, where natively it names none or the one caught.
namespace {

struct InFlight {
  static constexpr int capacity = 16;
  void *exceptions[capacity];
  int count = 0;
  bool overflowed = false;
};

InFlight inFlight;

} // namespace

struct _Unwind_Exception;
extern "C" int __real__Unwind_RaiseException(_Unwind_Exception *exception);
extern "C" void *__real___cxa_begin_catch(void *exception) noexcept;
// std::terminate, by its mangled name.
extern "C" [[noreturn]] void __real__ZSt9terminatev() noexcept;

extern "C" int __wrap__Unwind_RaiseException(_Unwind_Exception *exception) {
  if (inFlight.count == InFlight::capacity)
    inFlight.overflowed = true;
  else
    inFlight.exceptions[inFlight.count++] = exception;
  return __real__Unwind_RaiseException(exception);
}

extern "C" void *__wrap___cxa_begin_catch(void *exception) noexcept {
  for (int i = inFlight.count; i-- > 0;)
    if (inFlight.exceptions[i] == exception) {
      for (int j = i + 1; j < inFlight.count; ++j)
        inFlight.exceptions[j - 1] = inFlight.exceptions[j];
      --inFlight.count;
      break;
    }
  return __real___cxa_begin_catch(exception);
}

extern "C" [[noreturn]] void __wrap__ZSt9terminatev() noexcept {
  if (inFlight.count > 0 && !inFlight.overflowed)
    __wrap___cxa_begin_catch(inFlight.exceptions[inFlight.count - 1]);
  __real__ZSt9terminatev();
}

#endif
