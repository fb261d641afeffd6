// Selection lists and text areas, read whole by scanners of their own when
// the parse loop meets the start tag: their content is data, not markup.
#ifndef ZIVRA_HTML_SELECT_TEXTAREA_H
#define ZIVRA_HTML_SELECT_TEXTAREA_H

struct menu_entry;
struct terminal;

// 1, touching nothing, for a SELECT with "multiple"; else 0 and *position
// is where parsing goes on.
int scan_select_element(const char *attributes, const char *html, const char *end, const char **position,
                        void *formatter_state);
void scan_textarea_element(const char *attributes, const char *html, const char *end, const char **position,
                           void *formatter_state);
void handle_select_tag(const char *attributes);
void handle_option_tag(const char *attributes);
[[noreturn]] void handle_textarea_tag(const char *attributes);

// The popup menu of a select control: option entries and OPTGROUP
// submenus.  add: an option (index >= 0), a group (label, -1), or the end of
// the open group (NULL, -1); takes over the label.
void start_select_menu(void);
void add_select_menu_item(char *label, int index);
menu_entry *finish_select_menu(void);
void abort_select_menu(void);
void free_select_menu(menu_entry *entries);
// Points each option's slot of labels at its entry's text, which stays the
// menu's: a list of many options keeps each label once.
void collect_option_labels(menu_entry *entries, char **labels);
// The action of group entries and the view's way to open a select's menu.
void open_select_menu(terminal *term, void *entries, void *session);

#endif
