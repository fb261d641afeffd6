// The information boxes.  Each box carries a refresh record; its timer
// opens the next box with fresh numbers in the same place on the window
// stack and closes the old one, so only the newest box has a timer.
#include "menus/info_windows.h"

#include <cstring>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/translations.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "net/document_cache.h"
#include "net/scheduler.h"
#include "script/script_context.h"
#include "session/frame_loading.h"
#include "terminal/dialog.h"
#include "terminal/menu.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

namespace {

// What one open box needs to build its successor: the function that made it and that function's
// arguments. The box owns the record.
struct info_refresh {
    terminal *term;
    window *win;
    void *ses;
    menu_action function;
    void *data;
    int timer; // -1: none pending
};

// Runs when a box goes away. A timer still pending would fire with a record that went with the
// box, so it is removed here.
void info_box_closed(dialog_window *dlg) {
    info_refresh *r = static_cast<info_refresh *>(dlg->spec->user_data2);
    if (r->timer != -1) remove_timer(r->timer);
    r->timer = -1;
}

void info_box_refresh(void *data) {
    info_refresh *r = static_cast<info_refresh *>(data);
    // This timer has already fired, so info_box_closed must not remove it when the old box closes
    // below.
    r->timer = -1;
    // The record belongs to the old box; the copy keeps term and win usable after close_window.
    info_refresh old = *r;
    old.function(old.term, old.data, old.ses);
    window *fresh = top_window(old.term);
    int moved = 0;
    // The new box opens on top. If the old one was directly below it, closing the old one is
    // enough and nothing has to move.
    if (fresh != old.win && old.win->prev != fresh) {
        // Something was opened above the old box: the new one takes its place.
        del_from_list(fresh);
        // With the top first, new, menu, old becomes menu, new, old, and then menu, new once the
        // old box closes. The old window must still be linked here, as its prev gives the place.
        list_insert_after(fresh, old.win->prev);
        moved = 1;
    }
    close_window(old.win);
    // The new box was opened on top and then put below other windows, so the stack is drawn again
    // in its final order.
    if (moved) redraw_all_windows(old.term);
}

// The record and the text belong to the box.
void open_info_box(terminal *term, void *ses, menu_action function, void *data, int title, int alignment, char *text) {
    info_refresh *r = mem_calloc_record(info_refresh);
    r->term = term;
    r->ses = ses;
    r->function = function;
    r->data = data;
    // The zeroed record would hold 0, which info_box_closed would take for a pending timer.
    r->timer = -1;
    message_box(term, owned_blocks_make(r, text, nullptr), text_ref(title), alignment, text, r, 1, text_ref(T_OK),
                nullptr, 3);
    // The box just opened is the top window, which is how its window and dialog are reached.
    window *w = top_window(term);
    r->win = w;
    static_cast<dialog_window *>(w->data)->spec->abort_hook = info_box_closed;
    r->timer = add_timer(info_refresh_ms, info_box_refresh, r);
}

// Builds text as sentences, one for each section: the title, then counters such as ": 3 word, 2
// word". The text grows in place and is handed on by whoever made the writer.
struct section_writer {
    terminal *term;
    char *text;
    int length;
    int counters;

    void section(int title, const char *first_separator = ": ") {
        // A section ends the one before it, so the last one needs its full stop from the caller.
        if (length) append_text(&text, &length, ".\n");
        append_text(&text, &length, translate_text(text_ref(title), term));
        counters = 0;
        next_separator = first_separator;
    }
    void counter(long value, int word) {
        // Only the first counter of a section takes the section's own separator; later ones take a
        // comma.
        append_text(&text, &length, counters++ ? ", " : next_separator);
        append_number(&text, &length, value);
        append_char(&text, &length, ' ');
        append_text(&text, &length, translate_text(text_ref(word), term));
    }
    const char *next_separator = ": ";
};

} // namespace

void show_resource_info(terminal *term, void *data, void *ses) {
    // The four values fill the members in order; next_separator keeps its default until section()
    // sets it.
    section_writer w{term, new_growing_string(), 0, 0};
    w.section(T_RESOURCES);
    w.counter(event_loop_stats(2), T_HANDLES);
    w.counter(event_loop_stats(5), T_TIMERS);
    w.section(T_CONNECTIONS);
    w.counter(connection_stats(2), T_CONNECTIONS_LC);
    w.counter(connection_stats(7), T_CONNECTING);
    w.counter(connection_stats(6), T_TRANSFERRING_LC);
    w.counter(connection_stats(8), T_KEEPALIVE);
    w.section(T_MEMORY_CACHE);
    w.counter(static_cast<long>(cache_info(1)), T_BYTES);
    w.counter(static_cast<long>(cache_info(2)), T_FILES);
    w.counter(static_cast<long>(cache_info(3)), T_LOCKED);
    w.counter(static_cast<long>(cache_info(4)), T_LOADING);
    if (graphics_mode) {
        w.section(T_IMAGE_CACHE, ", ");
        w.counter(imgcache_info(1), T_BYTES);
        w.counter(imgcache_info(2), T_IMAGES);
        w.counter(imgcache_info(3), T_LOCKED);
        w.section(T_FONT_CACHE, ", ");
        w.counter(font_cache.bytes, T_BYTES);
        w.counter(font_cache.byte_limit, T_BYTES_MAX);
        w.counter(font_cache.items, T_LETTERS);
    }
    w.section(T_FORMATTED_DOCUMENT_CACHE);
    w.counter(formatted_info(2), T_DOCUMENTS);
    w.counter(formatted_info(3), T_LOCKED);
    append_char(&w.text, &w.length, '.');
    // Passing this function itself lets the timer run it again and collect new numbers. The text
    // now belongs to the box.
    open_info_box(term, ses, show_resource_info, data, T_RESOURCES, 0, w.text);
}

void show_memory_info(terminal *term, void *data, void *ses) {
    char *text = new_growing_string();
    int length = 0;
    append_number(&text, &length, dbg_live_bytes());
    append_char(&text, &length, ' ');
    append_text(&text, &length, translate_text(text_ref(T_BYTES_OF_MEMORY_ALLOCATED), term));
    append_text(&text, &length, ".\n");
    append_number(&text, &length, js_memory_used);
    append_char(&text, &length, ' ');
    append_text(&text, &length, translate_text(text_ref(T_BYTES_OF_JAVASCRIPT_MEMORY_ALLOCATED), term));
    append_char(&text, &length, '.');
    open_info_box(term, ses, show_memory_info, data, T_MEMORY_INFO, ALIGN_CENTER, text);
}
