// What the system's terminal database says about a terminal type.
#ifndef ZIVRA_TERMINAL_TERMINFO_H
#define ZIVRA_TERMINAL_TERMINFO_H

// The number of colours the compiled terminfo entry of the type names: -1
// when there is no entry, it cannot be read or it names none.  Looked up
// where the curses library looks: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS
// and the system's folders.
int terminfo_colors(const char *term);

#endif
