/*
 * Turns SELECT, OPTION and TEXTAREA into form fields and draws their placeholders in the text. The
 * two scanners read an element from start tag to end tag, create a form_field, emit the
 * placeholder on the open-element stack and hand the field over through html_special. A SELECT
 * with "multiple" is refused by its scanner; for the plain handlers, handle_select_tag leaves the
 * name on the open element and handle_option_tag makes a checkbox of each option. The popup menu
 * grows in one static builder, so one menu at a time can be built: start, add items, then finish
 * or abort.
 */
#include "html/select_textarea.h"

#include "core/charsets.h"
#include "core/event_loop.h"
#include "html/element_stack.h"
#include "html/forms.h"
#include "html/head_scan.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "terminal/menu.h"

namespace {

// The menu under construction: the top-level array and an open group's,
// each with room for more entries than it holds.
struct {
    // While a group is open, arrays[1] is also the action_data of the last entry in arrays[0], so
    // code that moves arrays[1] has to store the new pointer there too.
    menu_entry *arrays[2];
    int counts[2];
    long rooms[2]; // entries each array has room for, its end entry included
    int depth; // 0: nothing begun
} building;

void check_array_size(long entries, long size) {
    if (entries > 0x7FFFFFFF / size) too_large_block(__FILE__, __LINE__);
}

// Appends before the end entry; returns the (possibly moved) array.  The
// room doubles, so a list of many options is not copied once an option.
menu_entry *append_entry(menu_entry *array, int *count, long *room, const menu_entry &entry) {
    // Two slots beyond the count are needed, for the new entry and the end entry. A fresh array
    // with room 1 grows to 8 and takes 7 entries; the eighth append (7 + 2 > 8) grows it to 16.
    if (*count + 2L > *room) {
        long want = *room < 8 ? 8 : 2 * *room;
        if (want < *count + 2L) want = *count + 2L;
        long limit = 0x7FFFFFFF / static_cast<long>(sizeof(menu_entry));
        if (want > limit) want = *count + 2L;
        check_array_size(want, static_cast<long>(sizeof(menu_entry)));
        array = static_cast<menu_entry *>(mem_realloc(array, static_cast<long>(sizeof(menu_entry)) * want));
        *room = want;
    }
    array[*count] = entry;
    array[++*count] = menu_entry{};
    return array;
}

// Gives a finished array back its unused room.
menu_entry *trim_entries(menu_entry *array, int count, long *room) {
    if (*room == count + 1L) return array;
    *room = count + 1L;
    return static_cast<menu_entry *>(mem_realloc(array, static_cast<long>(sizeof(menu_entry)) * (count + 1L)));
}

// Closes the open group, if any: its array is done growing.
void close_group() {
    if (building.depth < 2) return;
    building.arrays[1] = trim_entries(building.arrays[1], building.counts[1], &building.rooms[1]);
    building.arrays[0][building.counts[0] - 1].action_data = building.arrays[1];
    building.depth = 1;
}

// Takes over label and returns a heap string that is not null. A null text would read as the end
// entry, so a missing label, or one that collapses to nothing, becomes a single space.
char *menu_label(char *label) {
    if (!label) return copy_text(" ");
    collapse_whitespace(label);
    if (!*label) {
        mem_free(label);
        return copy_text(" ");
    }
    return label;
}

int is_tag(const char *name, int length, const char *wanted) {
    return static_cast<int>(std::strlen(wanted)) == length && !compare_bytes_nocase(name, wanted, length);
}

} // namespace

// The old pointers are overwritten, so an earlier menu has to be finished or aborted before this
// call.
void start_select_menu(void) {
    building.arrays[0] = mem_calloc_array(menu_entry, 1);
    building.counts[0] = 0;
    building.rooms[0] = 1;
    building.depth = 1;
}

void add_select_menu_item(char *label, int index) {
    if (!building.depth) {
        if (label) mem_free(label);
        return;
    }
    if (index >= 0) {
        // The option's index itself travels in action_data, cast to a pointer; it is not an
        // address and must not be followed or freed.
        menu_entry e = {menu_label(label), "", "", select_option_chosen_hook,
                        reinterpret_cast<void *>(static_cast<intptr_t>(index)), 0, 0};
        int d = building.depth - 1;
        building.arrays[d] = append_entry(building.arrays[d], &building.counts[d], &building.rooms[d], e);
        // append_entry may have moved the group's array. Updating the parent entry at once lets
        // abort_select_menu free a half-built menu through arrays[0] alone.
        if (d == 1) building.arrays[0][building.counts[0] - 1].action_data = building.arrays[1];
        return;
    }
    close_group(); // groups nest one level: a new one closes the open one
    if (!label) return;
    menu_entry *sub = mem_calloc_array(menu_entry, 1);
    menu_entry e = {menu_label(label), ">", "", open_select_menu, sub, 1, 0};
    building.arrays[0] = append_entry(building.arrays[0], &building.counts[0], &building.rooms[0], e);
    building.arrays[1] = sub;
    building.counts[1] = 0;
    building.rooms[1] = 1;
    building.depth = 2;
}

