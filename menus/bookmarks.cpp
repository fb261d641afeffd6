// The bookmark list and the list editor's callbacks for it: new entries,
// the edit dialog, the texts of the rows, search and Goto, and start-up,
// reload, save and release.
#include "menus/bookmarks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/event_loop.h"
#include "core/charsets.h"
#include "core/config_files.h"
#include "core/options.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "html/head_scan.h"
#include "menus/association_managers.h"
#include "session/navigation.h"
#include "session/session.h"
#include "terminal/dialog.h"
#include "terminal/dialog_layout.h"
#include "terminal/input_history.h"
#include "terminal/message_box.h"

namespace {

// The history is handed to the list editor through bookmark_manager and emptied in bookmarks_free
// together with the entries.
history_list bookmark_search_history = HISTORY_LIST_INIT(bookmark_search_history);

// Size in bytes of each field buffer in the edit dialog, counted after conversion to the
// terminal's code page.
constexpr int edit_buffer_size = 1024;

// The cast works because head is the first member of bookmark and has to stay there. It must not
// be applied to bookmark_list itself, which is a bare list_entry with no title or URL behind it.
bookmark *as_bookmark(list_entry *e) { return reinterpret_cast<bookmark *>(e); }

// Gives 0 as the code page when there is no terminal or it has no profile, so callers may pass a
// null terminal.
int terminal_codepage(terminal *term) { return term && term->profile ? term->profile->charset : 0; }

// A new text converted between code pages, entities left alone, with no
// TAB, line break or 0x01 left in it.
char *convert_plain(const char *text, int from, int to) {
    char *out = convert_text(xlat_table_for(from, to), text, static_cast<int>(std::strlen(text)), nullptr);
    whitespace_to_spaces(out);
    return out;
}

// Takes ownership of text and frees the old one. Callers build the new text in the argument, so it
// is complete before the old one goes; that is why a slot may be replaced by a conversion or copy
// of its own contents.
void replace_text(char **slot, char *text) {
    if (*slot) mem_free(*slot);
    *slot = text;
}

// What Add starts from: the page the session shows.
struct bookmark_value {
    // Both texts are owned by the record and either may be null; bookmark_new turns a null into an
    // empty text and frees them.
    char *title;
    char *url;
};

// The edit dialog's record; it belongs to the dialog.
struct bookmark_edit_state {
    list_ok_fn ok_fn;
    void *ok_data;
    dialog_window *manager_window;
    list_entry *item; // until OK hands it on
    char name[edit_buffer_size];
    char url[edit_buffer_size];
    // The fields as they were opened.  A terminal that cannot show every
    // character of a title or URL shows look-alikes; a field left as it
    // was keeps the text in memory, so that OK after changing only the
    // other field does not replace the characters with their look-alikes.
    char shown_name[edit_buffer_size];
    char shown_url[edit_buffer_size];
};

bookmark_edit_state *edit_state_of(dialog_window *dlg) { return static_cast<bookmark_edit_state *>(dlg->spec->user_data); }

// The items are the fields followed by two buttons, so a folder has one field and a bookmark two.
// The same loop body runs twice: first with a null terminal, only to add up the height, then with
// the real one to draw.
void bookmark_edit_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    int braille = terminal_is_braille(term);
    int fields = dlg->item_count - 2;
    const char *labels[2] = {text_ref(T_NAME), text_ref(T_URL)};
    dialog_item_state *buttons = dlg->items + fields;
    int least = 0;
    for (int i = 0; i < fields; i++) text_max_word_width(term, labels[i], &least, 0);
    buttons_max_width(term, buttons, 2, &least);
    int w = dialog_widest_content(term);
    // The width needed by the longest label word and the buttons wins over the widest content the
    // terminal suggests, and the result never falls below 1 before the title is fitted.
    if (w < least) w = least;
    if (w < 1) w = 1;
    w = dialog_fit_title(dlg, w);
    screen_cell attribute = braille ? dialog_attr_field : dialog_attr_normal;
    for (int pass = 0; pass < 2; pass++) {
        terminal *draw = pass ? term : nullptr;
        int x = pass ? dialog_content_x(dlg) : 0;
        int y = pass ? dialog_top_space(dlg) : graphics_mode ? 0 : -1;
        for (int i = 0; i < fields; i++) {
            dialog_layout_labelled_field(dlg, draw, labels[i], &dlg->items[i], x, &y, w, nullptr, attribute, 0);
            y += dialog_line_height();
        }
        dialog_layout_buttons(dlg, draw, buttons, 2, x, &y, w, nullptr, ALIGN_CENTER);
        // The frame is sized, centred and drawn between the passes, because the second pass asks
        // the dialog for its content position and draws on top of the frame.
        if (!pass) {
            dlg->width = w + dialog_box_margin();
            dlg->height = y + dialog_box_extra_height();
            dialog_center(dlg);
            dialog_draw_frame(dlg);
        }
    }
}

