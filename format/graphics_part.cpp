/*
 * Text, line breaks and objects from the HTML parser are turned into text runs, runs into lines,
 * and lines into a stack inside the part's area. Decoded text gathers in the pending run while its
 * attributes and link stay the same; flush_text_run moves that run to the open line, and
 * flush_line positions the line's objects and appends it to the area. When the wrap scan finds a
 * text too wide, split_line_object cuts at the remembered break point. That point is a raw pointer
 * into a run's buffer, so code that moves or shortens the buffer has to keep it and the cached
 * pending length in step.
 */
#include "format/graphics_part.h"

#include <algorithm>
#include <cstring>

#include "core/charsets.h"
#include "format/formatted_document.h"
#include "format/text_layout.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/neighbours.h"
#include "html/event_handlers.h"

// Swallows one line break. Placing text or an object clears it, so a break that follows real
// content counts.
int ignore_next_line_break;
document_link **link_query_slot;

namespace {

constexpr int run_room_step = 64;
constexpr int run_room_extra = 68;

// The text attributes of the text placed last, to see when a new style
// (and a new run) is needed.
struct last_attributes {
    bool copied;  // false: the next text builds a new style
    int flags;
    unsigned char text[3], background[3];
    int font_size, shift;
    char *font_face;
};
last_attributes last_text;

int rgb_of(const unsigned char c[3]) { return c[0] << 16 | c[1] << 8 | c[2]; }
int max_of(int a, int b) { return a > b ? a : b; }

// A y above layout_marker_floor is an alignment mark, not a distance, and so counts as no offset.
int offset_of(const placed_object *o) { return o->y > layout_marker_floor ? 0 : o->y; }

// Margins are in units of 8 pixels: a width of 600 with right margin 2 and left margin 3 leaves
// 600 - 16 - 24 = 560. Margins wider than the paragraph give 0.
int max_width_of(const open_element *e) {
    int w = max_of(e->para.width - e->para.right_margin * 8, 0) - e->para.left_margin * 8;
    return w < 0 ? 0 : w;
}

bool element_has_link(const open_element *e) { return e->link || e->image_link || e->form_control || e->events; }
bool state_has_link(const link_state &s) { return s.url || s.image_url || s.form_field || s.events; }
bool same_text(const char *a, const char *b) { return !compare_nullable_texts(a, b); }

// Texts and event handlers are compared by content, the form control by its address.
bool same_link(const open_element *e, const link_state &s) {
    return same_text(e->link, s.url) && same_text(e->target, s.target) && same_text(e->image_link, s.image_url) &&
           e->form_control == s.form_field && !compare_event_handlers(e->events, s.events);
}

bool same_attributes(const open_element *e) {
    const last_attributes &l = last_text;
    return l.copied && l.flags == e->text_flags && !std::memcmp(l.text, e->text_color, 3) &&
           !std::memcmp(l.background, e->background_color, 3) && l.font_size == e->font_size &&
           l.shift == e->baseline_shift && same_text(l.font_face, e->font_face);
}

void remember_attributes(const open_element *e) {
    last_attributes &l = last_text;
    // The face is kept as a private copy, since the element it came from can be closed before the
    // next comparison.
    if (l.font_face) mem_free(l.font_face);
    l.font_face = copy_text(e->font_face);
    l.copied = true;
    l.flags = e->text_flags;
    std::memcpy(l.text, e->text_color, 3);
    std::memcpy(l.background, e->background_color, 3);
    l.font_size = e->font_size;
    l.shift = e->baseline_shift;
}

// The link entry that the current text belongs to (NULL for none), with
// its index in *index.
document_link *resolve_link(graphics_part *p, int *index) {
    open_element *top = top_element();
    link_state &s = current_link_state;
    formatted_document *d = p->document;
    *index = -1;
    // A link query skips this reuse and goes on to make a fresh entry. Otherwise text with an
    // unchanged link belongs to the entry made last.
    if (!link_query_slot && state_has_link(s) && same_link(top, s)) {
        if (!d) return nullptr;
        if (d->link_count == 0) internal_error("no link");
        *index = d->link_count - 1;
        return &d->links[*index];
    }
    clear_current_link_state();
    if (!element_has_link(top)) return nullptr;
    // The counter moves on even without a document, so measuring uses up the same numbers as the
    // real layout. Starting from 1, the first link raises it to 2 and gets number 1.
    p->link_counter++;
    remember_element_link(top);
    if (!d) return nullptr;
    document_link *l = new_document_link(d);
    l->number = p->link_counter - 1;
    fill_link_from_element(l, top);
    *index = d->link_count - 1;
    return l;
}

text_run *new_text_run(text_style *style, int height) {
    text_run *r = mem_calloc_record(text_run);
    r->head.ops = text_run_ops;
    r->head.height = height;
    r->style = text_style_hold(style);
    // Index 0 is a valid link, so the zeroed record needs -1 to mean no link.
    r->link_index = -1;
    r->capacity = run_room_extra;
    r->text = static_cast<char *>(mem_alloc(r->capacity));
    r->text[0] = 0;
    return r;
}

// The run's room for a text of this length, moving a break position that
// points into it.
void make_room(graphics_part *p, text_run *r, int old_length, int new_length) {
    if (old_length / run_room_step == new_length / run_room_step && new_length < r->capacity) return;
    // Rounding down to a step of 64 and adding 68 leaves at least 5 bytes beyond the text, enough
    // for the closing NUL. A run growing from 60 to 70 bytes gets 64 + 68 = 132.
    long want = static_cast<long>(new_length) / run_room_step * run_room_step + run_room_extra;
    if (want > 0x7FFFFFFF) block_too_large(__FILE__, __LINE__);
    if (want <= r->capacity) return;
    char *old = r->text;
    r->text = static_cast<char *>(mem_realloc(r->text, want));
    r->capacity = static_cast<int>(want);
    if (p->wrap.break_position && p->wrap.break_position >= old && p->wrap.break_position <= old + old_length)
        p->wrap.break_position = r->text + (p->wrap.break_position - old);
}

int space_width(text_style *s) { return styled_char_width(s, ' '); }

void append_object(line_object *l, placed_object *o) {
    if (l->count == l->capacity) {
        // Room grows 4, 8, 16 and so on, which keeps repeated appending cheap.
        long want = l->capacity ? 2L * l->capacity : 4;
        if (want * static_cast<long>(sizeof(placed_object *)) > 0x7FFFFFFF) block_too_large(__FILE__, __LINE__);
        l->objects = static_cast<placed_object **>(
            mem_realloc(l->objects, want * static_cast<long>(sizeof(placed_object *))));
        l->capacity = static_cast<int>(want);
    }
    l->objects[l->count++] = o;
}

bool ends_with_space(const text_run *r) {
    size_t n = std::strlen(r->text);
    return n && r->text[n - 1] == ' ';
}

// The break point a text placed next may use: the trailing blank of the
// pending run, else after the line's last object when that ends a word.
void set_break_after_line(graphics_part *p) {
    p->wrap.break_object = nullptr;
    p->wrap.break_position = nullptr;
    line_object *l = p->line;
    if (!l || !l->count) return;
    placed_object *last = l->objects[l->count - 1];
    if (is_text_run(last)) {
        // The cast relies on head being the first member of text_run.
        text_run *r = reinterpret_cast<text_run *>(last);
        if (ends_with_space(r)) {
            p->wrap.break_object = r;
            // The position is that of the blank itself, which split_line_object then drops from
            // both halves.
            p->wrap.break_position = r->text + std::strlen(r->text) - 1;
        }
        // A run without a trailing blank offers no break, because the text to come may continue
        // its last word.
        return;
    }
    p->wrap.break_object = last;
}

} // namespace

