// The association and extension lists that the configuration lines fill
// and that the options writer walks, and the content types of documents
// that they decide (the external-program lists are in
// net/external_protocols.h; the managers that edit both lists are the
// menus', in menus/association_managers.h).
#ifndef ZIVRA_NET_CONTENT_TYPES_H
#define ZIVRA_NET_CONTENT_TYPES_H

#include "core/list_entry.h"
#include "core/zivra.h"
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

// Frees what the association and extension managers keep (their search
// histories); the menus set it at start-up and types_free_all calls it.
extern void (*association_managers_free_hook)(void);

#endif