// After the toolkit stored the fields.
void bookmark_edit_ok(void *data) {
    bookmark_edit_state *s = static_cast<bookmark_edit_state *>(data);
    bookmark *b = as_bookmark(s->item);
    int cp = terminal_codepage(s->manager_window ? s->manager_window->win->term : nullptr);
    // Comparing with the text as it was opened also protects long texts: one that was cut to fit
    // the buffer still compares equal when untouched, and the full text in memory stays.
    if (b->title && std::strcmp(s->name, s->shown_name))
        replace_text(&b->title, convert_plain(s->name, cp, codepage_utf8));
    // A folder's dialog has no URL field, so its URL is left alone.
    if (b->url && !(b->head.flags & list_item_folder) && std::strcmp(s->url, s->shown_url))
        replace_text(&b->url, convert_plain(s->url, cp, codepage_utf8));
    list_entry *item = s->item;
    // Cleared before the call because the item now belongs to ok_fn; otherwise
    // bookmark_edit_closed would free an entry that has been handed on.
    s->item = nullptr;
    s->ok_fn(s->manager_window, s->ok_data, item, &bookmark_manager);
}

// An item still present here was not confirmed with OK, so it is freed. The entry given to
// bookmark_edit must therefore be one the dialog may destroy.
void bookmark_edit_closed(dialog_window *dlg) {
    bookmark_edit_state *s = edit_state_of(dlg);
    if (s->item) bookmark_delete(s->item);
    s->item = nullptr;
}

// The text is converted first and cut afterwards, so the limit applies to what the terminal shows.
// A null text opens as an empty field.
void copy_for_edit(char *buffer, const char *text, int cp) {
    char *shown = convert_plain(text ? text : "", codepage_utf8, cp);
    bounded_copy(buffer, shown, edit_buffer_size);
    mem_free(shown);
}

// Both texts are allocated even when empty, since bookmark_copy refuses a destination without them
// and concat_text appends to them. The zeroed links tell bookmark_delete that the entry is in no
// list.
bookmark *new_bookmark_record(void) {
    bookmark *b = mem_calloc_record(bookmark);
    b->title = copy_text("");
    b->url = copy_text("");
    return b;
}

// The entries of the list when there is no file; the texts are in
// ISO 8859-2.
struct default_entry {
    const char *title;
    const char *url; // NULL for a folder
    int depth;
};

// Order and depth together make the tree: an entry lies under the nearest earlier one of smaller
// depth, so the second folder of depth 1 goes back under "Zivra". Some literals are split after a
// hex escape because a following letter such as "e" or "c" would be read as another hex digit.
const default_entry default_entries[] = {
    {"Zivra", nullptr, 0},
    {"English", nullptr, 1},
    {"Calibration Procedure", "https://zivra.example/calibration.html", 2},
    {"Zivra Homepage", "https://zivra.example/", 2},
    {"Zivra Manual", "https://zivra.example/manual/", 2},
    {"\xc8" "esky", nullptr, 1},
    {"Kalibra\xe8n\xed procedura", "https://zivra.example/cs/calibration.html", 2},
    {"Zivra: dom\xe1" "c\xed str\xe1nka", "https://zivra.example/cs/", 2},
    {"Manu\xe1l prohl\xed\xbe" "e\xe8" "e Zivra", "https://zivra.example/manual/", 2},
};

} // namespace

