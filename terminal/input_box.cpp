// Input boxes: one field with its history, and OK and Cancel buttons that
// call the caller's functions.
#include "terminal/input_box.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/event_loop.h"
#include "terminal/dialog_layout.h"
#include "terminal/message_box.h"

namespace {

// Builds and runs a dialog whose item 0 is the text field and whose other items are buttons.
// input_field_dialog turns its argument list into one block of spec, items and text buffer and
// passes it to open_dialog, with input_box_layout as the layout. A button's function is input_ok
// or input_cancel, which find the caller's function in the button's user_data and its argument in
// the dialog's user_data2.
typedef void (*ok_function)(void *data, char *text);
typedef void (*cancel_function)(void *data);
typedef void (*any_function)(void);

int input_ok(dialog_window *dlg, dialog_item_state *item) {
    // A text that fails validation ends here: no history entry, no call to the caller, and
    // dialog_ok is not reached.
    if (dialog_validate_all(dlg)) return 1;
    dialog_item_state *field = &dlg->items[0];
    history_add(field->spec->history, field->edit_buffer);
    ok_function function = reinterpret_cast<ok_function>(item->spec->user_data);
    // Called before dialog_ok, while the dialog and its edit buffer still exist.
    if (function) function(dlg->spec->user_data2, field->edit_buffer);
    return dialog_ok(dlg, item);
}

int input_cancel(dialog_window *dlg, dialog_item_state *item) {
    cancel_function function = reinterpret_cast<cancel_function>(item->spec->user_data);
    if (function) function(dlg->spec->user_data2);
    return dialog_cancel(dlg, item);
}

} // namespace

void input_field_dialog(terminal *term, owned_blocks *blocks, const char *title, const char *label, void *user_data,
                        history_list *history, int buffer_length, const char *default_text, int min, int max,
                        dialog_item_function validator, ...) {
    if (buffer_length < 1) internal_error("input_field_dialog: bad buffer length %d", buffer_length);
    va_list args;
    va_start(args, validator);
    int n = 0;
    {
        va_list count_args;
        va_copy(count_args, args);
        // The first pass only counts, on a copy, so that args still stands at the first label for
        // the second pass. A null label ends the list, and no function is read after it.
        while (va_arg(count_args, const char *)) {
            va_arg(count_args, any_function);
            if (++n > 0xFFFF) internal_error("input_field_dialog: too many buttons");
        }
        va_end(count_args);
    }
    // One field, n buttons and one more item that stays zeroed: two buttons make 4 items. The text
    // buffer begins right after them.
    long items = 1L + n + 1;
    long head = static_cast<long>(sizeof(dialog_spec)) + items * static_cast<long>(sizeof(dialog_item_spec));
    if (buffer_length > INT_MAX - head) too_large_block(__FILE__, __LINE__);
    dialog_spec *spec = static_cast<dialog_spec *>(mem_calloc(head + buffer_length));
    dialog_item_spec *item = reinterpret_cast<dialog_item_spec *>(spec + 1);
    char *buffer = reinterpret_cast<char *>(item + items);
    if (default_text) bounded_copy(buffer, default_text, static_cast<size_t>(buffer_length));

    spec->title = title;
    spec->layout = input_box_layout;
    spec->user_data = const_cast<char *>(label);
    spec->user_data2 = user_data;
    spec->items = item;
    item[0].kind = DIALOG_FIELD;
    item[0].group = min;
    item[0].value = max;
    item[0].function = validator;
    item[0].history = history;
    item[0].data_length = buffer_length;
    item[0].data = buffer;
    for (int j = 1; j <= n; j++) {
        dialog_item_spec *b = &item[j];
        b->label = va_arg(args, const char *);
        b->user_data = reinterpret_cast<void *>(va_arg(args, any_function));
        b->kind = DIALOG_BUTTON;
        // With three buttons the roles are Enter, none and Escape, and the functions input_ok,
        // input_ok and input_cancel. A single button matches the first test, so it takes Enter and
        // counts as OK.
        b->group = j == 1 ? BUTTON_ENTER : j == n ? BUTTON_ESCAPE : 0;
        b->function = j < n || n == 1 ? input_ok : input_cancel;
    }
    va_end(args);
    // One entry covers spec, items and buffer. Title and label are kept as pointers, so they must
    // last as long as the dialog; the default text was copied.
    owned_blocks_add(&blocks, spec, nullptr);
    open_dialog(term, spec, blocks);
}

void input_box_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    int braille = terminal_is_braille(term);
    const char *label = static_cast<const char *>(dlg->spec->user_data);
    int alignment = dlg->spec->alignment;
    dialog_item_state *field = &dlg->items[0];
    dialog_item_state *buttons = dlg->items + 1;
    int count = dlg->item_count - 1;

    int full = 0, least = 0;
    text_max_line_width(term, label, &full, alignment);
    buttons_row_width(term, buttons, count, &full);
    if (full < field->spec->data_length) full = field->spec->data_length;
    text_max_word_width(term, label, &least, alignment);
    buttons_max_width(term, buttons, count, &least);
    int w = dialog_fit_title(dlg, dialog_content_width(term, full, least));

    const int line = dialog_line_height();
    screen_cell attribute = braille ? dialog_attr_field : dialog_attr_normal;
    int y = braille || graphics_mode ? 0 : -1;
    dialog_layout_labelled_field(dlg, nullptr, label, field, 0, &y, w, nullptr, attribute, alignment);
    y += line;
    dialog_layout_buttons(dlg, nullptr, buttons, count, 0, &y, w, nullptr, ALIGN_CENTER);
    // y now holds the height the content took. The size has to be set before the box can be
    // centred, and the second pass must use the same w so that the text wraps into the height
    // measured here.
    dlg->width = w + dialog_box_margin();
    dlg->height = graphics_mode ? y + dialog_box_extra_height() : y + 4;
    dialog_center(dlg);
    dialog_draw_frame(dlg);

    y = dialog_top_space(dlg) + (braille ? line : 0);
    dialog_layout_labelled_field(dlg, term, label, field, dialog_content_x(dlg), &y, w, nullptr, attribute, alignment);
    y += line;
    dialog_layout_buttons(dlg, term, buttons, count, dialog_content_x(dlg), &y, w, nullptr, ALIGN_CENTER);
}
