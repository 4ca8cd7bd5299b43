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

// How long the rest of a key is waited for once its first bytes have come:
// after ESC, ESC [, ESC O, the parameters of a sequence or a UTF-8 lead
// byte. A terminal writes a key's bytes at once, but a slow link can split
// them: over ssh, a piece that a lost packet holds back comes a
// retransmission later (at least 200 ms, plus the round trip, some 100 to
// 600 ms), so about a second in all on a bad link. A fast typist's next key
// comes 30 to 100 ms after the last, so no wait tells the two apart; the
// wait is set for the link, and a typed key is told by what it is instead:
// a byte that comes after a wait is taken as the rest of the key only if it
// continues the key's syntax (for an ESC alone, only '[' and 'O'), and the
// key is taken whole only if the bytes that came after the wait complete a
// key that a terminal sends (an arrow, F5, a character); what does not is
// typing, given back to the program's next read. The cost is that a lone
// Esc, Alt-[ or a Latin-1 letter ends the pause this long after the press,
// and that a key typed within this time that completes such a key (Alt-[
// then A, which an arrow also sends) is taken as that key.
const int sequenceWaitMs = 1500;
// A paste's closing mark can be lost (the terminal's input is flushed on a
// stop, for one): after this long with no byte, the paste counts as ended.
// The same bounds a terminal's report (OSC, DCS) whose end never comes.
const int pasteGapMs = 1000;
// A paste that the terminal does not mark comes as one burst, and a long
// one fills the terminal's input queue (4 kB on Linux), so the sender waits
// until the pause has read some: for a moment the queue is empty while the
// rest is still to come. Once a press has brought this many bytes, it is a
// paste, and it goes on until no byte has come for largePasteGapMs: a person
// who has just pasted a kilobyte does not type the next key sooner, while
// the kernel refills the queue within milliseconds, and a terminal or tmux
// writes the next piece of a paste within tens of them. A short paste fits
// the queue and comes in one piece, so a key typed 30 ms after it is the
// program's.
const size_t largePasteBytes = 1024;
const int largePasteGapMs = 500;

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

