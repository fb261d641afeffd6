// The association and extension lists in the list editor: their manager
// records, the texts of the rows, search, copies, and the Add and Edit
// dialogs.
#include <cstring>

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/ui_texts.h"
#include "core/zivra.h"
#include "menus/association_managers.h"
#include "terminal/dialog.h"
#include "terminal/dialog_layout.h"
#include "terminal/input_history.h"
#include "terminal/message_box.h"
#include "terminal/terminal.h"

namespace {

history_list association_search_history = HISTORY_LIST_INIT(association_search_history);
history_list extension_search_history = HISTORY_LIST_INIT(extension_search_history);

constexpr int edit_buffer_size = 1024;
// association_edit uses up both limits. They size the arrays of type_edit_state, the texts of
// type_edit_ok and the checkbox pointers, so a further field or checkbox needs them raised first.
constexpr int most_fields = 3;
constexpr int most_checkboxes = 3;

// The cast holds only while the list entry is the first member of the record and the item comes
// from the matching list.
association *as_association(list_entry *e) { return reinterpret_cast<association *>(e); }
extension_entry *as_extension(list_entry *e) { return reinterpret_cast<extension_entry *>(e); }

// Takes ownership of text, which must be a new heap block. Callers build the copy before the call,
// so copying an entry onto itself still reads the old text before it is freed.
void replace_text(char **slot, char *text) {
    if (*slot) mem_free(*slot);
    *slot = text;
}

// The record of an open Add or Edit dialog; it belongs to the dialog.
struct type_edit_state {
    list_ok_fn ok_fn;
    void *ok_data;
    dialog_window *manager_window;
    list_entry *item; // until OK hands it on
    // Tells which record type item is: type_edit_ok compares this pointer and type_edit_closed
    // deletes through it.
    list_manager *lm;
    int field_count;
    int checkbox_count;
    text_reference field_labels[most_fields];
    const char *checkbox_labels[most_checkboxes + 1]; // null-ended
    // The dialog edits these buffers and not the item's own texts, which change only in
    // type_edit_ok.
    char fields[most_fields][edit_buffer_size];
};

type_edit_state *edit_state_of(dialog_window *dlg) { return static_cast<type_edit_state *>(dlg->spec->user_data); }

// Labels over their fields, the checkboxes in one group, the buttons in a
// row; as wide as the widest label, group or button row allows.
void type_edit_layout(dialog_window *dlg) {
    terminal *term = dlg->win->term;
    type_edit_state *s = edit_state_of(dlg);
    int nf = s->field_count, nc = s->checkbox_count;
    // These pointers rest on the order in which open_type_edit_dialog adds the items: fields,
    // checkboxes, OK, Cancel. For an association the checkboxes start at item 3 and the buttons at
    // item 6.
    dialog_item_state *checkboxes = dlg->items + nf;
    dialog_item_state *buttons = checkboxes + nc;
    int full = 0, least = 0;
    for (int i = 0; i < nf; i++) {
        text_max_line_width(term, s->field_labels[i], &full, 0);
        text_max_word_width(term, s->field_labels[i], &least, 0);
    }
    if (nc) {
        group_row_width(term, s->checkbox_labels, checkboxes, nc, &full);
        group_max_width(term, s->checkbox_labels, checkboxes, nc, &least);
    }
    buttons_row_width(term, buttons, 2, &full);
    buttons_max_width(term, buttons, 2, &least);
    const int margin = dialog_box_margin();
    // The terminal's limit is applied after least, so on a narrow screen it wins. With a widest
    // content of 60, full 45 and least 20, w becomes 45; on a terminal 24 wide with a margin of 6
    // it is cut to 18.
    int w = dialog_widest_content(term);
    if (w > full) w = full;
    if (w < least) w = least;
    if (w > term->width - margin) w = term->width - margin;
    if (w < 1) w = 1;
    w = dialog_fit_title(dlg, w);
    screen_cell attribute = terminal_is_braille(term) ? dialog_attr_field : dialog_attr_normal;
    // The first pass has no terminal to draw on and only adds up y, because the height must be
    // known before the box can be placed. The second pass repeats the same calls at the final
    // position. A row added to one pass only would make the height disagree with what is drawn.
    for (int pass = 0; pass < 2; pass++) {
        terminal *draw = pass ? term : nullptr;
        int x = pass ? dialog_content_x(dlg) : 0;
        int y = pass ? dialog_top_space(dlg) : graphics_mode ? 0 : -1;
        for (int i = 0; i < nf; i++) {
            dialog_layout_labelled_field(dlg, draw, s->field_labels[i], &dlg->items[i], x, &y, w, nullptr, attribute, 0);
            y += dialog_line_height();
        }
        if (nc) {
            dialog_layout_group(dlg, draw, s->checkbox_labels, checkboxes, nc, x, &y, w, nullptr);
            y += dialog_line_height();
        }
        dialog_layout_buttons(dlg, draw, buttons, 2, x, &y, w, nullptr, ALIGN_CENTER);
        // Sits between the passes, so dialog_content_x and dialog_top_space are asked for the
        // drawing pass only after the box is sized and centred, and the frame is drawn before the
        // items.
        if (!pass) {
            dlg->width = w + dialog_box_margin();
            dlg->height = y + dialog_box_extra_height();
            dialog_center(dlg);
            dialog_draw_frame(dlg);
        }
    }
}

// The toolkit has stored the fields and checkboxes.
void type_edit_ok(void *data) {
    type_edit_state *s = static_cast<type_edit_state *>(data);
    int cp = terminal_text_codepage(s->manager_window ? s->manager_window->win->term : nullptr);
    char *texts[most_fields];
    // Typed text is in the terminal's code page and is stored in code page 0, the one that
    // shown_in_terminal converts from for the rows.
    for (int i = 0; i < s->field_count; i++) texts[i] = convert_between(s->fields[i], cp, 0);
    // Only field_count slots of texts are filled, so texts[2] may be read for associations alone;
    // an extension has two. Each text passes to the record, which frees its old one.
    if (s->lm == &association_manager) {
        association *a = as_association(s->item);
        replace_text(&a->label, texts[0]);
        replace_text(&a->content_types, texts[1]);
        replace_text(&a->program, texts[2]);
    } else {
        extension_entry *e = as_extension(s->item);
        replace_text(&e->extensions, texts[0]);
        replace_text(&e->content_type, texts[1]);
    }
    list_entry *item = s->item;
    // Cleared before ok_fn runs, as the item is handed on there. type_edit_closed then finds null
    // and does not delete an entry that is in use.
    s->item = nullptr;
    s->ok_fn(s->manager_window, s->ok_data, item, s->lm);
}

// Cancel, Escape or a closing terminal: the item never reached the list.
void type_edit_closed(dialog_window *dlg) {
    type_edit_state *s = edit_state_of(dlg);
    // delete_item is the manager's own function, so the texts of the right record type are freed.
    // After an OK there is nothing left to do.
    if (s->item) s->lm->delete_item(s->item);
    s->item = nullptr;
}

// The dialog stores the state straight into *value, so it must be an int32_t that lives as long as
// the dialog does.
void set_checkbox(dialog_item_spec *item, int32_t *value) {
    item->kind = DIALOG_CHECKBOX;
    item->data_length = sizeof(int32_t);
    item->data = value;
}

// The edit buffers start from the stored bytes as they are.
void copy_for_edit(char *buffer, const char *text) { bounded_copy(buffer, text ? text : "", edit_buffer_size); }

// extension_edit sets neither checkbox_count nor checkbox labels and relies on the record starting
// out cleared.
type_edit_state *new_edit_state(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data,
                                list_manager *lm) {
    type_edit_state *s = mem_calloc_record(type_edit_state);
    s->ok_fn = ok_fn;
    s->ok_data = ok_data;
    s->manager_window = manager_window;
    s->item = item;
    s->lm = lm;
    return s;
}

// Builds and opens the dialog of an edit state whose fields, checkboxes
// and labels are filled.
void open_type_edit_dialog(terminal *term, type_edit_state *s, text_reference title, int32_t *const *checkbox_values) {
    // The two extra items are OK and Cancel. The count must agree with the items filled in below:
    // 3 + 3 + 2 = 8 for an association, 2 + 0 + 2 = 4 for an extension.
    int items = s->field_count + s->checkbox_count + 2;
    dialog_spec *spec = new_dialog_spec(items);
    spec->title = title;
    spec->layout = type_edit_layout;
    spec->abort_hook = type_edit_closed;
    spec->user_data = s;
    spec->user_data2 = s;
    spec->refresh = type_edit_ok;
    spec->refresh_data = s;
    int n = 0;
    for (int i = 0; i < s->field_count; i++) set_required_field(&spec->items[n++], s->fields[i], edit_buffer_size);
    // With no checkboxes the loop doesn't run, which is why extension_edit may pass null. Only the
    // pointers inside the array are kept, so the array may be a local of the caller.
    for (int i = 0; i < s->checkbox_count; i++) set_checkbox(&spec->items[n++], checkbox_values[i]);
    set_dialog_button(&spec->items[n++], text_ref(T_OK), dialog_ok, BUTTON_ENTER);
    set_dialog_button(&spec->items[n++], text_ref(T_CANCEL), dialog_cancel, BUTTON_ESCAPE);
    // The dialog takes over both blocks, and the null ends the list. The item is not among them:
    // type_edit_ok or type_edit_closed settles it.
    open_dialog(term, spec, owned_blocks_make(spec, s, nullptr));
}

// Returns a heap copy even when there is no translation, so the row text functions give their
// caller the same kind of block for the head as for an entry.
char *head_text(terminal *term, text_reference name) {
    const char *t = translate_text(name, term);
    return copy_text(t ? t : "");
}

char *shown_in_terminal(terminal *term, const char *text) { return convert_between(text, 0, terminal_text_codepage(term)); }

// A hit in the label or the content types is enough; the program is not searched.
int association_matches(list_entry *e, const char *text) {
    association *a = as_association(e);
    return text_contains_nocase(a->label, text) || text_contains_nocase(a->content_types, text);
}

int extension_matches(list_entry *e, const char *text) {
    extension_entry *x = as_extension(e);
    return text_contains_nocase(x->extensions, text) || text_contains_nocase(x->content_type, text);
}

} // namespace

