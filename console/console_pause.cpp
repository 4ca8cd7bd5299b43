#include "console_pause.h"

#include <iostream>

#ifdef _WIN32

#include <cstdlib>

void waitForKeyPress() {
  std::cout.flush();
  // The command interpreter writes its own prompt and waits for a key; what
  // it returns makes no difference to the program.
  std::system("pause");
}

#else

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal settings to put back, also from a signal handler, which can
// only reach globals.
termios savedSettings;

// The signals that end the program while it waits: from the keyboard
// (Ctrl-C, Ctrl-\), from kill, and from a closed terminal window.
const int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
const int signalCount = sizeof endingSignals / sizeof endingSignals[0];
struct sigaction savedActions[signalCount];
bool handled[signalCount];

// Puts the terminal back, then lets the signal do what it did before the
// pause: with the earlier action restored, the raised signal is delivered as
// soon as this handler returns. Only async-signal-safe calls are made here.
void restoreTerminalAndResignal(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  for (int i = 0; i < signalCount; i++)
    if (endingSignals[i] == signal)
      sigaction(signal, &savedActions[i], nullptr);
  raise(signal);
}

// A signal the program ignores (as under nohup) stays ignored.
void catchEndingSignals() {
  struct sigaction restoring = {};
  restoring.sa_handler = restoreTerminalAndResignal;
  sigemptyset(&restoring.sa_mask);
  for (int i = 0; i < signalCount; i++) {
    handled[i] = false;
    if (sigaction(endingSignals[i], nullptr, &savedActions[i]) != 0 ||
        savedActions[i].sa_handler == SIG_IGN)
      continue;
    handled[i] = sigaction(endingSignals[i], &restoring, nullptr) == 0;
  }
}

void releaseEndingSignals() {
  for (int i = 0; i < signalCount; i++)
    if (handled[i])
      sigaction(endingSignals[i], &savedActions[i], nullptr);
}

// False when the terminal gives no byte (it was hung up, or cannot be read).
bool readByte(unsigned char &byte) {
  for (;;) {
    ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1)
      return true;
    if (count < 0 && errno == EINTR)
      continue;
    return false;
  }
}

// The bytes of one key arrive together; a byte that has not come within a
// tenth of a second belongs to the next key.
bool anotherByteFollows() {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 100) == 1;
}

bool readFollowingByte(unsigned char &byte) {
  return anotherByteFollows() && readByte(byte);
}

// After an escape byte: nothing (the Esc key), "[" with parameters and one
// final byte from '@' to '~' (arrows, Home, F5 and up), "O" and one byte (F1
// to F4), or one other byte (Alt with a key).
void readRestOfEscapeSequence() {
  unsigned char byte;
  if (!readFollowingByte(byte))
    return;
  if (byte == '[') {
    while (readFollowingByte(byte))
      if (byte >= '@' && byte <= '~')
        return;
  } else if (byte == 'O') {
    readFollowingByte(byte);
  }
}

// One key, whole: a plain byte, an escape sequence, or the bytes of one UTF-8
// character.
void readOneKey() {
  unsigned char byte;
  if (!readByte(byte))
    return;
  if (byte == 0x1b) {
    readRestOfEscapeSequence();
    return;
  }
  int continuationBytes = 0;
  if (byte >= 0xf0)
    continuationBytes = 3;
  else if (byte >= 0xe0)
    continuationBytes = 2;
  else if (byte >= 0xc0)
    continuationBytes = 1;
  while (continuationBytes-- > 0 && readFollowingByte(byte)) {
  }
}

} // namespace

void waitForKeyPress() {
  std::cout.flush();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedSettings) != 0)
    return;

  // Keys arrive one at a time and unseen; Ctrl-C still interrupts.
  termios keyAtATime = savedSettings;
  keyAtATime.c_lflag &= ~(ICANON | ECHO);
  keyAtATime.c_cc[VMIN] = 1;
  keyAtATime.c_cc[VTIME] = 0;

  catchEndingSignals();
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyAtATime) == 0) {
    std::cout << "Press any key to continue . . . " << std::flush;
    readOneKey();
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    std::cout << '\n' << std::flush;
  }
  releaseEndingSignals();
}

#endif
