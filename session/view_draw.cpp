/*
 * Paints a session's frames, either as character cells on the terminal or, in graphics mode,
 * through the graphics view. A redraw enters through run_drawing, which calls draw_frame inside
 * the window's clipping; draw_frame recurses through framesets, takes up the requested scroll
 * position and link, and then paints lines, form fields, the current link and search matches in
 * that order, each on top of the one before. The scroll position last painted is kept in the
 * frame: while it is unchanged only fields and link are painted again, after the cells saved from
 * under the old link are put back. The field text helpers below count by characters or by bytes
 * according to one global, so use_field_text_of must be called for the right document before they
 * are used.
 */
#include "session/view_draw.h"

#include <algorithm>
#include <vector>
#include <cstring>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "display/display_helpers.h"
#include "core/options.h"
#include "display/display_driver.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "format/search_index.h"
#include "html/forms.h"
#include "html/neighbours.h"
#include "net/url.h"
#include "session/key_dispatch.h"
#include "session/session.h"
#include "session/frame_loading.h"
#include "session/graphics_view.h"
#include "session/navigation.h"
#include "session/status_line.h"
#include "session/view_links.h"
#include "session/view_state.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"
#include "terminal/terminal_profile.h"

namespace {

constexpr screen_cell space_cell = 0x0020;

// A document of height 0 gives no fill cell of its own, so its frame is cleared with plain blanks.
screen_cell frame_fill(formatted_document *d) {
    return d->height ? static_cast<screen_cell>(d->fill_cell) : space_cell;
}

void anchor_window(frame_data *f, int x, int y) {
    if (f->session && f->session->win) set_window_anchor(f->session->win, x, y);
}

// The braille position is kept in document coordinates, so the scroll offset comes off: column 12
// with a scroll of 10 in a frame at column 0 lands on screen column 2.
void place_braille_cursor(terminal *t, frame_data *f) {
    int x = f->x + f->vs->braille_x - f->vs->scroll_x, y = f->y + f->vs->braille_y - f->vs->scroll_y;
    screen_set_cursor(t, x, y, x, y);
    anchor_window(f, x, y);
}

// Puts back what draw_current_link saved, as triples of screen x, screen y and old cell, and frees
// the list. The positions are those of the screen at saving time, so this fits only while the
// frame has not scrolled since.
void restore_link_backgrounds(terminal *t, frame_data *f) {
    int *b = reinterpret_cast<int *>(f->link_backgrounds);
    // Backwards, so that for a cell saved twice the earliest copy, taken before any marking, is
    // the one that stays.
    for (int i = f->link_background_count - 1; i >= 0; i--)
        if (b[3 * i] >= 0) screen_put_cell(t, b[3 * i], b[3 * i + 1], static_cast<screen_cell>(b[3 * i + 2]));
    if (f->link_backgrounds) mem_free(f->link_backgrounds);
    f->link_backgrounds = nullptr;
    f->link_background_count = 0;
}

// Forgets the saved cells without drawing them, for when the whole frame is painted anew and the
// old contents no longer apply.
void drop_link_backgrounds(frame_data *f) {
    if (f->link_backgrounds) mem_free(f->link_backgrounds);
    f->link_backgrounds = nullptr;
    f->link_background_count = 0;
}

// Takes screen coordinates; the right and bottom edges are exclusive, and a frame of no width or
// height holds nothing.
int inside_frame(frame_data *f, int x, int y) {
    return x >= f->x && x < f->x + f->width && y >= f->y && y < f->y + f->height;
}

// Saves the visible cells of the current link, gives them the selected colours and moves the
// cursor onto the link. Callers first empty the saved list, by restore_link_backgrounds or
// drop_link_backgrounds, or the cells under the former link would be lost.
void draw_current_link(terminal *t, frame_data *f) {
    if (f->link_background_count) {
        drop_link_backgrounds(f);
        internal_error("link background not empty");
    }
    view_state *vs = f->vs;
    formatted_document *d = f->document;
    if (vs->cursor_link == -1) return;
    document_link *l = &d->links[vs->cursor_link];
    if (l->kind < 0 || l->kind > 5) internal_error("bad link type");
    // The index, among the link's cells, of the one the caret stands on; compared with i in the
    // loop below.
    int k = 0;
    use_field_text_of(d);
    if (l->kind == link_field && l->form_field) {
        form_field_state *s = lookup_field_state(f, l->form_field);
        // The caret is kept as a byte offset but the scroll column counts characters, so in UTF-8
        // the columns between them are measured. With a two-byte letter second in the text, a
        // caret at byte 3 and no scroll, k is 2 and not 3.
        if (s->value && (graphics_mode || field_text_utf8)) {
            const char *first = skip_chars(s->value, s->scroll_column);
            const char *caret = s->value + s->state;
            k = caret > first ? field_columns(first, count_chars(caret, first)) : 0;
        } else {
            k = s->state - s->scroll_column;
        }
    } else if (l->kind == link_area && l->form_field) {
        // Rows follow each other in this index, cols cells to a row, and the call also scrolls the
        // text area so that the caret is in view.
        k = textarea_caret_cell(l->form_field, lookup_field_state(f, l->form_field));
    }
    // Only the link's cells inside the frame are marked and kept, run by
    // run, so a link far longer than the screen costs a step per line.
    auto visible = [&](const link_run &r, int *from, int *to) {
        // Gives the half-open part of a run that lies in the frame. In a frame at column 0, 80
        // wide, a run of 20 cells at column 70 gives 0 to 10 unscrolled, and 5 to 20 with a scroll
        // of 75.
        int x = f->x + r.x - vs->scroll_x, y = f->y + r.y - vs->scroll_y;
        if (y < f->y || y >= f->y + f->height) return false;
        *from = std::max(f->x - x, 0);
        *to = std::min(f->x + f->width - x, r.count);
        return *from < *to;
    };
    // The runs are gone through twice with the same test: once to size the list exactly, once to
    // fill it.
    long long shown = 0;
    for (link_run r : link_runs(l)) {
        int from, to;
        if (visible(r, &from, &to)) shown += to - from;
    }
    // With no cell in view nothing is saved and the cursor stays where draw_frame put it.
    if (!shown) return;
    int *b = static_cast<int *>(mem_alloc_array(int, 3 * shown));
    f->link_backgrounds = reinterpret_cast<uint32_t *>(b);
    f->link_background_count = static_cast<int>(shown);
    int cursor_placed = 0;
    // In braille use the cursor marks the reading position, so the link takes it only while a
    // field is being edited.
    int no_cursor = frame_on_braille(f) && !vs->editing_field;
    // Seven bits of colour go to bits 8 to 14 of the cell; bit 15 stays clear.
    screen_cell selected = static_cast<screen_cell>((l->selected_color & 0x7F) << 8);
    for (link_run r : link_runs(l)) {
        int from, to;
        if (!visible(r, &from, &to)) continue;
        for (int j = from; j < to; j++) {
            // The first index of a run counts the cells of the runs before it, so i numbers cells
            // over the whole link even when its start is scrolled away.
            int i = r.first + j;
            int x = f->x + r.x + j - vs->scroll_x, y = f->y + r.y - vs->scroll_y;
            // Read before the colours are changed below, since this is the copy that will be put
            // back.
            screen_cell old = screen_get_cell(t, x, y);
            *b++ = x;
            *b++ = y;
            *b++ = static_cast<int>(old);
            // The first visible cell takes the cursor, and a better one met later takes it over:
            // cell 1 of a checkbox, where its mark is drawn, cell 2 of a button, or the caret's
            // cell in a field.
            if (!no_cursor && (!cursor_placed || (l->kind == link_checkbox && i == 1) ||
                               (l->kind == link_button && i == 2) ||
                               ((l->kind == link_field || l->kind == link_area) && i == k))) {
                // Outside text fields, the second position passed is the link's cell only if the
                // cell already has the selected background (bits 11 to 13); otherwise it is the
                // frame's bottom right corner.
                int on_cell = l->kind == link_field || l->kind == link_area ||
                              ((old >> 11) & 7) == ((selected >> 11) & 7);
                int ax = on_cell ? x : f->x + f->width - 1, ay = on_cell ? y : f->y + f->height - 1;
                screen_set_cursor(t, x, y, ax, ay);
                anchor_window(f, x, y);
                cursor_placed = 1;
            }
            screen_set_cell_attr(t, x, y, selected);
        }
    }
}

// A match has a look of its own, which the current link's mark (itself
// drawn in exchanged colours) cannot cancel: in colour black on yellow, or
// on cyan where the cell already lies on yellow; in monochrome reverse
// video, or where the cell is already reversed (the current link) plain
// bold text.
screen_cell search_match_cell(screen_cell c, int colour) {
    // Foreground colour lies in bits 8 to 10 and background in bits 11 to 13.
    screen_cell fg = (c >> 8) & 7, bg = (c >> 11) & 7;
    screen_cell kept = c & ~(cell_attr_mask);
    constexpr screen_cell black = 0, yellow = 3, cyan = 6;
    if (colour) return kept | (black << 8) | ((bg == yellow ? cyan : yellow) << 11);
    // Orders the eight colours by weight: green counts 4, red 2 and blue 1, so black gives 0 and
    // white 7.
    auto brightness = [](screen_cell k) { return (k & 2) * 2 + (k & 1) * 2 + ((k & 4) >> 2); };
    screen_cell exchanged = kept | (bg << 8) | (fg << 11);
    // Exchanging two equal colours changes nothing, so bold has to make the difference.
    if (fg == bg) return exchanged | cell_bold;
    // White on black becomes black on white. Black on white, where the foreground is the darker,
    // becomes white on black and gets bold to stand apart from ordinary text.
    return brightness(fg) < brightness(bg) ? exchanged | cell_bold : exchanged;
}

// Works out each mark from the cell now on the screen, so it has to come after the lines, the
// fields and the current link are drawn.
void mark_search_matches(terminal *t, frame_data *f) {
    int n = 0;
    int *cells = match_cells(f, &n);
    if (!cells) return;
    // A terminal without a profile is treated as monochrome.
    int colour = t->profile && t->profile->color;
    for (int i = 0; i < n; i++) {
        int x = f->x + cells[2 * i] - f->vs->scroll_x, y = f->y + cells[2 * i + 1] - f->vs->scroll_y;
        screen_put_cell(t, x, y, search_match_cell(screen_get_cell(t, x, y), colour));
    }
    mem_free(cells);
}

// Goes through the document's link array from the lowest to the highest link met on the visible
// lines. Links in between may lie outside the frame; draw_form_field clips them cell by cell.
void draw_form_fields(terminal *t, frame_data *f) {
    document_link *first = first_visible_link(f), *last = last_visible_link(f);
    // Either both ends exist or neither does; one alone means the tables of links by line
    // disagree.
    if (!first != !last) internal_error("get_first_link == %p, get_last_link == %p", static_cast<void *>(first),
                                        static_cast<void *>(last));
    if (!first) return;
    for (document_link *l = first; l <= last; l++)
        if (l->kind != link_hyperlink) draw_form_field(t, f, l);
}

// Joins a border end to the frame character already in the cell.
void join_frame_cell(terminal *t, int x, int y, int kind) {
    // The first four entries serve ends that meet a vertical border (kinds 0 and 1), the last four
    // those that meet a horizontal one (kinds 2 and 3).
    static const unsigned char joins[8] = {0xB3, 0xC3, 0xB4, 0xC5, 0xC4, 0xC2, 0xC1, 0xC5};
    // A frameset at the edge of the screen has its border ends outside it, for instance at column
    // -1.
    if (x < 0 || y < 0 || x >= t->width || y >= t->height) return;
    screen_cell c = screen_get_cell(t, x, y);
    if (!(c & cell_frame)) return;
    const unsigned char *g = joins + (kind / 2) * 4;
    int s = kind % 2;
    int ch = c & cell_char_mask;
    // A plain border becomes a joined one, and one already joined from the other side becomes a
    // crossing: with kind 3, 0xC4 turns into 0xC1 and 0xC2 into 0xC5. Other characters stay as
    // they are.
    if (ch == g[0]) ch = g[1 + s];
    else if (ch == g[2 - s]) ch = g[3];
    else return;
    screen_put_cell(t, x, y, static_cast<screen_cell>((c & ~cell_char_mask) | ch));
}

// Borders lie in the one-cell gaps between entries, with b the row above and e the column left of
// the current entry. Widths come from the first row and heights from the first column. With x at 0
// and a first column 40 wide, the frame covers 0 to 39 and the border stands at 40.
void draw_frameset_borders(terminal *t, frameset_layout *fl, int x, int y) {
    int b = y - 1;
    for (int r = 0; r < fl->rows; r++) {
        int height = fl->entries[r * fl->columns].height;
        int e = x - 1;
        for (int c = 0; c < fl->columns; c++) {
            int width = fl->entries[c].width;
            if (c > 0) {
                for (int i = 0; i < height; i++) screen_put_cell(t, e, b + 1 + i, 0x80B3);
                // Ends on the outer edge meet cells beyond this frameset. In a nested one these
                // are the parent's borders, drawn before its subframes, and the two are joined
                // there.
                if (r == fl->rows - 1) join_frame_cell(t, e, b + 1 + height, 3);
            } else if (r > 0) {
                join_frame_cell(t, e, b, 0);
            }
            if (r > 0) {
                for (int i = 0; i < width; i++) screen_put_cell(t, e + 1 + i, b, 0x80C4);
                if (c == fl->columns - 1) join_frame_cell(t, e + 1 + width, b, 1);
            } else if (c > 0) {
                join_frame_cell(t, e, b, 2);
            }
            // Inner corners are put last for each entry, over whatever the two borders left in
            // that cell.
            if (r > 0 && c > 0) screen_put_cell(t, e, b, 0x80C5);
            e += width + 1;
        }
        b += height + 1;
    }
}

void draw_session_window(terminal *t, void *data) {
    session *ses = static_cast<session *>(data);
    if (ses->top_frame) draw_frame(t, ses->top_frame);
}

void draw_one_frame(terminal *t, void *data) { draw_frame(t, static_cast<frame_data *>(data)); }

// Carries two pointers through the single data argument of a drawing function. It lives on the
// stack of redraw_form_field, so it may be used only until that call returns.
struct field_job {
    frame_data *frame;
    document_link *link;
};
void draw_one_field(terminal *t, void *data) {
    field_job *j = static_cast<field_job *>(data);
    draw_form_field(t, j->frame, j->link);
}

// Without a session or terminal nothing is drawn; without a window the function draws straight on
// the terminal, unclipped.
void run_drawing(session *ses, void (*fn)(terminal *, void *), void *data) {
    if (!ses || !ses->term) return;
    if (ses->win) draw_window_clipped(ses->win, fn, data);
    else fn(ses->term, data);
}

}  // namespace