// In the background the terminal is the shell's, or another job's, and
// whatever mode it is in is theirs: the pause changes it only from the
// foreground. A handler runs with SIGTTOU blocked, which lets tcsetattr
// through from the background too, so the check is the pause's own. A
// program stopped by SIGSTOP and continued in the background (bg) keeps
// modeApplied; its mode was replaced by the shell's, so nothing is left to
// give back.
void giveTerminalBack() {
  if (modeApplied && inForeground()) {
    if (pasteMarks)
      writeAll(promptOutput, pasteMarksOff, sizeof pasteMarksOff - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  }
  modeApplied = 0;
}

// Whether the terminal is in the pause's mode: a shell that took the
// terminal back after a stop set its own (readline's is key at a time
// too, so every field counts).
bool inPauseMode(const termios &now) {
  return now.c_iflag == keyAtATime.c_iflag &&
         now.c_oflag == keyAtATime.c_oflag &&
         now.c_cflag == keyAtATime.c_cflag &&
         now.c_lflag == keyAtATime.c_lflag &&
         std::memcmp(now.c_cc, keyAtATime.c_cc, sizeof now.c_cc) == 0;
}

// After a stop, the shell may have reset the terminal: it shows the pause
// again unless the pause's own mode is still in place. Only the pause's wait
// gets here: the handlers of the stop and continue signals run only while
// those are unblocked, and that is only while the pause waits.
void resumePause() {
  termios now;
  if (!inForeground() || tcgetattr(STDIN_FILENO, &now) != 0)
    return;
  if (modeApplied && inPauseMode(now))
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
    bool foreground = inForeground();
    giveTerminalBack();
    if (isStopSignal(signal) && foreground)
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

long long nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Reads what the terminal's input holds, up to capacity bytes, waiting at
// most timeoutMs for the first, or for ever if timeoutMs is -1 (0: only what
// is already there). In the pause's mode a read waits for a byte (VMIN 1),
// so it asks only for as many as the queue holds, and takes what has come
// in and nothing typed later. Nothing when nothing came in time or the
// terminal is gone (hung up, unreadable). Also a terminal left non-blocking
// by another program is waited for.
ReadResult readWaiting(int timeoutMs, unsigned char *buffer, size_t capacity,
                       size_t &count) {
  long long deadline = timeoutMs < 0 ? 0 : nowMs() + timeoutMs;
  for (;;) {
    if (takeShownAgain())
      return ReadResult::shownAgain;
    int wait = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - nowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, wait);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return ReadResult::nothing;
    int queued = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &queued) != 0 || queued <= 0) {
      // Hung up; else the input was flushed in between (by a stop, say),
      // and the wait goes on.
      if (input.revents & (POLLHUP | POLLERR | POLLNVAL))
        return ReadResult::nothing;
      if (timeoutMs >= 0 && nowMs() >= deadline)
        return ReadResult::nothing;
      continue;
    }
    size_t wanted = static_cast<size_t>(queued) < capacity
                        ? static_cast<size_t>(queued)
                        : capacity;
    ssize_t got = read(STDIN_FILENO, buffer, wanted);
    // A stop in between flushed the input: a byte read before it is stale.
    if (takeShownAgain())
      return ReadResult::shownAgain;
    if (got > 0) {
      count = static_cast<size_t>(got);
      return ReadResult::bytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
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

bool oneOf(unsigned char byte, const char *set) {
  return byte != 0 && std::strchr(set, byte) != nullptr;
}

bool isFinal(unsigned char byte) { return byte >= '@' && byte <= '~'; }

// What the bytes of one escape sequence or character, from its first byte,
// are so far: the beginning of one (incomplete), a key, a report that the
// terminal sends of itself (focus, mouse, a reply to a query: no key press
// makes those), a paste's opening mark, the start of a report string (OSC,
// DCS, APC, PM, SOS), or none, when the last byte is no part of it.
enum class Fit { incomplete, key, report, paste, text, none };

// Each function below takes the bytes after an introducer, and late: the
// last byte came after a wait, so it must make a key that terminals send
// (any final byte ends a sequence that came whole).
const size_t longestSequence = 32;

// After ESC O: a key of the keypad or the function keys, as ESC O P, with
// parameters as in ESC O 5 P.
Fit fitOfSingleShift(const unsigned char *p, size_t m, bool late) {
  if (m == 0)
    return Fit::incomplete;
  unsigned char last = p[m - 1];
  if ((last >= '0' && last <= '9') || last == ';')
    return m < longestSequence ? Fit::incomplete : Fit::none;
  if (oneOf(last, "ABCDEFHMPQRSXjklmnopqrstuvwxy") || (!late && isFinal(last)))
    return Fit::key;
  return Fit::none;
}

// After ESC [ (CSI). Keys: arrows and Home, End, F1 to F4 with or without
// modifiers, ~ after a number (F5 and up, Insert and the like, and
// modifyOtherKeys), u (kitty's protocol), rxvt's $, ^ and @, the Linux
// console's ESC [ [ and a letter. Reports: focus (ESC [ I, ESC [ O), mouse
// (X10's ESC [ M and three bytes, SGR's ESC [ < ... M or m, urxvt's
// numbers and M), replies to queries (those with ? > = after the bracket,
// the cursor's position ... R, status ... n, window ... t, DA ... c).
Fit fitOfControlSequence(const unsigned char *p, size_t m, bool late) {
  if (m == 0)
    return Fit::incomplete;
  unsigned char first = p[0], last = p[m - 1];
  if (m >= longestSequence)
    return Fit::none;
  if (first == '[') {
    if (m == 1)
      return Fit::incomplete;
    return oneOf(last, "ABCDE") || (!late && isFinal(last)) ? Fit::key
                                                            : Fit::none;
  }
  if (first == 'M') {
    if (m == 1 && late)
      return Fit::none; // Alt-[ and M typed: no key ends so
    if (m > 1 && last < ' ')
      return Fit::none;
    return m == 4 ? Fit::report : Fit::incomplete;
  }
  bool privateReply = oneOf(first, "<=>?");
  if (privateReply && m == 1)
    return Fit::incomplete;
  if (last >= '0' && last <= ';')
    return Fit::incomplete;
  if (privateReply) {
    if (last >= ' ' && last <= '/')
      return Fit::incomplete;
    if (first == '<')
      return last == 'M' || last == 'm' ? Fit::report : Fit::none;
    return isFinal(last) ? Fit::report : Fit::none;
  }
  size_t parameters = m - 1;
  if (last == '$')
    return parameters > 0 ? Fit::key : Fit::none;
  if (!isFinal(last))
    return Fit::none;
  if (parameters == 0) {
    if (last == 'I' || last == 'O')
      return late ? Fit::none : Fit::report;
    if (oneOf(last, "ABCDEFGHPQSZ") || !late)
      return Fit::key;
    return Fit::none;
  }
  if (last == '~' && parameters == 3 && std::memcmp(p, "200", 3) == 0)
    return Fit::paste;
  if (last == 'R')
    return parameters >= 2 && p[0] == '1' && p[1] == ';' ? Fit::key
                                                         : Fit::report;
  if (oneOf(last, "Mmntcy"))
    return Fit::report;
  if (oneOf(last, "ABCDEFGHPQSZu~^@") || !late)
    return Fit::key;
  return Fit::none;
}

Fit fitAfterEscape(const unsigned char *b, size_t n, bool late) {
  if (n == 1)
    return Fit::incomplete;
  unsigned char second = b[1];
  if (second == escape) // Alt with a key that is a sequence itself
    return fitAfterEscape(b + 1, n - 1, late);
  if (second == '[')
    return fitOfControlSequence(b + 2, n - 2, late);
  if (second == 'O')
    return fitOfSingleShift(b + 2, n - 2, late);
  if (oneOf(second, "]P_^X") && !late)
    return n == 2 ? Fit::incomplete : Fit::text;
  return Fit::none; // Esc, then another key: Alt with it
}

Fit fitOfCharacter(const unsigned char *b, size_t n) {
  if (!isContinuation(b[n - 1]))
    return Fit::none;
  return static_cast<int>(n) - 1 == continuationCount(b[0]) ? Fit::key
                                                            : Fit::incomplete;
}

// Whether bytes of a sequence, from ESC, begin a report rather than a key.
bool beginsAReport(const unsigned char *b, size_t n) {
  while (n > 1 && b[1] == escape) {
    b++;
    n--;
  }
  return n >= 3 && b[0] == escape && b[1] == '[' && oneOf(b[2], "<=>?M");
}

// One key press, read a piece at a time: a piece is what the terminal's
// input held at once. The first piece is one press, whatever it holds (a
// person cannot type two keys in the same instant, while a terminal writes
// a key, a paste or an input method's commit at once), but for the reports
// in it, which the terminal sends of itself and which are no press. Where
// it ends inside a sequence or a character, the next pieces are its rest as
// long as they continue it (the rule at sequenceWaitMs); what does not, and
// what comes after a key completed so, is typing, handed back in typed. A
// marked paste goes on to its closing mark, an unmarked one that is long
// until a quiet gap (largePasteGapMs). Until a key comes, reports alone
// leave the pause waiting.
class KeyPressReader {
public:
  // Takes the next piece; late when it came after a wait for the rest of a
  // sequence. Returns true once the press is over.
  bool takePiece(const unsigned char *piece, size_t size, bool late,
                 std::string &typed) {
    total += size;
    for (size_t i = 0; i < size; i++) {
      switch (takeByte(piece[i], late)) {
      case Step::taken:
        break;
      case Step::endsBefore:
        typed = typedLate;
        typed.append(reinterpret_cast<const char *>(piece + i), size - i);
        return true;
      case Step::completedLate:
        typed.append(reinterpret_cast<const char *>(piece + i + 1),
                     size - i - 1);
        return true;
      case Step::reportCompletedLate:
        late = false; // what follows came with it, in one piece
        break;
      }
    }
    // ESC with ] P _ ^ or X and nothing more is Alt with that key.
    if (mode == Mode::sequence && length == 2 && !late &&
        oneOf(bytes[1], "]P_^X"))
      endSequence();
    return false;
  }

  // How long the next piece is waited for, -1 for ever, 0 when the press is
  // over.
  int timeoutMs() const {
    if (pressed)
      return total >= largePasteBytes || mode == Mode::paste
                 ? (mode == Mode::paste ? pasteGapMs : largePasteGapMs)
                 : 0;
    switch (mode) {
    case Mode::sequence:
      return sequenceWaitMs;
    case Mode::text:
      return pasteGapMs;
    default:
      return -1;
    }
  }

  // Whether the next piece, if it comes, is late: the rest of a sequence or
  // character that a key may have ended.
  bool waitingForRest() const { return !pressed && mode == Mode::sequence; }

  // Nothing more came in time: the sequence begun is what came of it, and
  // its bytes that came after a wait are typing. Returns true once the
  // press is over.
  bool timedOut(std::string &typed) {
    if (mode == Mode::sequence)
      endSequence();
    mode = Mode::idle;
    typed = typedLate;
    return pressed;
  }

private:
  enum class Mode { idle, sequence, text, paste };
  enum class Step { taken, endsBefore, completedLate, reportCompletedLate };

  Step takeByte(unsigned char byte, bool late) {
    switch (mode) {
    case Mode::idle:
      if (byte == escape || continuationCount(byte) > 0) {
        mode = Mode::sequence;
        bytes[0] = byte;
        length = certain = 1;
      } else {
        pressed = true;
      }
      return Step::taken;
    case Mode::sequence:
      return takeInSequence(byte, late);
    case Mode::text:
      return takeInText(byte, late);
    case Mode::paste:
      if (byte == static_cast<unsigned char>(pasteCloses[closingMatched]))
        closingMatched++;
      else
        closingMatched = byte == escape ? 1 : 0;
      if (pasteCloses[closingMatched] == '\0')
        mode = Mode::idle;
      return Step::taken;
    }
    return Step::taken;
  }

  Step takeInSequence(unsigned char byte, bool late) {
    bytes[length++] = byte;
    if (!late)
      certain = length;
    Fit fit = bytes[0] == escape ? fitAfterEscape(bytes, length, late)
                                 : fitOfCharacter(bytes, length);
    switch (fit) {
    case Fit::incomplete:
      return Step::taken;
    case Fit::key:
      mode = Mode::idle;
      pressed = true;
      return late ? Step::completedLate : Step::taken;
    case Fit::report:
      mode = Mode::idle;
      return late ? Step::reportCompletedLate : Step::taken;
    case Fit::paste:
      mode = Mode::paste;
      pressed = true;
      closingMatched = 0;
      return Step::taken;
    case Fit::text:
      mode = Mode::text;
      textEscape = false;
      return takeInText(byte, late);
    case Fit::none:
      break;
    }
    length--;
    if (certain > length)
      certain = length;
    endSequence();
    if (late)
      return Step::endsBefore;
    return takeByte(byte, false);
  }

  // A report string (after ESC ] and the like) ends with BEL or ESC \.
  Step takeInText(unsigned char byte, bool late) {
    if (textEscape) {
      mode = Mode::idle;
      if (byte == '\\')
        return Step::taken;
      takeByte(escape, late);
      return takeByte(byte, late);
    }
    if (byte == escape)
      textEscape = true;
    else if (byte == 0x07)
      mode = Mode::idle;
    else if (byte < ' ' || byte == 0x7f) {
      // Not a report after all: keys, and this one too.
      mode = Mode::idle;
      pressed = true;
      return late ? Step::endsBefore : Step::taken;
    }
    return Step::taken;
  }

  // The sequence ends as far as it came before a wait: ESC alone is Esc,
  // ESC [ is Alt-[, a lead byte alone a character of a one-byte encoding,
  // while the start of a report stays none. What came after the wait is
  // typing.
  void endSequence() {
    if (!beginsAReport(bytes, certain)) {
      pressed = true;
      typedLate.append(reinterpret_cast<const char *>(bytes + certain),
                       length - certain);
    }
    mode = Mode::idle;
    length = certain = 0;
  }

  static constexpr char pasteCloses[] = "\x1b[201~";

  Mode mode = Mode::idle;
  bool pressed = false;
  size_t total = 0;
  unsigned char bytes[longestSequence + 4] = {};
  size_t length = 0, certain = 0;
  std::string typedLate; // what came after a wait and is typing
  bool textEscape = false;
  size_t closingMatched = 0;
};

// The most read at once: a whole queue of the terminal's input.
const size_t readSize = 4096;

// Reads one key press (see KeyPressReader). After a stop the pause waits
// for a new press. What came in after a wait and turned out to be typing
// rather than part of the press is returned in typed, to be given back.
void readOneKeyPress(std::string &typed) {
  typed.clear();
  KeyPressReader press;
  unsigned char buffer[readSize];
  for (;;) {
    bool late = press.waitingForRest();
    int timeout = press.timeoutMs();
    size_t count = 0;
    // The rest of a piece, already there, is read at once.
    ReadResult result = readWaiting(timeout, buffer, readSize, count);
    if (result == ReadResult::shownAgain) {
      press = KeyPressReader();
      typed.clear();
      continue;
    }
    if (result == ReadResult::nothing) {
      // Reports alone, or the start of one that never ended: the wait for
      // a key goes on, unless the terminal is gone.
      if (timeout <= 0 || press.timedOut(typed))
        return;
      continue;
    }
    std::string piece(reinterpret_cast<char *>(buffer), count);
    while (count == readSize &&
           readWaiting(0, buffer, readSize, count) == ReadResult::bytes)
      piece.append(reinterpret_cast<char *>(buffer), count);
    if (press.takePiece(reinterpret_cast<const unsigned char *>(piece.data()),
                        piece.size(), late, typed))
      return;
  }
}

// Echoes text as the terminal echoes what is typed, given its settings.
void echo(const std::string &text, const termios &settings, int output) {
  if (settings.c_lflag & ECHO)
    writeAll(output, text.data(), text.size());
  else if (settings.c_lflag & ECHONL)
    for (char c : text)
      if (c == '\n')
        writeAll(output, "\n", 1);
}

// std::cin's buffer once the pause has given a key back: it reads through
// the buffer that was there (C's stdin, while the streams are synchronized)
// and, at the first read after a key was given back, echoes that key where
// the read is, after what the program wrote meanwhile, as the terminal
// echoes a key typed at a read. The terminal's line editing cannot reach
// it: Backspace at that read does not erase it, though the read takes it.
// Pushing it into the terminal's input (TIOCSTI) would let Backspace reach
// it, and hand it to whatever reads next, the shell after the program
// included, which is why current kernels may refuse that call.
class EchoAtTheRead : public std::streambuf {
public:
  explicit EchoAtTheRead(std::streambuf *source) : source(source) {}

  void echoAtNextRead(const std::string &text) { toEcho = text; }

protected:
  int_type underflow() override {
    echoNow();
    return source->sgetc();
  }
  int_type uflow() override {
    echoNow();
    return source->sbumpc();
  }
  int_type pbackfail(int_type c) override {
    return traits_type::eq_int_type(c, traits_type::eof())
               ? source->sungetc()
               : source->sputbackc(traits_type::to_char_type(c));
  }
  std::streamsize showmanyc() override { return source->in_avail(); }
  int sync() override { return source->pubsync(); }

private:
  void echoNow() {
    if (toEcho.empty())
      return;
    termios now;
    if (tcgetattr(STDIN_FILENO, &now) == 0 && inForeground()) {
      bool opened;
      int output = choosePromptOutput(opened);
      echo(toEcho, now, output);
      if (opened)
        close(output);
    }
    toEcho.clear();
  }

  std::streambuf *source;
  std::string toEcho;
};

// What a press read too many, typed right after it, is handed to the
// program's next read, and echoed there. It goes back into std::cin, whose
// next read takes it first, and nowhere else. While the standard streams
// are synchronized with C's streams (unless the program turns that off),
// sputbackc on std::cin's buffer is ungetc on stdin; C grants one byte of
// push-back for certain, and the C libraries of Linux and the BSDs as many
// as memory allows, which a character of several bytes needs.
void giveBack(const std::string &text) {
  static EchoAtTheRead *atTheRead = nullptr;
  if (!atTheRead) {
    atTheRead = new EchoAtTheRead(std::cin.rdbuf());
    std::ios_base::iostate state = std::cin.rdstate();
    std::cin.rdbuf(atTheRead); // which clears the stream's state
    std::cin.clear(state);
  }
  discardBufferedInput();
  std::streambuf *source = atTheRead;
  for (size_t i = text.size(); i-- > 0;)
    if (source->sputbackc(text[i]) == std::char_traits<char>::eof())
      break;
  atTheRead->echoAtNextRead(text);
}

} // namespace

void waitForKeyPress() {
  std::cout.flush();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedSettings) != 0)
    return;

  // Keys arrive unseen and as they come; Ctrl-C and Ctrl-Z still work, while
  // Ctrl-S and Ctrl-Q are keys rather than a stop and start of the output,
  // which would look like a program that hangs. A read waits for one byte
  // (VMIN 1, as vim and less have it) and poll times the waits: SIGKILL and
  // SIGSTOP cannot be caught, so the terminal may be left in this mode, and
  // a shell's read in it waits for a key, where with VMIN 0 it would return
  // nothing at once, which dash takes for the end of its input and exits.
  keyAtATime = savedSettings;
  keyAtATime.c_lflag &= ~(ICANON | ECHO);
  keyAtATime.c_iflag &= ~IXON;
  keyAtATime.c_cc[VMIN] = 1;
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

  std::string typedAfter;
  readOneKeyPress(typedAfter);

  // Nothing is flushed: what is typed after the press is the program's. The
  // terminal is back before the line ends, so a person who types when the
  // line ends has the keys echoed.
  blockJobControl();
  giveTerminalBack();
  endLine();
  shownAgain = 0;
  if (!typedAfter.empty())
    giveBack(typedAfter);
  releaseSignals();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  if (promptOutputOpened)
    close(promptOutput);
  promptOutput = -1;
}
