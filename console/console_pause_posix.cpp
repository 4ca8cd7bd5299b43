// The key-press pause where the command interpreter has no "pause": the
// terminal is switched to one key at a time for as long as the pause waits,
// and signal handlers give it back before the program stops or ends.

#include "console_pause.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char prompt[] = "Press any key to continue . . . ";

// The bytes of one key press (a key, a paste) arrive close together. A gap
// longer than this ends the press; inside an escape sequence a slow link may
// leave longer gaps between its bytes.
const int pressGapMs = 100;
const int escapeSequenceGapMs = 400;

// The signal handlers can reach only globals. The pause's state is kept in
// sig_atomic_t flags, which the pause itself changes only while the stop and
// continue signals are blocked; any other signal ends the program.
termios savedSettings;
termios keyAtATime;
int promptOutput = -1; // where the prompt goes; -1 if nowhere
volatile sig_atomic_t waiting = 0;
// Set just before the pause's mode is applied, so a handler that runs in
// between puts back the old settings rather than leave the new ones.
volatile sig_atomic_t modeApplied = 0;
// The prompt has been written and its line not yet ended.
volatile sig_atomic_t lineOpen = 0;

// The signals whose default action ends the program, then those that stop
// it, then SIGCONT, which continues it.
const int handledSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,
    SIGILL,  SIGTRAP, SIGSYS,    SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
const int signalCount = sizeof handledSignals / sizeof handledSignals[0];
struct sigaction savedActions[signalCount];
bool caught[signalCount];
struct sigaction handling;

bool isStopSignal(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

void writeAll(int fd, const char *text, size_t size) {
  while (fd >= 0 && size > 0) {
    ssize_t written = write(fd, text, size);
    if (written > 0) {
      text += written;
      size -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      pollfd output = {fd, POLLOUT, 0};
      poll(&output, 1, -1);
    } else if (written < 0 && errno != EINTR) {
      return;
    }
  }
}

bool inForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Called with the job-control signals blocked. In the background the pause
// leaves the terminal alone: the shell owns it until the program is brought
// back (SIGCONT). Discards input typed before the prompt appears.
void showPause() {
  if (!inForeground())
    return;
  modeApplied = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &keyAtATime);
  writeAll(promptOutput, prompt, sizeof prompt - 1);
  lineOpen = 1;
}

void endLine() {
  if (lineOpen) {
    writeAll(promptOutput, "\n", 1);
    lineOpen = 0;
  }
}

void giveTerminalBack() {
  if (modeApplied) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    modeApplied = 0;
  }
}

// After a stop, the shell may have reset the terminal: it shows the pause
// again unless the pause's own mode is still in place.
void resumePause() {
  termios now;
  if (!waiting || !inForeground() || tcgetattr(STDIN_FILENO, &now) != 0)
    return;
  if (modeApplied && (now.c_lflag & (ICANON | ECHO)) == 0)
    return;
  endLine();
  showPause();
}

// Runs with every handled signal blocked, and makes only async-signal-safe
// calls. For an ending or stopping signal it gives the terminal back, then
// lets the signal take its default action: raised again and unblocked, it
// ends the program as it would have without the pause, or stops it until it
// is continued.
void onSignal(int signal) {
  int savedErrno = errno;
  if (signal != SIGCONT) {
    giveTerminalBack();
    if (isStopSignal(signal))
      endLine();
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    sigset_t justThis;
    sigemptyset(&justThis);
    sigaddset(&justThis, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &justThis, nullptr);
    // Only a stop returns here: the program has been continued, or it is in
    // an orphaned process group, where a stop is discarded.
    sigprocmask(SIG_BLOCK, &justThis, nullptr);
    sigaction(signal, &handling, nullptr);
  }
  resumePause();
  errno = savedErrno;
}

// A signal that the program ignores (as under nohup) or handles itself is
// left as it is.
void catchSignals() {
  handling = {};
  handling.sa_handler = onSignal;
  sigemptyset(&handling.sa_mask);
  for (int signal : handledSignals)
    sigaddset(&handling.sa_mask, signal);
  for (int i = 0; i < signalCount; i++) {
    caught[i] = false;
    if (sigaction(handledSignals[i], nullptr, &savedActions[i]) != 0 ||
        savedActions[i].sa_handler != SIG_DFL)
      continue;
    caught[i] = sigaction(handledSignals[i], &handling, nullptr) == 0;
  }
}