void forget_last_text_attributes(void) {
    if (last_text.font_face) mem_free(last_text.font_face);
    // With copied back to false, same_attributes fails for the next text whatever its attributes
    // are.
    last_text = last_attributes{};
}

void forget_last_link(void) { clear_current_link_state(); }

int round_up_to_power_of_two(int n) {
    // 0x40000000 is the largest power of two an int can hold; a bigger n would make the shift
    // overflow. An n of 5 gives 8, and n of 1 or less gives 1.
    if (n > 0x40000000) block_too_large(__FILE__, __LINE__);
    int r = 1;
    while (r < n) r <<= 1;
    return r;
}

int html_size_to_pixels(int size) {
    // Sixteenths of the configured size, so HTML size 3 is that size itself. With 14 configured,
    // size 4 gives 14 * 19 / 16 = 16, rounded down.
    static const int factor[7] = {14, 15, 16, 19, 22, 25, 28};
    if (size < 1) size = 1;
    if (size > 7) size = 7;
    return parse_options->font_size * factor[size - 1] / 16;
}

// The result is newly allocated and the caller frees it. Bold and fixed flags together give
// "century-bold-roman-serif-mono".
char *font_family_name(int flags) {
    char *s = copy_text("century");
    concat_text(&s, flags & text_bold ? "-bold" : "-medium");
    concat_text(&s, flags & text_italic ? "-italic-serif" : "-roman-serif");
    concat_text(&s, flags & text_fixed ? "-mono" : "-vari");
    return s;
}

