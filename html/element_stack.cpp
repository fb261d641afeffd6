/*
 * Keeps the elements open at the current point of an HTML page and passes text and line breaks on
 * to the formatter's callbacks. The stack is a circular list around html_stack: a push copies the
 * top element, so formatting is inherited, and a removal brings the outer element's formatting
 * back. Output reads the top element, and globals shared between calls collapse spaces and merge
 * line breaks. A first element must be on the stack, and the callbacks set, before anything is
 * pushed or emitted.
 */
#include "html/element_stack.h"

#include "core/format_options.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "net/url.h"
#include "html/event_handlers.h"

#include <cstdarg>

// The head points at itself, which is the empty list; walks along next or prev end when they come
// back to it.
list_head html_stack = {&html_stack, &html_stack};

// What happens to a space at the next text: 1 means one is owed and is emitted first, -1 that one
// leading space is dropped, 0 that the text goes out as it is.
int pending_space = -1;
// Breaks made since the last text. A request only adds what is lacking: after 1 break, asking for
// 2 makes one more.
int line_breaks_done = 0;
int item_marker_pending = 0;
int list_marker_text = 0;
int output_position = 0;
int last_was_br = 0;
int html_stack_changed = 0;

html_text_fn html_text_callback = nullptr;
html_line_break_fn html_line_break_callback = nullptr;
html_special_fn html_special_callback = nullptr;
void *html_formatter_state = nullptr;
const char *html_text_end = nullptr;

format_options *parse_options = &default_format_options;
int table_nesting_level = 0;
int part_margin = 0;
table_layout_fn table_layout_hook = nullptr;
int (*image_type_supported_hook)(const char *content_type) = nullptr;
void (*select_option_chosen_hook)(terminal *term, void *option_index, void *session) = nullptr;
int (*current_select_index_hook)(session *ses) = nullptr;
void (*follow_map_area_hook)(terminal *term, void *area, void *session) = nullptr;

namespace {

// Lies directly before the characters in the same block, so holders see a plain C string. Such a
// pointer must go to drop_shared_text and not to mem_free, as it is not the start of the
// allocation.
struct shared_text_head {
    long holders;
};

shared_text_head *head_of_shared(char *text) {
    return reinterpret_cast<shared_text_head *>(text - sizeof(shared_text_head));
}

} // namespace

// The caller becomes the first holder and owes one drop_shared_text. Null gives null, which the
// hold and drop functions accept as well.
char *new_shared_text(const char *text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    char *block = static_cast<char *>(mem_alloc(static_cast<long>(sizeof(shared_text_head) + length + 1)));
    reinterpret_cast<shared_text_head *>(block)->holders = 1;
    std::memcpy(block + sizeof(shared_text_head), text, length + 1);
    return block + sizeof(shared_text_head);
}

char *hold_shared_text(char *text) {
    if (text) head_of_shared(text)->holders++;
    return text;
}

void drop_shared_text(char *text) {
    if (!text) return;
    shared_text_head *h = head_of_shared(text);
    if (h->holders <= 0) internal_error("shared text dropped too often");
    if (--h->holders == 0) mem_free(h);
}

namespace {

// Elements come and go by the hundred thousand in a long page, most of them
// one on top of another: a few records wait for the next push instead of
// going back to the allocator, until the stack empties.
constexpr int spare_element_limit = 32;
open_element *spare_elements[spare_element_limit];
int spare_element_count;

void free_spare_elements() {
    while (spare_element_count) mem_free(spare_elements[--spare_element_count]);
}

} // namespace

void push_open_element(void) {
    if (list_empty(html_stack)) internal_error("html stack empty");
    open_element *top = top_element();
    open_element *e =
        spare_element_count ? spare_elements[--spare_element_count] : mem_alloc_array(open_element, 1);
    *e = *top;
    // After the structure copy both elements point at the same strings, and free_element frees
    // them for each. The new element therefore needs its own copies, while base_url only gains a
    // holder.
    e->font_face = copy_text(top->font_face);
    e->link = copy_text(top->link);
    e->target = copy_text(top->target);
    e->image_link = copy_text(top->image_link);
    e->base_url = hold_shared_text(top->base_url);
    e->base_target = copy_text(top->base_target);
    e->select_name = copy_text(top->select_name);
    copy_event_handlers(&e->events, top->events);
    // These belong to one tag and are not inherited: a copied name would make the new element
    // match its parent's end tag, and a copied stop mark would halt close_elements_until at it.
    e->tag_name = nullptr;
    e->tag_name_length = 0;
    e->attributes = nullptr;
    e->stop_mark = stop_none;
    e->closing_mark = nullptr;
    add_to_list(html_stack, e);
    html_stack_changed = 1;
}

