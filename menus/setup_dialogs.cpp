// The Setup dialogs for the terminal, the network (with HTTP and FTP), the
// caches, the external programs and the terminal size; and the builder and
// layout that every Setup dialog shares.
#include "menus/setup_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/event_loop.h"
#include "core/memory_release.h"
#include "core/options.h"
#include "core/ui_texts.h"
#include "display/display_driver.h"
#include "menus/association_managers.h"
#include "menus/setup_dialogs_build.h"
#include "net/scheduler.h"
#include "terminal/dialog_layout.h"
#include "terminal/message_box.h"
#include "terminal/run_program.h"
#include "terminal/terminal.h"
#include "terminal/terminal_profile.h"

// ---------------------------------------------------------------------------
// The builder

setup_builder setup_begin(text_reference title, int capacity, long data_bytes) {
    // The items end with OK, Cancel and the end marker.
    long items = static_cast<long>(capacity) + 3;
    // Everything the dialog needs lies in one block, in this order: spec, items, labels, sections,
    // the caller's data. The arrays have one length, so a capacity of 2 gives 5 slots in each. The
    // arrays hold structs with pointers or plain pointers, so the data behind them starts aligned
    // for a pointer too.
    long spec_bytes = static_cast<long>(sizeof(dialog_spec));
    long item_bytes = items * static_cast<long>(sizeof(dialog_item_spec));
    long label_bytes = items * static_cast<long>(sizeof(const char *));
    long section_bytes = items * static_cast<long>(sizeof(setup_section));
    // The zero fill is part of the design: the slots left unwritten after the last item and the
    // last section serve as the end markers, and the caller's data starts out as zeros.
    char *block = static_cast<char *>(mem_calloc(spec_bytes + item_bytes + label_bytes + section_bytes + data_bytes));
    setup_builder b{};
    b.spec = reinterpret_cast<dialog_spec *>(block);
    b.spec->items = reinterpret_cast<dialog_item_spec *>(block + spec_bytes);
    b.labels = reinterpret_cast<const char **>(block + spec_bytes + item_bytes);
    b.sections = reinterpret_cast<setup_section *>(block + spec_bytes + item_bytes + label_bytes);
    b.data = block + spec_bytes + item_bytes + label_bytes + section_bytes;
    b.capacity = capacity;
    b.spec->title = title;
    b.spec->layout = setup_dialog_layout;
    // The layout gets only the dialog, so the two arrays travel in the spec's user data.
    // setup_dialog_layout casts them back to these same types; change both places together.
    b.spec->user_data = b.labels;
    b.spec->user_data2 = b.sections;
    return b;
}

// Starts a new section; the items added next belong to it until another one starts. The test keeps
// one zeroed slot free as the end of the array: with a capacity of 2 there are 5 slots, and a
// fifth section is refused.
void setup_section_start(setup_builder *b, int kind) {
    if (b->section_count + 1 >= b->capacity + 3) internal_error("setup dialog: too many sections");
    b->sections[b->section_count++] = setup_section{kind, 0, nullptr};
}

// A text is a section of its own without items. Only the pointer is kept, and the layout reads it
// later, so the text must live as long as the dialog.
void setup_text(setup_builder *b, const char *text) {
    setup_section_start(b, SECTION_TEXT);
    b->sections[b->section_count - 1].text = text;
}

namespace {

// Takes the next free item and counts it in the current section. Items carry no section number:
// the layout finds them by adding up the counts, so sections and items must be added in the order
// in which they appear.
dialog_item_spec *next_item(setup_builder *b, const char *label) {
    // Stopping at the capacity keeps the last three slots for OK, Cancel and the end marker.
    if (b->items >= b->capacity) internal_error("setup dialog: too many items");
    if (!b->section_count || b->sections[b->section_count - 1].kind == SECTION_TEXT)
        internal_error("setup dialog: an item outside a section");
    b->sections[b->section_count - 1].count++;
    // A missing label becomes an empty text, because a null slot marks the end of the labels for
    // the toolkit's checkbox layout.
    b->labels[b->items] = label ? label : "";
    return &b->spec->items[b->items++];
}

} // namespace

