// The image-blocking pattern list: the matcher the scheduler asks, the list
// editor's callbacks and edit dialog, and the "Block image" box.
#include "menus/image_blocking.h"

#include <cstring>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "menus/association_managers.h"
#include "session/frames.h"
#include "session/key_dispatch.h"
#include "session/session.h"
#include "session/view_state.h"
#include "terminal/dialog.h"
#include "terminal/dialog_colors.h"
#include "terminal/dialog_layout.h"
#include "terminal/input_box.h"
#include "terminal/input_history.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

namespace {

history_list image_block_search_history = HISTORY_LIST_INIT(image_block_search_history);

constexpr int edit_buffer_size = 1024;
constexpr int block_dialog_field_size = 4096;

image_block_pattern *as_pattern(list_entry *e) { return reinterpret_cast<image_block_pattern *>(e); }

// 1 when the segment matches exactly at that place of the text.
bool segment_matches_at(const char *at, const char *segment, int length) {
    for (int i = 0; i < length; i++)
        if (!at[i] || (segment[i] != '?' && segment[i] != at[i])) return false;
    return true;
}

// Where a segment (the bytes up to the next '*' or the end) first matches
// in the text, '?' standing for any one byte but not the end; NULL when it
// matches nowhere.  Its length goes to *length.
const char *find_segment(const char *text, const char *segment, int *length) {
    int n = 0;
    while (segment[n] && segment[n] != '*') n++;
    *length = n;
    size_t available = std::strlen(text);
    for (size_t i = 0; i + static_cast<size_t>(n) <= available; i++)
        if (segment_matches_at(text + i, segment, n)) return text + i;
    return nullptr;
}

// The record of an open Add or Edit dialog; it belongs to the dialog.
struct pattern_edit_state {
    list_ok_fn ok_fn;
    void *ok_data;
    dialog_window *manager_window;
    list_entry *item; // until OK hands it on
    char field[edit_buffer_size];
};

pattern_edit_state *edit_state_of(dialog_window *dlg) { return static_cast<pattern_edit_state *>(dlg->spec->user_data); }

// A label line, the field, the buttons; as wide as the field allows.
void pattern_edit_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    dialog_item_state *buttons = dlg->items + 1;
    const char *label = text_ref(T_URL);
    int least = 0;
    text_max_word_width(term, label, &least, 0);
    buttons_max_width(term, buttons, 2, &least);
    // The field is as many characters wide as it holds, within the screen.
    int w = edit_buffer_size * (graphics_mode ? bfu_field_char_width : 1);
    if (w > dialog_widest_content(term)) w = dialog_widest_content(term);
    if (w < least) w = least;
    if (w < 1) w = 1;
    w = dialog_fit_title(dlg, w);
    screen_cell attribute = terminal_is_braille(term) ? dialog_attr_field : dialog_attr_normal;
    for (int pass = 0; pass < 2; pass++) {
        terminal *draw = pass ? term : nullptr;
        int x = pass ? dialog_content_x(dlg) : 0;
        int y = pass ? dialog_top_space(dlg) : graphics_mode ? 0 : -1;
        dialog_layout_labelled_field(dlg, draw, label, &dlg->items[0], x, &y, w, nullptr, attribute, 0);
        y += dialog_line_height();
        dialog_layout_buttons(dlg, draw, buttons, 2, x, &y, w, nullptr, ALIGN_CENTER);
        if (!pass) {
            dlg->width = w + dialog_box_margin();
            dlg->height = y + dialog_box_extra_height();
            dialog_center(dlg);
            dialog_draw_frame(dlg);
        }
    }
}

void pattern_edit_ok(void *data) {
    pattern_edit_state *s = static_cast<pattern_edit_state *>(data);
    int cp = terminal_text_codepage(s->manager_window ? s->manager_window->win->term : nullptr);
    image_block_pattern *p = as_pattern(s->item);
    if (p->pattern) mem_free(p->pattern);
    p->pattern = convert_between(s->field, cp, 0);
    list_entry *item = s->item;
    s->item = nullptr;
    s->ok_fn(s->manager_window, s->ok_data, item, &image_block_manager);
}

void pattern_edit_closed(dialog_window *dlg) {
    pattern_edit_state *s = edit_state_of(dlg);
    if (s->item) image_block_delete(s->item);
    s->item = nullptr;
}

int pattern_matches(list_entry *e, const char *text) { return text_contains_nocase(as_pattern(e)->pattern, text); }

// The OK of "Block image": the input box hands over the text it keeps.
void block_image_ok(void *data, char *text) { image_block_add(data, text); }

} // namespace

list_entry image_block_list = LIST_ENTRY_HEAD_INIT(image_block_list);

