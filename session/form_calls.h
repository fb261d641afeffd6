// Form submission as the link activation needs it.  Temporary: the form
// state and submission unit replaces this file.
#ifndef ZIVRA_SESSION_FORM_CALLS_H
#define ZIVRA_SESSION_FORM_CALLS_H

struct session;
struct frame_data;
struct document_link;
struct formatted_document;

// The URL a link leads to, a new text, or NULL.
char *link_url(session *ses, frame_data *frame, document_link *link);
// 1 when the control's form has a submit button.
int form_has_submit(formatted_document *document, const struct form_field *control);

#endif