menu_entry *finish_select_menu(void) {
    if (!building.depth) return nullptr;
    close_group();
    menu_entry *m = trim_entries(building.arrays[0], building.counts[0], &building.rooms[0]);
    building.depth = 0;
    return m;
}

void abort_select_menu(void) {
    if (building.depth) free_select_menu(building.arrays[0]);
    building.depth = 0;
}

// Only a group entry has a block behind action_data, so the submenu flag has to be tested before
// following it.
void free_select_menu(menu_entry *entries) {
    if (!entries) return;
    for (menu_entry *e = entries; e->text; e++) {
        mem_free(const_cast<char *>(e->text));
        if (e->submenu) free_select_menu(static_cast<menu_entry *>(e->action_data));
    }
    mem_free(entries);
}

void collect_option_labels(menu_entry *entries, char **labels) {
    for (menu_entry *e = entries; e->text; e++) {
        if (e->submenu)
            collect_option_labels(static_cast<menu_entry *>(e->action_data), labels);
        else
            labels[reinterpret_cast<intptr_t>(e->action_data)] = const_cast<char *>(e->text);
    }
}

static int menu_holds(const menu_entry *entries, intptr_t index) {
    for (const menu_entry *e = entries; e->text; e++) {
        if (e->submenu ? menu_holds(static_cast<const menu_entry *>(e->action_data), index)
                       : reinterpret_cast<intptr_t>(e->action_data) == index)
            return 1;
    }
    return 0;
}

// The selected row is a position in this array, not an option index. With option 0, a group
// holding 1 and 2, then option 3, a current index of 2 selects row 1, the group; opened from the
// group's entry, the same function gets the sub-array and again selects row 1. An index not found
// here selects row 0.
void open_select_menu(terminal *term, void *entries, void *ses) {
    menu_entry *menu = static_cast<menu_entry *>(entries);
    intptr_t index = current_select_index_hook(static_cast<session *>(ses));
    if (index < 0) index = 0;
    int selected = 0;
    for (int i = 0; menu[i].text; i++) {
        const menu_entry &e = menu[i];
        if (e.submenu ? menu_holds(static_cast<const menu_entry *>(e.action_data), index)
                      : reinterpret_cast<intptr_t>(e.action_data) == index) {
            selected = i;
            break;
        }
    }
    popup_menu_open(term, menu, ses, selected);
}

static int read_only_attribute(const char *attributes) {
    if (has_attribute(attributes, "disabled")) return 2;
    return has_attribute(attributes, "readonly") ? 1 : 0;
}

// Emits runs of at most 64 bytes, so 150 goes out as 64, 64 and 22; a count of zero or less emits
// nothing.
static void emit_underscores(int count) {
    static const char line[] = "________________________________________________________________";
    while (count > 0) {
        int n = count < 64 ? count : 64;
        html_emit(line, n);
        count -= n;
    }
}

namespace {
// The options met so far and the one whose text is being read.
struct select_scan {
    xlat_table *table;
    // Indexed by option. An option without a value attribute stays null here until finish_option
    // supplies its text.
    char **values = nullptr;
    int count = 0, capacity = 0;
    int collecting = 0;
    int label_from_attribute = 0;
    // The option's text is collected twice: label is converted for display, raw keeps the source
    // bytes for the value.
    char *label = nullptr;
    int label_length = 0;
    char *raw = nullptr;
    int raw_length = 0;