// A drawn position of -1 makes draw_frame paint the whole frame again. Subframes keep positions of
// their own, so the entire tree is marked.
void reset_drawn_positions(frame_data *f) {
    f->drawn_scroll_x = f->drawn_scroll_y = -1;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) reset_drawn_positions(sub);
}

void redraw_session(session *ses) {
    if (!ses->top_frame) return;
    // The top frame is marked active by hand; draw_subframes passes that on along the chain of
    // active subframes.
    ses->top_frame->active = 1;
    reset_drawn_positions(ses->top_frame);
    run_drawing(ses, draw_session_window, ses);
    update_status_text(ses);
    redraw_title_and_status(ses);
}

// Leaves the drawn positions alone, so a text frame that has not scrolled gets only its fields and
// link painted again; redraw_frame forces the full painting.
void refresh_frame(frame_data *f) {
    // The parent, which would set this flag in draw_subframes, is not drawn here, so it is worked
    // out anew.
    f->active = frame_on_active_path(f);
    run_drawing(f->session, draw_one_frame, f);
    if (f->session) {
        update_status_text(f->session);
        redraw_title_and_status(f->session);
    }
}

void redraw_frame(frame_data *f) {
    // The time a full painting takes, in milliseconds, is kept with the document.
    int64_t start = current_time_ms();
    reset_drawn_positions(f);
    refresh_frame(f);
    if (f->document) f->document->draw_time = static_cast<int>(current_time_ms() - start);
}