list_entry bookmark_list = LIST_ENTRY_HEAD_INIT(bookmark_list);
int bookmarks_save_allowed = 1;

// The values are matched to the members of list_manager by position, so their order must follow
// that type.
list_manager bookmark_manager = {
    1,
    &bookmark_list,
    bookmark_new,
    bookmark_edit,
    bookmark_default,
    bookmark_delete,
    bookmark_copy,
    bookmark_text,
    bookmark_search,
    &bookmark_search_history,
    codepage_utf8,
    60,
    15,
    text_ref(T_BOOKMARK),
    text_ref(T_BOOKMARKS_ARE_ALREADY_IN_USE),
    text_ref(T_BOOKMARK_MANAGER),
    text_ref(T_DELETE_BOOKMARK),
    text_ref(T_GOTO),
    bookmark_goto,
    nullptr,
    nullptr,
    0,
    0,
    0,
    nullptr,
    nullptr,
    0,
    0,
};

// ---------------------------------------------------------------------------
// The list editor's callbacks

list_entry *bookmark_new(void *data) {
    bookmark *b = new_bookmark_record();
    // The record from bookmark_default is used up here, texts included, so the caller must not
    // touch it afterwards. Without one the new entry has an empty title and URL.
    if (data) {
        bookmark_value *v = static_cast<bookmark_value *>(data);
        if (v->title) concat_text(&b->title, v->title);
        if (v->url) concat_text(&b->url, v->url);
        if (v->title) mem_free(v->title);
        if (v->url) mem_free(v->url);
        mem_free(v);
    }
    return &b->head;
}

void *bookmark_default(session *ses, unsigned char) {
    bookmark_value *v = mem_calloc_record(bookmark_value);
    // Without a session the result is still a record, with both texts null, which bookmark_new
    // accepts.
    if (!ses) return v;
    int cp = terminal_codepage(ses->term);
    char buffer[1024];
    // One buffer serves both the URL and the title, so the URL has to be copied out before the
    // title is fetched.
    if (char *url = current_page_url(ses, buffer, sizeof buffer)) {
        if (ses->top_frame && ses->top_frame->document) {
            v->url = convert_plain(url, cp, codepage_utf8);
        } else {
            v->url = copy_text(url);
            whitespace_to_spaces(v->url);
        }
    }
    if (char *title = current_page_title(ses, buffer, sizeof buffer)) v->title = convert_plain(title, cp, codepage_utf8);
    return v;
}

void bookmark_delete(list_entry *item) {
    // The list head is a static object and no bookmark, so it is never freed.
    if (item == &bookmark_list) return;
    bookmark *b = as_bookmark(item);
    if (b->url) mem_free(b->url);
    if (b->title) mem_free(b->title);
    // Entries being edited may not be linked yet; their null links skip the removal. Only this
    // entry goes, not those below a folder.
    if (item->next && item->prev) del_from_list(item);
    mem_free(b);
}

void bookmark_copy(list_entry *source, list_entry *destination) {
    bookmark *s = as_bookmark(source), *d = as_bookmark(destination);
    // The destination must come from bookmark_new or an equal set-up. Its links and parent are
    // left as they are; only flags, depth and texts are taken over.
    if (!d->title || !d->url) internal_error("Bookmarks inconsistency.\n");
    d->head.flags = s->head.flags;
    d->head.depth = s->head.depth;
    replace_text(&d->title, copy_text(s->title ? s->title : ""));
    replace_text(&d->url, copy_text(s->url ? s->url : ""));
}

// A bookmark's row reads "Title   (URL)", a folder's just its title. The result is a new text on
// each path, and the caller frees it.
char *bookmark_text(terminal *term, list_entry *item, unsigned char) {
    if (item == &bookmark_list) {
        const char *name = translate_text(text_ref(T_BOOKMARKS), term);
        return copy_text(name ? name : "");
    }
    bookmark *b = as_bookmark(item);
    char *text = copy_text(b->title ? b->title : "");
    if (!(item->flags & list_item_folder)) {
        concat_text(&text, "   (");
        concat_text(&text, b->url ? b->url : "");
        concat_text(&text, ")");
    }
    char *shown = convert_plain(text, codepage_utf8, terminal_codepage(term));
    mem_free(text);
    return shown;
}

