#ifndef CONSOLE_PAUSE_H
#define CONSOLE_PAUSE_H

// Shows everything written to standard output so far, then waits for one key
// press, like the Windows command interpreter's "pause".
//
// It waits only when standard input is a terminal (on Windows, a console):
// with input from a pipe or a file, or closed, there is nobody to press a
// key, so it returns at once and reads nothing, and a scripted run writes the
// same report everywhere.
//
// On Windows it runs that very command. Elsewhere the pause is built in: it
// discards what was typed before it, writes "Press any key to continue . . . "
// on the terminal (also when standard output goes to a file, which then holds
// the report alone; into a pipe, whose reader may write to the same terminal,
// once the pipe is empty or a fifth of a second has passed), reads one key
// press without echo and without waiting for Enter, ends the line and puts
// the terminal back as it was. One press is all that the terminal has sent
// when its first byte is read, since a terminal writes one key, a paste or an
// input method's commit at once, and a person cannot type two keys in the
// same instant; but for the reports that a terminal sends of itself (focus,
// mouse, replies to queries), which are no press and are dropped. Where the
// press ends inside an escape sequence, a character of several bytes or a
// paste (the terminal is asked to mark pastes while the pause waits), the
// rest is waited for, a bounded time: up to 1.5 s for the rest of a key,
// which a slow link may hold back, so Esc, Alt-[ or a Latin-1 letter alone
// ends the pause that long after it. An unmarked paste of more than a
// kilobyte is read until half a second passes with nothing more. Nothing of
// a press is left for the next read, or for the shell once the program
// ends. Nothing after the press is lost: a byte that comes after such a
// wait is taken as the rest of the key only if it completes a key that
// terminals send (so Alt-[ then A is taken for Up); anything else is typing,
// which ends the pause at once and is given back to std::cin, which must be
// synchronized with C's stdin, as it is unless the program turns that off.
// It is echoed where the program next reads, though Backspace there cannot
// erase it; at a pause that no read follows, it is lost. What stdin's buffer
// still holds of the line read before the pause is read next, as from a
// pipe, unless a key is given back: then that older text is discarded, so
// that nothing is read out of the order it was typed. Ctrl-S and Ctrl-Q are
// keys while the pause waits. The terminal is put back also when a signal
// ends the program meanwhile; on Ctrl-Z it is put back before the program
// stops, and when the program is continued the pause shows its prompt again
// and waits for a new key. A program in the background never changes the
// terminal. SIGKILL and SIGSTOP cannot be caught and leave the pause's mode
// behind; it waits for a byte at each read, so a shell still reads what is
// typed there, unseen.
//
// In the browser page the program runs in the page's terminal, which shows
// the same prompt and waits for one key press, unseen; the prompt is the
// terminal's, so standard output holds the report alone there too.
void waitForKeyPress();

#endif