void setup_checkbox(setup_builder *b, const char *label, int *value) {
    dialog_item_spec *item = next_item(b, label);
    item->kind = DIALOG_CHECKBOX;
    item->data_length = sizeof(int);
    item->data = value;
}

// The buttons of one choice share the group number and the value pointer; radio_value is what the
// chosen one stands for. A plain checkbox leaves the group at 0.
void setup_radio(setup_builder *b, const char *label, int *value, int group, int radio_value) {
    dialog_item_spec *item = next_item(b, label);
    item->kind = DIALOG_CHECKBOX;
    item->group = group;
    item->value = radio_value;
    item->data_length = sizeof(int);
    item->data = value;
}

void setup_field(setup_builder *b, const char *label, char *buffer, int length) {
    dialog_item_spec *item = next_item(b, label);
    item->kind = DIALOG_FIELD;
    item->data_length = length;
    item->data = buffer;
}

// For a number the item's group and value hold the lowest and highest allowed number, not a radio
// group and its choice. The length is the size of the whole buffer, so it has to hold the digits
// of max and the final zero byte.
void setup_number_field(setup_builder *b, const char *label, char *buffer, int length, int min, int max,
                        dialog_item_function validator) {
    dialog_item_spec *item = next_item(b, label);
    item->kind = DIALOG_FIELD;
    item->group = min;
    item->value = max;
    item->function = validator;
    item->data_length = length;
    item->data = buffer;
}

void setup_button(setup_builder *b, const char *label, dialog_item_function function, void *data, int length) {
    // A button's label is its own; the label array keeps an empty text, so
    // a group draws nothing beside it.
    dialog_item_spec *item = next_item(b, "");
    item->kind = DIALOG_BUTTON;
    // The function gets the item when the button is used and can work on the item's edit buffer,
    // as the HTTP and FTP dialogs below do with the data given here.
    item->function = function;
    item->data_length = length;
    item->data = data;
    item->label = label;
}

// Finishes and opens the dialog, so it comes after the last item is added. OK and Cancel go right
// behind the items in use, not at the end of the capacity; the layout counts on that to find them.
void setup_open(setup_builder *b, terminal *term, void (*refresh)(void *), void *refresh_data) {
    dialog_item_spec *items = b->spec->items;
    set_dialog_button(&items[b->items], text_ref(T_OK), dialog_ok, BUTTON_ENTER);
    set_dialog_button(&items[b->items + 1], text_ref(T_CANCEL), dialog_cancel, BUTTON_ESCAPE);
    b->spec->refresh = refresh;
    b->spec->refresh_data = refresh_data;
    // The spec stands at the start of the block, so handing over this one pointer covers the
    // items, labels, sections and data as well. The refresh data may therefore point into the
    // block and still be valid after the caller has returned.
    open_dialog(term, b->spec, owned_blocks_make(b->spec, nullptr));
}

void print_number(char *buffer, int size, long value) { format_number(buffer, size, value); }

// ---------------------------------------------------------------------------
// The layout