void releaseSignals() {
  for (int i = 0; i < signalCount; i++)
    if (caught[i])
      sigaction(handledSignals[i], &savedActions[i], nullptr);
}

// A stop or a continue changes what the pause shows, so it waits while the
// pause sets itself up or ends. Returns the signal mask from before.
sigset_t blockJobControl() {
  sigset_t jobControl, before;
  sigemptyset(&jobControl);
  sigaddset(&jobControl, SIGTSTP);
  sigaddset(&jobControl, SIGTTIN);
  sigaddset(&jobControl, SIGTTOU);
  sigaddset(&jobControl, SIGCONT);
  sigprocmask(SIG_BLOCK, &jobControl, &before);
  return before;
}

// Reads what the terminal has (at most size bytes), waiting at most timeoutMs
// for it, or for ever if timeoutMs is -1. Returns the number of bytes read, 0
// when nothing came in time or the terminal is gone (hung up, unreadable).
// Also a terminal left non-blocking by another program is waited for.
ssize_t readWithin(int timeoutMs, unsigned char *bytes, size_t size) {
  for (;;) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, timeoutMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return 0;
    ssize_t count = read(STDIN_FILENO, bytes, size);
    if (count > 0)
      return count;
    if (count == 0 || (errno != EINTR && errno != EAGAIN))
      return 0;
  }
}

// Where a byte stands in an escape sequence: after ESC, "[" and parameters
// up to one final byte from '@' to '~' (arrows, Home, F5 and up), "O" and
// one byte (F1 to F4), or one other byte (Alt with a key).
enum class Sequence { none, escape, bracket, letterO };

Sequence afterByte(Sequence sequence, unsigned char byte) {
  if (byte == 0x1b)
    return Sequence::escape;
  switch (sequence) {
  case Sequence::escape:
    if (byte == '[')
      return Sequence::bracket;
    if (byte == 'O')
      return Sequence::letterO;
    return Sequence::none;
  case Sequence::bracket:
    return byte >= '@' && byte <= '~' ? Sequence::none : Sequence::bracket;
  default:
    return Sequence::none;
  }
}

// One key press, whatever it sends: waits for its first byte, then takes in
// whatever follows without a gap (the rest of an escape sequence, a paste,
// the bytes of a character in any encoding), so none of it reaches the next
// read.
void readOneKeyPress() {
  unsigned char bytes[256];
  Sequence sequence = Sequence::none;
  int timeoutMs = -1;
  while (ssize_t count = readWithin(timeoutMs, bytes, sizeof bytes)) {
    for (ssize_t i = 0; i < count; i++)
      sequence = afterByte(sequence, bytes[i]);
    timeoutMs = sequence == Sequence::none ? pressGapMs : escapeSequenceGapMs;
  }
}

} // namespace

void waitForKeyPress() {
  std::cout.flush();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedSettings) != 0)
    return;

  // Keys arrive one at a time and unseen; Ctrl-C and Ctrl-Z still work.
  keyAtATime = savedSettings;
  keyAtATime.c_lflag &= ~(ICANON | ECHO);
  keyAtATime.c_cc[VMIN] = 1;
  keyAtATime.c_cc[VTIME] = 0;

  // The prompt is for the person at the keyboard: with standard output in a
  // file or a pipe it goes to the terminal itself, and the report holds only
  // what the program writes.
  bool promptToTty = !isatty(STDOUT_FILENO);
  promptOutput = promptToTty ? open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)
                             : STDOUT_FILENO;

  sigset_t before = blockJobControl();
  catchSignals();
  waiting = 1;
  showPause();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  readOneKeyPress();

  blockJobControl();
  waiting = 0;
  tcflush(STDIN_FILENO, TCIFLUSH);
  giveTerminalBack();
  endLine();
  releaseSignals();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  if (promptToTty && promptOutput >= 0)
    close(promptOutput);
  promptOutput = -1;
}