    void add_value(char *v) {
        if (count == capacity) {
            // Whole steps of 64 entries, doubling, so that a long list is
            // not copied again every 64 options.
            long want = capacity < 64 ? 64L : 2L * capacity;
            if (want > 0x7FFFFFFF / static_cast<long>(sizeof(char *))) want = capacity + 64L;
            check_array_size(want, static_cast<long>(sizeof(char *)));
            capacity = static_cast<int>(want);
            values = static_cast<char **>(mem_realloc(values ? values : empty_block_marker,
                                                      static_cast<long>(sizeof(char *)) * capacity));
        }
        values[count++] = v;
    }
    // Each run is trimmed at both ends, so pieces on either side of a tag join without a blank:
    // "New ", a tag and "York" collect "NewYork".
    void take_text(const char *run, const char *end) {
        while (run < end && is_html_space(static_cast<unsigned char>(*run))) run++;
        while (end > run && is_html_space(static_cast<unsigned char>(end[-1]))) end--;
        int n = static_cast<int>(end - run);
        char *converted = convert_text(table, run, n, parse_options);
        append_text(&label, &label_length, converted);
        mem_free(converted);
        append_bytes(&raw, &raw_length, run, n);
    }
    // Does nothing unless text is being collected, so it may run at each tag that could end an
    // option. The text becomes the value if that attribute was missing, and the menu label if that
    // one was. Pointers passed on are nulled, so the frees below touch only what was not used.
    void finish_option() {
        if (!collecting) return;
        collecting = 0;
        int index = count - 1;
        if (!values[index]) {
            values[index] = raw;
            raw = nullptr;
        }
        if (!label_from_attribute) {
            add_select_menu_item(label, index);
            label = nullptr;
        }
        if (label) mem_free(label);
        if (raw) mem_free(raw);
        label = raw = nullptr;
    }
    void free_all() {
        if (label) mem_free(label);
        if (raw) mem_free(raw);
        for (int i = 0; i < count; i++)
            if (values[i]) mem_free(values[i]);
        if (values) mem_free(values);
        values = nullptr;
        count = 0;
    }
};
} // namespace

int scan_select_element(const char *attributes, const char *html, const char *end, const char **position,
                        void *) {
    select_scan scan;
    scan.table = static_cast<xlat_table *>(html_special(special_xlat_table, nullptr));
    if (has_attribute(attributes, "multiple")) return 1;
    find_form_for_control(attributes);
    start_select_menu();
    int preselected = -1;
    const char *p = html;
    const char *run = html;
    for (;;) {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        // Without a closing /SELECT no control is made. The options and the menu are freed, and
        // parsing goes on just after the last tag, comment or stray '<' that was passed.
        if (!lt) {
            scan.free_all();
            abort_select_menu();
            *position = run;
            return 0;
        }
        if (scan.collecting) scan.take_text(run, lt);
        if (end - lt >= 2 && (lt[1] == '!' || lt[1] == '?')) {
            p = run = skip_html_comment(lt, end);
            continue;
        }
        const char *name, *tag_attributes, *after;
        int length;
        if (parse_tag(lt, end, &name, &length, &tag_attributes, &after)) {
            p = run = lt + 1;
            continue;
        }
        p = run = after;
        if (is_tag(name, length, "/SELECT")) {
            scan.finish_option();
            break;
        }
        if (is_tag(name, length, "/OPTION")) {
            scan.finish_option();
        } else if (is_tag(name, length, "OPTION")) {
            scan.finish_option();
            // A disabled option gets neither an index nor a menu row, and as collecting is off by
            // now, its text is skipped too.
            if (has_attribute(tag_attributes, "disabled")) continue;
            // Read before add_value, scan.count is the index this option is about to get. The
            // first selected option wins.
            if (preselected < 0 && has_attribute(tag_attributes, "selected")) preselected = scan.count;
            char *value = attribute_raw_value(tag_attributes, "value");
            scan.add_value(value);
            char *label = attribute_value(tag_attributes, "label");
            int has_label = label != nullptr;
            if (label) add_select_menu_item(label, scan.count - 1);
            // With both attributes present the text is not needed. With one of them the text
            // supplies the other, and with neither it supplies both.
            if (!(value && has_label)) {
                scan.collecting = 1;
                scan.label_from_attribute = has_label;
                scan.label = new_growing_string();
                scan.label_length = 0;
                scan.raw = new_growing_string();
                scan.raw_length = 0;
            }
        } else if (is_tag(name, length, "OPTGROUP") || is_tag(name, length, "/OPTGROUP")) {
            scan.finish_option();
            // A null label closes the open group. A start tag then opens its own, whose caption is
            // a single space if it has no label.
            add_select_menu_item(nullptr, -1);
            if (*name != '/') {
                char *label = attribute_value(tag_attributes, "label");
                add_select_menu_item(label ? label : copy_text(""), -1);
            }
        }
    }
    *position = p;
    if (!scan.count) {
        scan.free_all();
        abort_select_menu();
        return 0;
    }
    form_field *f = new_form_field(attributes, 0);
    f->type = field_select;
    set_field_text(f, &form_field::name, attribute_value(attributes, "name"));
    f->default_state = preselected < 0 ? 0 : preselected;
    set_field_text(f, &form_field::default_value, copy_text(scan.values[f->default_state] ? scan.values[f->default_state] : ""));
    f->read_only = read_only_attribute(attributes);
    f->option_count = scan.count;
    field_extra *x = field_extra_of(f);
    // The values now belong to the field, with spare room given back. The block may have moved, so
    // the code below reads x->option_values, not scan.values.
    x->option_values = scan.count < scan.capacity
                           ? static_cast<char **>(mem_realloc(scan.values, static_cast<long>(sizeof(char *)) * scan.count))
                           : scan.values;
    x->option_menu = finish_select_menu();
    x->option_labels = mem_calloc_array(char *, scan.count);
    collect_option_labels(x->option_menu, x->option_labels);
    for (int i = 0; i < scan.count; i++)
        if (!x->option_values[i]) x->option_values[i] = copy_text("");
    int longest = 0;
    for (int i = 0; i < scan.count; i++) {
        int l = x->option_labels[i] ? static_cast<int>(std::strlen(x->option_labels[i])) : 0;
        if (l > longest) longest = l;
    }
    // Two elements are pushed so that the brackets lie outside the control: only the inner one is
    // given form_control, and just the underscores are emitted while it is on top.
    push_open_element();
    open_element *frame = top_element();
    frame->text_flags |= text_fixed;
    frame->font_size = 3;
    html_emit_text("[");
    push_open_element();
    open_element *e = top_element();
    collect_element_events(attributes);
    e->form_control = f;
    e->text_flags |= text_bold | text_fixed;
    e->font_size = 3;
    emit_underscores(longest);
    remove_open_element(e);
    html_emit_text("]");
    remove_open_element(frame);
    html_special(special_form_field, f);
    return 0;
}

