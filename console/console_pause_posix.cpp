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
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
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
// typing within that time has the first character typed given back.
const int escapeTimeoutMs = 100;
// Once an escape sequence or a character of several bytes has begun, more
// bytes must follow, so each may be waited for longer, as over a slow link.
const int sequenceTimeoutMs = 400;
// A paste's closing mark can be lost (the terminal's input is flushed on a
// stop, for one): after this long with no byte, the paste counts as ended.
const int pasteGapMs = 1000;

// The signal handlers can reach only globals. The pause changes its
// sig_atomic_t flags only while the stop and continue signals are blocked
// (but for clearing shownAgain, which a handler only ever sets); any other
// signal ends the program. The rest is set before the handlers are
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
// The pause has been shown again after a stop, and the input flushed.
volatile sig_atomic_t shownAgain = 0;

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
  shownAgain = 1;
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
  if (isatty(STDERR_FILENO))
    return STDERR_FILENO;
  // Standard input may be open for reading only, so the terminal is opened
  // by its name; O_NOCTTY keeps it from becoming the controlling terminal of
  // a program that has none.
  if (const char *name = ttyname(STDIN_FILENO)) {
    terminal = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0) {
      opened = true;
      return terminal;
    }
  }
  return STDIN_FILENO;
}

// Standard output into a pipe whose reader writes to the same terminal (cat,
// a pager, tee) shows the report only once the reader has taken it, while
// the prompt goes to the terminal at once and would come first. So the prompt
// waits until the pipe is empty (FIONREAD, which Linux answers for either
// end of a pipe), then as long again as a reader takes to write what it
// read; a reader that does not read holds the prompt back no longer than
// pipeDrainMs.
const int pipeDrainMs = 200;
const int pipeSettleMs = 20;

