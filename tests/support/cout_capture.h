#ifndef COUT_CAPTURE_H
#define COUT_CAPTURE_H

#include <iostream>
#include <sstream>
#include <string>

// Collects what std::cout receives while it is alive, so a test can check the
// exact bytes a member function writes to standard output. The stream's own
// buffer is put back on destruction.
class CoutCapture {
public:
  CoutCapture() : saved(std::cout.rdbuf(captured.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(saved); }
  CoutCapture(const CoutCapture &) = delete;
  CoutCapture &operator=(const CoutCapture &) = delete;

  std::string text() const { return captured.str(); }

  // What has come since the last take, or since the start.
  std::string take() {
    std::string collected = captured.str();
    captured.str("");
    return collected;
  }

private:
  std::ostringstream captured;
  std::streambuf *saved;
};

#endif
