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

// One control; once handed over it belongs to the formatter, texts, option
// arrays and menu included.
struct form_field {
    form_field *next;
    form_field *prev;
    int form_number;     // offset of the FORM's '<' from the document start; 0 without a form
    int control_number;  // offset of the control from its FORM (from the start without one)
    int document_number; // set by the formatter
    int position;        // offset of the control's attribute text
    int method;
    char *action;
    char *target;
    char *onsubmit;
    int type;
    char *name;
    char *form_name;
    char *alt;
    int read_only; // 0 editable, 1 readonly, 2 disabled
    char *default_value; // never NULL once handed over
    int default_state;   // checked, or the preselected option
    int size;
    int cols;
    int rows;
    int wrap; // 0 off, 1 soft, 2 hard
    int maxlength;
    int option_count;
    char **option_values;
    char **option_labels; // with a menu, its entries' texts (the menu owns them)
    menu_entry *option_menu;
    char *accept_charset; // the FORM's accept-charset list, or NULL
    // When set, action, form_name, onsubmit, accept_charset and target lie
    // in this block, which the controls of a form share; they are then not
    // freed one by one.
    void *form_texts;
};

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
// form name and onsubmit (and target when asked).
form_field *new_form_field(const char *attributes, int with_target);
// Frees a record that was never handed over.
void free_form_field(form_field *field);
// Gives a control copies of its own of the texts it shares with the other
// controls of its form, before one of them is changed.
void own_form_texts(form_field *field);
void handle_input_tag(const char *attributes);
void handle_button_tag(const char *attributes);

#endif
