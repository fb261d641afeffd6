// The Setup dialogs that work on a session's view: HTML options (the
// session's own copy), video, script and miscellaneous options; and the
// code-page buttons.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/event_loop.h"
#include "core/options.h"
#include "core/ui_texts.h"
#include "display/display_color.h"
#include "display/display_driver.h"
#include "menus/bookmarks.h"
#include "menus/main_menu.h"
#include "menus/setup_dialogs.h"
#include "menus/setup_dialogs_build.h"
#include "script/script_bindings.h"
#include "session/frame_loading.h"
#include "session/graphics_view.h"
#include "session/session.h"
#include "session/view_calls.h"
#include "terminal/dialog_colors.h"
#include "terminal/graphics_terminal.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

// Builds four dialogs and applies their results. An opening function gets a zeroed block from
// setup_begin, prints the current values into its text buffers, adds items in display order and
// passes setup_open an apply function. Most checkboxes and radio buttons point straight at the
// option variables, so their new values are already in place when the apply function runs on OK.
// Numbers and colors pass through the block's buffers, and the apply function has to parse them
// before it reformats or redraws.
int codepage_button_all(dialog_window *dlg, dialog_item_state *item) {
    // The edit buffer holds the bytes of an int, so a button using this function must be made with
    // a length of sizeof(int).
    codepage_chooser(dlg->win->term, nullptr, reinterpret_cast<int *>(item->edit_buffer), 0);
    return 0;
}

// Differs from codepage_button_all only in the last argument to the chooser; the edit buffer must
// again hold an int.
int codepage_button_no_utf8(dialog_window *dlg, dialog_item_state *item) {
    codepage_chooser(dlg->win->term, nullptr, reinterpret_cast<int *>(item->edit_buffer), 1);
    return 0;
}

// The decimal point is what stops the loop: "100.000000" becomes "100.", but a plain "100" would
// be cut to "1". An empty text is left alone, because n is tested before the character in front of
// it is read.
void trim_float_zeros(char *text) {
    size_t n = std::strlen(text);
    while (n && text[n - 1] == '0') text[--n] = 0;
}

namespace {

// A session with no top frame has nothing to lay out again, but is still redrawn.
void reformat_and_redraw(session *ses) {
    if (ses->top_frame) reformat_frame_tree(ses->top_frame);
    redraw_session(ses);
}

// Every graphics terminal repaints its whole surface.
void redraw_all_surfaces(void) {
    terminal *t;
    foreach (terminal, t, terminals) {
        if (!t->drawing_surface) continue;
        // The order is left, right, top, bottom, so the width comes before the second zero.
        gfx_rect whole = {0, t->width, 0, t->height};
        gfx_terminal_redraw(t->drawing_surface, &whole);
    }
}

// The title and status lines are a menu line high: with a new height every
// window of every graphics terminal is laid out again, as after a change of
// the window's size.
void relayout_all_surfaces(void) {
    terminal *t, *next;
    for (t = static_cast<terminal *>(terminals.next); t != reinterpret_cast<terminal *>(&terminals); t = next) {
        // Read before the call, so the walk can go on even if the resize takes this terminal off
        // the list.
        next = t->next;
        if (t->drawing_surface) gfx_terminal_resize(t->drawing_surface);
    }
}

// A text too long for the buffer loses only decimals as long as the point still fits: with 9
// bytes, 10.5 prints as "10.50000" and is trimmed to "10.5". If the cut fell before the point, the
// trimming would eat zeros of the whole number.
void print_float(char *buffer, int size, double value) {
    snprintf(buffer, static_cast<size_t>(size), "%f", value);
    trim_float_zeros(buffer);
}

} // namespace

// ---------------------------------------------------------------------------
// Html options

namespace {

// Buffer sizes follow the ranges of the fields plus a terminating zero: one digit for a margin up
// to 9, three for a font size up to 999. Raising a maximum means widening its buffer too.
struct html_dialog_data {
    session *ses;
    char margin[2];
    char font_size[4];
    char image_scale[6];
};

} // namespace

void apply_html_options(void *data) {
    html_dialog_data *d = static_cast<html_dialog_data *>(data);
    session *ses = d->ses;
    ses->html.margin = atoi(d->margin);
    // The font size and image scale fields are offered only in graphics mode, so in text mode the
    // session keeps its values.
    if (graphics_mode) {
        ses->html.font_size = atoi(d->font_size);
        ses->html.image_scale = atoi(d->image_scale);
    }
    reformat_and_redraw(ses);
}

