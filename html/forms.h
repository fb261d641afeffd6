// Form controls: every control becomes one form_field handed to the
// formatter (special code 1).  A control finds its form as the last FORM
// start tag before it in the document text; the lookup is cached.
#ifndef ZIVRA_HTML_FORMS_H
#define ZIVRA_HTML_FORMS_H

#include "core/zivra.h"

struct menu_entry;

// Control types, shared with the views.
enum {
    field_text = 1,
    field_password = 2,
    field_file = 3,
    field_textarea = 4,
    field_checkbox = 5,
    field_radio = 6,
    field_select = 7,
    field_submit = 8,
    field_image = 9,
    field_reset = 10,
    field_hidden = 11,
    field_button = 12,
};

// Form methods.
enum { form_get = 0, form_post = 1, form_post_multipart = 2 };

constexpr int unlimited_maxlength = 536870911;

// The texts of a form that its controls carry (action, form name, onsubmit,
// accept-charset, target), kept once in one counted block for the controls
// that see them alike: a form of thousands of fields would otherwise copy
// its action into every one.  A block is never changed once made.
enum { form_text_action, form_text_form_name, form_text_onsubmit, form_text_accept_charset, form_text_target,
       form_text_count };
struct form_texts {
    int users;
    char *texts[form_text_count]; // into the block, or NULL
};

// What a control's flags tell.
enum {
    field_owns_name = 1,  // name, alt, default_value: a block of its own, else
    field_owns_alt = 2,   // in the store with the record (or none)
    field_owns_value = 4,
    field_in_store = 8,   // the record lies in its document's store
    field_has_target = 16, // it submits into the form's target
    field_owns_extra = 32, // the extra parts: a block of their own, else in the store
};

// What only a select or an image button has.
struct field_extra {
    char *alt; // an image button's "alt"
    char **option_values;
    char **option_labels; // with a menu, its entries' texts (the menu owns them)
    menu_entry *option_menu;
};

// The records of a document's controls and their texts, in a few large
// blocks the document frees with it: a page of a million fields is not a
// million small blocks each with its allocator header.
struct form_field_store;

// One control; once handed over it belongs to the formatter, texts, option
// arrays and menu included.
struct form_field {
    form_field *next;
    form_field *prev;
    int form_number;     // offset of the FORM's '<' from the document start; 0 without a form
    int document_number; // set by the formatter
    int position;        // offset of the control's attribute text
    uint8_t type;
    uint8_t method : 2;
    uint8_t read_only : 2; // 0 editable, 1 readonly, 2 disabled
    uint8_t wrap : 2;      // 0 off, 1 soft, 2 hard
    uint8_t flags;
    int default_state; // checked, or the preselected option
    int size;
    int cols;
    int rows;
    int maxlength;
    int option_count;
    // Set through set_field_text, which knows where they live.
    char *name;
    char *default_value; // never NULL once handed over
    field_extra *extra;  // NULL but for a select (option_count is 0 without it) or an image button with alt
    form_texts *texts; // the form's, shared with its other controls; NULL for none
};

// The offset of the control from its FORM (from the start without one).
inline int field_control_number(const form_field *f) { return f->position - f->form_number; }

inline const char *form_text_of(const form_field *f, int which) {
    return f->texts ? f->texts->texts[which] : nullptr;
}
inline const char *field_action(const form_field *f) { return form_text_of(f, form_text_action); }
inline const char *field_form_name(const form_field *f) { return form_text_of(f, form_text_form_name); }
inline const char *field_onsubmit(const form_field *f) { return form_text_of(f, form_text_onsubmit); }
inline const char *field_accept_charset(const form_field *f) { return form_text_of(f, form_text_accept_charset); }
inline const char *field_target(const form_field *f) {
    return f->flags & field_has_target ? form_text_of(f, form_text_target) : nullptr;
}

// Sets one of the control's own texts (&form_field::name or
// ::default_value) to `text`, a heap string it takes, or NULL; the old
// text goes.
void set_field_text(form_field *field, char *form_field::*slot, char *text);
void set_field_alt(form_field *field, char *text);
// The control's extra parts, made (zeroed) when it has none.
field_extra *field_extra_of(form_field *field);
// Gives the control alone a new action (a heap string it takes); the other
// controls of its form keep theirs.
void set_field_action(form_field *field, char *action);

form_field_store *new_form_field_store(void);
// After the document's records are freed.
void free_form_field_store(form_field_store *store);

// The form of the control being built, refilled for every control.
struct form_context {
    char *action;
    char *target;
    char *form_name;
    char *onsubmit;
    int method;
    char *accept_charset;
};
extern form_context current_form;

// The document text that offsets count from; the format entry sets them.
extern const char *document_source_start;
extern const char *document_source_end;

// The format entry: clears the lookup cache before a document, and frees
// the context's texts after it.
void reset_form_lookup(void);
void free_form_context(void);

void find_form_for_control(const char *attributes);
void read_form_attributes(const char *attributes, form_context *context);
// A zero-filled record with the form context's identity, method, action,
// form name and onsubmit (and target when asked).  In a real document it is
// made in the document's store (special code 12 names it).
form_field *new_form_field(const char *attributes, int with_target);
// Frees what the record owns, and the record unless it lies in a store.
void free_form_field(form_field *field);
void handle_input_tag(const char *attributes);
void handle_button_tag(const char *attributes);

#endif
