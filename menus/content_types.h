// The association and extension lists that the configuration lines fill
// and that the options writer walks (the external-program lists are net's,
// in net/external_protocols.h).
#ifndef ZIVRA_MENUS_CONTENT_TYPES_H
#define ZIVRA_MENUS_CONTENT_TYPES_H

#include "core/zivra.h"
#include "menus/list_editor.h"
#include "menus/list_entry.h"
#include "net/external_protocols.h"

struct terminal;

struct association {
    list_entry head;
    char *label;
    char *content_types;
    char *program;
    int32_t run_on_terminal;
    int32_t run_in_xwindow;
    int32_t block_terminal;
    int32_t ask;
    int32_t system_id;
};

struct extension_entry {
    list_entry head;
    char *extensions;
    char *content_type;
};

extern list_entry association_list;
extern list_entry extension_list;
// The template's texts stay the caller's.  Empty texts add nothing; an equal
// entry moves to the front, else a copy goes to the front.
void association_add(const association *templ);
void extension_add(const extension_entry *templ);
// After the configuration files: the built-in pairs, unless an "extension"
// line was read.
void extensions_add_builtin(void);

// At shutdown.
void types_free_all(void);

// Content types of documents.  Every text returned is new and the caller's.
// From the header's Content-Type, else the name in the URL; never NULL.
char *content_type_of(const char *header, const char *url);
char *content_type_by_extension(const char *url);
int type_is_html(const char *type);
int type_list_contains(const char *list, const char *item, int length);
int url_path_ends_at(const char *url, int c);

// The associations that may open the type on this terminal (this system's,
// allowed in its kind of terminal), copied whole in list order into one new
// array; the copies share their texts with the list, so the caller frees the
// array only and uses it before the lists change.  NULL when none; the
// count is written in every case.
association *associations_for_type(terminal *term, const char *type, int *count);

// 1 when the text holds the pattern, ASCII case ignored; an empty pattern
// is never found.
int text_contains_nocase(const char *text, const char *pattern);

// The managers of the two lists (association_managers.cpp).
extern list_manager association_manager;
extern list_manager extension_manager;
// The Setup menu's actions: open the manager windows.
void association_manager_open(terminal *term, void *ignored, void *ses);
void extension_manager_open(terminal *term, void *ignored, void *ses);

// The list editor's callbacks.
list_entry *association_new(void *ignored);
list_entry *extension_new(void *ignored);
void association_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new);
void extension_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new);
void association_delete(list_entry *item);
void extension_delete(list_entry *item);
void association_copy(list_entry *source, list_entry *destination);
void extension_copy(list_entry *source, list_entry *destination);
char *association_text(terminal *term, list_entry *item, unsigned char for_list);
char *extension_text(terminal *term, list_entry *item, unsigned char for_list);
list_entry *association_search(list_entry *start, const char *text, int direction);
list_entry *extension_search(list_entry *start, const char *text, int direction);
// No list but the bookmarks starts a new entry from the page shown.
void *no_default_item(session *ses, unsigned char flag);
// The code page a terminal shows texts in.
int terminal_text_codepage(terminal *term);
// The lists keep 7-bit texts; what the user sees and types is in the
// terminal's code page.
char *convert_between(const char *text, int from, int to);
// Frees the two managers' search histories (types_free_all calls it).
void association_managers_free(void);

#endif