// Filled by position, so the values must keep the order of list_manager's fields. The address
// matters as well: type_edit_ok compares against it to tell an association from an extension.
list_manager association_manager = {
    0,
    &association_list,
    association_new,
    association_edit,
    no_default_item,
    association_delete,
    association_copy,
    association_text,
    association_search,
    &association_search_history,
    0,
    50,
    10,
    text_ref(T_ASSOCIATION),
    text_ref(T_ASSOCIATIONS_ARE_ALREADY_IN_USE),
    text_ref(T_ASSOCIATIONS_MANAGER),
    text_ref(T_DELETE_ASSOCIATION),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    0,
    nullptr,
    nullptr,
    0,
    0,
};

// Keeps the same field order as association_manager, with the extension functions, list, history
// and texts in their places.
list_manager extension_manager = {
    0,
    &extension_list,
    extension_new,
    extension_edit,
    no_default_item,
    extension_delete,
    extension_copy,
    extension_text,
    extension_search,
    &extension_search_history,
    0,
    40,
    8,
    text_ref(T_EXTENSION_LC),
    text_ref(T_EXTENSIONS_ARE_ALREADY_IN_USE),
    text_ref(T_EXTENSIONS_MANAGER),
    text_ref(T_DELETE_EXTENSION),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    0,
    nullptr,
    nullptr,
    0,
    0,
};