void fix_text_contrast(int *text, int background) {
    // Green weighs most and blue least; the result runs from 0 to 2550, which makes 1275 the
    // middle.
    auto brightness = [](int c) { return 3 * (c >> 16 & 255) + 6 * (c >> 8 & 255) + (c & 255); };
    auto too_close = [&](int a, int b) {
        int d = brightness(a) - brightness(b);
        return d <= 400 && d >= -400;
    };
    // A readable colour stays as it is; otherwise the inverse of the background is tried, then
    // black or white. On 0x808080 (brightness 1280) the inverse 0x7F7F7F has 1270, still too
    // close, so the text becomes black.
    if (!too_close(*text, background)) return;
    *text = 0xFFFFFF ^ (background & 0xFFFFFF);
    if (!too_close(*text, background)) return;
    *text = brightness(background) > 1275 ? 0x000000 : 0xFFFFFF;
}

// The caller owns one reference to the returned style and has to release it.
text_style *style_from_attributes(const open_element *e) {
    int height = html_size_to_pixels(e->font_size);
    int text = rgb_of(e->text_color), background = rgb_of(e->background_color);
    fix_text_contrast(&text, background);
    char *font = font_family_name(e->text_flags);
    text_style *s = text_style_create(text, background, height, font, e->text_flags & text_underline ? 1 : 0);
    mem_free(font);
    return s;
}

namespace {

// On screen a piece counts its characters, not its bytes.
void take_text_for_run(void *state, const char *chars, int count, int *total) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so the two bytes C3 A9 count as one
    // character.
    for (int k = 0; k < count; k++)
        if ((static_cast<unsigned char>(chars[k]) & 0xC0) != 0x80) (*total)++;
    add_text_to_run(static_cast<graphics_part *>(state), chars, count);
}

} // namespace

int graphics_text_callback(void *state, const char *text, int length) {
    graphics_part *p = static_cast<graphics_part *>(state);
    // Frame characters skip decoding and go into the run byte for byte, so here the result is the
    // plain length.
    if (top_element()->text_flags & text_frame_chars) {
        add_text_to_run(p, text, length);
        return length;
    }
    // An empty text is still passed on, because a pending link query has to be answered even when
    // there is nothing to place.
    if (length <= 0) {
        add_text_to_run(p, nullptr, 0);
        return 0;
    }
    int total = 0;
    decode_document_text(text, length, true, take_text_for_run, p, &total);
    return total;
}