void html_options_dialog(terminal *term, void *, void *session_data) {
    session *ses = static_cast<session *>(session_data);
    if (!ses) return;
    struct html_options *h = &ses->html;
    // Graphics mode has the fuller layout, with twelve items, which fits the capacity of 14; OK
    // and Cancel are not counted in it.
    setup_builder b = setup_begin(text_ref(T_HTML_OPTIONS), 14, sizeof(html_dialog_data));
    html_dialog_data *d = reinterpret_cast<html_dialog_data *>(b.data);
    d->ses = ses;
    print_number(d->margin, sizeof d->margin, h->margin);
    print_number(d->font_size, sizeof d->font_size, h->font_size);
    print_number(d->image_scale, sizeof d->image_scale, h->image_scale);

    setup_section_start(&b, SECTION_CHECKBOXES);
    setup_checkbox(&b, text_ref(T_DISPLAY_TABLES), &h->tables);
    setup_checkbox(&b, text_ref(T_DISPLAY_FRAMES), &h->frames);
    setup_checkbox(&b, text_ref(T_DISPLAY_LINKS_TO_IMAGES), &h->images);
    setup_checkbox(&b, text_ref(T_DISPLAY_IMAGE_FILENAMES), &h->image_names);
    if (graphics_mode) {
        setup_checkbox(&b, text_ref(T_DISPLAY_IMAGES), &h->display_images);
    } else {
        setup_checkbox(&b, text_ref(T_MOVE_BY_COLUMNS_IN_TABLE), &h->table_order);
        setup_checkbox(&b, text_ref(T_LINKS_ARE_NUMBERED), &h->numbered_links);
    }
    setup_checkbox(&b, text_ref(T_AUTO_REFRESH), &h->auto_refresh);
    setup_checkbox(&b, text_ref(T_ALLOW_OPENING_LINKS_IN_NEW_WINDOW_TARGET), &h->target_in_new_window);
    setup_section_start(&b, SECTION_GROUP);
    setup_number_field(&b, text_ref(T_TEXT_MARGIN), d->margin, sizeof d->margin, 0, 9, check_decimal_range);
    setup_section_start(&b, SECTION_BUTTONS);
    setup_button(&b, text_ref(T_DEFAULT_CODEPAGE), codepage_button_all, &h->assume_codepage, sizeof(int));
    // Sections take items in the order they were added, so a second checkbox section is needed to
    // place this box below the code-page button.
    setup_section_start(&b, SECTION_CHECKBOXES);
    setup_checkbox(&b, text_ref(T_IGNORE_CHARSET_INFO_SENT_BY_SERVER), &h->hard_assume);
    if (graphics_mode) {
        setup_section_start(&b, SECTION_GROUP);
        setup_number_field(&b, text_ref(T_USER_FONT_SIZE), d->font_size, sizeof d->font_size, 1, 999,
                           check_decimal_range);
        setup_number_field(&b, text_ref(T_SCALE_ALL_IMAGES_BY), d->image_scale, sizeof d->image_scale, 1, 500,
                           check_decimal_range);
    }
    setup_open(&b, term, apply_html_options, d);
}

// ---------------------------------------------------------------------------
// Video options

namespace {

// Eight characters and the terminating zero, just enough for a value such as "2.200000" in full.
constexpr int float_field_size = 9;

struct video_dialog_data {
    session *ses;
    char gamma[4][float_field_size]; // red, green, blue display gamma, user gamma
    char aspect[float_field_size];
};

} // namespace

// The indices into gamma must match the order in which video_options_dialog fills the array.
void apply_video_options(void *data) {
    video_dialog_data *d = static_cast<video_dialog_data *>(data);
    display_red_gamma = atof(d->gamma[0]);
    display_green_gamma = atof(d->gamma[1]);
    display_blue_gamma = atof(d->gamma[2]);
    user_gamma = atof(d->gamma[3]);
    bfu_aspect = atof(d->aspect);
    if (graphics_mode && current_display_driver) {
        // What was derived from the old gamma and aspect is renewed before anything is drawn: the
        // font cache is flushed, dithering is set up again for the driver's pixel format, and the
        // menu fonts are freed and then made anew. Drawing earlier would mix old and new values.
        compute_display_aspect();
        image_gamma_stamp++;
        font_cache_flush();
        last_display_rgb = -2;
        init_dither(current_display_driver->pixel_format);
        bfu_free_fonts();
        bfu_init_fonts();
        init_graphics_view();
    }
    // The dialog also opens without a session; then there is no page to reformat.
    if (d->ses) reformat_and_redraw(d->ses);
    // Gamma and aspect are global, so all graphics terminals are repainted, not just the one that
    // showed the dialog.
    if (graphics_mode) redraw_all_surfaces();
}