void redraw_form_field(session *ses, frame_data *f, document_link *l) {
    // Graphics views redraw the edited field's objects themselves.
    if (graphics_mode) return;
    field_job j = {f, l};
    run_drawing(ses, draw_one_field, &j);
}

// A fragment that has come into the document and the positions that
// the view was asked to take.
void apply_requested_view(terminal *t, frame_data *f, int braille) {
    view_state *vs = f->vs;
    formatted_document *d = f->document;
    if (f->fragment_to_apply) {
        // A negative line means the anchor is not found in the document so far. The fragment then
        // stays waiting and is tried again at the next drawing.
        int line = find_anchor_line(d, f->fragment_to_apply);
        if (line >= 0) {
            if (line > d->height) line = d->height - 1;
            // In a document of height 0 the line above becomes -1, which is no scroll position.
            if (line < 0) line = 0;
            vs->scroll_y = vs->requested_scroll_y = line;
            vs->scroll_x = vs->requested_scroll_x = 0;
            if (braille) {
                vs->braille_x = vs->requested_braille_x = 0;
                vs->braille_y = vs->requested_braille_y = line;
            }
            if (!graphics_mode) ensure_link_visible(f);
            if (f->fragment_applied) mem_free(f->fragment_applied);
            // Ownership of the text moves from one field to the other, so it is not freed here and
            // the jump is made only once.
            f->fragment_applied = f->fragment_to_apply;
            f->fragment_to_apply = nullptr;
            if (braille) place_braille_cursor(t, f);
        }
    }
    if (vs->scroll_y != vs->requested_scroll_y || vs->scroll_x != vs->requested_scroll_x ||
        vs->cursor_link != vs->requested_link ||
        (braille && (vs->braille_x != vs->requested_braille_x || vs->braille_y != vs->requested_braille_y))) {
        vs->scroll_y = vs->requested_scroll_y;
        vs->scroll_x = vs->requested_scroll_x;
        vs->braille_x = vs->requested_braille_x;
        vs->braille_y = vs->requested_braille_y;
        // A link number the document does not reach yet is not taken over; cursor_link must index
        // an existing link.
        if (vs->requested_link < d->link_count) vs->cursor_link = vs->requested_link;
        // Put back after the calls below, so that a link still to be laid out goes on being asked
        // for at later drawings.
        int kept_link = vs->requested_link;
        if (!graphics_mode && !braille) ensure_link_visible(f);
        check_view(f);
        if (braille) {
            vs->requested_link = vs->cursor_link;
            place_braille_cursor(t, f);
        } else {
            vs->requested_link = kept_link;
        }
    }
}

