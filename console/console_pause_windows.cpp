// The pause on Windows: the command interpreter's own "pause".

#include "console_pause.h"

#include <cstdlib>
#include <iostream>
#include <windows.h>

void waitForKeyPress() {
  std::cout.flush();
  // Only a console has a key to press. Piped or redirected input is left to
  // the program: "pause" would read its first byte as the key.
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
    return;
  // The command interpreter writes its own prompt and waits for a key; what
  // it returns makes no difference to the program.
  std::system("pause");
}