void video_options_dialog(terminal *term, void *, void *session_data) {
    // The eleven items added below fill this capacity exactly; one more item needs a larger
    // number.
    setup_builder b = setup_begin(text_ref(T_VIDEO_OPTIONS), 11, sizeof(video_dialog_data));
    video_dialog_data *d = reinterpret_cast<video_dialog_data *>(b.data);
    d->ses = static_cast<session *>(session_data);
    const double gammas[4] = {display_red_gamma, display_green_gamma, display_blue_gamma, user_gamma};
    // Same order as gammas above; the loops below pair label, value and buffer by index alone.
    static const int gamma_labels[4] = {T_RED_DISPLAY_GAMMA, T_GREEN_DISPLAY_GAMMA, T_BLUE_DISPLAY_GAMMA,
                                        T_USER_GAMMA};
    for (int i = 0; i < 4; i++) print_float(d->gamma[i], float_field_size, gammas[i]);
    print_float(d->aspect, float_field_size, bfu_aspect);

    setup_text(&b, text_ref(T_GAMMA_ADVICE));
    setup_section_start(&b, SECTION_GROUP);
    for (int i = 0; i < 4; i++)
        setup_number_field(&b, text_ref(gamma_labels[i]), d->gamma[i], float_field_size, 1, 10000, check_float_range);
    setup_number_field(&b, text_ref(T_ASPECT_RATIO), d->aspect, float_field_size, 25, 400, check_float_range);
    setup_section_start(&b, SECTION_CHECKBOXES);
    setup_checkbox(&b, text_ref(T_ASPECT_CORRECTION_ON), &aspect_on);
    // The three radio buttons share group 1 and one variable, which receives the last argument of
    // the chosen one: 0, 1 or 2.
    setup_radio(&b, text_ref(T_DISPLAY_OPTIMIZATION_FOR_CRT), &display_optimize, 1, 0);
    setup_radio(&b, text_ref(T_DISPLAY_OPTIMIZATION_FOR_LCD_RGB), &display_optimize, 1, 1);
    setup_radio(&b, text_ref(T_DISPLAY_OPTIMIZATION_FOR_LCD_BGR), &display_optimize, 1, 2);
    setup_checkbox(&b, text_ref(T_DITHER_LETTERS), &dither_letters);
    setup_checkbox(&b, text_ref(T_DITHER_IMAGES), &dither_images);
    setup_open(&b, term, apply_video_options, d);
}

// ---------------------------------------------------------------------------
// Javascript options

namespace {

// kill_all is a request for this one OK, not an option, so it lives here and starts at 0 on each
// opening. The text buffers hold six digits, enough for the largest recursion depth, 999999.
struct script_dialog_data {
    session *ses;
    int kill_all;
    char recursion_depth[7];
    char memory_limit[7];
};

// The frame first, then its subframes, each subtree before the next.
void kill_frame_tree_scripts(frame_data *frame) {
    // Only the kill depends on this frame having a script and a context; the subframes are visited
    // either way.
    if (frame->script)
        if (script_context *context = frame_script_context(frame)) jsint_kill_script(context);
    frame_data *sub;
    foreach (frame_data, sub, frame->subframes) kill_frame_tree_scripts(sub);
}

} // namespace