namespace {

// Nothing that takes room is on the line yet: named places (an element's
// id) may be.
bool line_takes_no_room(const graphics_part *p) {
    if (p->cx == -1) return true;
    if (p->pending_run && p->pending_run->head.width) return false;
    if (p->line)
        for (int i = 0; i < p->line->count; i++)
            if (p->line->objects[i]->width) return false;
    return true;
}

} // namespace

void add_text_to_run(graphics_part *p, const char *text, int length) {
    open_element *top = top_element();
    // The query comes before the length test and returns before any layout state changes other
    // than the link memory and its entries.
    if (link_query_slot) {
        int index;
        *link_query_slot = resolve_link(p, &index);
        return;
    }
    bool pre = top->para.align == align_preformatted;
    // Blanks at a line start are dropped. A text made up of nothing else returns below and leaves
    // cx at -1, so the line still counts as not begun.
    if (!pre)
        while (p->cx == -1 && length > 0 && text[0] == ' ') text++, length--;
    if (length <= 0) return;
    ignore_next_line_break = 0;
    // This has to be worked out before cx leaves -1 and before the run gains width, as both decide
    // whether the line is still empty. A hang above 0 lets a marker that arrives in several pieces
    // go on.
    bool hangs = list_marker_text && (p->hang > 0 || line_takes_no_room(p));
    p->cx = max_of(p->cx, top->para.left_margin * 8);

    // Attributes are compared after a change of the element stack, not for each piece of text. A
    // changed link starts a new run too, since a run carries a single link index.
    if (html_stack_changed || !p->style) {
        if (!same_attributes(top) || !p->style || !same_link(top, current_link_state)) {
            // The old run goes to the line first. It holds its own reference to its style, so the
            // part can release its one here.
            flush_text_run(p);
            remember_attributes(top);
            if (p->style) text_style_release(p->style);
            p->style = style_from_attributes(top);
        }
        html_stack_changed = 0;
    }

    if (!p->pending_run) {
        int height = p->style->height;
        text_run *r = new_text_run(p->style, height);
        // A lowered run of height 15 gets y = -5, measured upward from the line's bottom. A
        // positive shift is itself a font size: a shift worth 16 pixels with a run height of 14
        // gives 16 - 7 = 9.
        if (top->baseline_shift < 0)
            r->head.y = -(height / 3);
        else if (top->baseline_shift > 0)
            r->head.y = html_size_to_pixels(top->baseline_shift) - height / 2;
        int index;
        document_link *l = resolve_link(p, &index);
        if (l) {
            r->link_index = index;
            r->ordinal = l->piece_count++;
        }
        p->pending_run = r;
        p->pending_length = 0;
    }

    text_run *r = p->pending_run;
    // The length is counted afresh after a cut or a trim; at other times the cached value saves a
    // scan of the whole run.
    if (p->pending_length < 0) p->pending_length = static_cast<int>(std::strlen(r->text));
    int old_length = p->pending_length;
    long new_length = static_cast<long>(old_length) + length;
    if (new_length >= 0x7FFFFF00) block_too_large(__FILE__, __LINE__);
    make_room(p, r, old_length, static_cast<int>(new_length));
    std::memcpy(r->text + old_length, text, static_cast<size_t>(length));
    r->text[new_length] = 0;
    p->pending_length = static_cast<int>(new_length);
    // Just the new piece is measured and its width added, so a long run is not measured again with
    // each addition.
    int added = styled_text_width(r->style, r->text + old_length);
    r->head.width += added;
    if (hangs) {
        // The marker takes room left of the margin, not from the line.
        int room = std::min(added, top->para.left_margin * 8 - p->hang);
        if (room > 0) {
            p->hang += room;
            p->cx -= room;
            p->wrap.width -= room;
        }
    }

    if (pre) return;

    // The scan starts at the new piece, as wrap.width already covers the text before it.
    p->wrap.text = r->text + old_length;
    p->wrap.style = r->style;
    p->wrap.current_object = r;
    p->wrap.max_width = max_width_of(top);
    // One text may need several breaks: after each one the rest of the
    // pending run is scanned again on its new line.
    while (!wrap_text_scan(&p->wrap)) {
        split_line_object(p, static_cast<placed_object *>(p->wrap.break_object), p->wrap.break_position);
        text_run *now = p->pending_run;
        // A break after the whole pending run leaves no remainder to scan.
        if (!now) return;
        // split_line_object has counted the pending run into the new line's width, and the rescan
        // counts it again, so it is taken out here.
        p->wrap.width -= now->head.width;
        if (p->wrap.width < 0) p->wrap.width = 0;
        // The split may have left a break at the end of the pending run, which the rescan has not
        // reached yet. The search therefore starts from what already stands on the line before
        // that run.
        set_break_after_line(p);
        p->wrap.text = now->text;
        p->wrap.style = now->style;
        p->wrap.current_object = now;
        p->wrap.max_width = max_width_of(top_element());
    }
}