namespace {

void raise_to(int *slot, int value) {
    if (value > *slot) *slot = value;
}

// The widest line (or word) of a checkbox label, with the mark before it.
void checkbox_width(terminal *term, const char *label, int *width,
                    void (*measure)(terminal *, const char *, int *, int)) {
    const int mark = dialog_checkbox_mark_width();
    // The measuring function keeps a running maximum of bare text, so the mark is taken off before
    // and put back after. With a mark of 4 and a width of 20 so far, a label of 18 is compared
    // with 16 and gives 22. At the start the value is below zero, which does no harm, as raise_to
    // never lowers the width.
    int without_mark = *width - mark;
    measure(term, label, &without_mark, 0);
    raise_to(width, without_mark + mark);
}

// The same bounds as the toolkit's own layouts: nine tenths of the screen
// at most, never below the widest word, never past the screen.
int content_width(terminal *term, int full, int least) {
    int widest = dialog_widest_content(term);
    int cap = term->width - dialog_box_margin();
    // The later limits win over the earlier ones. With widest 72 and cap 76, a full width of 100
    // gives 72; a least width of 74 raises that to 74, and one of 90 ends at 76. The last step
    // keeps 5 columns even where the cap is smaller.
    int w = full < widest ? full : widest;
    if (w < least) w = least;
    if (w > cap) w = cap;
    if (w < 5) w = 5;
    return w;
}

} // namespace

// Lays out a dialog made by the builder: it picks a width from all sections, measures the height
// without drawing, places the frame and then runs the same section code again to draw. Both runs
// must move y alike, or the contents would not match the frame.
void setup_dialog_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    const char *const *labels = static_cast<const char *const *>(dlg->spec->user_data);
    const setup_section *sections = static_cast<const setup_section *>(dlg->spec->user_data2);
    int section_count = 0, item_total = 0;
    while (sections[section_count].kind != SECTION_END) item_total += sections[section_count++].count;
    // Items behind the last section are the closing buttons. The network dialog has sections of 2
    // and 9 items, so its OK is item 11 and its Cancel item 12.
    dialog_item_state *buttons = dlg->items + item_total;
    int button_count = dlg->item_count - item_total;
    screen_cell attribute = terminal_is_braille(term) ? dialog_attr_field : dialog_attr_normal;

    // full grows to the width at which nothing has to wrap, least to the width of the widest part
    // that cannot be broken.
    int full = 0, least = 0;
    // The index moves on by the count of the section just handled, before s itself advances. A
    // text section counts 0 and leaves the index where it is.
    for (int s = 0, index = 0; s < section_count; index += sections[s++].count) {
        const setup_section &sec = sections[s];
        dialog_item_state *items = dlg->items + index;
        switch (sec.kind) {
        case SECTION_TEXT:
            text_max_line_width(term, sec.text, &full, 0);
            text_max_word_width(term, sec.text, &least, 0);
            break;
        case SECTION_CHECKBOXES:
            for (int i = 0; i < sec.count; i++) {
                checkbox_width(term, labels[index + i], &full, text_max_line_width);
                checkbox_width(term, labels[index + i], &least, text_max_word_width);
            }
            break;
        case SECTION_FIELDS:
            for (int i = 0; i < sec.count; i++) {
                text_max_line_width(term, labels[index + i], &full, 0);
                text_max_word_width(term, labels[index + i], &least, 0);
            }
            break;
        case SECTION_GROUP:
            group_row_width(term, labels + index, items, sec.count, &full);
            group_max_width(term, labels + index, items, sec.count, &least);
            break;
        case SECTION_BUTTONS:
            // Each button of such a section gets a row of its own, so the widest single button
            // decides both widths.
            buttons_max_width(term, items, sec.count, &full);
            buttons_max_width(term, items, sec.count, &least);
            break;
        // An unknown kind stops the program here, before the layout loop below can meet it.
        default: internal_error("setup dialog: unknown section %d", sec.kind);
        }
    }
    buttons_row_width(term, buttons, button_count, &full);
    buttons_max_width(term, buttons, button_count, &least);
    int w = dialog_fit_title(dlg, content_width(term, full, least));

    // A dialog taller than the screen (long translations wrap a group into
    // many rows) is measured again with the group's rows packed, then also
    // without the blank lines between its parts, so that its title and
    // buttons stay on the screen where that is enough.
    int packing = 0;
    for (int pass = 0; pass < 2; pass++) {
        // A null terminal makes the layout calls only advance y; the second pass hands them the
        // real one to draw on.
        terminal *draw = pass ? term : nullptr;
        int x = pass ? dialog_content_x(dlg) : 0;
        int y = pass ? dialog_first_line(dlg) : 0;
        int spaced = 1; // the last section left a blank row below itself
        for (int s = 0, index = 0; s < section_count; index += sections[s++].count) {
            const setup_section &sec = sections[s];
            dialog_item_state *items = dlg->items + index;
            spaced = 0;
            switch (sec.kind) {
            case SECTION_TEXT: dialog_layout_text(dlg, draw, sec.text, x, &y, w, nullptr, attribute, 0); break;
            case SECTION_CHECKBOXES:
                dialog_layout_checkboxes(dlg, draw, items, sec.count, x, &y, w, nullptr, labels + index);
                break;
            case SECTION_FIELDS:
                for (int i = 0; i < sec.count; i++) {
                    // The blank line goes between fields only; the one after the last field comes
                    // from the common step at the end of the section.
                    if (i) y += dialog_line_height();
                    dialog_layout_labelled_field(dlg, draw, labels[index + i], &items[i], x, &y, w, nullptr,
                                                 attribute, 0);
                }
                break;
            case SECTION_GROUP:
                // The last argument is the row step of the group: 2 leaves a blank line between
                // rows, 1 packs them from the first retry on.
                dialog_layout_group(dlg, draw, labels + index, items, sec.count, x, &y, w, nullptr, packing ? 1 : 2);
                break;
            case SECTION_BUTTONS:
                for (int i = 0; i < sec.count; i++) {
                    dialog_layout_buttons(dlg, draw, &items[i], 1, x, &y, w, nullptr, 0);
                    // Each button row leaves a blank line below itself.
                    if (packing == 2) y -= dialog_line_height();
                }
                spaced = 1;
                break;
            default: break;
            }
            if (!spaced && packing < 2) y += dialog_line_height();
            spaced = 1;
        }
        dialog_layout_buttons(dlg, draw, buttons, button_count, x, &y, w, nullptr, ALIGN_CENTER);
        if (!pass) {
            // In text mode the box's blank rows above and below its frame
            // may fall off the screen.
            int spare = graphics_mode ? 0 : 2;
            // On a text screen of 25 rows a box of 27 still passes, and one of 28 is measured
            // again. At packing 2 nothing more can be saved here, so the height is taken as it is.
            // A braille terminal keeps the full spacing.
            if (y + dialog_box_extra_height() > term->height + spare && packing < 2 && !terminal_is_braille(term)) {
                packing++;
                // The loop's own increment undoes this step, so pass 0 runs again with y back at
                // 0. As packing stops at 2, there are at most three measuring runs.
                pass--;
                continue;
            }
            dlg->width = w + dialog_box_margin();
            dlg->height = y + dialog_box_extra_height();
            // The dialog has to be placed before the second pass, which takes its starting x and y
            // from the dialog's position.
            dialog_center(dlg);
            dialog_draw_frame(dlg);
        }
    }
}