void apply_script_options(void *data) {
    script_dialog_data *d = static_cast<script_dialog_data *>(data);
    session *ses = d->ses;
    frame_data *top = ses->top_frame;
    // Done before the kills below, so that a context created during the scan would be stopped by
    // them too.
    if (top && top->document) jsint_scan_scripts(top);
    if (d->kill_all && top) kill_frame_tree_scripts(top);
    // The checkbox has already stored the new value, so this is the state after OK. Turning
    // scripts off stops those of the whole frame tree even when kill_all is not ticked.
    if (!enable_javascript) {
        if (ses->script_status) mem_free(ses->script_status);
        // Cleared after the free, so the old status text is neither shown nor freed again.
        ses->script_status = nullptr;
        if (top) kill_frame_tree_scripts(top);
    }
    js_recursion_depth = static_cast<int>(strtol(d->recursion_depth, nullptr, 10));
    js_memory_limit = static_cast<int>(strtol(d->memory_limit, nullptr, 10));
    reformat_and_redraw(ses);
}

void script_options_dialog(terminal *term, void *, void *session_data) {
    session *ses = static_cast<session *>(session_data);
    if (!ses) return;
    // Seven checkboxes and two number fields use up the capacity of 9.
    setup_builder b = setup_begin(text_ref(T_JAVASCRIPT_OPTIONS), 9, sizeof(script_dialog_data));
    script_dialog_data *d = reinterpret_cast<script_dialog_data *>(b.data);
    d->ses = ses;
    d->kill_all = 0;
    print_number(d->recursion_depth, sizeof d->recursion_depth, js_recursion_depth);
    print_number(d->memory_limit, sizeof d->memory_limit, js_memory_limit);
    setup_section_start(&b, SECTION_CHECKBOXES);
    setup_checkbox(&b, text_ref(T_KILL_ALL_SCRIPTS), &d->kill_all);
    setup_checkbox(&b, text_ref(T_ENABLE_JAVASCRIPT), &enable_javascript);
    setup_checkbox(&b, text_ref(T_VERBOSE_JAVASCRIPT_ERRORS), &verbose_javascript_errors);
    setup_checkbox(&b, text_ref(T_VERBOSE_JAVASCRIPT_WARNINGS), &verbose_javascript_warnings);
    setup_checkbox(&b, text_ref(T_ENABLE_ALL_CONVERSIONS), &enable_all_conversions);
    setup_checkbox(&b, text_ref(T_ENABLE_GLOBAL_NAME_RESOLUTION), &enable_global_resolution);
    setup_checkbox(&b, text_ref(T_MANUAL_JAVASCRIPT_OPERATIONS), &javascript_manual_confirmation);
    setup_section_start(&b, SECTION_GROUP);
    setup_number_field(&b, text_ref(T_RECURSION_DEPTH), d->recursion_depth, sizeof d->recursion_depth, 1, 999999,
                       check_decimal_range);
    // The limit is entered in kB: 1024 is 1 MB and 30720 is 30 MB.
    setup_number_field(&b, text_ref(T_MEMORY_DEDICATED_TO_JAVASCRIPT_KB), d->memory_limit, sizeof d->memory_limit,
                       1024, 30720, check_decimal_range);
    setup_open(&b, term, apply_script_options, d);
}

// ---------------------------------------------------------------------------
// Miscellaneous options

namespace {

// Six hexadecimal digits and the terminating zero.
constexpr int color_field_size = 7;
constexpr int color_count = 5;

// has_bookmarks records whether the bookmark items were shown, so that the apply function does not
// take their zeroed buffers for a changed file name. The code page is a private copy, so it can be
// compared with the one in use.
struct misc_dialog_data {
    terminal *term;
    int has_bookmarks;
    char menu_font_size[4];
    char colors[color_count][color_field_size]; // in the order of color_options
    char bookmarks_file[option_text_size];
    int bookmarks_codepage;
};

// The index ties together color_options, color_labels and the colors buffers; a new color needs an
// entry in both tables and a larger color_count.
int *const color_options[color_count] = {&foreground_color, &background_color, &scroll_bar_area_color,
                                         &scroll_bar_bar_color, &scroll_bar_frame_color};
const int color_labels[color_count] = {T_FOREGROUND_COLOR, T_BACKGROUND_COLOR, T_SCROLL_BAR_AREA_COLOR,
                                       T_SCROLL_BAR_BAR_COLOR, T_SCROLL_BAR_FRAME_COLOR};

} // namespace

