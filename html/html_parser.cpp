/*
 * Drives the formatter through a range of HTML: text, line breaks and special items go out through
 * callbacks, while a stack of open elements holds the current attributes. parse_html_range steps
 * through the bytes and keeps the text from run to html as not yet emitted; every branch that
 * emits something else must flush that text first. Tags go through handle_tag to the rules of
 * tag_table, which say how many line breaks a tag makes and how it is paired. The callbacks and
 * spacing state are globals, so a nested parse overwrites them and the outer one must install its
 * callbacks again.
 */
#include "html/html_parser.h"

#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/charsets.h"
#include "core/event_loop.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/frames.h"
#include "html/head_scan.h"
#include "html/images.h"
#include "html/neighbours.h"
#include "html/select_textarea.h"
#include "html/tag_handlers.h"
#include "html/tag_scanner.h"
#include "terminal/cells.h"

// Called by the main loop each time the countdown runs out. It may set parse_stop, which is
// checked right after the call.
void (*parse_pause_hook)(void);
// Nonzero ends the main loop before its next step; text already passed over is still emitted. The
// parser does not clear it, so an outer parse ends too.
int parse_stop;

namespace {
// Shared by all parses and not reset when one starts, so a long series of short ranges reaches the
// pause as surely as one long range.
int pause_countdown = parse_pause_interval;
}  // namespace