// ---------------------------------------------------------------------------
// Terminal options

void redraw_all_terminals(void *) { reset_all_terminal_screens(); }

void terminal_options_dialog(terminal *term, void *, void *) {
    // The items below point straight into this profile, so the dialog needs no data block of its
    // own. Without a profile no dialog opens.
    terminal_profile *p = find_or_add_terminal_profile(term->term_type);
    if (!p) return;
    // The position in this array is the frame mode that gets stored: the entry for KOI8-R is mode
    // 3. Reordering the labels would change the meaning of stored modes.
    static const int frame_labels[] = {T_NO_FRAMES, T_VT_100_FRAMES, T_LINUX_OR_OS_2_FRAMES, T_KOI8_R_FRAMES,
                                       T_FREEBSD_FRAMES};
    setup_builder b = setup_begin(text_ref(T_TERMINAL_OPTIONS), 10, 0);
    // Checkboxes only: the toolkit's own layout, whose labels end at the
    // first empty slot of the zeroed array.
    b.spec->layout = checkbox_dialog_layout;
    // The toolkit's layout does not use the sections, but the builder refuses an item outside one.
    setup_section_start(&b, SECTION_CHECKBOXES);
    for (int mode = 0; mode < 5; mode++) setup_radio(&b, text_ref(frame_labels[mode]), &p->frame_mode, 1, mode);
    setup_checkbox(&b, text_ref(T_USE_11M), &p->use_11m);
    setup_checkbox(&b, text_ref(T_RESTRICT_FRAMES_IN_CP850_852), &p->restrict_frames);
    setup_checkbox(&b, text_ref(T_BLOCK_CURSOR), &p->block_cursor);
    setup_checkbox(&b, text_ref(T_COLOR), &p->color);
    setup_checkbox(&b, text_ref(T_BRAILLE_TERMINAL), &p->braille);
    setup_open(&b, term, redraw_all_terminals, nullptr);
}