void apply_misc_options(void *data) {
    misc_dialog_data *d = static_cast<misc_dialog_data *>(data);
    if (graphics_mode) {
        // Kept for the comparison below, since only a changed size calls for a new layout; new
        // colors need just the repaint.
        int old_font_size = menu_font_size;
        menu_font_size = static_cast<int>(strtol(d->menu_font_size, nullptr, 10));
        // The text is read as base 16, so "ff8000" gives 0xff8000.
        for (int i = 0; i < color_count; i++) *color_options[i] = static_cast<int>(strtol(d->colors[i], nullptr, 16));
        bfu_free_fonts();
        bfu_init_fonts();
        init_graphics_view();
        if (menu_font_size != old_font_size) relayout_all_surfaces();
        redraw_all_surfaces();
    }
    // Pressing OK with both the file name and the code page unchanged leaves the bookmarks alone,
    // with no save and no reload.
    if (d->has_bookmarks &&
        (std::strcmp(d->bookmarks_file, bookmarks_file) || d->bookmarks_codepage != bookmarks_codepage)) {
        // The list goes to the file it came from before the new one is read;
        // when that fails, reading the new one would lose the changes.
        if (bookmarks_save()) {
            message_box(d->term, nullptr, text_ref(T_SAVE_ERROR), ALIGN_CENTER, text_ref(T_ERROR_WRITING_TO_FILE),
                        nullptr, 1, text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
            // The file name and code page in use stay as they were, while the font size and colors
            // set above remain in effect.
            return;
        }
        // bookmarks_reload takes no arguments, so the new name and code page must be in the
        // globals before it is called.
        bounded_copy(bookmarks_file, d->bookmarks_file, sizeof bookmarks_file);
        bookmarks_codepage = d->bookmarks_codepage;
        bookmarks_reload();
    }
}

void misc_options_dialog(terminal *term, void *, void *) {
    // An anonymous user gets no bookmark items and text mode has no font or color fields, so the
    // dialog would be empty.
    if (!graphics_mode && anonymous) return;
    // With graphics, bookmarks and a display driver all present, exactly nine items are added: six
    // number fields, the file name and two buttons.
    setup_builder b = setup_begin(text_ref(T_MISCELLANEOUS_OPTIONS), 9, sizeof(misc_dialog_data));
    misc_dialog_data *d = reinterpret_cast<misc_dialog_data *>(b.data);
    d->term = term;
    d->has_bookmarks = !anonymous;
    if (graphics_mode) {
        print_number(d->menu_font_size, sizeof d->menu_font_size, menu_font_size);
        // The mask keeps the number to six digits, which is all the buffer can hold; the padding
        // turns 0xff into "0000ff".
        for (int i = 0; i < color_count; i++)
            snprintf(d->colors[i], color_field_size, "%06x", *color_options[i] & 0xFFFFFF);
        setup_section_start(&b, SECTION_GROUP);
        setup_number_field(&b, text_ref(T_MENU_FONT_SIZE), d->menu_font_size, sizeof d->menu_font_size, 1, 999,
                           check_decimal_range);
        setup_text(&b, text_ref(T_ENTER_COLORS_AS_SRGB_HEXADECIMAL_RRGGBB));
        setup_section_start(&b, SECTION_GROUP);
        for (int i = 0; i < color_count; i++)
            setup_number_field(&b, text_ref(color_labels[i]), d->colors[i], color_field_size, 0, 0xFFFFFF,
                               check_hex_range);
    }
    if (d->has_bookmarks) {
        bounded_copy(d->bookmarks_file, bookmarks_file, sizeof d->bookmarks_file);
        d->bookmarks_codepage = bookmarks_codepage;
        setup_section_start(&b, SECTION_FIELDS);
        setup_field(&b, text_ref(T_BOOKMARKS_FILE), d->bookmarks_file, sizeof d->bookmarks_file);
    }
    // The condition covers both buttons below, so the section is opened only when at least one of
    // them follows.
    if (d->has_bookmarks || (graphics_mode && current_display_driver)) setup_section_start(&b, SECTION_BUTTONS);
    if (d->has_bookmarks)
        setup_button(&b, text_ref(T_BOOKMARKS_ENCODING), codepage_button_all, &d->bookmarks_codepage, sizeof(int));
    // The button edits a copy of the driver's own code page, so the item needs a current driver to
    // point into.
    if (graphics_mode && current_display_driver)
        setup_button(&b, text_ref(T_KEYBOARD_CODEPAGE), codepage_button_no_utf8, &current_display_driver->code_page,
                     sizeof(int));
    setup_open(&b, term, apply_misc_options, d);
}