// The search starts beside start, wraps past the list head and tests start itself last: with A, B,
// C and start B, direction 1 visits C, A, B. Any direction other than 1 goes backwards. Titles are
// compared in upper case, so text has to arrive upcased.
list_entry *bookmark_search(list_entry *start, const char *text, int direction) {
    list_entry *e = start;
    do {
        e = direction == 1 ? e->next : e->prev;
        // In a do loop, continue still evaluates the condition, so a search started at the list
        // head ends once it comes round to it.
        if (e == &bookmark_list) continue;
        bookmark *b = as_bookmark(e);
        char *title = utf8_upcase(b->title ? b->title : "");
        int found = std::strstr(title, text) != nullptr;
        mem_free(title);
        if (found || text_contains_nocase(b->url ? b->url : "", text)) return e;
    } while (e != start);
    return nullptr;
}

void bookmark_goto(session *ses, list_entry *item) {
    bookmark *b = as_bookmark(item);
    // A folder's URL is empty, so Goto on a folder does nothing.
    if (ses && b->url && *b->url) navigate_to(ses, b->url);
}

// Opens the dialog and returns; the outcome arrives later through bookmark_edit_ok or
// bookmark_edit_closed. is_new must be 0 or 1 and only selects the title.
void bookmark_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new) {
    int folder = item->flags & list_item_folder;
    text_reference title;
    if (is_new == 0)
        title = text_ref(folder ? T_EDIT_FOLDER : T_EDIT_BOOKMARK);
    else if (is_new == 1)
        title = text_ref(folder ? T_ADD_FOLDER : T_ADD_BOOKMARK);
    else
        internal_error("Unsupported dialog title.\n");
    terminal *term = manager_window->win->term;
    int cp = terminal_codepage(term);
    bookmark_edit_state *s = mem_calloc_record(bookmark_edit_state);
    s->ok_fn = ok_fn;
    s->ok_data = ok_data;
    s->manager_window = manager_window;
    s->item = item;
    bookmark *b = as_bookmark(item);
    copy_for_edit(s->name, b->title, cp);
    copy_for_edit(s->url, b->url, cp);
    // Taken after conversion and cutting, so that a later difference can only come from the user's
    // typing.
    std::memcpy(s->shown_name, s->name, sizeof s->name);
    std::memcpy(s->shown_url, s->url, sizeof s->url);

    int fields = folder ? 1 : 2;
    // The spec and its items share one zeroed block: the fields, two buttons and one more item
    // left zero, which makes five for a bookmark and four for a folder.
    long size = static_cast<long>(sizeof(dialog_spec)) + (fields + 3L) * static_cast<long>(sizeof(dialog_item_spec));
    dialog_spec *spec = static_cast<dialog_spec *>(mem_calloc(size));
    spec->title = title;
    spec->layout = bookmark_edit_layout;
    spec->abort_hook = bookmark_edit_closed;
    spec->user_data = s;
    spec->user_data2 = s;
    spec->refresh = bookmark_edit_ok;
    spec->refresh_data = s;
    spec->items = reinterpret_cast<dialog_item_spec *>(spec + 1);
    set_required_field(&spec->items[0], s->name, edit_buffer_size);
    if (!folder) set_required_field(&spec->items[1], s->url, edit_buffer_size);
    // The buttons follow the last field directly, at 1 and 2 for a folder and at 2 and 3 for a
    // bookmark; bookmark_edit_layout counts on this order.
    set_dialog_button(&spec->items[fields], text_ref(T_OK), dialog_ok, BUTTON_ENTER);
    set_dialog_button(&spec->items[fields + 1], text_ref(T_CANCEL), dialog_cancel, BUTTON_ESCAPE);
    open_dialog(term, spec, owned_blocks_make(spec, s, nullptr));
}

// ---------------------------------------------------------------------------
// The list