line_object *new_line_object(background *bg) {
    line_object *l = mem_calloc_record(line_object);
    l->head.ops = line_object_ops;
    l->bg = bg;
    // With count and capacity at 0, the first append replaces this marker through mem_realloc.
    l->objects = static_cast<placed_object **>(empty_block_marker);
    return l;
}

// A null object just makes sure that a line exists, which is how graphics_line_break gets a blank
// line.
void add_to_line(graphics_part *p, line_object **slot, placed_object *o) {
    if (o && (o->width < 0 || o->height < 0))
        internal_error("object has negative size: %d,%d", o->width, o->height);
    if (!*slot) {
        *slot = new_line_object(p->root->bg);
        if (!o) return;
    }
    if (!o) return;
    append_object(*slot, o);
    // -1 is a mark, not a coordinate, so it has to give way to the margin before a width is added.
    if (p->cx == -1) p->cx = top_element()->para.left_margin * 8;
    p->cx += o->width;
}

void flush_text_run(graphics_part *p) {
    if (!p->pending_run) return;
    text_run *r = p->pending_run;
    // The wrap state keeps any break point inside this run; split_line_object then finds the run
    // among the line's objects.
    p->pending_run = nullptr;
    add_to_line(p, &p->line, &r->head);
}

void place_object(graphics_part *p, placed_object *o) {
    ignore_next_line_break = 0;
    // Text gathered so far comes before the object, so it has to reach the line first.
    flush_text_run(p);
    p->wrap.max_width = max_of(top_element()->para.width - top_element()->para.right_margin * 8, 0) -
                        top_element()->para.left_margin * 8;
    // An object that fits exactly stays on the line. One wider than a whole line goes on a line of
    // its own start and sticks out, as there is nothing left to close before it.
    if (p->wrap.max_width < p->wrap.width + o->width) flush_line(p, 0);
    add_to_line(p, &p->line, o);
    p->wrap.break_object = o;
    p->wrap.break_position = nullptr;
    p->wrap.width += o->width;
}

void append_line_to_area(area_object *a, line_object *l) {
    if (a->count + 1 > a->capacity) {
        int want = round_up_to_power_of_two(a->count + 1);
        if (static_cast<long long>(want) * static_cast<long long>(sizeof(line_object *)) > 0x7FFFFFFF)
            block_too_large(__FILE__, __LINE__);
        a->lines = static_cast<line_object **>(
            mem_realloc(a->lines, static_cast<long>(want) * static_cast<long>(sizeof(line_object *))));
        a->capacity = want;
    }
    a->lines[a->count++] = l;
}

background *new_color_background(int color) {
    background *b = mem_calloc_record(background);
    b->kind = background_kind_color;
    b->color = color;
    return b;
}