// ---------------------------------------------------------------------------
// Network options

namespace {

// The HTTP values live in separate options, so the dialog edits them as one
// block and OK copies the block back.
struct http_option_block {
    http_bug_options bugs;
    char fake_useragent[option_text_size];
    char fake_referer[option_text_size];
    int referer;
};

// The working copy behind the network dialog. Each text buffer fits its field's highest number and
// a zero byte: 3 bytes for 99, 5 bytes for 1800. Raising a limit in the dialog means widening its
// buffer here.
struct network_dialog_data {
    char max_connections[3];
    char max_connections_to_host[3];
    char retries[3];
    char receive_timeout[5];
    char unrestartable_receive_timeout[5];
    http_option_block http;
};

} // namespace

// Turns the working copy into the live options. The numbers are converted without a check here,
// since the fields carry their own range check.
void apply_network_options(void *data) {
    network_dialog_data *d = static_cast<network_dialog_data *>(data);
    max_connections = atoi(d->max_connections);
    max_connections_to_host = atoi(d->max_connections_to_host);
    retries = atoi(d->retries);
    receive_timeout = atoi(d->receive_timeout);
    unrestartable_receive_timeout = atoi(d->unrestartable_receive_timeout);
    // Aggressive caching belongs to the cache dialog: the copy here holds
    // the value from the opening, which must not undo a change made there.
    int aggressive = http_bugs.aggressive_cache;
    http_bugs = d->http.bugs;
    http_bugs.aggressive_cache = aggressive;
    std::memcpy(fake_useragent, d->http.fake_useragent, sizeof fake_useragent);
    std::memcpy(fake_referer, d->http.fake_referer, sizeof fake_referer);
    http_referer = d->http.referer;
    // The connection limits may have changed, so the scheduler is queued after the new values are
    // in place.
    queue_scheduler();
}