// The text must be zero-terminated and not null, since strlen runs on it. The result is a separate
// text, so the caller still has the original to free.
char *convert_between(const char *text, int from, int to) {
    return convert_text(xlat_table_for(from, to), text, static_cast<int>(std::strlen(text)), nullptr);
}

// Without a terminal or a profile the answer is 0, which is also the code page of the stored
// texts. type_edit_ok counts on null being accepted here.
int terminal_text_codepage(terminal *term) { return term && term->profile ? term->profile->charset : 0; }

void *no_default_item(session *, unsigned char) { return nullptr; }

// The texts start as empty heap blocks and not as null, because association_text joins them
// without a test. With this system's id the entry is shown without the "XX " prefix.
list_entry *association_new(void *) {
    association *a = mem_calloc_record(association);
    a->label = copy_text("");
    a->content_types = copy_text("");
    a->program = copy_text("");
    a->run_on_terminal = 1;
    a->run_in_xwindow = 1;
    a->block_terminal = 1;
    a->ask = 1;
    a->system_id = this_system_id;
    return &a->head;
}

list_entry *extension_new(void *) {
    extension_entry *e = mem_calloc_record(extension_entry);
    e->extensions = copy_text("");
    e->content_type = copy_text("");
    return &e->head;
}

// An entry with negative depth is left alone. Null links mean that no list holds the entry, as
// with a cancelled new one, so unlinking is skipped. The record goes last, because the links are
// inside it.
void association_delete(list_entry *item) {
    if (item->depth < 0) return;
    association *a = as_association(item);
    if (a->label) mem_free(a->label);
    if (a->content_types) mem_free(a->content_types);
    if (a->program) mem_free(a->program);
    if (item->next && item->prev) del_from_list(item);
    mem_free(a);
}