// The name and the disabled flag wait on the open element for handle_option_tag. A SELECT without
// a name records nothing.
void handle_select_tag(const char *attributes) {
    char *name = attribute_value(attributes, "name");
    if (!name) return;
    open_element *e = top_element();
    e->stop_mark = stop_here;
    if (e->select_name) mem_free(e->select_name);
    e->select_name = name;
    e->select_flags = has_attribute(attributes, "disabled") ? 2 : 0;
}

static int is_option_boundary(const char *name, int length) {
    if (*name == '/') name++, length--;
    return is_tag(name, length, "OPTION") || is_tag(name, length, "SELECT") || is_tag(name, length, "OPTGROUP");
}

// The option's text as its value: raw bytes from after the OPTION tag, blanks
// between words kept, blanks at the ends and next to tags dropped.
static char *option_text_value(const char *attributes) {
    const char *end = html_text_end;
    // attributes points into the OPTION tag, so the walk goes back to its '<' and parses the tag
    // again to learn where the option's text begins.
    const char *lt = attributes;
    while (*lt != '<' && (!document_source_start || lt > document_source_start)) lt--;
    const char *after;
    if (*lt != '<' || parse_tag(lt, end, nullptr, nullptr, nullptr, &after)) internal_error("parse element failed");
    char *text = new_growing_string();
    int length = 0;
    const char *p = after;
    auto copy_word = [&] {
        const char *w = p;
        while (p < end && !is_html_space(static_cast<unsigned char>(*p)) && *p != '<') p++;
        append_bytes(&text, &length, w, static_cast<int>(p - w));
    };
    for (;;) {
        while (p < end && is_html_space(static_cast<unsigned char>(*p))) p++;
        copy_word();
        // r looks ahead over blanks while p stays put, so blanks before a tag, a comment or the
        // end of the text are passed over without being copied.
        for (;;) {
            const char *stop = p;
            const char *r = p;
            while (r < end && is_html_space(static_cast<unsigned char>(*r))) r++;
            if (r >= end) return text;
            if (end - r >= 2 && *r == '<' && (r[1] == '!' || r[1] == '?')) {
                p = skip_html_comment(r, end);
                break;
            }
            const char *name, *tag_after;
            int name_length;
            if (*r == '<' && !parse_tag(r, end, &name, &name_length, nullptr, &tag_after)) {
                if (is_option_boundary(name, name_length)) return text;
                p = tag_after;
                break;
            }
            // Copies one byte, a blank or a '<' that begins no tag, and then any word right after
            // it. Of two blanks between words each is copied in its own turn, so both survive.
            append_bytes(&text, &length, stop, 1);
            p = stop + 1;
            copy_word();
        }
    }
}

