// Form submission: the successful controls of one form, their encoding as
// a query or a request body, and the URL that carries them.  A body rides in
// the URL after the byte 0x01 as its content type, a line feed and the body
// in lower-case hexadecimal pairs; the request writer reads it from there.
#ifndef ZIVRA_SESSION_FORM_SUBMIT_H
#define ZIVRA_SESSION_FORM_SUBMIT_H

#include "core/zivra.h"

struct session;
struct frame_data;
struct document_link;
struct formatted_document;
struct form_field;
struct growing_string;

// One successful control.
struct submitted_value {
    submitted_value *next, *prev;
    int type;
    char *name;   // owned; ".x" / ".y" added for an image button's click
    char *value;  // owned
    int position; // form_number + control_number: the control's place in the source
};

constexpr int form_boundary_length = 56;

// Where the last click on an image landed; the graphics view sets these
// around such a click and puts them back after it.
extern int click_map_flag;
extern int click_x, click_y;

void collect_submitted_values(frame_data *frame, const form_field *submitting, list_head *list);
void free_submitted_values(list_head *list);
// The code pages a form's values are held in and the one it is sent in;
// -1 leaves the values as they are held.
struct form_charsets {
    int typed; // what the user typed or edits: the terminal's
    int page;  // names and values written in the page: the document's
    int sent;  // the first the FORM's accept-charset names, else the document's
};
// The first code page of an accept-charset list (labels between blanks or
// commas) that is known here; -1 when none is.
int accept_charset_code_page(const char *list);
void encode_urlencoded(list_head *list, char **text, int *length, const form_charsets &cs);
// On a file that cannot be read *text is NULL (and a message box tells why).
void encode_multipart(session *ses, list_head *list, char **text, int *length, char *boundary,
                      const form_charsets &cs);
void append_form_escaped(const char *text, char **s, int *l);
int is_form_safe_char(unsigned char c);
int form_has_submit(formatted_document *document, const form_field *control);
void reset_form_fields(frame_data *frame, int form_number);
// A new URL to load, or NULL.
char *build_submit_url(session *ses, frame_data *frame, const form_field *control, int *script_flag);
char *link_url(session *ses, frame_data *frame, document_link *link, int *script_flag);

#endif
