// Standard input in the page: lines the learner types in the terminal.
//
// A page cannot block while it waits for the keyboard, so std::cin reads
// through this buffer, whose underflow() suspends the program (Asyncify) until
// the terminal hands over a finished line. Only the browser build links this
// file; it installs itself on std::cin before main runs.

#include <emscripten.h>

#include <iostream>
#include <streambuf>

namespace {

// Copies up to `capacity` bytes of typed input into `buffer` and returns how
// many; 0 means the end of input (Ctrl-D on an empty line). Waits until the
// terminal has a finished line.
EM_ASYNC_JS(int, awaitTypedInput, (char *buffer, int capacity), {
  const bytes = await Module.demoTerminal.readInput(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// A read-only stream buffer over the terminal's finished lines; it keeps one
// chunk of input at a time, as a terminal driver hands over one line per read.
class TypedInputBuffer : public std::streambuf {
public:
  TypedInputBuffer() { setg(chunk, chunk, chunk); }

protected:
  int_type underflow() override {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    int count = awaitTypedInput(chunk, sizeof chunk);
    if (count <= 0)
      return traits_type::eof();
    setg(chunk, chunk, chunk + count);
    return traits_type::to_int_type(*gptr());
  }

private:
  char chunk[256];
};

TypedInputBuffer typedInput;

// Runs once, when the program starts, after the standard streams exist.
struct InstallOnCin {
  InstallOnCin() { std::cin.rdbuf(&typedInput); }
} installOnCin;

} // namespace
