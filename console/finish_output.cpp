#include "finish_output.h"

#include <iostream>

int finishOutput(const char *program) {
  std::cout.flush();
  if (std::cout)
    return 0;
  std::cerr << program << ": write error on standard output\n";
  return 1;
}