// Graphics mode: the strips that frames leave between each other for
// their borders.
void gfx_draw_frameset_borders(terminal *t, frameset_layout *fl, int x, int y) {
    // Here borders are cut from the entries themselves: each loses a strip of b pixels at its
    // right and bottom edge, except in the last column or row.
    drawing_surface *s = t->drawing_surface;
    long color = display_color(scroll_bar_frame_color);
    const int b = graphics_frame_border;
    int top = y;
    for (int r = 0; r < fl->rows; r++) {
        int height = fl->entries[r * fl->columns].height, left = x;
        // The count is tested too, as a frameset may hold fewer entries than rows times columns.
        for (int c = 0; c < fl->columns && r * fl->columns + c < fl->count; c++) {
            int width = fl->entries[r * fl->columns + c].width;
            if (c + 1 < fl->columns && width > b) s->driver->fill_rect(s, left + width - b, top, left + width, top + height, color);
            if (r + 1 < fl->rows && height > b) s->driver->fill_rect(s, left, top + height - b, left + width, top + height, color);
            left += width;
        }
        top += height;
    }
}

// Draws a frameset's frames; only the frameset's active one may hold the
// cursor, and only when the frameset itself is active.
static void draw_subframes(terminal *t, frame_data *f, int active_subframe, int active) {
    int i = 0;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes) {
        // Set before the call, since draw_frame reads the flag to decide whether it may place the
        // cursor.
        sub->active = active && i == active_subframe;
        draw_frame(t, sub);
        i++;
    }
}