// Expects e to be unlinked already, because an empty list is the sign to give the spare records
// back as well.
static void free_element(open_element *e) {
    char *texts[] = {e->font_face, e->link, e->target, e->image_link, e->base_target, e->select_name};
    for (char *t : texts)
        if (t) mem_free(t);
    drop_shared_text(e->base_url);
    free_event_handlers(e->events);
    if (spare_element_count < spare_element_limit && !list_empty(html_stack))
        spare_elements[spare_element_count++] = e;
    else
        mem_free(e);
    if (list_empty(html_stack)) free_spare_elements();
}

void remove_open_element(open_element *e) {
    if (!e || static_cast<void *>(e) == &html_stack) internal_error("trying to free bad html element");
    if (e->stop_mark == stop_part_base) internal_error("trying to kill unkillable element");
    del_from_list(e);
    free_element(e);
    html_stack_changed = 1;
}

void clear_html_stack_for_tests(void) {
    while (!list_empty(html_stack)) {
        open_element *e = top_element();
        // Unlinks directly, since remove_open_element refuses the stop_part_base element.
        del_from_list(e);
        free_element(e);
    }
}

static int element_is(const open_element *e, const char *name) {
    size_t l = std::strlen(name);
    return e->tag_name && static_cast<size_t>(e->tag_name_length) == l && !compare_bytes_nocase(e->tag_name, name, l);
}

static int element_is_table_part(const open_element *e) {
    return element_is(e, "TABLE") || element_is(e, "TD") || element_is(e, "TH") || element_is(e, "TR");
}

// The names end with a null, and an empty string starts the second group. A match in the first
// group closes that element and those above it; a match in the second closes only those above.
// With "LI", "", "UL", a stack of B in LI in UL loses B and LI, while B directly in UL loses only
// B. keep_top leaves the top element out of both search and removal.
void close_elements_until(int keep_top, ...) {
    const char *names[16];
    int groups[16];
    int count = 0, group = 0;
    va_list ap;
    va_start(ap, keep_top);
    for (const char *n; (n = va_arg(ap, const char *));) {
        if (!*n) {
            group++;
            continue;
        }
        if (count < 16 && group < 2) names[count] = n, groups[count++] = group;
    }
    va_end(ap);
    if (list_empty(html_stack)) return;
    open_element *top = top_element();
    open_element *e = keep_top ? top->next : top;
    for (; static_cast<void *>(e) != &html_stack; e = e->next) {
        int matched = -1;
        for (int i = 0; i < count && matched < 0; i++)
            if (element_is(e, names[i])) matched = groups[i];
        if (matched == 0 && e->stop_mark) return;
        if (matched < 0) {
            // An element that was not asked for but carries a stop mark, or is part of a table,
            // ends the search with nothing closed. An end tag inside a cell thus cannot close what
            // was opened outside it.
            if (e->stop_mark || element_is_table_part(e)) return;
            continue;
        }
        open_element *x = matched == 0 ? e : e->prev;
        // Done before the removals, while the marks can still be read from the elements.
        if (static_cast<void *>(x) != &html_stack && !(keep_top && x == top)) emit_closing_marks(x);
        int most = 0;
        while (static_cast<void *>(x) != &html_stack && !(keep_top && x == top)) {
            open_element *above = x->prev;
            // The largest request counts, not the sum: closing elements that want 2 and 1 breaks
            // makes 2. The breaks follow the removals, so the surviving top element decides
            // whether they are visible.
            if (x->line_breaks > most) most = x->line_breaks;
            remove_open_element(x);
            x = above;
        }
        html_line_breaks(most);
        return;
    }
}

