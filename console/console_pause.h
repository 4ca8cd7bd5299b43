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
// same instant; where that ends inside an escape sequence, a character of
// several bytes or a paste (the terminal is asked to mark pastes while the
// pause waits), the rest is waited for, a bounded time. Nothing of a press
// is left for the next read, or for the shell once the program ends. Nothing
// after the press is lost: what is typed next goes to the program's next
// read, and a character typed so soon after Esc (or after a lone byte of a
// one-byte encoding such as Latin-1) that it was read with the press is given
// back to std::cin, which must be synchronized with C's stdin, as it is
// unless the program turns that off; at a pause that no read follows, that
// character is lost. What stdin's buffer still holds of the line read before
// the pause is read next, as from a pipe, unless a key is given back: then
// that older text is discarded, so that nothing is read out of the order it
// was typed. Ctrl-S and Ctrl-Q are keys while the pause waits. The terminal
// is put back also when a signal ends the program meanwhile; on Ctrl-Z it is
// put back before the program stops, and when the program is continued the
// pause shows its prompt again and waits for a new key.
//
// In the browser page the program runs in the page's terminal, which shows
// the same prompt and waits for one key press, unseen; the prompt is the
// terminal's, so standard output holds the report alone there too.
void waitForKeyPress();

#endif