void handle_option_tag(const char *attributes) {
    find_form_for_control(attributes);
    open_element *top = top_element();
    if (!top->select_name) return;
    form_field *f = new_form_field(attributes, 0);
    f->type = field_checkbox;
    set_field_text(f, &form_field::name, copy_text(top->select_name));
    set_field_text(f, &form_field::default_value, attribute_raw_value(attributes, "value"));
    if (!f->default_value) set_field_text(f, &form_field::default_value, option_text_value(attributes));
    f->default_state = has_attribute(attributes, "selected");
    // The option's own "disabled" gives 2; otherwise the flag recorded for the whole SELECT
    // applies.
    f->read_only = has_attribute(attributes, "disabled") ? 2 : top->select_flags;
    html_emit(" ", 1);
    push_open_element();
    open_element *e = top_element();
    e->form_control = f;
    e->text_flags |= text_bold | text_fixed;
    e->font_size = 3;
    html_emit_text("[ ]");
    remove_open_element(e);
    html_emit(" ", 1);
    html_special(special_form_field, f);
}

void handle_textarea_tag(const char *) { internal_error("This should be never called"); }

void scan_textarea_element(const char *attributes, const char *html, const char *end, const char **position,
                           void *) {
    find_form_for_control(attributes);
    const char *content = html;
    while (content < end && (*content == 13 || *content == 10)) content++;
    const char *closing = content;
    const char *after = end;
    // Other tags are content. A failed match advances by a single byte, so a '<' inside something
    // that looked like a tag is tried as well.
    for (;;) {
        closing = static_cast<const char *>(std::memchr(closing, '<', static_cast<size_t>(end - closing)));
        // An unclosed text area consumes the rest of the text and makes no field.
        if (!closing) {
            *position = end;
            return;
        }
        const char *name;
        int length;
        if (!parse_tag(closing, end, &name, &length, nullptr, &after) && is_tag(name, length, "/TEXTAREA")) break;
        closing++;
    }
    *position = after;
    form_field *f = new_form_field(attributes, 0);
    f->type = field_textarea;
    set_field_text(f, &form_field::name, attribute_value(attributes, "name"));
    f->read_only = read_only_attribute(attributes);
    set_field_text(f, &form_field::default_value, copy_bytes(content, static_cast<size_t>(closing - content)));
    int cols = number_attribute(attributes, "cols");
    // cols=40 gives 41; zero or a negative number gives 21.
    f->cols = (cols <= 0 ? 20 : cols) + 1;
    int rows = number_attribute(attributes, "rows");
    f->rows = rows <= 0 ? 1 : rows;
    const format_options *o = parse_options;
    if (!graphics_mode) {
        // A width or height of 0 sets no limit. With cols=100 and a width of 80, the 101 columns
        // become 80.
        if (o->width && o->width < f->cols) f->cols = o->width;
        if (o->height && o->height < f->rows) f->rows = o->height;
    } else {
        text_style *style = text_style_create(0, 0xFFFFFF, o->font_size, "century-medium-roman-serif-mono", 0);
        int w = styled_char_width(style, '_');
        text_style_release(style);
        // With a width of 500 and a character width of 8, at most (500 - 12) / 8 = 61 columns
        // remain. The tests in front prevent a division by zero and a result below one column.
        if (w && o->width >= w + 12 && f->cols > (o->width - 12) / w) f->cols = (o->width - 12) / w;
        int s = o->font_size;
        if (s && o->height >= s + 12 && f->rows > (o->height - 12) / s) f->rows = (o->height - 12) / s;
    }
    // 1 is the default and also stays for unrecognised values; "hard" or "physical" gives 2 and
    // "off" gives 0.
    f->wrap = 1;
    if (char *wrap = attribute_value(attributes, "wrap")) {
        if (!compare_texts_nocase(wrap, "hard") || !compare_texts_nocase(wrap, "physical")) f->wrap = 2;
        if (!compare_texts_nocase(wrap, "off")) f->wrap = 0;
        mem_free(wrap);
    }
    int maxlength = number_attribute(attributes, "maxlength");
    f->maxlength = maxlength < 0 ? unlimited_maxlength : maxlength;
    if (f->rows > 1)
        html_line_breaks(1);
    else
        html_emit(" ", 1);
    push_open_element();
    open_element *e = top_element();
    e->form_control = f;
    collect_element_events(attributes);
    // Assigned, not added as for a SELECT, so the styles of the surrounding text do not carry into
    // the field.
    e->text_flags = graphics_mode ? text_fixed : text_bold | text_fixed;
    e->font_size = 3;
    for (int r = 0; r < f->rows; r++) {
        if (r) html_line_breaks(1);
        emit_underscores(f->cols);
    }
    remove_open_element(e);
    if (f->rows > 1)
        html_line_breaks(1);
    else
        html_emit(" ", 1);
    html_special(special_form_field, f);
}