// Name, handler, line breaks and pairing. A paired tag pushes an element that its end tag removes,
// an empty one pushes none and its end tag is ignored. pairing_closes_own also lets a start tag
// end an open element of its name; pairing_list_item does so within its list and ignores the end
// tag. Each name must start with a letter, because find_tag_rule indexes by it.
const tag_rule tag_table[tag_rule_count] = {
    {"SPAN", handle_span_tag, 0, pairing_paired},
    {"B", handle_bold_tag, 0, pairing_paired},
    {"STRONG", handle_bold_tag, 0, pairing_paired},
    {"DFN", handle_bold_tag, 0, pairing_paired},
    {"I", handle_italic_tag, 0, pairing_paired},
    {"Q", handle_quote_tag, 0, pairing_paired},
    {"CITE", handle_italic_tag, 0, pairing_paired},
    {"EM", handle_italic_tag, 0, pairing_paired},
    {"ABBR", handle_italic_tag, 0, pairing_paired},
    {"U", handle_underline_tag, 0, pairing_paired},
    {"S", handle_strike_tag, 0, pairing_paired},
    {"STRIKE", handle_strike_tag, 0, pairing_paired},
    {"FIXED", handle_fixed_tag, 0, pairing_paired},
    {"CODE", handle_fixed_tag, 0, pairing_paired},
    {"TT", handle_fixed_tag, 0, pairing_paired},
    {"KBD", handle_fixed_tag, 0, pairing_paired},
    {"SAMP", handle_fixed_tag, 0, pairing_paired},
    {"SUB", handle_sub_tag, 0, pairing_paired},
    {"SUP", handle_sup_tag, 0, pairing_paired},
    {"FONT", handle_font_tag, 0, pairing_paired},
    {"INVERT", handle_invert_tag, 0, pairing_paired},
    {"A", handle_a_tag, 0, pairing_closes_own},
    {"IMG", handle_image_tag, 0, pairing_empty},
    {"IMAGE", handle_image_tag, 0, pairing_empty},
    {"OBJECT", handle_object_tag, 0, pairing_paired},
    {"EMBED", handle_embed_tag, 0, pairing_empty},
    {"BASE", handle_base_tag, 0, pairing_empty},
    {"BASEFONT", handle_font_tag, 0, pairing_empty},
    {"BODY", handle_body_tag, 0, pairing_paired},
    {"TITLE", handle_invisible_tag, 0, pairing_paired},
    {"SCRIPT", handle_script_tag, 0, pairing_paired},
    {"NOSCRIPT", handle_noscript_tag, 0, pairing_paired},
    {"STYLE", handle_invisible_tag, 0, pairing_paired},
    {"NOEMBED", handle_invisible_tag, 0, pairing_paired},
    {"BR", handle_br_tag, 1, pairing_empty},
    {"DIV", handle_div_tag, 1, pairing_paired},
    {"CENTER", handle_center_tag, 1, pairing_paired},
    {"CAPTION", handle_center_tag, 1, pairing_paired},
    {"P", handle_p_tag, 2, pairing_closes_own},
    {"HR", handle_hr_tag, 2, pairing_empty},
    {"H1", handle_heading_tag, 2, pairing_closes_own},
    {"H2", handle_heading_tag, 2, pairing_closes_own},
    {"H3", handle_heading_tag, 2, pairing_closes_own},
    {"H4", handle_heading_tag, 2, pairing_closes_own},
    {"H5", handle_heading_tag, 2, pairing_closes_own},
    {"H6", handle_heading_tag, 2, pairing_closes_own},
    {"BLOCKQUOTE", handle_blockquote_tag, 2, pairing_paired},
    {"ADDRESS", handle_address_tag, 2, pairing_paired},
    {"PRE", handle_pre_tag, 2, pairing_paired},
    {"LISTING", handle_pre_tag, 2, pairing_paired},
    {"UL", handle_ul_tag, 1, pairing_paired},
    {"DIR", handle_ul_tag, 1, pairing_paired},
    {"MENU", handle_ul_tag, 1, pairing_paired},
    {"OL", handle_ol_tag, 1, pairing_paired},
    {"LI", handle_li_tag, 1, pairing_list_item},
    {"DL", handle_dl_tag, 1, pairing_paired},
    {"DT", handle_dt_tag, 1, pairing_empty},
    {"DD", handle_dd_tag, 1, pairing_empty},
    {"TABLE", handle_table_tag, 2, pairing_paired},
    {"TR", handle_tr_tag, 1, pairing_paired},
    {"TD", handle_td_tag, 0, pairing_paired},
    {"TH", handle_th_tag, 0, pairing_paired},
    {"FORM", handle_form_tag, 1, pairing_paired},
    {"INPUT", handle_input_tag, 0, pairing_empty},
    {"TEXTAREA", handle_textarea_tag, 0, pairing_empty},
    {"SELECT", handle_select_tag, 0, pairing_paired},
    {"OPTION", handle_option_tag, 1, pairing_empty},
    {"BUTTON", handle_button_tag, 0, pairing_paired},
    {"LINK", handle_link_tag, 1, pairing_empty},
    {"IFRAME", handle_iframe_tag, 1, pairing_empty},
    {"FRAME", handle_frame_tag, 1, pairing_empty},
    {"FRAMESET", handle_frameset_tag, 1, pairing_paired},
    {"NOFRAMES", handle_noframes_tag, 0, pairing_paired},
};

// Takes the name without the slash of an end tag; a '/' in front would match no letter and find
// nothing.
const tag_rule *find_tag_rule(const char *name, int length) {
    if (length <= 0) return nullptr;
    // Every tag of every pass over a table comes here: look at the first
    // letter before measuring a name.
    struct named_rule {
        int length;
        const tag_rule *rule;
    };
    // The rules by the first letter of their names, in table order.
    static const std::vector<named_rule> *const by_letter = [] {
        // Built once, on the first call, and kept for the life of the program. It points into
        // tag_table, which is constant.
        auto *index = new std::vector<named_rule>[26];
        for (const tag_rule &r : tag_table)
            index[(r.name[0] & 0xDF) - 'A'].push_back({static_cast<int>(std::strlen(r.name)), &r});
        return index;
    }();
    // Clearing this bit folds lower case to upper: 'a' is 0x61 and becomes 0x41. Digits,
    // punctuation and bytes from 0x80 up land outside A to Z and are turned away.
    unsigned char first = static_cast<unsigned char>(name[0]) & 0xDF;
    if (first < 'A' || first > 'Z') return nullptr;
    for (const named_rule &n : by_letter[first - 'A'])
        if (n.length == length && !compare_bytes_nocase(n.rule->name, name, length)) return n.rule;
    return nullptr;
}