void network_options_dialog(terminal *term, void *, void *) {
    setup_builder b = setup_begin(text_ref(T_NETWORK_OPTIONS), 11, sizeof(network_dialog_data));
    network_dialog_data *d = reinterpret_cast<network_dialog_data *>(b.data);
    print_number(d->max_connections, sizeof d->max_connections, max_connections);
    print_number(d->max_connections_to_host, sizeof d->max_connections_to_host, max_connections_to_host);
    print_number(d->retries, sizeof d->retries, retries);
    print_number(d->receive_timeout, sizeof d->receive_timeout, receive_timeout);
    print_number(d->unrestartable_receive_timeout, sizeof d->unrestartable_receive_timeout,
                 unrestartable_receive_timeout);
    // The HTTP button edits this copy, so the live options change only when apply_network_options
    // runs for the outer dialog.
    d->http.bugs = http_bugs;
    std::memcpy(d->http.fake_useragent, fake_useragent, sizeof fake_useragent);
    std::memcpy(d->http.fake_referer, fake_referer, sizeof fake_referer);
    d->http.referer = http_referer;

    setup_section_start(&b, SECTION_FIELDS);
    // The proxies are stored as text already, so their fields point at the options themselves and
    // apply_network_options does not handle them. The two checkboxes below work the same way.
    setup_field(&b, text_ref(T_HTTP_PROXY_HOST_PORT), http_proxy, option_text_size);
    setup_field(&b, text_ref(T_FTP_PROXY_HOST_PORT), ftp_proxy, option_text_size);
    setup_section_start(&b, SECTION_GROUP);
    setup_number_field(&b, text_ref(T_MAX_CONNECTIONS), d->max_connections, sizeof d->max_connections, 1, 99,
                       check_decimal_range);
    setup_number_field(&b, text_ref(T_MAX_CONNECTIONS_TO_ONE_HOST), d->max_connections_to_host,
                       sizeof d->max_connections_to_host, 1, 99, check_decimal_range);
    setup_number_field(&b, text_ref(T_RETRIES_0_UNLIMITED), d->retries, sizeof d->retries, 0, 16, check_decimal_range);
    setup_number_field(&b, text_ref(T_RECEIVE_TIMEOUT_SEC), d->receive_timeout, sizeof d->receive_timeout, 1, 1800,
                       check_decimal_range);
    setup_number_field(&b, text_ref(T_TIMEOUT_WHEN_UNRESTARTABLE), d->unrestartable_receive_timeout,
                       sizeof d->unrestartable_receive_timeout, 1, 1800, check_decimal_range);
    setup_checkbox(&b, text_ref(T_ASYNC_DNS_LOOKUP), &async_dns);
    setup_checkbox(&b, text_ref(T_SET_TIME_OF_DOWNLOADED_FILES), &download_utime);
    setup_button(&b, text_ref(T_HTTP_OPTIONS), http_options_dialog, &d->http, sizeof d->http);
    // The FTP values are one block already: the dialog's OK stores them.
    setup_button(&b, text_ref(T_FTP_OPTIONS), ftp_options_dialog, &ftp_options, sizeof ftp_options);
    setup_open(&b, term, apply_network_options, d);
}

int http_options_dialog(dialog_window *dlg, dialog_item_state *item) {
    // The edit buffer is the network dialog's working copy of the block behind the button. The
    // items below point into it, so that dialog has to stay open beneath this one. There is no
    // refresh function, because the values are applied by the outer dialog.
    http_option_block *h = reinterpret_cast<http_option_block *>(item->edit_buffer);
    setup_builder b = setup_begin(text_ref(T_HTTP_BUG_WORKAROUNDS), 13, 0);
    setup_section_start(&b, SECTION_CHECKBOXES);
    setup_checkbox(&b, text_ref(T_USE_HTTP_1_0), &h->bugs.http10);
    setup_checkbox(&b, text_ref(T_ALLOW_BLACKLIST_OF_BUGGY_SERVERS), &h->bugs.allow_blacklist);
    setup_checkbox(&b, text_ref(T_BROKEN_REDIRECT_302_IT_VIOLATES_RFC_BUT), &h->bugs.bug_302_redirect);
    setup_checkbox(&b, text_ref(T_NO_KEEPALIVE_CONNECTION_AFTER_POST), &h->bugs.bug_post_no_keepalive);
    setup_checkbox(&b, text_ref(T_DO_NOT_SEND_ACCEPT_CHARSET), &h->bugs.no_accept_charset);
    setup_checkbox(&b, text_ref(T_RETRY_ON_INTERNAL_SERVER_ERRORS_50X), &h->bugs.retry_internal_errors);
    setup_radio(&b, text_ref(T_NO_REFERER), &h->referer, 1, 0);
    setup_radio(&b, text_ref(T_SEND_REQUESTED_URL_AS_REFERER), &h->referer, 1, 1);
    setup_radio(&b, text_ref(T_FIXED_REFERER), &h->referer, 1, 2);
    // The stored number is the last argument, not the place in the list: choice 4 is shown before
    // choice 3.
    setup_radio(&b, text_ref(T_SEND_REAL_REFERER_ONLY_TO_THE_SAME), &h->referer, 1, 4);
    setup_radio(&b, text_ref(T_SEND_REAL_REFERER_NORMAL_OPERATION), &h->referer, 1, 3);
    setup_section_start(&b, SECTION_FIELDS);
    setup_field(&b, text_ref(T_FAKE_USER_AGENT), h->fake_useragent, option_text_size);
    setup_field(&b, text_ref(T_FIXED_HTTP_REFERER), h->fake_referer, option_text_size);
    setup_open(&b, dlg->win->term, nullptr, nullptr);
    return 0;
}