// Draws a frame with all that lies inside it, and on the way brings the view state up to date:
// requested positions are applied and the scroll position is brought back inside the document.
void draw_frame(terminal *t, frame_data *f) {
    view_state *vs = f->vs;
    formatted_document *d = f->document;
    int active = f->active;
    if (graphics_mode) {
        // Only for the top frame, and only when a full painting was asked for.
        if (!f->parent && f->drawn_scroll_x == -1) draw_title_line(f);
        if (!vs || !d) {
            // Nothing to show yet: the page background.
            draw_graphics_frame(t, f, 1);
            return;
        }
        check_view(f);
        if (d->frameset) {
            gfx_draw_frameset_borders(t, d->frameset, f->x, f->y);
            draw_subframes(t, f, vs->active_subframe, active);
            return;
        }
        apply_requested_view(t, f, 0);
        draw_graphics_frame(t, f, 1);
        return;
    }
    // With no document yet the frame is blanked; an active frame puts the cursor in its own corner
    // if it has a parent, else in the corner of the screen.
    if (!vs || !d) {
        if (active) {
            int cx = f->parent ? f->x : 0, cy = f->parent ? f->y : 0;
            screen_set_cursor(t, cx, cy, cx, cy);
            anchor_window(f, f->x, f->y);
        }
        screen_fill_rect(t, f->x, f->y, f->width, f->height, space_cell);
        return;
    }
    int braille = frame_on_braille(f);
    if (active) {
        if (braille) {
            place_braille_cursor(t, f);
        } else {
            // The bottom right corner is the resting place of the cursor; draw_current_link moves
            // it later if a link is in view.
            int x = f->x + f->width - 1, y = f->y + f->height - 1;
            screen_set_cursor(t, x, y, x, y);
            anchor_window(f, f->x, f->y);
        }
    }
    check_view(f);
    if (d->frameset) {
        screen_fill_rect(t, f->x, f->y, f->width, f->height, frame_fill(d));
        // Borders go before the subframes, so that nested framesets find them and can join their
        // own to them.
        draw_frameset_borders(t, d->frameset, f->x, f->y);
        draw_subframes(t, f, vs->active_subframe, active);
        return;
    }
    // Before the comparison below, as this may change the scroll position that decides between a
    // full and a partial painting.
    apply_requested_view(t, f, braille);
    int searching = f->session && f->session->highlighted_search_word;
    if (vs->scroll_x == f->drawn_scroll_x && vs->scroll_y == f->drawn_scroll_y && f->drawn_scroll_x != -1 &&
        !searching) {
        // The old cells go back before the fields are drawn; the other way round they would cover
        // newly typed characters with the former ones.
        restore_link_backgrounds(t, f);
        draw_form_fields(t, f);
        if (active) draw_current_link(t, f);
        return;
    }
    drop_link_backgrounds(f);
    f->drawn_scroll_x = vs->scroll_x;
    f->drawn_scroll_y = vs->scroll_y;
    screen_fill_rect(t, f->x, f->y, f->width, f->height, frame_fill(d));
    if (!d->height) return;
    int old_y = vs->scroll_y;
    while (vs->scroll_y >= d->height) vs->scroll_y -= f->height ? f->height : 1;
    if (vs->scroll_y < 0) vs->scroll_y = 0;
    if (vs->scroll_y != old_y) check_view(f);
    std::vector<text_cell> row;
    for (int i = std::max(vs->scroll_y, 0); i < vs->scroll_y + f->height && i < d->height; i++) {
        // The part of the line in view: of 100 cells, with a scroll of 10 and a width of 80, cells
        // 10 to 89. A line that ends left of the view gives e <= s and leaves the fill showing.
        int s = std::max(vs->scroll_x, 0), e = std::min(d->lines[i].length, vs->scroll_x + f->width);
        if (e <= s) continue;
        row.resize(static_cast<size_t>(e - s));
        read_line_cells(d->lines[i], s, e - s, row.data());
        screen_put_row(t, f->x + s - vs->scroll_x, f->y + i - vs->scroll_y, e - s, row.data());
    }
    draw_form_fields(t, f);
    if (active) {
        draw_current_link(t, f);
        mark_search_matches(t, f);
        // Forces a full painting next time, which wipes the marks even if the search word has been
        // cleared by then.
        if (searching) f->drawn_scroll_x = f->drawn_scroll_y = -1;
    }
}