// Gives the character at pos, with a numeric entity decoded, or -1 for a '&' that begins no
// complete one. Callers must check pos against end first, as reading at the end is a fatal error.
// On -1 the length stays 1, which covers the '&' alone.
int qd(const char *pos, const char *end, int *length) {
    if (pos >= end)
        internal_error("qd: out of data, html == %p, eof == %p", static_cast<const void *>(pos),
                       static_cast<const void *>(end));
    *length = 1;
    if (*pos != '&') return static_cast<unsigned char>(*pos);
    if (end - pos < 2 || pos[1] != '#') return -1;
    const char *digits = pos + 2;
    // The ';' must come after at most 7 digits. In "&#10;" it is found at i = 2, so the length is
    // 5: two bytes before the digits and the ';' after them.
    for (int i = 0; i < 8 && digits + i < end; i++) {
        if (digits[i] != ';') continue;
        int v = parse_numeric_entity(digits, i);
        if (v < 0) return -1;
        *length = i + 3;
        return v;
    }
    return -1;
}

namespace {

// The code point of the UTF-8 sequence of exactly n bytes at p (2 to 4), or 0.
uint32_t utf8_sequence(const unsigned char *p, long n) {
    // The first byte tells the length, and the mask keeps its payload bits: five for 2 bytes, four
    // for 3, three for 4. E4 B8 AD gives 4, then 0x138, then 0x4E2D.
    long need = p[0] >= 0xF8 ? 0 : p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 0;
    if (!need || need != n) return 0;
    uint32_t cp = p[0] & (0x7Fu >> need);
    for (long i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3Fu);
    }
    return cp;
}

// 0 is what utf8_sequence returns for a malformed sequence, which therefore never counts as wide.
bool wide(uint32_t cp) { return cp && char_columns(cp) == 2; }

// The first byte from p on that is a blank or control, '<' or '&'; sixteen
// at a step where the processor has the instructions for it.
const char *skip_plain_text(const char *p, const char *end) {
#ifdef __SSE2__
    const __m128i blank = _mm_set1_epi8(' '), open = _mm_set1_epi8('<'), entity = _mm_set1_epi8('&');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // SSE2 has no unsigned "less or equal" for bytes, but the smaller of v and 0x20 equals v
        // just when v is at most 0x20. Bytes from 0x80 up count as text, as in the loop below.
        __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, blank), v),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, entity)));
        // Bit i of the mask stands for byte i, so the lowest set bit is the first stop.
        if (int mask = _mm_movemask_epi8(stop)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && static_cast<unsigned char>(*p) > ' ' && *p != '<' && *p != '&') p++;
    return p;
}

// Chinese and Japanese sources are wrapped without blanks: a line break
// between two wide characters of a UTF-8 page joins them, as a blank there
// would stand in the middle of a word.
bool joins_wide_text(const char *start, const char *space, const char *after, const char *end, bool utf8) {
    if (!utf8 || space == start || after >= end) return false;
    // Plain blanks between wide characters were put there on purpose and stay; only a run with a
    // line break in it may be dropped.
    if (!std::memchr(space, '\n', static_cast<size_t>(after - space)) &&
        !std::memchr(space, '\r', static_cast<size_t>(after - space)))
        return false;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(space);
    const unsigned char *first = reinterpret_cast<const unsigned char *>(start);
    const unsigned char *p = b;
    while (p > first && b - p < 3 && (p[-1] & 0xC0) == 0x80) p--;
    // Either there is no room left for a lead byte, or the text before the blanks ends in a
    // single-byte character, which is not a wide one.
    if (p == first || p == b) return false;
    p--;
    if (!wide(utf8_sequence(p, b - p))) return false;
    const unsigned char *a = reinterpret_cast<const unsigned char *>(after);
    // Only the length is worked out here; it must fit before end, or utf8_sequence would read past
    // the text. That function then checks the bytes themselves.
    long need = a[0] >= 0xF0 ? 4 : a[0] >= 0xE0 ? 3 : 2;
    return a[0] >= 0xC0 && end - after >= need && wide(utf8_sequence(a, need));
}

