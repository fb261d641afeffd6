/*
 * Answers what scripts ask of form controls, forms and named anchors, and carries out click,
 * focus, blur, submit and reset. A request names a document and an object by id; an object id is a
 * number shifted left by 8 with the type in the low byte. The document id is first turned into a
 * frame the caller may reach, and the object is then looked up there. A control comes back paired
 * with its state: changing the control itself marks the document no_cache, while changing the
 * state is followed by a redraw. Focus and blur handlers are queued, not run on the spot.
 */
#include "script/upcalls_forms.h"

#include <cstring>

#include "core/charsets.h"
#include "format/formatted_document.h"
#include "html/forms.h"
#include "core/event_loop.h"
#include "script/browser_upcalls.h"
#include "script/script_bindings.h"
#include "script/script_ids.h"
#include "script/script_text.h"
#include "html/event_handlers.h"
#include "session/form_submit.h"
#include "session/key_dispatch.h"
#include "session/navigation.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/status_line.h"
#include "session/view_calls.h"
#include "session/view_edit.h"
#include "session/view_state.h"
#include "terminal/terminal.h"
#include "terminal/terminal_profile.h"

namespace {

// Yields the document's frame only when it shares a host with the calling frame f. A missing
// caller, an unknown document and one from another host all give null, so callers need a single
// test.
frame_data *script_frame(frame_data *f, int32_t document_id, [[maybe_unused]] const char *operation) {
    if (!f) return nullptr;
    frame_data *of = jsint_find_document(document_id);
    return of && jsint_same_host(f, of) ? of : nullptr;
}

// The element of the id when its type is between low and high; the caller
// frees the pair.
script_element *element(frame_data *f, int32_t document_id, int32_t id, int low, int high, const char *operation,
                        frame_data **of_out = nullptr) {
    // The type is checked before the lookup because the cast holds only for control ids; a type 4
    // id, for one, finds a form_field. Freeing the pair leaves the control and the state it points
    // to in place. of_out is filled before the lookup, so callers must test the returned pair and
    // not the frame.
    frame_data *of = script_frame(f, document_id, operation);
    int type = jsint_type_of_id(id);
    if (!of || type < low || type > high) return nullptr;
    if (of_out) *of_out = of;
    return static_cast<script_element *>(jsint_find_object(of, id));
}

// A field's text as the terminal holds it and as scripts are given it, in
// UTF-8, both ways.
char *to_document(frame_data *f, const char *text) { return utf8_from_terminal(text, f); }

// The target code page comes from the document's options, so f must have a document. The byte
// length may change on the way: an e with an acute accent takes two bytes in UTF-8 and one in
// Latin-1.
char *to_display(frame_data *f, const char *text) {
    formatted_document *d = f->document;
    return convert_text(xlat_table_for(codepage_utf8, d->options.terminal_code_page), text,
                        static_cast<int>(std::strlen(text)), nullptr);
}

// Two missing names are equal, but a missing name and an empty one differ.
bool same_name(const char *a, const char *b) { return (!a && !b) || (a && b && !std::strcmp(a, b)); }

// Has the signature of to_display so that replace_control_text can take either one; names go
// through here and keep their bytes.
char *copy_unconverted(frame_data *, const char *text) { return copy_text(text); }

// Replaces one text of a form control when the script gives a different one;
// the document then no longer matches its cached form. Frees `text`.
void replace_control_text(frame_data *f, int32_t document_id, int32_t id, int high, const char *operation,
                          char *form_field::*field, char *(*convert)(frame_data *, const char *), char *text) {
    // The lowest type is fixed at 7 and `high` sets how far up the control types the text exists:
    // 16 for names, 15 for default values. The frame is needed too, for its code page and its
    // document.
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 7, high, operation, &of);
    // An unchanged text is skipped so that a script writing the same value again does not cost the
    // document its cached form.
    if (e && !same_name(e->control->*field, text)) {
        set_field_text(e->control, field, convert(of, text));
        of->document->no_cache = 1;
    }
    if (e) mem_free(e);
    mem_free(text);
}

// A control's text in UTF-8; a missing one reads empty.
char *control_text_for_document(frame_data *f, int32_t document_id, int32_t id, int high, const char *operation,
                                const char *(*text_of)(const script_element *)) {
    // Null means that no such control was found, while a control without the text gives an empty
    // string; the two must stay distinct for the caller.
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 7, high, operation, &of);
    if (!e) return nullptr;
    const char *text = text_of(e);
    char *value = to_document(of, text ? text : "");
    mem_free(e);
    return value;
}

