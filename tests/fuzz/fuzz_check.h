#ifndef FUZZ_CHECK_H
#define FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

// A broken promise ends the run with abort(), which libFuzzer reports as a
// crash and keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,    \
                   #condition);                                                \
      std::abort();                                                            \
    }                                                                          \
  } while (false)

inline bool hasWhitespace(const std::string &text) {
  return text.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

#endif