// The callbacks of this parse, installed again after a nested one.
struct parse_callbacks {
    html_text_fn text;
    html_line_break_fn line_break;
    html_special_fn special;
    void *state;
    const char *end;
    // The last run of start tags looked ahead over, where it stopped and
    // whether an end tag stopped it: every tag of a run sees the same, and
    // looking again from each would take time in the square of the run.
    mutable const char *run_from = nullptr, *run_stop = nullptr;
    mutable int run_cancelled = 0;
    void install() const {
        html_text_callback = text;
        html_line_break_callback = line_break;
        html_special_callback = special;
        html_formatter_state = state;
        html_text_end = end;
    }
};

int element_named(const open_element *e, const char *name, int length) {
    // The stored name points into the document text and has no NUL, so its length is kept beside
    // it. An element without a tag name matches nothing.
    return e->tag_name && e->tag_name_length == length && !compare_bytes_nocase(e->tag_name, name, length);
}

// The walk along next ends at html_stack, the head of the list, which is not an element and must
// not be read as one.
int at_head(const open_element *e) { return static_cast<const void *>(e) == &html_stack; }

// Removes the top element and everything down to e, e included.
void close_down_to(open_element *e) {
    // e must be on the stack, since only its own removal ends the loop. After the removal t is
    // compared as an address and not read.
    for (;;) {
        open_element *t = top_element();
        remove_open_element(t);
        if (t == e) return;
    }
}

// The element a start tag closes: an open element of its own name (for a
// list item, of its own list), or none.
open_element *implied_close(const tag_rule *rule, const char *name, int length) {
    if (rule->pairing == pairing_closes_own) {
        open_element *e = top_element();
        // A tag with line breaks looks through inline elements to the nearest block: in
        // "<p><b>one<p>" the second P closes B and P. With a DIV opened in between, the DIV is
        // nearest and nothing closes. A tag without breaks, such as A, closes only an element
        // directly on top.
        if (rule->line_breaks)
            while (!at_head(e) && !e->stop_mark && !e->line_breaks) e = e->next;
        if (!at_head(e) && element_named(e, name, length) && e->stop_mark != stop_part_base) return e;
    } else if (rule->pairing == pairing_list_item) {
        // The search passes blocks such as a P inside the item. The stop mark is tested before the
        // name, so the search never reaches past the element that carries it.
        for (open_element *e = top_element(); !at_head(e) && !e->stop_mark; e = e->next)
            if (element_named(e, name, length)) return e;
    }
    return nullptr;
}

bool list_container(const tag_rule *rule) {
    // Compared by handler, so DIR and MENU count as well.
    return rule->handler == handle_ul_tag || rule->handler == handle_ol_tag || rule->handler == handle_dl_tag;
}

