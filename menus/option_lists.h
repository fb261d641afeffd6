// The configuration lines of the menus' lists.
#ifndef ZIVRA_MENUS_OPTION_LISTS_H
#define ZIVRA_MENUS_OPTION_LISTS_H

// Gives the option table the readers and writers of these lines.
void register_menus_option_lists(void);

#endif