// Writes a control's present value over its cells, clipped to the frame. It also changes the
// field's state: the text is scrolled as far as needed to keep the caret in view.
void draw_form_field(terminal *t, frame_data *f, document_link *l) {
    form_field *c = l->form_field;
    if (!c) internal_error("link %d has no form", static_cast<int>(l - f->document->links));
    form_field_state *s = lookup_field_state(f, c);
    view_state *vs = f->vs;
    use_field_text_of(f->document);
    int unicode = field_text_utf8;
    auto put = [&](int i, uint32_t ch) {
        link_position at = link_position_at(l, i);
        int x = f->x + at.x - vs->scroll_x, y = f->y + at.y - vs->scroll_y;
        if (inside_frame(f, x, y)) screen_set_cell_char(t, x, y, cell_char_bits(unicode ? ch : ch & 0xFF));
    };
    // Puts the characters of a UTF-8 text from p to end into columns from
    // (x0, y0) on, at most width of them, padded with '_'; a wide character
    // that would be cut is left out.
    auto put_utf8 = [&](const char *p, const char *end, int x0, int y0, int width, bool hidden) {
        // A null p writes no characters and gives a whole row of '_', which is how rows below the
        // text of a text area are drawn.
        int j = 0;
        while (j < width && p && p < end && *p) {
            uint32_t cp = next_field_char(&p);
            if (hidden) cp = '*';
            int w = char_columns(cp);
            // A character without a column of its own gets no cell and is left out.
            if (w == 0) continue;
            // With 5 columns and 4 filled, a wide character would need 6, so the last column is
            // padded instead.
            if (j + w > width) break;
            if (inside_frame(f, x0 + j, y0)) screen_set_cell_char(t, x0 + j, y0, cell_char_bits(cp));
            if (w == 2 && inside_frame(f, x0 + j + 1, y0)) screen_set_cell_char(t, x0 + j + 1, y0, cell_char_bits(cell_wide_tail));
            j += w;
        }
        for (; j < width; j++)
            if (inside_frame(f, x0 + j, y0)) screen_set_cell_char(t, x0 + j, y0, '_');
    };
    switch (c->type) {
        case field_text:
        case field_password:
        case field_file: {
            if (!l->position_count) return;
            link_position p0 = link_position_at(l, 0);
            int x0 = f->x + p0.x - vs->scroll_x, y0 = f->y + p0.y - vs->scroll_y;
            if (unicode && s->value) {
                // The scroll column counts characters; the caret stays
                // inside the field's columns.
                int caret = count_chars(s->value + s->state, s->value);
                // A caret left of the first character shown pulls the text back to itself.
                if (caret < s->scroll_column) s->scroll_column = caret;
                // Scrolls one character at a time until the text before the caret takes fewer
                // columns than the field has, which leaves one for the caret.
                while (s->scroll_column < caret &&
                       field_columns(skip_chars(s->value, s->scroll_column), caret - s->scroll_column) >= c->size)
                    s->scroll_column++;
                put_utf8(skip_chars(s->value, s->scroll_column), s->value + strlen(s->value), x0, y0, c->size,
                         c->type == field_password);
                break;
            }
            // In a field of 10 with the caret at byte 12, the scroll becomes 3 and the caret
            // stands in column 9, the last one.
            if (s->state >= s->scroll_column + c->size) s->scroll_column = s->state - c->size + 1;
            if (s->state < s->scroll_column) s->scroll_column = s->state;
            int length = s->value ? static_cast<int>(strlen(s->value)) : 0;
            for (int j = 0; j < c->size; j++) {
                int ch = '_';
                if (s->value && s->scroll_column + j < length)
                    ch = c->type == field_password ? '*' : static_cast<unsigned char>(s->value[s->scroll_column + j]);
                if (inside_frame(f, x0 + j, y0)) screen_set_cell_char(t, x0 + j, y0, static_cast<screen_cell>(ch));
            }
            break;
        }
        case field_textarea: {
            if (!l->position_count || !s->value) return;
            // Called for its effect on the state, not its result: it sets the first row and column
            // shown, which the lines below rely on.
            textarea_caret_cell(c, s);
            textarea_line *lines = split_textarea_lines(s->value, c->cols, c->wrap);
            int line = 0;
            while (line < s->scroll_row && lines[line].start) line++;
            link_position p0 = link_position_at(l, 0);
            int x0 = f->x + p0.x - vs->scroll_x, y0 = f->y + p0.y - vs->scroll_y;
            for (int row = 0; row < c->rows; row++) {
                const char *p = nullptr, *end = nullptr;
                if (lines[line].start) {
                    p = skip_chars(lines[line].start, s->scroll_column);
                    end = lines[line].end;
                    // Moves on only past a real line, so the index stays on the closing null entry
                    // once the text has run out.
                    line++;
                }
                if (unicode) {
                    put_utf8(p, end, x0, y0 + row, c->cols, false);
                    continue;
                }
                for (int j = 0; j < c->cols; j++) {
                    int ch = '_';
                    if (p && p < end) ch = static_cast<unsigned char>(*p++);
                    if (inside_frame(f, x0 + j, y0 + row))
                        screen_set_cell_char(t, x0 + j, y0 + row, static_cast<screen_cell>(ch));
                }
            }
            mem_free(lines);
            break;
        }
        case field_checkbox:
        case field_radio:
            if (l->position_count >= 2) put(1, s->state == 1 ? 'X' : ' ');
            break;
        case field_select: {
            sync_select_state(c, s);
            // An option without a label, or a number past the last option, shows as an empty text,
            // that is as '_' throughout.
            const char *label = s->state < c->option_count && c->extra->option_labels[s->state] ? c->extra->option_labels[s->state] : "";
            if (unicode) {
                uint32_t chars[256];
                int length = static_cast<int>(strlen(label));
                // Cutting the label to 128 bytes leaves two cells of the array for each byte
                // converted.
                if (length > 128) length = 128;
                int n = utf8_to_cells(reinterpret_cast<const unsigned char *>(label), length, chars);
                // If the first cell beyond the control is the second half of a wide character, its
                // first half is left out too: with 5 positions, n becomes 4 and the last one shows
                // '_'.
                if (n > l->position_count && chars[l->position_count] == cell_wide_tail) n = l->position_count - 1;
                for (int i = 0; i < l->position_count; i++) put(i, i < n ? chars[i] : '_');
                break;
            }
            int length = static_cast<int>(strlen(label));
            for (int i = 0; i < l->position_count; i++) put(i, i < length ? static_cast<unsigned char>(label[i]) : '_');
            break;
        }
        default:
            break;
    }
}

// Links lie in one array, so the lowest pointer is the earliest link. All visible lines are
// compared, because the first line with a link need not hold the lowest one. Gives null when no
// visible line has a link.
document_link *first_visible_link(frame_data *f) {
    formatted_document *d = f->document;
    document_link *best = nullptr;
    if (!d->line_first_link) return nullptr;
    for (int y = std::max(f->vs->scroll_y, 0); y < f->vs->scroll_y + f->height && y < d->height; y++)
        if (d->line_first_link[y] && (!best || d->line_first_link[y] < best)) best = d->line_first_link[y];
    return best;
}

// The counterpart of first_visible_link: the highest pointer over the same lines. Together they
// bound the range draw_form_fields goes through.
document_link *last_visible_link(frame_data *f) {
    formatted_document *d = f->document;
    document_link *best = nullptr;
    if (!d->line_last_link) return nullptr;
    for (int y = std::max(f->vs->scroll_y, 0); y < f->vs->scroll_y + f->height && y < d->height; y++)
        if (d->line_last_link[y] && (!best || d->line_last_link[y] > best)) best = d->line_last_link[y];
    return best;
}

static int named_anchor_line(formatted_document *d, const char *name) {
    named_anchor *a;
    foreach (named_anchor, a, d->anchors) {
        // Letter case is ignored, and an anchor stored with a leading '#' is also found without
        // it. The first match in the list wins.
        if (!strcasecmp(a->name, name) || (a->name[0] == '#' && !strcasecmp(a->name + 1, name))) return a->y;
    }
    return -1;
}

int find_anchor_line(formatted_document *d, const char *name) {
    // The name is tried as written first, so an anchor whose own name contains a '%' is found
    // before any decoding. The result is -1 if neither form matches.
    int line = named_anchor_line(d, name);
    // Links and typed addresses write the name with %XX escapes: "#a%20b"
    // goes to the anchor named "a b".
    if (line < 0 && std::strchr(name, '%')) {
        char *decoded = percent_decoded_copy(name, std::strlen(name));
        line = named_anchor_line(d, decoded);
        mem_free(decoded);
    }
    return line;
}