// The order matters: closing marks, line breaks, the id anchor, then content read as a whole
// (tables, selects, text areas), and only then the stack. *html is changed only where such content
// was read; otherwise parsing goes on after the tag.
void handle_start_tag(const tag_rule *rule, const char *name, int length, const char *attributes, const char *after,
                      const char **html, const parse_callbacks &cb) {
    // An item with nothing but its marker still ends where the next begins.
    if (item_marker_pending && rule->pairing == pairing_list_item) line_breaks_done = 0;
    // What the tag closes ends its text before the tag's line break.
    open_element *implied = implied_close(rule, name, length);
    if (implied && !top_element()->invisible) emit_closing_marks(implied);
    html_line_breaks(rule->line_breaks);
    // Comes before the test for invisible content, so an id there still makes an anchor that links
    // can reach.
    if (char *id = attribute_value(attributes, "id")) {
        html_special(special_anchor, id);
        mem_free(id);
    }
    if (top_element()->invisible) return;
    int was_pre = top_element()->para.align == align_preformatted;
    // Inside preformatted text a handler may change the paragraph attributes; they are put back
    // after it, so that a P within PRE does not end the preformatting.
    paragraph_attributes kept = top_element()->para;
    // Without table layout, or nested too deep, the tag falls through to its ordinary handler, and
    // the cells are parsed as running text.
    if (rule->handler == handle_table_tag && parse_options->tables && table_nesting_level <= 9 && table_layout_hook) {
        // Starts at the end of the range, so if the hook leaves it alone the rest counts as read.
        const char *position = cb.end;
        table_layout_hook(attributes, after, cb.end, &position, cb.state);
        cb.install();
        *html = position;
        html_line_breaks(2);
        return;
    }
    if (rule->handler == handle_select_tag) {
        const char *position = after;
        // Zero means the whole element was read, and parsing goes on behind it. Otherwise SELECT
        // is opened like other tags and its options come through their own handler.
        if (!scan_select_element(attributes, after, cb.end, &position, cb.state)) {
            *html = position;
            last_was_br = 0;
            if (was_pre) top_element()->para = kept;
            return;
        }
    }
    if (rule->handler == handle_textarea_tag) {
        const char *position = after;
        scan_textarea_element(attributes, after, cb.end, &position, cb.state);
        *html = position;
        last_was_br = 0;
        if (was_pre) top_element()->para = kept;
        return;
    }
    // Left until now because the breaks and the anchor above still belong to the old elements.
    if (implied) close_down_to(implied);
    if (rule->pairing != pairing_empty) {
        // Pushed before the handler runs, so what the handler sets goes away with the element. A
        // tag without an element changes the one it stands in. The name and attributes are
        // pointers into the document, which must outlive the element.
        push_open_element();
        open_element *e = top_element();
        e->tag_name = name;
        e->tag_name_length = length;
        e->attributes = attributes;
        e->line_breaks = rule->line_breaks;
    }
    rule->handler(attributes);
    // The flag means that nothing but a BR came last, so every other handler clears it.
    if (rule->handler != handle_br_tag) last_was_br = 0;
    if (was_pre) top_element()->para = kept;
}

void handle_end_tag(const tag_rule *rule, const char *name, int length) {
    last_was_br = 0;
    if (rule->pairing == pairing_empty || rule->pairing == pairing_list_item) return;
    int soft = 0;
    for (open_element *e = top_element(); !at_head(e); e = e->next) {
        // Tested before the name: an end tag closes neither this element nor one below it.
        if (e->stop_mark == stop_part_base) return;
        if (element_named(e, name, length)) {
            // An inline end tag met a block on its way down. In "<b><div>one</b>two</div>" only B
            // is removed, and the DIV stays open for its own end tag.
            if (soft) {
                if (e->closing_mark) html_emit_text(e->closing_mark);
                remove_open_element(e);
                return;
            }
            emit_closing_marks(e);
            // The widest break among the elements being closed counts: in "<div><p>one</div>" that
            // is the P's 2, not the DIV's 1.
            int most = 0;
            for (open_element *x = top_element();; x = x->next) {
                if (x->line_breaks > most) most = x->line_breaks;
                if (x == e) break;
            }
            // Gives the break below the font size of the text around the element, not of the one
            // that ends.
            if (!at_head(e->next)) top_element()->font_size = e->next->font_size;
            // A list whose last item holds only its marker still has to end that line.
            if (item_marker_pending && list_container(rule)) line_breaks_done = 0;
            html_line_breaks(most);
            close_down_to(e);
            return;
        }
        // Tested after the name, so the element with the mark can be closed by its own end tag,
        // but no other end tag gets past it.
        if (e->stop_mark) return;
        // Only an inline end tag turns soft; one with line breaks closes the blocks in its way.
        if (e->line_breaks && !rule->line_breaks) soft = 1;
    }
}