int collect_event_attributes(event_handlers **slot, const char *attributes) {
    int any = 0;
    // Every handler's attribute starts with "on"; most tags have none.
    if (!has_attribute_prefix(attributes, "on")) return 0;
    for (const auto &a : event_attributes) {
        char *v = attribute_value(attributes, a.name);
        if (!v) continue;
        any = 1;
        ensure_event_handlers(slot);
        // The slot takes over the string from attribute_value, so an earlier text for the same
        // event is freed first.
        char *&text = (*slot)->*a.text;
        if (text) mem_free(text);
        text = v;
    }
    return any;
}

int collect_element_events(const char *attributes) {
    return collect_event_attributes(&top_element()->events, attributes);
}

void emit_line_breaks(int n, html_line_break_fn callback, void *formatter_state) {
    if (!n || top_element()->invisible) return;
    while (line_breaks_done < n) {
        line_breaks_done++;
        item_marker_pending = 0;
        callback(formatter_state);
    }
    // Runs even if enough breaks were already there, so the next text starts at position 0 and
    // loses a leading space.
    output_position = 0;
    pending_space = -1;
}

void emit_text(const char *text, int length, html_text_fn callback, void *formatter_state) {
    open_element *top = top_element();
    int pre = top->para.align == align_preformatted;
    // Preformatted text keeps its spaces: this cancels both an owed space and the dropping of a
    // leading one.
    if (pre) pending_space = 0;
    if (length <= 0 || top->invisible) return;
    if (pending_space == 1) {
        output_position += callback(formatter_state, " ", 1);
        pending_space = -1;
    }
    if (pending_space == -1) {
        // Joins two pieces with a single space: "a " leaves pending_space at -1, so " b" goes out
        // as "b" and the line reads "a b".
        if (*text == ' ') text++, length--;
        pending_space = 0;
    }
    if (!length) {
        pending_space = pre ? 0 : -1;
        return;
    }
    if (text[length - 1] == ' ') pending_space = pre ? 0 : -1;
    last_was_br = 0;
    output_position += callback(formatter_state, text, length);
    line_breaks_done = 0;
    item_marker_pending = 0;
}

void html_emit(const char *text, int length) { emit_text(text, length, html_text_callback, html_formatter_state); }
void html_emit_text(const char *text) { html_emit(text, static_cast<int>(std::strlen(text))); }
// Works from the top down to e inclusive, innermost mark first. Each mark is cleared once emitted,
// so a later call cannot repeat it.
void emit_closing_marks(open_element *e) {
    for (open_element *x = top_element(); static_cast<void *>(x) != &html_stack; x = x->next) {
        if (x->closing_mark) html_emit_text(x->closing_mark);
        x->closing_mark = nullptr;
        if (x == e) return;
    }
}

void html_line_breaks(int n) { emit_line_breaks(n, html_line_break_callback, html_formatter_state); }
void *html_special(int code, void *argument) {
    return html_special_callback(html_formatter_state, code, argument);
}

void put_link_line(const char *prefix, const char *label, const char *url, const char *target) {
    // A temporary element carries the link, so removing it at the end leaves the surrounding
    // formatting untouched.
    push_open_element();
    html_line_breaks(1);
    open_element *e = top_element();
    if (e->link) mem_free(e->link);
    if (e->target) mem_free(e->target);
    // Cleared before the prefix goes out, so that the prefix is not part of a link and the freed
    // pointers are not kept.
    e->link = e->target = nullptr;
    e->form_control = nullptr;
    html_emit_text(prefix);
    // The element changes after text was already emitted under it, so the flag is raised again for
    // the label.
    html_stack_changed = 1;
    e->link = resolve_relative_url(e->base_url, url);
    e->target = copy_text(target);
    apply_link_color();
    html_emit_text(label);
    html_line_breaks(1);
    remove_open_element(e);
}

void apply_link_color(void) {
    open_element *e = top_element();
    if (e->text_flags & text_inverted)
        std::memcpy(e->background_color, e->link_color, 3);
    else
        std::memcpy(e->text_color, e->link_color, 3);
}
