// The configuration lines of the terminal profiles.
#ifndef ZIVRA_TERMINAL_PROFILE_LINES_H
#define ZIVRA_TERMINAL_PROFILE_LINES_H

// Gives the option table the readers and writers of these lines.
void register_terminal_option_lists(void);

#endif
