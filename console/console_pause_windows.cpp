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
  // it returns makes no difference to the program. It takes one character
  // of the key press: the rest of a pasted line, or of an input method's
  // commit, stays in the console's input and goes to the program's next
  // read, echoed. It is not discarded here, since what is waiting when the
  // interpreter returns cannot be told from keys typed while it ends. Alt
  // with a key is one character. Under Wine's console, Esc, Up and F1 do not
  // end Wine's own "pause", and the next character is taken instead: that is
  // Wine's command interpreter, not this program.
  std::system("pause");
}