void extension_delete(list_entry *item) {
    if (item->depth < 0) return;
    extension_entry *e = as_extension(item);
    if (e->extensions) mem_free(e->extensions);
    if (e->content_type) mem_free(e->content_type);
    if (item->next && item->prev) del_from_list(item);
    mem_free(e);
}

// Each text is duplicated, so the two entries can be deleted independently. The list entry part is
// not copied, and the destination keeps its own place in a list.
void association_copy(list_entry *source, list_entry *destination) {
    association *s = as_association(source), *d = as_association(destination);
    d->run_on_terminal = s->run_on_terminal;
    d->run_in_xwindow = s->run_in_xwindow;
    d->block_terminal = s->block_terminal;
    d->ask = s->ask;
    d->system_id = s->system_id;
    replace_text(&d->label, copy_text(s->label ? s->label : ""));
    replace_text(&d->content_types, copy_text(s->content_types ? s->content_types : ""));
    replace_text(&d->program, copy_text(s->program ? s->program : ""));
}

void extension_copy(list_entry *source, list_entry *destination) {
    extension_entry *s = as_extension(source), *d = as_extension(destination);
    replace_text(&d->extensions, copy_text(s->extensions ? s->extensions : ""));
    replace_text(&d->content_type, copy_text(s->content_type ? s->content_type : ""));
}

// Rows in the list leave out the program. An entry may read "Viewer: image/png" there and "Viewer:
// image/png -> view %" elsewhere; one with another system's id gets "XX " in front.
char *association_text(terminal *term, list_entry *item, unsigned char for_list) {
    // The head is a bare list entry with no association around it, so it must be dealt with before
    // the cast.
    if (item == &association_list) return head_text(term, text_ref(T_ASSOCIATIONS));
    association *a = as_association(item);
    char *text = copy_text(a->system_id == this_system_id ? "" : "XX ");
    concat_text(&text, a->label);
    concat_text(&text, ": ");
    concat_text(&text, a->content_types);
    if (!for_list) {
        concat_text(&text, " -> ");
        concat_text(&text, a->program);
    }
    // The parts are joined as stored and converted once. The joined text is freed here, and the
    // caller owns the converted one.
    char *shown = shown_in_terminal(term, text);
    mem_free(text);
    return shown;
}