// Closing a line leaves cx alone, because cx measures the text as if it were not wrapped;
// graphics_line_break is what resets it.
void flush_line(graphics_part *p, int minimum_height) {
    line_object *l = p->line;
    if (!l) return;
    // Trailing blanks must not affect alignment. A run of blanks alone shrinks to width 0, so the
    // search goes on to the left until something with width remains.
    for (int i = l->count - 1; i >= 0; i--) {
        placed_object *o = l->objects[i];
        if (is_text_run(o)) {
            text_run *r = reinterpret_cast<text_run *>(o);
            size_t n = std::strlen(r->text);
            if (r == p->pending_run) p->pending_length = -1;
            while (n && r->text[n - 1] == ' ') {
                r->text[--n] = 0;
                r->head.width -= space_width(r->style);
                if (r->head.width < 0) internal_error("xw(%d) < 0", r->head.width);
            }
        }
        if (o->width) break;
    }
    auto compute_height = [&]() {
        int h = minimum_height;
        for (int i = 0; i < l->count; i++) {
            placed_object *o = l->objects[i];
            // Objects without width, such as named places, do not make the line taller.
            if (o->width) h = max_of(h, offset_of(o) + o->height);
        }
        return h;
    };
    int sum = 0, lowest = 0;
    for (int i = 0; i < l->count; i++) {
        sum += l->objects[i]->width;
        if (l->objects[i]->y <= layout_marker_floor && l->objects[i]->y < lowest) lowest = l->objects[i]->y;
    }
    // Offsets are raised until the lowest is 0. A lowered run with y = -5 and height 15 beside
    // normal text of height 20 gives offsets 0 and 5, and a line height of 25.
    if (lowest < 0)
        for (int i = 0; i < l->count; i++)
            if (l->objects[i]->y <= layout_marker_floor) l->objects[i]->y -= lowest;
    int height = compute_height();

    open_element *top = top_element();
    int w = top->para.width, left = top->para.left_margin * 8, right = top->para.right_margin * 8;
    left -= p->hang;
    // The hang belongs to this line alone; the next one starts at the margin again.
    p->hang = 0;
    int x = left;
    // The middle lies between the two margins: with w = 600, both margins 40 and sum = 200, x is
    // (560 + 40 - 200) / 2 = 200.
    if (top->para.align == align_center)
        x = (max_of(w - right, 0) + left - sum) / 2;
    else if (top->para.align == align_right)
        x = max_of(w - right, 0) - sum;
    // A line too wide for its space starts at the left edge and runs over on the right.
    if (x < left) x = left;
    for (int i = 0; i < l->count; i++) {
        placed_object *o = l->objects[i];
        o->x = x;
        x += o->width;
        // From here y is the distance from the line's top, no longer an offset from its bottom or
        // a mark. In the example of height 25, the normal text gets 25 - 20 - 5 = 0 and the
        // lowered run 25 - 15 - 0 = 10.
        if (o->y == layout_align_top_marker)
            o->y = 0;
        else if (o->y == layout_align_middle_marker)
            o->y = (height - o->height + 1) / 2;
        else
            o->y = height - o->height - o->y;
    }
    l->head.x = 0;
    l->head.width = w;
    l->head.height = height;
    l->head.y = p->cy;
    area_object *a = p->root;
    a->head.width = max_of(a->head.width, l->head.width);
    p->cy += height;
    a->head.height = p->cy;
    append_line_to_area(a, l);
    p->line = nullptr;
    p->wrap.width = 0;
    p->wrap.break_object = nullptr;
    p->wrap.break_position = nullptr;
}