// The tag at html (well-formed); returns where parsing goes on.
const char *handle_tag(const char *html, const char *run, const char *name, int length, const char *attributes,
                       const char *after, const parse_callbacks &cb) {
    html_stack_changed = 1;
    int end_tag = *name == '/';
    if (end_tag) name++, length--;
    // A blank before an end tag was held back. It goes out ahead of the waiting text and before
    // the new element opens, so it takes the attributes of the surroundings.
    if (!end_tag && pending_space == 1 && !top_element()->invisible) html_emit(" ", 1);
    html_emit(run, static_cast<int>(html - run));
    // In "one<b> two" the blank belongs before the B, outside the bold text. The tags that follow
    // directly are looked over, and if blanks come next, the space is emitted now. An end tag
    // among them cancels this.
    if (!end_tag && top_element()->para.align != align_preformatted && pending_space == 0) {
        const char *p = after;
        const char *tag_name;
        const char *next;
        int cancelled = 0;
        // This tag lies in the run already looked over, so the answer is the same: in "<b><i><u>
        // x" only the B scans ahead.
        if (cb.run_from && html >= cb.run_from && after <= cb.run_stop) {
            p = cb.run_stop;
            cancelled = cb.run_cancelled;
        } else {
            while (!parse_tag(p, cb.end, &tag_name, nullptr, nullptr, &next)) {
                if (*tag_name == '/') {
                    cancelled = 1;
                    break;
                }
                p = next;
            }
            cb.run_from = after;
            cb.run_stop = p;
            cb.run_cancelled = cancelled;
        }
        if (!cancelled && p < cb.end && is_html_space(static_cast<unsigned char>(*p))) html_emit(" ", 1);
    }
    const char *position = after;
    const tag_rule *rule = find_tag_rule(name, length);
    // Unknown tags vanish, and the content between them is kept.
    if (!rule) return position;
    if (end_tag)
        handle_end_tag(rule, name, length);
    else
        handle_start_tag(rule, name, length, attributes, after, &position, cb);
    return position;
}

} // namespace

