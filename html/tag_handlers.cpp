/*
 * Applies the effect of start tags to the text being formatted, mostly by changing the colours,
 * flags, margins and alignment of the top element on the open-element stack. Text that a tag
 * itself produces, such as list markers and quotes, goes out through html_emit and html_emit_text,
 * and things that are not text, such as anchors, scripts and rules, through html_special. Lists
 * share state: UL, OL and DL set level, counter, style and margins, which LI, DT and DD read
 * later. Many handlers branch on graphics_mode, because margins count characters in text mode.
 */
#include "html/tag_handlers.h"

#include "core/event_loop.h"
#include "html/element_stack.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "net/url.h"

static int value_is(const char *value, const char *wanted) { return value && !compare_texts_nocase(value, wanted); }

// Keeps a third of the line for text in deeply nested lists: at width 80 the limit is 2 * 80 / 3 =
// 53, so a margin of 60 becomes 53. Inside tables no limit applies.
static void cut_to_two_thirds(paragraph_attributes &p) {
    if (table_nesting_level == 0 && p.left_margin > 2 * p.width / 3) p.left_margin = 2 * p.width / 3;
}

// A missing or unknown value leaves the alignment alone. Only "center" also changes margins, so it
// matters whether a caller sets its margins before or after this call.
void apply_div_alignment(const char *attributes) {
    char *v = attribute_value(attributes, "align");
    if (!v) return;
    paragraph_attributes &p = top_element()->para;
    if (value_is(v, "left")) {
        p.align = align_left;
    } else if (value_is(v, "right")) {
        p.align = align_right;
    } else if (value_is(v, "center")) {
        p.align = align_center;
        if (table_nesting_level == 0 && !graphics_mode) p.left_margin = p.right_margin = 0;
    } else if (value_is(v, "justify")) {
        p.align = align_justify;
    }
    mem_free(v);
}

void handle_span_tag(const char *) {}

static void set_flag_with_events(const char *attributes, int flag) {
    collect_element_events(attributes);
    top_element()->text_flags |= flag;
}

void handle_bold_tag(const char *attributes) { set_flag_with_events(attributes, text_bold); }
void handle_italic_tag(const char *attributes) { set_flag_with_events(attributes, text_italic); }
void handle_underline_tag(const char *attributes) { set_flag_with_events(attributes, text_underline); }
void handle_fixed_tag(const char *attributes) { set_flag_with_events(attributes, text_fixed); }

// Cells have no raised or struck text, so text mode marks what the text
// means the way readers of text browsers know: x^2, H[2]O, quotes, and
// [S:struck:S].
static void mark_text_mode(const char *opening, const char *closing) {
    if (graphics_mode) return;
    html_emit_text(opening);
    // Kept by pointer, not copied, so the text has to outlive the element; the callers pass
    // literals or null.
    top_element()->closing_mark = closing;
}

void handle_sub_tag(const char *attributes) {
    collect_element_events(attributes);
    open_element *e = top_element();
    e->font_size = 1;
    e->baseline_shift = -1;
    mark_text_mode("[", "]");
}

void handle_sup_tag(const char *attributes) {
    collect_element_events(attributes);
    open_element *e = top_element();
    e->font_size = 1;
    // A superscript inside a raised element keeps the existing shift; a shift of zero or below, as
    // a subscript sets, is replaced by 1.
    if (e->baseline_shift <= 0) e->baseline_shift = 1;
    mark_text_mode("^", nullptr);
}

// A quotation inside another takes the single quotes.
void handle_quote_tag(const char *attributes) {
    set_flag_with_events(attributes, text_italic);
    // Counts the Q elements that enclose this one, starting below the top so that it does not
    // count itself and stopping at the list head. An odd count takes single quotes: the outermost
    // Q gets double ones, the second single, the third double again.
    int depth = 0;
    for (open_element *e = top_element()->next; static_cast<void *>(e) != &html_stack; e = e->next)
        if (e->tag_name && e->tag_name_length == 1 && (*e->tag_name | 0x20) == 'q') depth++;
    if (depth & 1)
        mark_text_mode("&lsquo;", "&rsquo;");
    else
        mark_text_mode("&ldquo;", "&rdquo;");
}