// A number a checkbox, radio button or select keeps; -1 when the id names no
// element of a type between low and high.
int control_number(frame_data *f, int32_t document_id, int32_t id, int low, int high, const char *operation,
                   int (*number_of)(const script_element *)) {
    // The number is read before the pair is freed, since number_of reaches the control or state
    // through it.
    script_element *e = element(f, document_id, id, low, high, operation);
    if (!e) return -1;
    int number = number_of(e);
    mem_free(e);
    return number;
}

// For a checkbox or radio button the state is the checked flag, for a select the index of the
// chosen option, so both getters share this reader.
int state_of(const script_element *e) { return e->state->state; }
int option_count_of(const script_element *e) { return e->control->option_count; }
int default_checked_of(const script_element *e) { return e->control->default_state; }

const char *default_value_of(const script_element *e) { return e->control->default_value; }
const char *value_of(const script_element *e) { return e->state->value; }

} // namespace

// A form is represented by a form_field, and its controls are those entries of form_fields with
// the same form_number. Unlike a control's pair, the form_field found belongs to the document and
// is not freed.
int32_t *js_upcall_get_form_elements(frame_data *f, int32_t document_id, int32_t form_id, int *count) {
    if (jsint_type_of_id(form_id) != 4) return nullptr;
    frame_data *of = script_frame(f, document_id, "js_upcall_get_form_elements");
    form_field *form = of ? static_cast<form_field *>(jsint_find_object(of, form_id)) : nullptr;
    if (!form) return nullptr;
    *count = 0;
    int n = 0;
    form_field *c;
    foreach (form_field, c, of->document->form_fields) n += c->form_number == form->form_number;
    if (!n) return nullptr;
    // n also counts fields whose type has no script element type, so the array may be longer than
    // the count handed back.
    int32_t *ids = mem_alloc_array(int32_t, n);
    // Fields are walked from the tail of the list, and those of element type 0 are left out.
    // Control number 3 of type 12 gets the id (3 << 8) | 12 = 780.
    foreachback (form_field, c, of->document->form_fields)
        if (c->form_number == form->form_number && jsint_element_type(c->type))
            ids[(*count)++] = (field_control_number(c) << 8) | jsint_element_type(c->type);
    return ids;
}

int32_t *js_upcall_get_anchors(frame_data *f, int32_t document_id, int *count) {
    *count = 0;
    frame_data *of = script_frame(f, document_id, "js_upcall_get_anchors");
    if (!of || !of->document) return nullptr;
    int n = 0;
    named_anchor *a;
    foreach (named_anchor, a, of->document->anchors) n++;
    if (!n) return nullptr;
    int32_t *ids = mem_alloc_array(int32_t, n);
    // An anchor's number is its position in the list, so ids hold only while the list is
    // unchanged: the third anchor gets (2 << 8) | 5 = 517.
    for (int i = 0; i < n; i++) ids[i] = (i << 8) | 5;
    *count = n;
    return ids;
}

int js_upcall_get_checkbox_radio_checked(frame_data *f, int32_t document_id, int32_t id) {
    return control_number(f, document_id, id, 10, 11, "js_upcall_get_checkbox_radio_checked", state_of);
}

void js_upcall_set_checkbox_radio_checked(frame_data *f, int32_t document_id, int32_t id, int value) {
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 10, 11, "js_upcall_set_checkbox_radio_checked", &of);
    if (!e) return;
    // Any nonzero value is stored as 1. This is the current state and not the default, so no_cache
    // is left alone.
    e->state->state = value != 0;
    mem_free(e);
    redraw_frame(of);
}

int js_upcall_get_checkbox_radio_default_checked(frame_data *f, int32_t document_id, int32_t id) {
    return control_number(f, document_id, id, 10, 11, "js_upcall_get_checkbox_radio_default_checked",
                          default_checked_of);
}

