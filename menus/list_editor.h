// The list editor: one dialog window that shows a list of records as an
// editable list or a tree with folders.  A client describes its list in a
// static list_manager (texts, size, callbacks); the editor keeps the view
// (cursor, first row, last search) in the same record, so it survives
// closing and opening the window.  The editor knows nothing of what the
// items hold: it creates, edits, copies, names, finds and frees them only
// through the callbacks.
#ifndef ZIVRA_MENUS_LIST_EDITOR_H
#define ZIVRA_MENUS_LIST_EDITOR_H

#include "core/translations.h"
#include "core/list_entry.h"

struct dialog_window;
struct history_list;
struct session;
struct terminal;
struct list_manager;

// Item flags.
enum {
    list_item_folder = 1,
    list_item_open = 2,
    list_item_selected = 4,
};

// What a client's edit dialog calls on OK, with the item it edited.
typedef void (*list_ok_fn)(dialog_window *manager_window, void *ok_data, list_entry *item, list_manager *lm);

struct list_manager {
    int is_tree; // 0 flat list, 1 tree with folders
    list_entry *head;
    // An unlinked item that takes over the data (or none); NULL when it
    // cannot make one.
    list_entry *(*new_item)(void *data);
    // Opens the client's dialog on the item; OK stores the fields and calls
    // ok_fn, closing without OK frees the item through delete_item.
    void (*edit_item)(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new);
    void *(*default_value)(session *ses, unsigned char flag);
    // Unlinks the item when it is linked, then frees it; never the head.
    void (*delete_item)(list_entry *item);
    // The client's fields (texts as new copies), flags and depth allowed;
    // never next, prev or parent.
    void (*copy_item)(list_entry *source, list_entry *destination);
    // A new heap text in the terminal's character set, or NULL for none.
    char *(*item_text)(terminal *term, list_entry *item, unsigned char for_list);
    // The first matching item after start in the direction (1 forward),
    // wrapping, start tested last, never the head; NULL when none.
    list_entry *(*find_item)(list_entry *start, const char *text, int direction);
    history_list *search_history;
    int codepage;
    int width;  // of the list area, in characters
    int height; // rows of the list area
    text_reference item_word;
    text_reference already_open_text;
    text_reference window_title;
    text_reference delete_title;
    text_reference button_label;
    void (*button_action)(session *ses, list_entry *item); // NULL: no extra button

    // The editor's own state; zero in the static record.
    list_entry *current;
    list_entry *top;
    int current_row;
    int is_open;
    int changed; // set by every change; the client clears it
    dialog_window *manager_window;
    char *search_text; // UTF-8, upper-cased; owned
    int search_direction;
    // height as the client gave it; the window shows fewer rows on a
    // terminal too short for them all.
    int full_height;
};

// 1 when the item is the head or one of the list's items.
int list_holds(const list_manager *lm, const list_entry *item);

// Walking the items that are shown (no closed folder encloses them).
list_entry *next_visible_item(const list_manager *lm, list_entry *item);
list_entry *prev_visible_item(const list_manager *lm, list_entry *item);
// The last shown item; the head for an empty list.
list_entry *last_visible_item(const list_manager *lm);
// The number of shown items, the head included, and the index of an item
// among them.
int visible_item_count(const list_manager *lm);
int visible_item_index(const list_manager *lm, list_entry *item);
// Rows filled from top: at most height.
int filled_row_count(const list_manager *lm);
void recompute_current_row(list_manager *lm);

// A folder has contents when the item after it is deeper.
int folder_has_contents(const list_manager *lm, list_entry *item);
// Clears the selection of every item inside a folder.
void clear_selection_inside(const list_manager *lm, list_entry *folder);
// Clears every selection, hidden items and the head included.
void list_unselect_all(list_manager *lm);

// The ok functions handed to edit_item.
void list_insert_new_item(dialog_window *manager_window, void *after, list_entry *item, list_manager *lm);
void list_replace_edited_item(dialog_window *manager_window, void *edited, list_entry *item, list_manager *lm);

// Deletes the item (a folder with its contents) and moves the cursor off it.
void list_delete_entry(list_manager *lm, list_entry *item);
// Moves the selected items behind the cursor; returns how many were met
// (0: nothing was selected).
int list_move_selected(list_manager *lm);

// 0 when the window opened, 1 when it was open already (a message says so).
int list_manager_open(list_manager *lm, list_entry *head, terminal *term, session *ses);
// The cursor back on the head; clients call it before freeing items.
void list_manager_reset_view(list_manager *lm);

// The window (list_editor_window.cpp).
void list_manager_open_window(list_manager *lm, terminal *term, session *ses);
// Redraws every row when the window is open.
void list_redraw(list_manager *lm);

// The walk every list search shares: from the item after (or before) start
// around the list, start itself last, never the head.
list_entry *search_list(list_entry *start, const char *text, int direction,
                        int (*matches)(list_entry *, const char *));
// The title of an item's Edit (is_new 0) or Add (is_new 1) dialog.
text_reference edit_dialog_title(int is_new, text_reference edit_title, text_reference add_title);

#endif
