// The pause of the build that the page compiles itself (wasm32-wasip1): the
// page imports a function that shows the prompt in its terminal and returns
// once a key has been pressed. The program's stack is suspended meanwhile
// (JavaScript Promise Integration), so nothing here needs to know it waits.

#include "console_pause.h"

#include <iostream>

// The page's terminal shows the prompt, waits for one key press without
// echoing it and ends the line. The prompt is the terminal's, not part of the
// program's standard output, which stays the report alone.
extern "C"
    __attribute__((import_module("page"), import_name("waitForKey"))) void
    pageWaitForKey();

void waitForKeyPress() {
  std::cout.flush();
  pageWaitForKey();
}