void js_upcall_set_checkbox_radio_default_checked(frame_data *f, int32_t document_id, int32_t id, int value) {
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 10, 11, "js_upcall_set_checkbox_radio_default_checked", &of);
    if (!e) return;
    // The comparison is with the normalised value: a script passing 5 to a control whose default
    // is already 1 changes nothing and keeps the cached form.
    if (e->control->default_state != (value != 0)) {
        e->control->default_state = value != 0;
        of->document->no_cache = 1;
    }
    mem_free(e);
}

char *js_upcall_get_form_element_name(frame_data *f, int32_t document_id, int32_t id) {
    script_element *e = element(f, document_id, id, 7, 16, "js_upcall_get_form_element_name");
    if (!e) return nullptr;
    // An unnamed control gives null here, not the empty string that the default value and value
    // getters give.
    char *name = e->control->name ? copy_text(e->control->name) : nullptr;
    mem_free(e);
    return name;
}

void js_upcall_set_form_element_name(frame_data *f, int32_t document_id, int32_t id, char *name) {
    replace_control_text(f, document_id, id, 16, "js_upcall_set_form_element_name", &form_field::name, copy_unconverted,
                         name);
}

char *js_upcall_get_form_element_default_value(frame_data *f, int32_t document_id, int32_t id) {
    return control_text_for_document(f, document_id, id, 15, "js_upcall_get_form_element_default_value",
                                     default_value_of);
}

void js_upcall_set_form_element_default_value(frame_data *f, int32_t document_id, int32_t id, char *text) {
    replace_control_text(f, document_id, id, 15, "js_upcall_set_form_element_default_value",
                         &form_field::default_value, to_display, text);
}

char *js_upcall_get_form_element_value(frame_data *f, int32_t document_id, int32_t id) {
    return control_text_for_document(f, document_id, id, 9, "js_upcall_get_form_element_value", value_of);
}

void js_upcall_set_form_element_value(frame_data *f, int32_t document_id, int32_t id, char *text) {
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 7, 9, "js_upcall_set_form_element_value", &of);
    if (e) {
        form_field_state *s = e->state;
        // The old text is freed before the converted one takes its place. `text` is the script's
        // own copy and is freed at the end even when no control was found.
        if (s->value) mem_free(s->value);
        s->value = to_display(of, text);
        // Measured after conversion, because the positions below count bytes of the stored text.
        // With a new value of 3 bytes, a state of 8 drops to 3; left alone it would point past the
        // end. Type 9 keeps its scroll_column.
        int length = static_cast<int>(std::strlen(s->value));
        if (s->state > length) s->state = length;
        if (jsint_type_of_id(id) != 9 && s->scroll_column > length) s->scroll_column = length;
        mem_free(e);
        redraw_frame(of);
    }
    mem_free(text);
}

// Acts by entering the link that shows the control, as if the cursor stood on it. Only types 10,
// 11, 13, 14 and 16 can be clicked; a control without a link, or a frame without a view state or
// session, is ignored.
void js_upcall_click(frame_data *f, int32_t document_id, int32_t id) {
    int type = jsint_type_of_id(id);
    if (type != 10 && type != 11 && type != 13 && type != 14 && type != 16) return;
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, type, type, "js_upcall_click", &of);
    if (!e) return;
    formatted_document *d = of->document;
    int index = -1;
    for (int i = 0; i < d->link_count; i++)
        if (d->links[i].form_field == e->control) {
            index = i;
            break;
        }
    mem_free(e);
    if (index < 0 || !of->vs || !of->session) return;
    // enter_link works on the current link, so the cursor is moved to the control for the call and
    // put back afterwards; the script's click does not move the user's place on the page.
    int cursor = of->vs->cursor_link, requested = of->vs->requested_link;
    of->vs->cursor_link = of->vs->requested_link = index;
    enter_link(of->session, of, 0);
    redraw_frame(of);
    // The view state is tested again because entering the link may have taken it away.
    if (of->vs) {
        of->vs->cursor_link = cursor;
        of->vs->requested_link = requested;
    }
    update_status_text(of->session);
    redraw_title_and_status(of->session);
}

void js_upcall_reset(frame_data *f, int32_t document_id, int32_t form_id) {
    frame_data *of = script_frame(f, document_id, "js_upcall_reset");
    if (!of || jsint_type_of_id(form_id) != 4 || !of->document) return;
    // reset_form_fields wants the bare form number, so the type byte is shifted out: id 516 is
    // form 2.
    reset_form_fields(of, form_id >> 8);
    redraw_frame(of);
    if (of->session) {
        update_status_text(of->session);
        redraw_title_and_status(of->session);
    }
}