void parse_html_range(const char *start, const char *end, html_text_fn text_callback,
                      html_line_break_fn line_break_callback, html_special_fn special_callback, void *formatter_state,
                      const char *header) {
    const parse_callbacks cb = {text_callback, line_break_callback, special_callback, formatter_state, end};
    html_stack_changed = 1;
    pending_space = -1;
    output_position = 0;
    last_was_br = 0;
    item_marker_pending = 0;
    // Counts as breaks already made, so a block at the very start does not open with empty lines;
    // in a table this covers the 2 breaks of a P.
    line_breaks_done = table_nesting_level > 0 ? 2 : 1;
    cb.install();
    // After the install, as it may emit a link line through the callbacks.
    if (header) process_refresh_header(header);
    const int plain = parse_options->kind == format_kind_plain_text;
    const bool utf8 = codepage_is_utf8(parse_options->used_code_page);
    const char *html = start;
    const char *run = start;
    while (html < end && !parse_stop) {
        if (--pause_countdown <= 0) {
            pause_countdown = parse_pause_interval;
            if (parse_pause_hook) {
                parse_pause_hook();
                if (parse_stop) break;
            }
        }
        // The pause hook or the last tag may have run a nested parse, which leaves its own
        // callbacks behind.
        cb.install();
        unsigned char c = static_cast<unsigned char>(*html);
        int pre = top_element()->para.align == align_preformatted;
        if (!pre && is_html_space(c)) {
            const char *ws_end = html;
            while (ws_end < end && is_html_space(static_cast<unsigned char>(*ws_end))) ws_end++;
            // In "one </b>two" the blank is held until after the end tag, so that it does not take
            // the attributes of the element that closes.
            if (end - ws_end >= 2 && ws_end[1] == '/' && !parse_tag(ws_end, end, nullptr, nullptr, nullptr, nullptr)) {
                html_emit(run, static_cast<int>(html - run));
                // Owed only after text: at a line start or after a space
                // nothing is owed, so a line never starts with a space.
                if (!top_element()->invisible && pending_space != -1) pending_space = 1;
                html = run = ws_end;
                continue;
            }
            if (output_position == 0 && html == run) {
                // a line never starts with a space
            } else if (joins_wide_text(start, html, ws_end, end, utf8)) {
                html_emit(run, static_cast<int>(html - run));
            } else if (c == ' ' && html + 1 < end && !is_html_space(static_cast<unsigned char>(html[1]))) {
                if (!graphics_mode) {
                    html++;
                    continue;
                }
                html_emit(run, static_cast<int>(html + 1 - run));
            } else if (c == ' ') {
                html_emit(run, static_cast<int>(html + 1 - run));
            } else {
                html_emit(run, static_cast<int>(html - run));
                html_emit(" ", 1);
            }
            html = run = ws_end;
            continue;
        }
        if (pre && (c < 0x20 || c == '&')) {
            int length;
            // Decoded first, so "&#10;" and "&#9;" act like the bytes themselves. Other entities
            // fall through and stay in the text.
            int ch = qd(html, end, &length);
            pending_space = 0;
            if (ch == 9) {
                html_emit(run, static_cast<int>(html - run));
                html += length;
                // The waiting text must go out first, as output_position decides the width: at
                // column 3 a tab gives 5 blanks, at column 8 it gives 8.
                int n = 8 - output_position % 8;
                html_emit("        ", n);
                run = html;
                continue;
            }
            if (ch == 13 || ch == 10) {
                html_emit(run, static_cast<int>(html - run));
                int first = 1;
                while (html < end) {
                    ch = qd(html, end, &length);
                    if (ch != 13 && ch != 10) break;
                    html += length;
                    // CR LF is one line break. The check against end is needed because qd must not
                    // be called there.
                    if (ch == 13 && html < end && qd(html, end, &length) == 10) html += length;
                    // The first break may be one that a tag has just made; each further one is
                    // forced, so "a\n\nb" keeps its empty line.
                    if (!first) line_breaks_done = 0;
                    html_line_breaks(1);
                    first = 0;
                }
                run = html;
                continue;
            }
        }
        // Control bytes that no branch above has taken are shown as a dot.
        if (c < 0x20) {
            html_emit(run, static_cast<int>(html - run));
            html_emit(".", 1);
            html = run = html + 1;
            continue;
        }
        if (c == '<' && !plain) {
            // Comments and declarations leave no trace in the output. A '<' that begins no tag
            // falls through and is shown as text.
            if (end - html >= 2 && (html[1] == '!' || html[1] == '?')) {
                html_emit(run, static_cast<int>(html - run));
                html = run = skip_html_comment(html, end);
                continue;
            }
            const char *name, *attributes, *after;
            int length;
            if (!parse_tag(html, end, &name, &length, &attributes, &after)) {
                html = run = handle_tag(html, run, name, length, attributes, after, cb);
                continue;
            }
        }
        // Steps over the current byte unseen: it may be a '<' or '&' kept as text, at which the
        // skip below would stop without moving.
        html++;
        // Text bytes between spaces, tags and entities need nothing but a
        // step; the loop above sees every one of them again otherwise.
        html = skip_plain_text(html, end);
    }
    // The last tag may have left other callbacks installed. The rest of the text goes out with a
    // closing break, and the spacing state returns to that of a fresh line for the code that
    // called.
    cb.install();
    html_emit(run, static_cast<int>(html - run));
    html_line_breaks(1);
    pending_space = -1;
    output_position = 0;
    last_was_br = 0;
}
