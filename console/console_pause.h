#ifndef CONSOLE_PAUSE_H
#define CONSOLE_PAUSE_H

// Shows everything written to standard output so far, then waits for one key
// press, like the Windows command interpreter's "pause".
//
// On Windows it runs that very command. Elsewhere there is no such command,
// so the pause is built in: when standard input is a terminal it writes
// "Press any key to continue . . . ", reads exactly one key (a key that sends
// several bytes, such as an arrow, is read whole) without echo and without
// waiting for Enter, ends the line and puts the terminal back as it was, also
// if the program is interrupted meanwhile. When standard input is not a
// terminal (a pipe, a file, closed) there is nobody to press a key: it
// returns at once and reads nothing, so scripted runs never hang.
void waitForKeyPress();

#endif