list_manager image_block_manager = {
    0,
    &image_block_list,
    image_block_new,
    image_block_edit,
    no_default_item,
    image_block_delete,
    image_block_copy,
    image_block_text,
    image_block_search,
    &image_block_search_history,
    0,
    40,
    15,
    text_ref(T_BLOCKED_IMAGES),
    text_ref(T_BLOCKED_IMAGES_IS_ALREADY_OPEN),
    text_ref(T_IMAGE_BLOCKING_MANAGER),
    text_ref(T_REMOVE),
    nullptr,
    nullptr,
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

// The pattern is cut at its '*'s.  The first segment must match at the
// start, each later one is taken at its first match after the one before,
// and the last must also reach the very end.  Taking first matches is never
// worse than any other choice, so nothing is tried twice and the work stays
// linear in the pattern's segments.
int wildcard_match(const char *text, const char *pattern) {
    int length;
    const char *at = find_segment(text, pattern, &length);
    if (at != text) return 0;
    const char *seg = pattern + length;
    if (!*seg) return !text[length];
    const char *rest = text + length;
    const char *last_segment = nullptr;
    int last_length = 0;
    while (*seg == '*') {
        seg++;
        at = find_segment(rest, seg, &length);
        if (!at) return 0;
        rest = at + length;
        last_segment = seg;
        last_length = length;
        seg += length;
    }
    size_t text_length = std::strlen(text);
    if (static_cast<size_t>(last_length) > text_length) return 0;
    return segment_matches_at(text + text_length - last_length, last_segment, last_length);
}

int is_url_blocked(const char *url) {
    list_entry *le;
    foreach (list_entry, le, image_block_list)
        if (wildcard_match(url, as_pattern(le)->pattern)) return 1;
    return 0;
}

int image_block_add(void *, const char *pattern) {
    image_block_pattern *p = mem_calloc_record(image_block_pattern);
    p->pattern = copy_text(pattern);
    add_to_list(image_block_list, &p->head);
    return 0;
}

void image_blocks_free(void) {
    while (!list_empty(image_block_list)) image_block_delete(image_block_list.next);
    history_free(&image_block_search_history);
    // The cursor pointed into the freed entries.
    image_block_manager.current = image_block_manager.top = nullptr;
    image_block_manager.current_row = 0;
}

list_entry *image_block_new(void *) {
    image_block_pattern *p = mem_calloc_record(image_block_pattern);
    p->pattern = copy_text("");
    return &p->head;
}

void image_block_delete(list_entry *item) {
    if (item->depth < 0) return;
    image_block_pattern *p = as_pattern(item);
    if (p->pattern) mem_free(p->pattern);
    if (item->next && item->prev) del_from_list(item);
    mem_free(p);
}

void image_block_copy(list_entry *source, list_entry *destination) {
    image_block_pattern *d = as_pattern(destination);
    if (d->pattern) mem_free(d->pattern);
    d->pattern = copy_text(as_pattern(source)->pattern ? as_pattern(source)->pattern : "");
}

char *image_block_text(terminal *term, list_entry *item, unsigned char) {
    if (item == &image_block_list) {
        const char *t = translate_text(text_ref(T_BLOCKED_IMAGES), term);
        return copy_text(t ? t : "");
    }
    return convert_between(as_pattern(item)->pattern, 0, terminal_text_codepage(term));
}

list_entry *image_block_search(list_entry *start, const char *text, int direction) {
    return search_list(start, text, direction, pattern_matches);
}

void image_block_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new) {
    text_reference title = edit_dialog_title(is_new, text_ref(T_EDIT_IMAGE_URL), text_ref(T_ADD_IMAGE_URL_TO_BLOCK));
    terminal *term = manager_window->win->term;
    pattern_edit_state *s = mem_calloc_record(pattern_edit_state);
    s->ok_fn = ok_fn;
    s->ok_data = ok_data;
    s->manager_window = manager_window;
    s->item = item;
    bounded_copy(s->field, as_pattern(item)->pattern ? as_pattern(item)->pattern : "", edit_buffer_size);

    dialog_spec *spec = new_dialog_spec(3);
    spec->title = title;
    spec->layout = pattern_edit_layout;
    spec->abort_hook = pattern_edit_closed;
    spec->user_data = s;
    spec->user_data2 = s;
    spec->refresh = pattern_edit_ok;
    spec->refresh_data = s;
    set_required_field(&spec->items[0], s->field, edit_buffer_size);
    set_dialog_button(&spec->items[1], text_ref(T_OK), dialog_ok, BUTTON_ENTER);
    set_dialog_button(&spec->items[2], text_ref(T_CANCEL), dialog_cancel, BUTTON_ESCAPE);
    open_dialog(term, spec, owned_blocks_make(spec, s, nullptr));
}

void image_block_manager_open(terminal *term, void *, void *ses) {
    list_manager_open(&image_block_manager, &image_block_list, term, static_cast<session *>(ses));
}

void image_block_dialog(terminal *, void *, void *data) {
    session *ses = static_cast<session *>(data);
    frame_data *f = ses ? active_frame(ses) : nullptr;
    if (!f || !f->document || !f->vs) return;
    int link = f->vs->cursor_link;
    if (link < 0 || link >= f->document->link_count) return;
    const char *image = f->document->links[link].image_url;
    if (!image) return;
    input_field_dialog(ses->term, nullptr, text_ref(T_BLOCK_IMAGE), text_ref(T_ADD_IMAGE_URL_TO_BLOCK), ses, nullptr,
                       block_dialog_field_size, image, 0, 0, nullptr, text_ref(T_OK), block_image_ok,
                       text_ref(T_CANCEL), nullptr, nullptr);
}