void handle_strike_tag(const char *attributes) {
    set_flag_with_events(attributes, text_underline);
    mark_text_mode("[S:", ":S]");
}

void handle_invert_tag(const char *attributes) {
    collect_element_events(attributes);
    open_element *e = top_element();
    unsigned char t[3];
    std::memcpy(t, e->text_color, 3);
    std::memcpy(e->text_color, e->background_color, 3);
    std::memcpy(e->background_color, t, 3);
    // Toggled like the colours are swapped, so an inversion inside an inversion gives back the
    // normal look.
    e->text_flags ^= text_inverted;
}

void handle_font_tag(const char *attributes) {
    open_element *e = top_element();
    if (char *v = attribute_value(attributes, "size")) {
        const char *s = v;
        int sign = 0;
        if (*s == '+' || *s == '-') sign = *s++ == '+' ? 1 : -1;
        int ok = *s != 0;
        for (const char *d = s; *d; d++)
            if (*d < '0' || *d > '9') ok = 0;
        // Only digits after an optional sign count; "3px" or a lone "+" leaves the size unchanged.
        if (ok) {
            unsigned long n = 0;
            // Stops once n exceeds 7, so a long row of digits cannot overflow.
            for (const char *d = s; *d && n <= 7; d++) n = n * 10 + static_cast<unsigned long>(*d - '0');
            int size = n > 7 ? 7 : static_cast<int>(n);
            // A signed size is relative to the current one: at size 3, "+2" gives 5, while "-9" is
            // first cut to 7, gives -4 and ends as 1.
            if (sign) size = e->font_size + sign * size;
            if (size < 1) size = 1;
            if (size > 7) size = 7;
            e->font_size = size;
        }
        mem_free(v);
    }
    read_color_attribute(attributes, "color", e->text_color);
}

static void replace_text(char **slot, char *text) {
    if (*slot) mem_free(*slot);
    *slot = text;
}

void handle_a_tag(const char *attributes) {
    int events = collect_element_events(attributes);
    open_element *e = top_element();
    char *href = attribute_url_value(attributes, "href");
    if (href) replace_text(&e->link, resolve_relative_url(e->base_url, href));
    char *target = target_attribute(attributes);
    replace_text(&e->target, target ? target : copy_text(e->base_target));
    apply_link_color();
    // An anchor with neither href nor events has no effect on the text, so its element is dropped
    // at once. e must not be used after this; the name below is read from the attributes instead.
    if (!href && !events) remove_open_element(e);
    if (href) mem_free(href);
    if (char *name = attribute_value(attributes, "name")) {
        html_special(special_anchor, name);
        mem_free(name);
    }
}

void handle_base_tag(const char *attributes) {
    open_element *e = top_element();
    if (char *href = attribute_url_value(attributes, "href")) {
        // Resolved against the bottom element's base, not the one on the top element. If that
        // fails, the old base stays.
        char *base = resolve_relative_url(bottom_element()->base_url, href);
        mem_free(href);
        if (base) {
            drop_shared_text(e->base_url);
            e->base_url = new_shared_text(base);
            mem_free(base);
            html_special(special_base, e->base_url);
        }
    }
    if (char *target = target_attribute(attributes)) replace_text(&e->base_target, target);
}

void handle_body_tag(const char *attributes) {
    open_element *e = top_element();
    read_color_attribute(attributes, "text", e->text_color);
    read_color_attribute(attributes, "link", e->link_color);
    read_color_attribute(attributes, "vlink", e->visited_color);
    // A page whose only code is its onload still has code to run.
    if (has_attribute(attributes, "onload")) html_special(special_script, nullptr);
}

static void make_invisible(void) {
    open_element *e = top_element();
    e->stop_mark = stop_here;
    e->invisible = 1;
}

void handle_invisible_tag(const char *) { make_invisible(); }

void handle_script_tag(const char *attributes) {
    char *src = attribute_url_value(attributes, "src");
    // src is null for a script without that attribute; the call is made either way, before the
    // content is hidden.
    html_special(special_script, src);
    if (src) mem_free(src);
    make_invisible();
}