int js_upcall_get_radio_length(frame_data *f, int32_t document_id, int32_t id) {
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 11, 11, "js_upcall_get_radio_length", &of);
    if (!e) return -1;
    int n = 0;
    form_field *c;
    // A radio group is the set of fields with the same type, form number and name. Three buttons
    // named "size" in one form give 3, and a button of that name in another form is not counted.
    // Unnamed buttons of a form count as one group.
    foreach (form_field, c, of->document->form_fields)
        n += c->type == e->control->type && c->form_number == e->control->form_number &&
             same_name(c->name, e->control->name);
    mem_free(e);
    return n;
}

int js_upcall_get_select_length(frame_data *f, int32_t document_id, int32_t id) {
    return control_number(f, document_id, id, 12, 12, "js_upcall_get_select_length", option_count_of);
}

select_option_info *js_upcall_get_select_options(frame_data *f, int32_t document_id, int32_t id, int *count) {
    *count = 0;
    script_element *e = element(f, document_id, id, 12, 12, "js_upcall_get_select_options");
    if (!e) return nullptr;
    int n = e->control->option_count;
    select_option_info *options = n > 0 ? mem_alloc_array(select_option_info, n) : nullptr;
    // For a select, default_state and state are option indexes, so at most one option is marked in
    // each way. Missing labels and values become empty strings, and the texts are copies that the
    // caller must free along with the array.
    for (int i = 0; i < n; i++) {
        options[i].default_selected = i == e->control->default_state;
        options[i].selected = i == e->state->state;
        options[i].text = copy_text(e->control->extra->option_labels[i] ? e->control->extra->option_labels[i] : "");
        options[i].value = copy_text(e->control->extra->option_values[i] ? e->control->extra->option_values[i] : "");
    }
    *count = n > 0 ? n : 0;
    mem_free(e);
    return options;
}

int js_upcall_get_select_index(frame_data *f, int32_t document_id, int32_t id) {
    return control_number(f, document_id, id, 12, 12, "js_upcall_get_select_index", state_of);
}

// An index outside the options is ignored; assigning runs no onchange, as
// for every change a script makes.
void js_upcall_set_select_index(frame_data *f, int32_t document_id, int32_t id, int index) {
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 12, 12, "js_upcall_set_select_index", &of);
    if (!e) return;
    form_field *c = e->control;
    form_field_state *s = e->state;
    if (index >= 0 && index < c->option_count) {
        // The index and the value text describe the same choice and must change together before
        // sync_select_state sees them. An index of -1, or of 3 with three options, leaves both as
        // they were.
        s->state = index;
        if (s->value) mem_free(s->value);
        s->value = copy_text(c->extra->option_values[index] ? c->extra->option_values[index] : "");
        sync_select_state(c, s);
    }
    mem_free(e);
    redraw_frame(of);
}

namespace {

// The link that shows the element's control, or -1.
int link_of(formatted_document *d, const form_field *control) {
    // Handlers and cursor positions belong to links, not controls, so the code below needs this
    // index. The first matching link wins.
    for (int i = 0; i < d->link_count; i++)
        if (d->links[i].form_field == control) return i;
    return -1;
}

// Queues one of the link's handlers in its frame.
void queue_handler(frame_data *f, const document_link *link, const char *code) {
    // The handler is tied to the element id of its link, so the link must belong to f's document.
    script_enqueue_handler(f, code, -1, jsint_link_element_id(f->document, link));
}

void refresh_status(session *ses) {
    update_status_text(ses);
    redraw_title_and_status(ses);
}

} // namespace