// Ends the line after the object, or inside a run when a position is given, and carries what
// follows to the next line. The object must be on the open line or be the pending run.
void split_line_object(graphics_part *p, placed_object *o, const char *position) {
    text_run *cont = nullptr;
    bool pending_untouched = true;
    if (position) {
        if (!o || !is_text_run(o)) internal_error("split_line_object: bad wrap");
        text_run *r = reinterpret_cast<text_run *>(o);
        size_t at = static_cast<size_t>(position - r->text);
        cont = new_text_run(r->style, r->head.height);
        cont->head.y = r->head.y;
        cont->link_index = r->link_index;
        cont->ordinal = r->ordinal;
        // Cutting "ab cd" at 2 gives "ab" and "cd"; "abcd" at 2 gives "ab-" and "cd". The rest is
        // copied before the cut, since the hyphen and the NUL overwrite its first bytes.
        const char *rest = r->text[at] == ' ' ? r->text + at + 1 : r->text + at;
        size_t rest_length = std::strlen(rest);
        if (rest_length + 1 > static_cast<size_t>(cont->capacity)) {
            long want = static_cast<long>(rest_length) / run_room_step * run_room_step + run_room_extra;
            cont->text = static_cast<char *>(mem_realloc(cont->text, want));
            cont->capacity = static_cast<int>(want);
        }
        std::memcpy(cont->text, rest, rest_length + 1);
        if (r->text[at] == ' ') {
            r->text[at] = 0;
        } else {
            r->text[at] = '-';
            r->text[at + 1] = 0;
        }
        // Both halves are measured anew, as the blank or hyphen at the break changes the total.
        r->head.width = styled_text_width(r->style, r->text);
        cont->head.width = styled_text_width(cont->style, cont->text);
        if (r == p->pending_run) p->pending_length = -1;
    }
    line_object *l = p->line;
    int index = -1;
    if (l)
        for (int i = 0; i < l->count; i++)
            if (l->objects[i] == o) index = i;
    // Nothing follows the break on this line, so closing it is enough; the next add_to_line opens
    // a new one.
    if (!position && l && index == l->count - 1 && index >= 0) {
        flush_line(p, 0);
    } else if (index >= 0) {
        // The objects after the break move to the new line and the old count shrinks, so each has
        // one owner. flush_line clears p->line, so the new line can be installed only after it.
        line_object *fresh = new_line_object(l->bg);
        if (cont) append_object(fresh, &cont->head);
        for (int i = index + 1; i < l->count; i++) append_object(fresh, l->objects[i]);
        l->count = index + 1;
        flush_line(p, 0);
        p->line = fresh;
        int sum = 0;
        for (int i = 0; i < fresh->count; i++) sum += fresh->objects[i]->width;
        // flush_line has reset the width to 0, so it is summed up again from the objects that
        // moved.
        p->wrap.width = sum;
    } else if (o && o == &p->pending_run->head) {
        text_run *r = p->pending_run;
        p->pending_run = nullptr;
        // The first half joins what the line already holds before the line is closed; the second
        // half, if there is one, becomes the new pending run.
        add_to_line(p, &p->line, &r->head);
        flush_line(p, 0);
        p->pending_run = cont;
        p->pending_length = -1;
        if (cont) {
            p->wrap.width = cont->head.width;
            // A blank dropped at the break still belongs to the unwrapped width, and add_to_line
            // has counted the first half alone.
            p->cx += space_width(cont->style);
        }
        pending_untouched = false;
    } else {
        if (cont) cont->head.ops.destroy(&cont->head);
        internal_error("split_line_object: bad wrap");
    }
    // A pending run that was not cut follows the moved objects, so its width belongs to the new
    // line.
    if (pending_untouched && p->pending_run) p->wrap.width += p->pending_run->head.width;
    p->wrap.break_object = nullptr;
    p->wrap.break_position = nullptr;
    if (p->pending_run && ends_with_space(p->pending_run)) {
        p->wrap.break_position = p->pending_run->text + std::strlen(p->pending_run->text) - 1;
        p->wrap.break_object = p->pending_run;
    }
}

void graphics_line_break(void *state) {
    graphics_part *p = static_cast<graphics_part *>(state);
    if (ignore_next_line_break) {
        ignore_next_line_break = 0;
        return;
    }
    flush_text_run(p);
    if (p->line) {
        flush_line(p, 0);
    } else {
        // A break with nothing before it yields an empty line as tall as the current font.
        add_to_line(p, &p->line, nullptr);
        flush_line(p, html_size_to_pixels(top_element()->font_size));
    }
    // The unwrapped width has to be recorded before cx is reset for the next line.
    p->xmax = max_of(p->xmax, p->cx);
    p->cx = -1;
}
