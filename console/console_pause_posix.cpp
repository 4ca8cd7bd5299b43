// The key-press pause where the command interpreter has no "pause": the
// terminal is switched to one key at a time for as long as the pause waits,
// and signal handlers give it back before the program stops or ends.

#include "console_pause.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif

namespace {

const char prompt[] = "Press any key to continue . . . ";

// While the pause waits, the terminal is asked to mark each paste with
// ESC [ 200 ~ before it and ESC [ 201 ~ after it, so that a paste is one
// press; the marks are switched off again whenever the terminal is given
// back.
const char pasteMarksOn[] = "\x1b[?2004h";
const char pasteMarksOff[] = "\x1b[?2004l";

const unsigned char escape = 0x1b;

// A terminal writes the whole sequence of a key at once, so after ESC the
// rest normally follows at once; this long the pause waits for it before it
// takes ESC for the Esc key alone. A person who presses Esc and goes on
// typing within that time has the first key typed given back.
const int escapeTimeoutMs = 100;
// Once an escape sequence or a character of several bytes has begun, more
// bytes must follow, so each may be waited for longer, as over a slow link.
const int sequenceTimeoutMs = 400;

// The signal handlers can reach only globals. The pause changes its
// sig_atomic_t flags only while the stop and continue signals are blocked;
// any other signal ends the program. The rest is set before the handlers are
// installed and stays as it is while they are.
termios savedSettings;
termios keyAtATime;
int promptOutput = -1; // where the prompt goes; -1 if nowhere
bool pasteMarks = false;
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

// A terminal that has no foreground group for the program (it is not the
// program's controlling terminal, as after setsid) cannot stop it for using
// the terminal, so the program counts as in the foreground there.
bool inForeground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground <= 0 || foreground == getpgrp();
}

// Called with the job-control signals blocked. In the background the pause
// leaves the terminal alone: the shell owns it until the program is brought
// back (SIGCONT). Discards input typed before the prompt appears.
void showPause() {
  if (!inForeground())
    return;
  modeApplied = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &keyAtATime);
  if (pasteMarks)
    writeAll(promptOutput, pasteMarksOn, sizeof pasteMarksOn - 1);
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
    if (pasteMarks)
      writeAll(promptOutput, pasteMarksOff, sizeof pasteMarksOff - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    modeApplied = 0;
  }
}

// After a stop, the shell may have reset the terminal: it shows the pause
// again unless the pause's own mode is still in place. Only the pause's wait
// gets here: the handlers of the stop and continue signals run only while
// those are unblocked, and that is only while the pause waits.
void resumePause() {
  termios now;
  if (!inForeground() || tcgetattr(STDIN_FILENO, &now) != 0)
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
  for (int i = 0; i < signalCount; i++)
    if (sigaction(handledSignals[i], nullptr, &savedActions[i]) == 0 &&
        savedActions[i].sa_handler == SIG_DFL)
      sigaction(handledSignals[i], &handling, nullptr);
}

// Puts back every action saved: for a signal the pause left alone that
// changes nothing, since only the program's own thread could have changed it
// and the program is in the pause meanwhile.
void releaseSignals() {
  for (int i = 0; i < signalCount; i++)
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

// Where the prompt goes: it is for the person at the keyboard, so with
// standard output in a file or a pipe it goes to the terminal itself, and
// the report holds only what the program writes. Where that cannot be opened
// (no controlling terminal, no descriptor left) it goes to standard error if
// that is a terminal, else to the terminal that standard input reads, rather
// than nowhere. Sets opened when the caller must close what it returns.
int choosePromptOutput(bool &opened) {
  opened = false;
  if (isatty(STDOUT_FILENO))
    return STDOUT_FILENO;
  int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    opened = true;
    return terminal;
  }
  return isatty(STDERR_FILENO) ? STDERR_FILENO : STDIN_FILENO;
}

// A terminal that cannot interpret escape sequences says so by its name.
bool terminalTakesEscapes() {
  const char *name = std::getenv("TERM");
  return name && *name && std::strcmp(name, "dumb") != 0;
}

// What standard input's buffer still holds was read from the terminal before
// the prompt appeared: the rest of the line of the last read, which the
// program's next read takes, as it would from a pipe. A byte pushed back
// comes before that older text, so when the pause gives a byte back it
// drops the text first, and nothing is read out of the order it was typed.
void discardBufferedInput() {
#if __has_include(<stdio_ext.h>)
  __fpurge(stdin);
#else
  fpurge(stdin);
#endif
}

// Reads one byte of the terminal's input, waiting at most timeoutMs for it,
// or for ever if timeoutMs is -1. False when nothing came in time or the
// terminal is gone (hung up, unreadable). Also a terminal left non-blocking
// by another program is waited for. One byte at a time, so that nothing that
// follows the key press is taken from the terminal.
bool readByte(int timeoutMs, unsigned char &byte) {
  for (;;) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, timeoutMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count > 0)
      return true;
    if (count == 0 || (errno != EINTR && errno != EAGAIN))
      return false;
  }
}