// Moves the user's cursor to a control of type 7 to 9, making its frame the active one first.
// Without a link, session or view state there is nowhere to put the cursor and nothing happens.
void js_upcall_focus(frame_data *f, int32_t document_id, int32_t id) {
    frame_data *of = nullptr;
    script_element *e = element(f, document_id, id, 7, 9, "js_upcall_focus", &of);
    if (!e) return;
    int index = link_of(of->document, e->control);
    mem_free(e);
    session *ses = of->session;
    if (index < 0 || !ses || !of->vs) return;
    // Steps through the frames as the key does, at most once round.
    for (int guard = 0; active_frame(ses) != of && guard < 1000; guard++) step_frame(ses, 1);
    // Both fields are set so that the requested link does not stay on the old place.
    of->vs->cursor_link = of->vs->requested_link = index;
    document_link *link = &of->document->links[index];
    // A braille terminal keeps its own cursor position, which has to follow to the link's first
    // position; a link without positions leaves it where it was.
    if (ses->term && ses->term->profile && ses->term->profile->braille && link->position_count) {
        link_position p0 = link_position_at(link, 0);
        of->vs->braille_x = of->vs->requested_braille_x = p0.x;
        of->vs->braille_y = of->vs->requested_braille_y = p0.y;
    }
    // In graphics mode focusing also starts editing the field; js_upcall_blur clears the same
    // flag.
    if (graphics_mode) ses->field_editing = 1;
    if (link->event_handlers) queue_handler(of, link, link->event_handlers->onfocus);
    redraw_session(ses);
    refresh_status(ses);
}

void js_upcall_blur(frame_data *f, int32_t document_id, int32_t id) {
    frame_data *of = script_frame(f, document_id, "js_upcall_blur");
    // In text mode blur does nothing at all: no handler is queued and the cursor stays where it
    // is.
    if (!of || !graphics_mode) return;
    script_element *e = element(f, document_id, id, 7, 9, "js_upcall_blur");
    if (!e) return;
    int index = link_of(of->document, e->control);
    mem_free(e);
    session *ses = of->session;
    if (index < 0 || !ses) return;
    ses->field_editing = 0;
    document_link *link = &of->document->links[index];
    if (link->event_handlers) queue_handler(of, link, link->event_handlers->onblur);
    redraw_frame(of);
    refresh_status(ses);
}

void js_upcall_submit(frame_data *f, int32_t document_id, int32_t form_id) {
    frame_data *of = script_frame(f, document_id, "js_upcall_submit");
    if (!of || jsint_type_of_id(form_id) != 4 || !of->session) return;
    form_field *form = static_cast<form_field *>(jsint_find_object(of, form_id));
    if (!form) return;
    session *ses = of->session;
    int queued = 0;
    // A null URL means there is nothing to go to, and only the redraw follows. `queued` is filled
    // while the URL is built and must reach navigate_to_target with it.
    if (char *url = build_submit_url(ses, of, form, &queued)) {
        navigate_to_target(ses, nullptr, url, nullptr, of, form->form_number, queued, 0, 0);
        mem_free(url);
    }
    redraw_frame(of);
    refresh_status(ses);
}

// Returns the address of the handler text, so the caller can free the old one and store the new.
// The table is created first, as the slot may still be null; a property other than 91 to 93 gives
// null.
static char **key_event_handler_slot(event_handlers **slot, int property) {
    ensure_event_handlers(slot);
    switch (property) {
    case 91: return &(*slot)->onkeydown;
    case 92: return &(*slot)->onkeypress;
    case 93: return &(*slot)->onkeyup;
    default: return nullptr;
    }
}

// Takes over `code`: it is either stored as it is, without a copy, or freed on the paths that find
// no place for it.
void js_upcall_set_form_element_event_handler(frame_data *f, int32_t document_id, int32_t id, int property,
                                              char *code) {
    frame_data *of = script_frame(f, document_id, "js_upcall_set_form_element_event_handler");
    if (!of || !of->document) {
        mem_free(code);
        return;
    }
    int type = jsint_type_of_id(id);
    event_handlers **handlers = nullptr;
    // Types 1 and 2 stand for the page as a whole and use the body's handlers. A control's
    // handlers sit on its link, so a control that no link shows cannot take one.
    if (type == 1 || type == 2) {
        handlers = &of->document->body_events;
    } else if (type >= 7 && type <= 16) {
        script_element *e = static_cast<script_element *>(jsint_find_object(of, id));
        int index = e ? link_of(of->document, e->control) : -1;
        if (e) mem_free(e);
        if (index >= 0) handlers = &of->document->links[index].event_handlers;
    }
    char **slot = handlers ? key_event_handler_slot(handlers, property) : nullptr;
    if (!slot) {
        mem_free(code);
        return;
    }
    // The slot owns its text, so the earlier handler is freed before the new one replaces it.
    if (*slot) mem_free(*slot);
    *slot = code;
    of->document->no_cache = 1;
}