void bookmark_append(const char *title, const char *url, int depth) {
    bookmark_append_in(title, url, depth, bookmarks_codepage);
}

void bookmark_append_in(const char *title, const char *url, int depth, int codepage) {
    if (!title) return;
    bookmark *b = mem_calloc_record(bookmark);
    // Titles may carry character references; they become the same
    // characters in UTF-8.
    format_options expand = default_format_options;
    expand.terminal_code_page = codepage_utf8;
    expand.kind = format_kind_html;
    // With these options "&amp;amp;" in a title is stored as "&amp;" and "&amp;" as "&". The URL
    // below goes through convert_plain, which leaves references as they are.
    b->title = convert_text(xlat_table_for(codepage, codepage_utf8), title,
                            static_cast<int>(std::strlen(title)), &expand);
    whitespace_to_spaces(b->title);
    if (url) {
        b->url = convert_plain(url, codepage, codepage_utf8);
        b->head.flags = 0;
    } else {
        b->url = copy_text("");
        b->head.flags = list_item_folder;
    }
    b->head.depth = depth;
    // Read before the append, since afterwards prev is the new entry itself. In an empty list this
    // is the list head.
    list_entry *before = bookmark_list.prev;
    add_to_list_end(bookmark_list, &b->head);
    // Climbs from the previous entry to one no deeper than the new one. After an entry of depth 2,
    // a new one of depth 1 climbs to the folder of depth 1 and, being its sibling, takes that
    // folder's parent. The climb ends at the latest at the list head, whose depth is -1.
    list_entry *x = before;
    while (x->depth > depth) x = x->parent;
    b->head.parent = x->depth < depth ? x : x->parent;
}

// The default texts are in ISO 8859-2; the file they are saved to is UTF-8
// like any other, so the option that names the code page of older files
// stays as the user set it.
void bookmarks_build_default_tree(void) {
    int latin2 = find_codepage("8859-2");
    for (const default_entry &e : default_entries) bookmark_append_in(e.title, e.url, e.depth, latin2);
}

void bookmarks_init(void) {
    // The directory and the name are joined without a separator, so config_dir has to bring its
    // own.
    if (!bookmarks_file[0])
        snprintf(bookmarks_file, sizeof bookmarks_file, "%sbookmarks.html", config_dir ? config_dir : "");
    bookmark_manager.codepage = find_codepage("utf-8");
    bookmarks_load();
}

void bookmarks_free(void) {
    while (bookmark_list.next != &bookmark_list) bookmark_delete(bookmark_list.next);
    init_list(bookmark_list);
    bookmark_list.flags = 0;
    // Top-level entries have depth 0, so the head needs -1 to be found as their parent when the
    // list is filled again.
    bookmark_list.depth = -1;
    bookmark_list.parent = nullptr;
    history_free(&bookmark_search_history);
    // The cursor pointed into the freed entries.
    bookmark_manager.current = bookmark_manager.top = nullptr;
    bookmark_manager.current_row = 0;
}

// Loading appends, so the old entries must go first; the view is reset last because bookmarks_free
// cleared the cursor. Changes not yet saved are dropped.
void bookmarks_reload(void) {
    bookmarks_free();
    bookmarks_load();
    list_manager_reset_view(&bookmark_manager);
}

int bookmarks_save(void) {
    // Returns 0 here too, so 0 means no error and not that a file was written.
    if (!bookmark_manager.changed || !bookmarks_save_allowed) return 0;
    char *text = bookmarks_to_text();
    int error = write_file_atomic(bookmarks_file, text);
    mem_free(text);
    // A failed write keeps the mark, so that a later save tries again.
    if (!error) bookmark_manager.changed = 0;
    return error;
}

void bookmarks_save_and_free(void) {
    // Saving comes first because the file text is built from the list. The list is released even
    // when the write failed.
    int error = bookmarks_save();
    if (error) print_error("ERROR: cannot write bookmarks to %s: %s", bookmarks_file, std::strerror(error));
    bookmarks_free();
}

void bookmark_manager_open(terminal *term, void *, void *ses) {
    list_manager_open(&bookmark_manager, &bookmark_list, term, static_cast<session *>(ses));
}