// The unnamed argument only keeps the signature that association_text has too; a row reads the
// same in the list and elsewhere, such as "png: image/png".
char *extension_text(terminal *term, list_entry *item, unsigned char) {
    if (item == &extension_list) return head_text(term, text_ref(T_FILE_EXTENSIONS));
    extension_entry *e = as_extension(item);
    char *text = copy_text(e->extensions);
    concat_text(&text, ": ");
    concat_text(&text, e->content_type);
    char *shown = shown_in_terminal(term, text);
    mem_free(text);
    return shown;
}

list_entry *association_search(list_entry *start, const char *text, int direction) {
    return search_list(start, text, direction, association_matches);
}

list_entry *extension_search(list_entry *start, const char *text, int direction) {
    return search_list(start, text, direction, extension_matches);
}

// The dialog is responsible for item from here on: OK passes it to ok_fn, any other ending deletes
// it, so the caller must not free it. The field order set here is the one type_edit_ok stores by.
void association_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new) {
    text_reference title = edit_dialog_title(is_new, text_ref(T_EDIT_ASSOCIATION), text_ref(T_ADD_ASSOCIATION));
    terminal *term = manager_window->win->term;
    association *a = as_association(item);
    type_edit_state *s = new_edit_state(manager_window, item, ok_fn, ok_data, &association_manager);
    s->field_count = 3;
    s->field_labels[0] = text_ref(T_LABEL);
    s->field_labels[1] = text_ref(T_CONTENT_TYPE_S);
    s->field_labels[2] = text_ref(T_PROGRAM_IS_REPLACED_WITH_FILE_NAME);
    copy_for_edit(s->fields[0], a->label);
    copy_for_edit(s->fields[1], a->content_types);
    copy_for_edit(s->fields[2], a->program);
    s->checkbox_count = 3;
    s->checkbox_labels[0] = text_ref(T_RUN_ON_TERMINAL);
    s->checkbox_labels[1] = text_ref(T_RUN_IN_X_WINDOW);
    s->checkbox_labels[2] = text_ref(T_ASK_BEFORE_OPENING);
    // These point into the item itself, so the checkboxes need no copying in type_edit_ok. Their
    // order must match the labels above, as both are paired by index.
    int32_t *const values[most_checkboxes] = {&a->run_on_terminal, &a->run_in_xwindow, &a->ask};
    open_type_edit_dialog(term, s, title, values);
}

// Field 0 must be the extensions and field 1 the content type, since type_edit_ok stores them by
// index.
void extension_edit(dialog_window *manager_window, list_entry *item, list_ok_fn ok_fn, void *ok_data, int is_new) {
    text_reference title = edit_dialog_title(is_new, text_ref(T_EDIT_EXTENSION), text_ref(T_ADD_EXTENSION));
    terminal *term = manager_window->win->term;
    extension_entry *e = as_extension(item);
    type_edit_state *s = new_edit_state(manager_window, item, ok_fn, ok_data, &extension_manager);
    s->field_count = 2;
    s->field_labels[0] = text_ref(T_EXTENSION_S);
    s->field_labels[1] = text_ref(T_CONTENT_TYPE);
    copy_for_edit(s->fields[0], e->extensions);
    copy_for_edit(s->fields[1], e->content_type);
    open_type_edit_dialog(term, s, title, nullptr);
}

// The last argument must be a session, as it is cast without a check.
void association_manager_open(terminal *term, void *, void *ses) {
    list_manager_open(&association_manager, &association_list, term, static_cast<session *>(ses));
}

void extension_manager_open(terminal *term, void *, void *ses) {
    list_manager_open(&extension_manager, &extension_list, term, static_cast<session *>(ses));
}

// Releases only what the managers keep beside the lists, the search histories and cursors. The
// entries themselves are not freed here.
void association_managers_free(void) {
    history_free(&association_search_history);
    history_free(&extension_search_history);
    // The cursors pointed into the freed entries.
    list_manager *managers[] = {&association_manager, &extension_manager};
    for (list_manager *lm : managers) {
        lm->current = lm->top = nullptr;
        lm->current_row = 0;
    }
}