// True while field texts are to be read as UTF-8 in text mode. It holds for the document last
// given to use_field_text_of, not for all of them.
int field_text_utf8;

void use_field_text_of(const formatted_document *d) {
    field_text_utf8 = d && codepage_is_utf8(d->options.terminal_code_page);
}

// Graphics mode reads field texts as UTF-8 whatever the document's code page.
static int utf8_fields(void) { return graphics_mode || field_text_utf8; }

// Reads one character and moves past it. Callers test that the text is not at its closing zero,
// since a result of 0 is taken as a bad byte: that is stepped over alone and shown as U+FFFD, so
// that loops still advance.
uint32_t next_field_char(const char **text) {
    const char *start = *text;
    uint32_t cp = utf8_decode_next(text);
    if (cp) return cp;
    *text = start + 1;
    return 0xFFFD;
}

// Columns taken by the first n characters, or fewer if the text ends. Two wide characters give 4
// on a UTF-8 terminal but 2 in graphics mode, where each counts as one; byte texts give n unread.
int field_columns(const char *text, int n) {
    if (!utf8_fields()) return n;
    int columns = 0;
    for (int i = 0; i < n && *text; i++) {
        uint32_t cp = next_field_char(&text);
        columns += graphics_mode ? 1 : char_columns(cp);
    }
    return columns;
}

// Stops at the end of the text, and gives the text itself for an n of 0 or less.
const char *skip_chars(const char *text, int n) {
    if (!utf8_fields()) {
        while (n-- > 0 && *text) text++;
        return text;
    }
    while (n-- > 0 && *text) next_field_char(&text);
    return text;
}

// The end comes first in the arguments. In UTF-8 an end in the middle of a character counts that
// character whole.
int count_chars(const char *end, const char *start) {
    if (!utf8_fields()) return static_cast<int>(end - start);
    int n = 0;
    while (start < end && *start) {
        next_field_char(&start);
        n++;
    }
    return n;
}

// Cuts a text into the lines shown, as pointers into the text itself, closed by an entry with a
// null start. The caller frees the array and must not use it once the text is changed or freed.
// With a wrap of 2 the text is rewritten on the way.
textarea_line *split_textarea_lines(char *text, int width, int wrap) {
    // A width of 0 would make a line full before its first character, and the loop would not
    // advance.
    if (width < 1) width = 1;
    int capacity = 64, count = 0;
    textarea_line *lines = mem_alloc_array(textarea_line, static_cast<size_t>(capacity));
    auto emit = [&](char *s, char *e) {
        // One entry is kept spare, so the closing null entry fits without another check.
        if (count + 1 >= capacity) {
            capacity += 64;
            lines = static_cast<textarea_line *>(mem_realloc(lines, static_cast<size_t>(capacity) * sizeof *lines));
        }
        lines[count].start = s;
        lines[count].end = e;
        count++;
    };
    char *start = text, *p = text;
    // In graphics mode the columns of the line so far, where a tab reaches
    // to its stop.
    int line_columns = 0;
    while (*p) {
        if (*p == '\n') {
            emit(start, p);
            // The newline belongs to neither line, so two in a row give an empty line, and one at
            // the end of the text gives an empty last line.
            start = ++p;
            line_columns = 0;
            continue;
        }
        // On a UTF-8 terminal a line holds as many columns as the area is
        // wide; a wide character that would stick out starts the next one.
        bool full = graphics_mode ? p > start && line_columns + textarea_char_columns(p, line_columns) > width
                    : field_text_utf8
                        ? field_columns(start, count_chars(p, start)) + field_columns(p, 1) > width && p > start
                        : count_chars(p, start) >= width;
        if (wrap && full) {
            char *s = p;
            while (s > start && *s != ' ') s--;
            if (*s == ' ' && s >= start) {
                // The line ends before the last blank, which is dropped. At width 5, "ab cdef" is
                // full at the 'e'; the search goes back to the blank and gives "ab" and "cdef".
                emit(start, s);
                if (wrap == 2) {
                    *s = '\n';
                    // The next newline becomes a blank, so that the rest of the paragraph flows on
                    // after the new break; one followed by another newline ends a paragraph and is
                    // kept.
                    char *n = strchr(s + 1, '\n');
                    if (n && n[1] != '\n') *n = ' ';
                }
                start = p = s + 1;
            } else {
                // With no blank to break at, the line is cut right here and no character is
                // dropped: the next line starts exactly where this one ends, which
                // textarea_caret_cell checks for.
                emit(start, p);
                start = p;
            }
            line_columns = 0;
            continue;
        }
        if (graphics_mode) line_columns += textarea_char_columns(p, line_columns);
        p = const_cast<char *>(skip_chars(p, 1));
    }
    // Comes after the loop without condition, so even an empty text has one line for the caret to
    // stand on.
    emit(start, p);
    lines[count].start = lines[count].end = nullptr;
    return lines;
}

