// Standard input in the page: lines the learner types in the terminal.
//
// A page cannot block while it waits for the keyboard, so std::cin reads
// through this buffer, whose underflow() suspends the program (Asyncify) until
// the terminal hands over a finished line. Only the browser build links this
// file; it installs itself on std::cin before main runs.

#include <emscripten.h>

#include <cstdlib>
#include <ios>
#include <iostream>
#include <limits>
#include <locale>
#include <streambuf>
#include <string>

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

// Reads a double as the native builds do. libc++'s num_get takes every
// character that could belong to any number into the field, hexadecimal
// letters included, so "12abc" fails whole and reads 0; the standard's rule,
// which libstdc++ follows, ends the field at the first character that cannot
// continue a decimal number, so "12abc" reads 12 and leaves "abc". The field
// is then converted whole or not at all: a field strtod cannot take whole
// reads 0, and a value out of range reads the largest double of its sign,
// both with failbit.
class DecimalNumberReader : public std::num_get<char> {
public:
  using std::num_get<char>::num_get;

protected:
  iter_type do_get(iter_type in, iter_type end, std::ios_base &,
                   std::ios_base::iostate &state,
                   double &value) const override {
    std::string field;
    auto take = [&] {
      field += *in;
      ++in;
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (in != end && (*in == '+' || *in == '-'))
      take();
    bool mantissaDigits = false;
    bool point = false;
    while (in != end) {
      char c = *in;
      if (isDigit(c)) {
        mantissaDigits = true;
        take();
      } else if (c == '.' && !point) {
        point = true;
        take();
      } else {
        break;
      }
    }
    if (in != end && mantissaDigits && (*in == 'e' || *in == 'E')) {
      take();
      if (in != end && (*in == '+' || *in == '-'))
        take();
      while (in != end && isDigit(*in))
        take();
    }
    if (in == end)
      state |= std::ios_base::eofbit;

    char *stop = nullptr;
    double read = std::strtod(field.c_str(), &stop);
    const double largest = std::numeric_limits<double>::max();
    if (field.empty() || *stop != '\0') {
      value = 0;
      state |= std::ios_base::failbit;
    } else if (read > largest || read < -largest) {
      value = read > 0 ? largest : -largest;
      state |= std::ios_base::failbit;
    } else {
      value = read;
    }
    return in;
  }
};

TypedInputBuffer typedInput;
DecimalNumberReader decimalNumbers(1); // static: the locale must not delete it

// Runs once, when the program starts, after the standard streams exist.
struct InstallOnCin {
  InstallOnCin() {
    std::cin.rdbuf(&typedInput);
    std::cin.imbue(std::locale(std::cin.getloc(), &decimalNumbers));
  }
} installOnCin;

} // namespace
