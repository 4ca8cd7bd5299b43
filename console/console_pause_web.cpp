#include "console_pause.h"

#include <emscripten.h>

#include <iostream>

namespace {

// The page's terminal shows the prompt, waits for one key press without
// echoing it and ends the line. The prompt is the terminal's, not part of the
// program's standard output, which stays the report alone.
EM_ASYNC_JS(void, awaitKeyPressInTerminal, (),
            { await Module.demoTerminal.pause(); });

} // namespace

void waitForKeyPress() {
  std::cout.flush();
  awaitKeyPressInTerminal();
}