// Finds the line the caret is on, scrolls the text area just enough to show it, and gives the
// caret's cell counted row by row from the first one shown. Without a value the result is 0.
int textarea_caret_cell(const form_field *c, form_field_state *s) {
    if (!s->value) return 0;
    textarea_line *lines = split_textarea_lines(s->value, c->cols, c->wrap);
    // A caret offset outside the text is brought to its nearer end.
    const char *caret = s->value + std::min<size_t>(static_cast<size_t>(std::max(s->state, 0)), strlen(s->value));
    int result = 0;
    for (int i = 0; lines[i].start; i++) {
        // Where a line was cut without dropping a character, its end is also the start of the next
        // line, and the caret belongs to the next. After a dropped blank or newline it stays at
        // the end of this one.
        int next_adjacent = lines[i + 1].start == lines[i].end;
        if ((lines[i].start <= caret && caret < lines[i].end) || (caret <= lines[i].end && !next_adjacent)) {
            if (caret < lines[i].start) continue;
            int x = count_chars(caret, lines[i].start);
            // A caret behind a full line has no column left, so it is shown on the last one.
            if (c->wrap && x == c->cols) x = c->cols - 1;
            // With 20 columns and the caret at 25, the scroll becomes 6 and the caret stands in
            // column 19.
            if (x >= s->scroll_column + c->cols) s->scroll_column = x - c->cols + 1;
            if (x < s->scroll_column) s->scroll_column = x;
            // In graphics mode the columns from the first one shown through
            // the caret's character must fit, tabs reaching to their stops.
            if (graphics_mode) {
                const char *q = lines[i].start;
                int column = 0;
                for (int k = 0; k < x && q < lines[i].end; k++, q = skip_chars(q, 1))
                    column += textarea_char_columns(q, column);
                // At the end of the line the caret has no character under it and is counted as one
                // column.
                int caret_end = column + (q < lines[i].end ? textarea_char_columns(q, column) : 1);
                q = lines[i].start;
                column = 0;
                int first = 0;
                // Looks for the first character, not left of the present scroll, from which
                // everything through the caret fits in the width.
                for (; first < x && q < lines[i].end; first++, q = skip_chars(q, 1)) {
                    if (first >= s->scroll_column && caret_end - column <= c->cols) break;
                    column += textarea_char_columns(q, column);
                }
                if (first > s->scroll_column) s->scroll_column = first;
            }
            if (i >= s->scroll_row + c->rows) s->scroll_row = i - c->rows + 1;
            if (i < s->scroll_row) s->scroll_row = i;
            result = x + (i - s->scroll_row) * c->cols - s->scroll_column;
            // On a UTF-8 terminal a wide character before the caret takes two cells.
            if (field_text_utf8 && !graphics_mode && x > s->scroll_column)
                result = field_columns(skip_chars(lines[i].start, s->scroll_column), x - s->scroll_column) +
                         (i - s->scroll_row) * c->cols;
            break;
        }
    }
    mem_free(lines);
    return result;
}

// Gives the first and last index entry at which an n-character word touching the given lines can
// start. A result of 0 means there is none, and the outputs are then left unset.
int match_range(formatted_document *d, int first, int count, int n, int *start, int *end) {
    if (!d->search_line_first || !d->search_count) return 0;
    search_entry *s = nullptr, *e = nullptr;
    for (int y = std::max(first, 0); y < first + count && y < d->height; y++) {
        if (d->search_line_first[y] && (!s || d->search_line_first[y] < s)) s = d->search_line_first[y];
        if (d->search_line_last[y] && (!e || d->search_line_last[y] > e)) e = d->search_line_last[y];
    }
    if (!s || !e) return 0;
    int si = static_cast<int>(s - d->search_entries), ei = static_cast<int>(e - d->search_entries);
    // Goes back n entries for a word that begins above the view and runs into it. With n 4,
    // entries 50 to 98 in view and 100 in all, the range is 46 to 96, so that the last try still
    // fits.
    si = std::max(0, si - n);
    if (ei + n > d->search_count) ei = d->search_count - n;
    // Happens when the word is longer than the whole index, where the end above turns negative.
    if (ei < si) return 0;
    *start = si;
    *end = ei;
    return 1;
}

// Lists the visible cells of the search word's matches as x, y pairs in document coordinates,
// which the caller frees. With no match in view it gives null and a count of 0.
int *match_cells(frame_data *f, int *count) {
    *count = 0;
    session *ses = f->session;
    if (!ses || !ses->highlighted_search_word || !*ses->highlighted_search_word) return nullptr;
    formatted_document *d = f->document;
    // Comes before match_range, which reads the index and finds nothing where there is none.
    ensure_search_index(d);
    int n;
    int *word = search_word_characters(ses->highlighted_search_word, d->options.terminal_code_page, &n);
    int s, e;
    if (!n || !match_range(d, f->vs->scroll_y, f->height, n, &s, &e)) {
        mem_free(word);
        return nullptr;
    }
    int capacity = 64;
    int *cells = mem_alloc_array(int, 2 * static_cast<size_t>(capacity));
    int braille = frame_on_braille(f);
    // The range includes e; entries are compared one by one from each start, so overlapping
    // matches are found too.
    for (int i = s; i <= e; i++) {
        int j = 0;
        while (j < n && i + j < d->search_count &&
               search_entry_character(d->search_entries[i + j]) == word[j])
            j++;
        if (j < n) continue;
        // On a braille frame only the first character of a match is listed.
        for (j = 0; j < (braille ? 1 : n); j++) {
            const search_entry &se = d->search_entries[i + j];
            // One entry may cover several cells, and each of them is listed.
            for (int k = 0; k < search_entry_length(se); k++) {
                int x = f->x + se.x + k - f->vs->scroll_x, y = f->y + se.y - f->vs->scroll_y;
                // Tested on the screen position, while the document position is what gets stored;
                // mark_search_matches takes the scroll off again.
                if (!inside_frame(f, x, y)) continue;
                if (*count == capacity) {
                    capacity += 64;
                    cells = static_cast<int *>(mem_realloc(cells, 2 * static_cast<size_t>(capacity) * sizeof(int)));
                }
                cells[2 * *count] = se.x + k;
                cells[2 * *count + 1] = se.y;
                (*count)++;
            }
        }
    }
    mem_free(word);
    if (!*count) {
        mem_free(cells);
        return nullptr;
    }
    return cells;
}