void handle_noscript_tag(const char *) {
    if (parse_options->scripts) make_invisible();
}

void handle_br_tag(const char *attributes) {
    apply_div_alignment(attributes);
    // The first BR only sets the flag here; one that follows while it is still set asks for two
    // breaks, which leaves an empty line.
    if (last_was_br) html_line_breaks(2);
    last_was_br = 1;
}

void handle_div_tag(const char *attributes) { apply_div_alignment(attributes); }

static void center_top(void) {
    paragraph_attributes &p = top_element()->para;
    p.align = align_center;
    if (table_nesting_level == 0 && !graphics_mode) p.left_margin = p.right_margin = 0;
}

void handle_center_tag(const char *) { center_top(); }

void handle_p_tag(const char *attributes) {
    paragraph_attributes &p = top_element()->para;
    if (p.left_margin < part_margin) p.left_margin = part_margin;
    if (p.right_margin < part_margin) p.right_margin = part_margin;
    // Comes after the margins are raised, because centring in text mode outside tables sets them
    // back to 0.
    apply_div_alignment(attributes);
}

void handle_blockquote_tag(const char *) {
    paragraph_attributes &p = top_element()->para;
    p.left_margin += 2;
    p.align = align_left;
}

void handle_address_tag(const char *) {
    paragraph_attributes &p = top_element()->para;
    p.left_margin += 1;
    p.align = align_left;
}

void handle_pre_tag(const char *) {
    open_element *e = top_element();
    e->text_flags |= text_fixed;
    e->para.align = align_preformatted;
    e->para.right_margin = 0;
    // In a window the page's margin costs no columns: preformatted text
    // starts where the body text does.
    if (graphics_mode) return;
    // Preformatted text gives up most of the page's own margin for width,
    // but keeps what lists, quotes and definitions indented it by.
    // In a list item it starts where the item's text does.
    int margin = e->para.left_margin;
    // With part_margin 3 and a left margin of 7, the 4 columns of indentation stay and the page's
    // part shrinks to 1, giving 5. A margin of 3 has no indentation and becomes 1; a margin of 0
    // stays 0.
    int page_margin = part_margin > 1 ? 1 : 0;
    if (!e->para.list_level)
        e->para.left_margin = margin > part_margin ? margin - part_margin + page_margin : margin > 1 ? 1 : 0;
    e->para.right_margin = 0;
}

void handle_form_tag(const char *) {}

void handle_heading_tag(const char *attributes) {
    open_element *e = top_element();
    // The level is the second character of the tag name, so H3 gives 3; anything outside 1 to 6
    // counts as 1.
    int level = e->tag_name && e->tag_name_length == 2 ? e->tag_name[1] - '0' : 1;
    if (level < 1 || level > 6) level = 1;
    if (graphics_mode) {
        apply_div_alignment(attributes);
        e->font_size = 8 - level;
        e->text_flags |= text_bold;
        return;
    }
    e->para.align = align_left;
    if (level == 1) {
        center_top();
        return;
    }
    apply_div_alignment(attributes);
    // H2 gets 0, H3 gets 2 and H6 gets 8 columns. The switch puts them on the side the text is
    // aligned to and replaces the inherited margins instead of adding to them.
    int indent = (level - 2) * 2;
    paragraph_attributes &p = e->para;
    switch (p.align) {
    case align_left: p.left_margin = indent, p.right_margin = 0; break;
    case align_right: p.left_margin = 0, p.right_margin = indent; break;
    case align_center: p.left_margin = p.right_margin = 0; break;
    case align_justify: p.left_margin = p.right_margin = indent; break;
    }
}