void sleepMs(int ms) {
  timespec pause = {0, ms * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void letPipeDrain() {
  struct stat output;
  if (fstat(STDOUT_FILENO, &output) != 0 || !S_ISFIFO(output.st_mode))
    return;
  for (int waited = 0; waited < pipeDrainMs; waited++) {
    int unread = 0;
    if (ioctl(STDOUT_FILENO, FIONREAD, &unread) != 0 || unread <= 0)
      break;
    sleepMs(1);
  }
  sleepMs(pipeSettleMs);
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

// How a read of the terminal came out.
enum class ReadResult { bytes, nothing, shownAgain };

// The pause was shown again after a stop, with the input flushed: what was
// read of a press before that is gone, and a new key is waited for.
bool takeShownAgain() {
  if (!shownAgain)
    return false;
  shownAgain = 0;
  return true;
}

// Reads what the terminal's input holds, up to capacity bytes, waiting at
// most timeoutMs for the first, or for ever if timeoutMs is -1 (0: only what
// is already there). In the pause's mode a read never blocks (VMIN 0), so it
// takes what has come in and nothing typed later. Nothing when nothing came
// in time or the terminal is gone (hung up, unreadable). Also a terminal left
// non-blocking by another program is waited for.
ReadResult readWaiting(int timeoutMs, unsigned char *buffer, size_t capacity,
                       size_t &count) {
  for (;;) {
    if (takeShownAgain())
      return ReadResult::shownAgain;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, timeoutMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return ReadResult::nothing;
    ssize_t got = read(STDIN_FILENO, buffer, capacity);
    // A stop in between flushed the input: a byte read before it is stale.
    if (takeShownAgain())
      return ReadResult::shownAgain;
    if (got > 0) {
      count = static_cast<size_t>(got);
      return ReadResult::bytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    // Nothing to read though poll said there was: hung up, or flushed by a
    // stop that has not shown the pause again (in the background).
    if (got < 0 || (input.revents & (POLLHUP | POLLERR | POLLNVAL)))
      return ReadResult::nothing;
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

bool isContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// A byte that a person types into a line: printable (in any encoding) or
// white space.
bool typedIntoALine(unsigned char byte) {
  return (byte >= 0x20 && byte != 0x7f) || byte == '\t' || byte == '\n' ||
         byte == '\r';
}

// The syntax of one key press, taken a byte at a time: whether the press is
// complete, and how long its next byte may be waited for. A press is one
// byte; ESC and an escape sequence (ESC [ up to its final byte, ESC [ [ and
// one byte as on the Linux console, ESC [ M and the three bytes of a mouse
// report, ESC O with parameter bytes and a final byte; ESC before another
// key is Alt with that key); a UTF-8 lead byte and its continuation bytes;
// a paste between its marks. A byte that comes once a press is complete
// starts another: the caller decides which bytes belong to one press.
class KeyPressSyntax {
public:
  bool started() const { return state != State::start; }
  bool complete() const { return state == State::done; }

  // How long the next byte of the press is waited for: -1 for ever, 0 when
  // the press is complete.
  int timeoutMs() const {
    switch (state) {
    case State::start:
      return -1;
    case State::done:
      return 0;
    case State::escape:
      return escapeTimeoutMs;
    case State::paste:
      return pasteGapMs;
    default:
      return sequenceTimeoutMs;
    }
  }

  // Whether byte, come in after a wait, is no part of the press but the
  // first key typed after it: after ESC alone, a key that no sequence
  // continues with; after a lead byte with no continuation (a character of
  // a one-byte encoding such as Latin-1), a key that is not one.
  bool endsBefore(unsigned char byte) const {
    if (state == State::escape)
      return byte != '[' && byte != 'O' && byte != escape &&
             typedIntoALine(byte);
    if (state == State::utf8)
      return !isContinuation(byte) && byte != escape && typedIntoALine(byte);
    return false;
  }

  void take(unsigned char byte) {
    switch (state) {
    case State::start:
    case State::done:
      begin(byte);
      return;
    case State::escape:
      if (byte == '[') {
        state = State::afterBracket;
        parameterCount = 0;
      } else if (byte == 'O') {
        state = State::singleShift;
      } else if (byte != escape) {
        begin(byte); // Alt with that key
      }
      return;
    case State::afterBracket:
      if (byte == '[') {
        state = State::linuxKey;
        return;
      }
      if (byte == 'M') {
        state = State::mouse;
        left = 3;
        return;
      }
      state = State::controlSequence;
      takeInSequence(byte);
      return;
    case State::controlSequence:
      takeInSequence(byte);
      return;
    case State::linuxKey:
      state = State::done;
      return;
    case State::mouse:
      if (--left == 0)
        state = State::done;
      return;
    case State::singleShift:
      // Parameter bytes, as in ESC O 5 P, then the final byte.
      if (byte < '0' || byte > '?')
        state = State::done;
      return;
    case State::utf8:
      if (!isContinuation(byte)) {
        begin(byte);
      } else if (--left == 0) {
        state = State::done;
      }
      return;
    case State::paste:
      if (byte == static_cast<unsigned char>(pasteCloses[closingMatched]))
        closingMatched++;
      else
        closingMatched = byte == escape ? 1 : 0;
      if (pasteCloses[closingMatched] == '\0')
        state = State::done;
      return;
    }
  }

private:
  enum class State {
    start,
    done,
    escape,
    afterBracket,
    controlSequence,
    linuxKey,
    mouse,
    singleShift,
    utf8,
    paste
  };

  static constexpr char pasteCloses[] = "\x1b[201~";

  void begin(unsigned char byte) {
    left = continuationCount(byte);
    if (byte == escape)
      state = State::escape;
    else if (left > 0)
      state = State::utf8;
    else
      state = State::done;
  }

  // After ESC [: parameter and intermediate bytes, then one final byte from
  // '@' to '~', or '$' after parameters, as rxvt ends Shift with Home and
  // the like. ESC [ 200 ~ opens a paste.
  void takeInSequence(unsigned char byte) {
    if (byte == '~' && parameterCount == 3 &&
        std::memcmp(parameters, "200", 3) == 0) {
      state = State::paste;
      closingMatched = 0;
    } else if ((byte >= '@' && byte <= '~') ||
               (byte == '$' && parameterCount > 0)) {
      state = State::done;
    } else if (byte < ' ' || byte > '?') {
      state = State::done; // not a sequence after all: it ends with this byte
    } else {
      if (parameterCount < sizeof parameters)
        parameters[parameterCount] = static_cast<char>(byte);
      parameterCount++;
    }
  }

  State state = State::start;
  int left = 0; // continuation bytes, or bytes of a mouse report, to come
  char parameters[3] = {};
  size_t parameterCount = 0;
  size_t closingMatched = 0;
};

// The most a press gives back, and the most read at once.
const size_t readSize = 256;

// Reads one key press: its first byte, every byte already waiting with it
// (a person does not type two keys within the same instant, while a terminal
// writes one key, a paste or an input method's commit in one piece), and,
// where those end inside a sequence, a character or a paste, the rest of it,
// each piece waited for a bounded time. After a stop the pause waits for a
// new press. What came in after a wait and turned out to be typing rather
// than part of the press is returned in typed, to be given back.
void readOneKeyPress(unsigned char (&typed)[readSize], size_t &typedSize) {
  typedSize = 0;
  KeyPressSyntax press;
  unsigned char buffer[readSize];
  bool afterWait = false;
  for (;;) {
    size_t count = 0;
    switch (readWaiting(press.timeoutMs(), buffer, readSize, count)) {
    case ReadResult::shownAgain:
      press = KeyPressSyntax();
      afterWait = false;
      continue;
    case ReadResult::nothing:
      return;
    case ReadResult::bytes:
      break;
    }
    if (afterWait && press.endsBefore(buffer[0])) {
      std::memcpy(typed, buffer, count);
      typedSize = count;
      return;
    }
    for (size_t i = 0; i < count; i++)
      press.take(buffer[i]);
    // A full buffer may have left more of the same piece waiting.
    afterWait = press.started() && count < readSize;
  }
}

// What a press read too many, typed right after it, is handed to the
// program's next read, echoed as the terminal would have echoed it. It goes
// back into std::cin, whose next read takes it first, and nowhere else:
// pushing it into the terminal's input queue (TIOCSTI) would hand it to
// whatever reads the terminal next, a shell after the program ends included,
// which is why current kernels may refuse that call. While the standard
// streams are synchronized with C's streams (unless the program turns that
// off), sputbackc on std::cin's buffer is ungetc on stdin; C grants one byte
// of push-back for certain, and the C libraries of Linux and the BSDs as
// many as memory allows, which a character of several bytes needs.
void giveBack(const unsigned char *text, size_t size) {
  if (savedSettings.c_lflag & ECHO)
    writeAll(promptOutput, reinterpret_cast<const char *>(text), size);
  else if (savedSettings.c_lflag & ECHONL)
    for (size_t i = 0; i < size; i++)
      if (text[i] == '\n')
        writeAll(promptOutput, "\n", 1);
  discardBufferedInput();
  for (size_t i = size; i-- > 0;)
    if (std::cin.rdbuf()->sputbackc(static_cast<char>(text[i])) ==
        std::char_traits<char>::eof())
      return;
}

} // namespace

void waitForKeyPress() {
  std::cout.flush();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedSettings) != 0)
    return;

  // Keys arrive unseen and as they come, and a read takes what has come and
  // never waits; Ctrl-C and Ctrl-Z still work, while Ctrl-S and Ctrl-Q are
  // keys rather than a stop and start of the output, which would look like
  // a program that hangs.
  keyAtATime = savedSettings;
  keyAtATime.c_lflag &= ~(ICANON | ECHO);
  keyAtATime.c_iflag &= ~IXON;
  keyAtATime.c_cc[VMIN] = 0;
  keyAtATime.c_cc[VTIME] = 0;

  bool promptOutputOpened;
  promptOutput = choosePromptOutput(promptOutputOpened);
  pasteMarks = terminalTakesEscapes();
  if (promptOutput != STDOUT_FILENO)
    letPipeDrain();

  sigset_t before = blockJobControl();
  catchSignals();
  showPause();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  unsigned char typedAfter[readSize];
  size_t typedSize;
  readOneKeyPress(typedAfter, typedSize);

  // Nothing is flushed: what is typed after the press is the program's. The
  // terminal is back before the line ends, so a person who types when the
  // line ends has the keys echoed.
  blockJobControl();
  giveTerminalBack();
  endLine();
  shownAgain = 0;
  if (typedSize > 0)
    giveBack(typedAfter, typedSize);
  releaseSignals();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  if (promptOutputOpened)
    close(promptOutput);
  promptOutput = -1;
}
