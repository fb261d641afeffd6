/*
 * Creates and releases view states by reference count, and keeps in each an array of form field
 * states indexed by the control's document_number. A lookup grows the array as needed and sets a
 * slot up from the control's defaults when its type differs. Growing can move the array, so a
 * pointer from an earlier lookup may not outlive a later one on the same view state.
 */
#include "session/view_state.h"

#include <climits>
#include <cstring>

#include "core/zivra.h"
#include "format/formatted_document.h"
#include "html/forms.h"
#include "session/frames.h"

view_state *new_view_state(void) {
    view_state *vs = mem_calloc_record(view_state);
    vs->ref_count = 1;
    vs->cursor_link = vs->requested_link = -1;
    vs->active_subframe = -1;
    vs->display_kind = -1;
    // An empty block to start from, which lookup_field_state_in enlarges and destroy_vs frees.
    vs->field_states = static_cast<form_field_state *>(mem_alloc(0));
    return vs;
}

void destroy_vs(view_state *vs) {
    if (--vs->ref_count < 0) internal_error("destroy_vs: view_state refcount underflow");
    // Others still hold the view state; the last release frees the field values and then the array
    // that points to them.
    if (vs->ref_count) return;
    for (int i = 0; i < vs->field_state_count; i++)
        if (vs->field_states[i].value) mem_free(vs->field_states[i].value);
    mem_free(vs->field_states);
    mem_free(vs);
}

form_field_state *lookup_field_state(frame_data *frame, const form_field *control) {
    return lookup_field_state_in(frame->vs, control);
}

form_field_state *lookup_field_state_in(view_state *vs, const form_field *control) {
    int n = control->document_number;
    if (n < 0) internal_error("form control without a number");
    if (n >= vs->field_state_count) {
        // Worked out in long long so that a huge number is caught before the size is used. Number
        // 9 with 4 slots present makes 10 slots and zeroes 4 to 9.
        long long bytes = (static_cast<long long>(n) + 1) * static_cast<long long>(sizeof(form_field_state));
        if (bytes > INT_MAX) block_too_large(__FILE__, __LINE__);
        vs->field_states = static_cast<form_field_state *>(mem_realloc(vs->field_states, static_cast<size_t>(bytes)));
        memset(&vs->field_states[vs->field_state_count], 0,
               static_cast<size_t>(n + 1 - vs->field_state_count) * sizeof(form_field_state));
        vs->field_state_count = n + 1;
    }
    form_field_state *s = &vs->field_states[n];
    if (s->type == control->type) return s;
    // Freed before the memset, which would lose the pointer; reset_field_state then finds a null
    // value.
    if (s->value) mem_free(s->value);
    memset(s, 0, sizeof *s);
    s->form_number = control->form_number;
    s->control_number = field_control_number(control);
    s->document_number = control->document_number;
    s->position = control->position;
    s->type = control->type;
    reset_field_state(control, s);
    return s;
}

void reset_field_state(const form_field *control, form_field_state *s) {
    if (s->value) mem_free(s->value);
    s->value = nullptr;
    switch (control->type) {
        case field_text:
        case field_password:
        case field_textarea:
            s->value = copy_text(control->default_value ? control->default_value : "");
            // The length in bytes, so a default of "abc" gives 3.
            s->state = static_cast<int>(strlen(s->value));
            s->scroll_column = 0;
            break;
        // A file field starts empty; the control's default value is not taken over.
        case field_file:
            s->value = copy_text("");
            s->state = 0;
            s->scroll_column = 0;
            break;
        case field_checkbox:
        case field_radio:
            s->state = control->default_state;
            break;
        case field_select:
            s->value = copy_text(control->default_value ? control->default_value : "");
            s->state = control->default_state;
            sync_select_state(control, s);
            break;
        default:
            break;
    }
}

static int same_value(const char *a, const char *b) { return a && b && !strcmp(a, b); }

void sync_select_state(const form_field *control, form_field_state *s) {
    // An index that already fits is kept, which matters when options share a value: with values a,
    // b, b and value b, state 2 stays 2, while state 0 moves to 1.
    if (s->state >= 0 && s->state < control->option_count && same_value(control->extra->option_values[s->state], s->value))
        return;
    for (int i = 0; i < control->option_count; i++)
        if (same_value(control->extra->option_values[i], s->value)) {
            s->state = i;
            return;
        }
    // No option has the value, so the first one is taken; with no options, the state is 0 and the
    // value an empty text.
    s->state = 0;
    if (s->value) mem_free(s->value);
    s->value = copy_text(control->option_count && control->extra->option_values[0] ? control->extra->option_values[0] : "");
}