void handle_hr_tag(const char *attributes) {
    int size = number_attribute(attributes, "size");
    // The rule gets an element of its own, removed at the end, so that dropping the link and
    // changing margins does not affect the text after it.
    push_open_element();
    open_element *e = top_element();
    e->para.align = align_center;
    if (e->link) mem_free(e->link);
    e->link = nullptr;
    e->form_control = nullptr;
    apply_div_alignment(attributes);
    if (e->para.align == align_justify) e->para.align = align_center;
    // Set after the alignment, since centring may have cleared the margins.
    e->para.left_margin = e->para.right_margin = part_margin;
    int width = width_attribute(attributes, "width", 1);
    if (!graphics_mode) {
        const char line = static_cast<char>(size == 0 || size == 1 ? 0xC4 : 0xCD);
        // At width 80 with part_margin 3 the default is 80 - 6 - 4 = 70 characters.
        if (width < 0) width = e->para.width - 2 * part_margin - 4;
        e->text_flags = text_frame_chars;
        html_special(special_nowrap, reinterpret_cast<void *>(static_cast<intptr_t>(1)));
        for (int i = 0; i < width; i++) html_emit(&line, 1);
        html_special(special_nowrap, reinterpret_cast<void *>(static_cast<intptr_t>(0)));
    } else {
        if (size < 0) size = 2;
        if (width < 0) width = e->para.width - 16 * part_margin - 48;
        if (width >= 0) {
            horizontal_rule rule = {size, width};
            html_special(special_rule, &rule);
        }
    }
    html_line_breaks(2);
    remove_open_element(e);
}

void handle_ul_tag(const char *attributes) {
    open_element *e = top_element();
    paragraph_attributes &p = e->para;
    p.list_level++;
    // A counter of 0 is what tells handle_li_tag to draw a bullet; list_style 1, 2 and 3 then
    // select '*', 'o' and '+'.
    p.list_counter = 0;
    p.list_style = 1;
    if (char *type = attribute_value(attributes, "type")) {
        if (value_is(type, "disc") || value_is(type, "circle")) p.list_style = 2;
        if (value_is(type, "square")) p.list_style = 3;
        mem_free(type);
    }
    p.left_margin += p.list_level > 1 ? 3 : 2;
    cut_to_two_thirds(p);
    p.align = align_left;
    e->stop_mark = stop_here;
}

void handle_ol_tag(const char *attributes) {
    open_element *e = top_element();
    paragraph_attributes &p = e->para;
    p.list_level++;
    int start = number_attribute(attributes, "start");
    p.list_counter = start < 0 ? 1 : start;
    p.list_style = 1;
    if (char *type = attribute_value(attributes, "type")) {
        static const struct {
            const char *name;
            int style;
        } types[] = {{"1", 1}, {"a", 2}, {"A", 3}, {"r", 4}, {"i", 4}, {"R", 5}, {"I", 5}};
        for (const auto &t : types)
            if (!std::strcmp(type, t.name)) p.list_style = t.style;
        mem_free(type);
    }
    // Numbered from 0 (as generated manuals number their steps), not bulleted.
    if (!p.list_counter) p.list_style |= list_style_ordered_from_zero;
    // Text mode adds little here because handle_li_tag later indents by the width of each number.
    if (!graphics_mode) {
        if (p.list_level > 1) p.left_margin++;
        cut_to_two_thirds(p);
    }
    p.align = align_left;
    e->stop_mark = stop_here;
}