int ftp_options_dialog(dialog_window *dlg, dialog_item_state *item) {
    // This edit buffer stands for ftp_options itself, so the network dialog needs no apply step
    // for these values.
    ftp_option_values *f = reinterpret_cast<ftp_option_values *>(item->edit_buffer);
    setup_builder b = setup_begin(text_ref(T_FTP_OPTIONS), 3, 0);
    setup_section_start(&b, SECTION_FIELDS);
    setup_field(&b, text_ref(T_PASSWORD_FOR_ANONYMOUS_LOGIN), f->anonymous_password, option_text_size);
    setup_section_start(&b, SECTION_CHECKBOXES);
    setup_checkbox(&b, text_ref(T_USE_PASSIVE_FTP), &f->use_passive);
    setup_checkbox(&b, text_ref(T_USE_FAST_BUT_RFC_INCOMPATIBLE_FTP), &f->fast);
    setup_open(&b, dlg->win->term, nullptr, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Cache options

namespace {

// Seven digits are enough for a size in KB: a 32-bit int holds at most 2097151 whole KB in bytes.
// Three digits cover the 256 documents.
struct cache_dialog_data {
    char memory_kb[8];
    char image_kb[8];
    char documents[4];
    int has_image_field;
};

} // namespace

void apply_cache_options(void *data) {
    cache_dialog_data *d = static_cast<cache_dialog_data *>(data);
    memory_cache_size = atoi(d->memory_kb) * 1024;
    // Without the field the buffer still holds the size from the opening, cut to whole KB. Storing
    // it would change a size nobody edited: 1000000 bytes would come back as 976 * 1024 = 999424.
    if (d->has_image_field) image_cache_size = atoi(d->image_kb) * 1024;
    format_cache_size = atoi(d->documents);
    // The trim comes last, so that it works with the new sizes.
    release_memory(MR_TRIM);
}

void cache_options_dialog(terminal *term, void *, void *) {
    setup_builder b = setup_begin(text_ref(T_CACHE_OPTIONS), 4, sizeof(cache_dialog_data));
    cache_dialog_data *d = reinterpret_cast<cache_dialog_data *>(b.data);
    // The mode is noted once, so that the field shown and the value applied later agree.
    d->has_image_field = graphics_mode;
    print_number(d->memory_kb, sizeof d->memory_kb, memory_cache_size / 1024);
    print_number(d->image_kb, sizeof d->image_kb, image_cache_size / 1024);
    print_number(d->documents, sizeof d->documents, format_cache_size);
    // The sizes are kept in bytes in an int: the fields stop where the
    // bytes would no longer fit, with the validator's message.
    setup_section_start(&b, SECTION_GROUP);
    setup_number_field(&b, text_ref(T_MEMORY_CACHE_SIZE_KB), d->memory_kb, sizeof d->memory_kb, 0, cache_size_limit_kb,
                       check_decimal_range);
    if (d->has_image_field)
        setup_number_field(&b, text_ref(T_IMAGE_CACHE_SIZE_KB), d->image_kb, sizeof d->image_kb, 0,
                           cache_size_limit_kb, check_decimal_range);
    setup_number_field(&b, text_ref(T_NUMBER_OF_FORMATTED_DOCUMENTS), d->documents, sizeof d->documents, 0, 256,
                       check_decimal_range);
    // This box edits the live option directly, which is why apply_network_options keeps the
    // current value and not its own copy.
    setup_checkbox(&b, text_ref(T_AGGRESSIVE_CACHE), &http_bugs.aggressive_cache);
    setup_open(&b, term, apply_cache_options, d);
}

// ---------------------------------------------------------------------------
// Programs

void programs_dialog(terminal *term, void *, void *) {
    display_driver *driver = graphics_mode ? current_display_driver : nullptr;
    // The shell field needs a driver that can run commands and has a buffer for the shell's text;
    // in text mode there is no driver to ask. The same answer picks the title and the fifth field.
    int shell = driver && driver->run_command && driver->shell_command;
    setup_builder b =
        setup_begin(text_ref(shell ? T_MAIL_TELNET_AND_SHELL_PROGRAMS : T_MAIL_AND_TELNET_PROGRAMS), 5, 0);
    setup_section_start(&b, SECTION_FIELDS);
    // Each field edits the buffer of the program entry itself, so nothing is left to apply after
    // OK. A program left empty is skipped when the options are written.
    setup_field(&b, text_ref(T_MAIL_PROGRAM_IS_REPLACED_WITH_ADDRESS), external_program_get(&mailto_programs),
                external_program_size);
    setup_field(&b, text_ref(T_TELNET_PROGRAM_IS_REPLACED_WITH_HOST_OR), external_program_get(&telnet_programs),
                external_program_size);
    setup_field(&b, text_ref(T_TN3270_PROGRAM_IS_REPLACED_WITH_HOST_OR), external_program_get(&tn3270_programs),
                external_program_size);
    setup_field(&b, text_ref(T_MMS_PROGRAM_IS_REPLACED_WITH_URL), external_program_get(&mms_programs),
                external_program_size);
    if (shell)
        setup_field(&b, text_ref(T_SHELL_FOR_EXECUTING_EXTERNAL_COMMANDS_IS), driver->shell_command,
                    shell_command_size);
    setup_open(&b, term, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Resize terminal

namespace {

struct resize_dialog_data {
    // The refresh function gets only this data, so the terminal to resize is kept with the
    // numbers.
    terminal *term;
    char columns[4];
    char rows[4];
};

} // namespace

void apply_terminal_size(void *data) {
    resize_dialog_data *d = static_cast<resize_dialog_data *>(data);
    char text[16];
    // Columns come first: a size of 80 by 25 is sent as "80,25". The longest text, "999,999",
    // takes 8 bytes with its end.
    snprintf(text, sizeof text, "%s,%s", d->columns, d->rows);
    send_terminal_command(d->term, TERM_CMD_RESIZE, text);
}

void resize_terminal_dialog(terminal *term, void *, void *) {
    setup_builder b = setup_begin(text_ref(T_RESIZE_TERMINAL), 2, sizeof(resize_dialog_data));
    resize_dialog_data *d = reinterpret_cast<resize_dialog_data *>(b.data);
    d->term = term;
    // A size above 999 is shown as 999, so the number fits the three digits of the buffer and the
    // range of the field.
    print_number(d->columns, sizeof d->columns, term->width < 999 ? term->width : 999);
    print_number(d->rows, sizeof d->rows, term->height < 999 ? term->height : 999);
    setup_section_start(&b, SECTION_GROUP);
    setup_number_field(&b, text_ref(T_COLUMNS), d->columns, sizeof d->columns, 1, 999, check_decimal_range);
    setup_number_field(&b, text_ref(T_ROWS), d->rows, sizeof d->rows, 1, 999, check_decimal_range);
    setup_open(&b, term, apply_terminal_size, d);
}