// How many continuation bytes follow a UTF-8 lead byte.
int continuationCount(unsigned char byte) {
  if (byte >= 0xc2 && byte <= 0xdf)
    return 1;
  if (byte >= 0xe0 && byte <= 0xef)
    return 2;
  if (byte >= 0xf0 && byte <= 0xf4)
    return 3;
  return 0;
}

// A byte that a person types into a line: printable or white space.
bool typedIntoALine(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7f) || byte == '\t' || byte == '\n' ||
         byte == '\r';
}

// The rest of a paste, up to its closing mark, however long it takes.
void skipPaste() {
  const char closing[] = "\x1b[201~";
  size_t matched = 0;
  unsigned char byte;
  while (matched < sizeof closing - 1 && readByte(-1, byte)) {
    if (byte == static_cast<unsigned char>(closing[matched]))
      matched++;
    else
      matched = byte == escape ? 1 : 0;
  }
}

// After ESC [: parameter and intermediate bytes, then one final byte from '@'
// to '~' (arrows, Home, F5 and up). ESC [ 200 ~ opens a paste.
void readControlSequence() {
  char parameters[4] = {};
  size_t count = 0;
  unsigned char byte;
  for (;;) {
    if (!readByte(sequenceTimeoutMs, byte))
      return;
    if (byte >= '@' && byte <= '~')
      break;
    if (byte < ' ' || byte > '?')
      return; // not a sequence after all: it ends with this byte
    if (count < sizeof parameters - 1)
      parameters[count] = static_cast<char>(byte);
    count++;
  }
  if (byte == '~' && count == 3 && std::strcmp(parameters, "200") == 0)
    skipPaste();
}

// Reads one key press by the syntax of what a key sends: one byte; ESC and
// an escape sequence (ESC [ up to its final byte, ESC O and one byte; ESC
// before another key is Alt with that key); a UTF-8 lead byte and its
// continuation bytes; a paste between its marks. Only the byte after ESC, or
// after a lead byte with no continuation (a character of a one-byte encoding
// such as Latin-1), may turn out not to belong to the press: if it is a key
// typed into a line, it is returned, to be given back. Otherwise returns -1.
int readOneKeyPress() {
  unsigned char byte;
  if (!readByte(-1, byte))
    return -1;
  for (;;) {
    if (byte == escape) {
      if (!readByte(escapeTimeoutMs, byte))
        return -1;
      if (byte == '[') {
        readControlSequence();
        return -1;
      }
      if (byte == 'O') {
        readByte(sequenceTimeoutMs, byte);
        return -1;
      }
      if (byte == escape || byte >= 0x80)
        continue;
      return typedIntoALine(byte) ? byte : -1;
    }
    bool whole = true;
    for (int rest = continuationCount(byte); rest > 0 && whole; rest--) {
      if (!readByte(sequenceTimeoutMs, byte))
        return -1;
      whole = (byte & 0xc0) == 0x80;
    }
    if (whole)
      return -1;
    if (byte == escape)
      continue;
    return byte >= 0x80 || typedIntoALine(byte) ? byte : -1;
  }
}

// A key typed right after the press, read with it, is handed to the
// program's next read, echoed as the terminal would have echoed it. It goes
// back into std::cin, whose next read takes it first, and nowhere else:
// pushing it into the terminal's input queue (TIOCSTI) would hand it to
// whatever reads the terminal next, a shell after the program ends included,
// which is why current kernels may refuse that call. While the standard
// streams are synchronized with C's streams (unless the program turns that
// off), sputbackc on std::cin's buffer is ungetc on stdin, which grants one
// byte of push-back, and one byte is all a press reads too many.
void giveBack(unsigned char byte) {
  if ((savedSettings.c_lflag & ECHO) ||
      (byte == '\n' && (savedSettings.c_lflag & ECHONL)))
    writeAll(promptOutput, reinterpret_cast<const char *>(&byte), 1);
  discardBufferedInput();
  std::cin.rdbuf()->sputbackc(static_cast<char>(byte));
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

  bool promptOutputOpened;
  promptOutput = choosePromptOutput(promptOutputOpened);
  pasteMarks = terminalTakesEscapes();

  sigset_t before = blockJobControl();
  catchSignals();
  showPause();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  int typedAfter = readOneKeyPress();

  // Nothing is flushed: what is typed after the press is the program's. The
  // terminal is back before the line ends, so a person who types when the
  // line ends has the keys echoed.
  blockJobControl();
  giveTerminalBack();
  endLine();
  if (typedAfter >= 0)
    giveBack(static_cast<unsigned char>(typedAfter));
  releaseSignals();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  if (promptOutputOpened)
    close(promptOutput);
  promptOutput = -1;
}