void handle_li_tag(const char *attributes) {
    open_element *e = top_element();
    paragraph_attributes &p = e->para;
    int style = p.list_style & list_style_mask;
    int ordered_from_zero = p.list_style & list_style_ordered_from_zero;
    p.list_style &= ~list_style_ordered_from_zero;
    if (p.list_counter == 0 && !ordered_from_zero) {
        char marker[] = "*&nbsp;";
        if (style == 2) marker[0] = 'o';
        if (style == 3) marker[0] = '+';
        if (graphics_mode) p.left_margin += 2;
        list_marker_text = graphics_mode;
        html_emit_text(marker);
        list_marker_text = 0;
        // In text mode the margin grows after the marker is out, so the marker stands at the
        // list's margin and later lines start two columns in, under the item's text. In graphics
        // mode it grows before.
        if (!graphics_mode) p.left_margin += 2;
        p.align = align_left;
        pending_space = -1;
    } else {
        int value = number_attribute(attributes, "value");
        if (value >= 0) p.list_counter = value;
        if (graphics_mode) p.left_margin += 4;
        list_marker_text = graphics_mode;
        int n = p.list_counter;
        int letters = style == 2 || style == 3;
        int roman = style == 4 || style == 5;
        // One leading blank lines up the numbers 1 to 9 with 10 to 99. Letters get it too, roman
        // numerals do not.
        int pad = letters || (!roman && n <= 9);
        if (pad) html_emit_text("&nbsp;");
        char number[32];
        if (letters) {
            // Wraps after 26 items, so 27 is 'a' again; adding 26 keeps the index in range for n
            // of 0 or less, and 0 gives 'z'.
            number[0] = static_cast<char>((style == 2 ? 'a' : 'A') + ((n - 1) % 26 + 26) % 26);
            number[1] = 0;
        } else if (roman) {
            roman_numeral(number, n);
            if (style == 5)
                for (char *c = number; *c; c++) *c = static_cast<char>(ascii_upcase(static_cast<unsigned char>(*c)));
        } else {
            format_number(number, sizeof number, n);
        }
        html_emit_text(number);
        html_emit_text(".&nbsp;");
        list_marker_text = 0;
        // The 2 covers the dot and the blank after it. Item 9 adds 2 + 1 + 1 = 4 and item 10 adds
        // 2 + 2 + 0 = 4, so their texts align.
        if (!graphics_mode) p.left_margin += 2 + static_cast<int>(std::strlen(number)) + pad;
        p.align = align_left;
        // The item's own counter is cleared, while the one in the element below it, where the next
        // LI finds its number, moves on. The test keeps the list head from being treated as an
        // element.
        p.list_counter = 0;
        if (static_cast<void *>(e->next) != &html_stack) {
            e->next->para.list_counter++;
            e->next->para.list_style &= ~list_style_ordered_from_zero;
        }
        pending_space = -1;
    }
    line_breaks_done = 2;
    item_marker_pending = 1;
}

void handle_dl_tag(const char *attributes) {
    open_element *e = top_element();
    paragraph_attributes &p = e->para;
    p.list_style &= ~list_style_compact;
    if (has_attribute(attributes, "compact")) p.list_style |= list_style_compact;
    if (p.list_level > 0) p.left_margin += 5;
    p.list_level++;
    p.list_counter = 0;
    p.list_style &= ~list_style_ordered_from_zero;
    p.align = align_left;
    // Remembered as the base for DT and DD, which set their margins from it, so indentation does
    // not pile up from one definition to the next.
    p.definition_margin = p.left_margin;
    e->stop_mark = stop_here;
    if (!(p.list_style & list_style_compact)) {
        html_line_breaks(2);
        e->line_breaks = 2;
    }
}

void handle_dt_tag(const char *attributes) {
    // Closes what earlier terms and definitions left open within the DL. The top element may
    // change here, so it is fetched afterwards.
    close_elements_until(0, "", "DL", nullptr);
    paragraph_attributes &p = top_element()->para;
    p.align = align_left;
    p.left_margin = p.definition_margin;
    if (!(p.list_style & list_style_compact) && !has_attribute(attributes, "compact")) html_line_breaks(2);
}

void handle_dd_tag(const char *) {
    close_elements_until(0, "", "DL", nullptr);
    paragraph_attributes &p = top_element()->para;
    // Tables get the smaller indent because their columns are narrow.
    p.left_margin = p.definition_margin + (table_nesting_level > 0 ? 3 : 8);
    cut_to_two_thirds(p);
    p.align = align_left;
}

void handle_table_tag(const char *attributes) {
    open_element *e = top_element();
    e->para.left_margin = e->para.right_margin = part_margin;
    e->para.align = align_left;
    apply_div_alignment(attributes);
    e->text_flags = 0;
}

void handle_tr_tag(const char *attributes) { apply_div_alignment(attributes); }

static void table_cell(int bold) {
    // Ends a cell that was left open before this one is styled, so the top element has to be
    // fetched after it. The blank emitted below keeps neighbouring cells apart.
    close_elements_until(1, "TD", "TH", "", "TR", "TABLE", nullptr);
    open_element *e = top_element();
    if (bold)
        e->text_flags |= text_bold;
    else
        e->text_flags &= ~text_bold;
    html_emit(" ", 1);
}

void handle_td_tag(const char *) { table_cell(0); }
void handle_th_tag(const char *) { table_cell(1); }
