// The message for a connection state, as the status line and the dump show
// it.
#ifndef ZIVRA_SESSION_STATE_TEXT_H
#define ZIVRA_SESSION_STATE_TEXT_H

struct terminal;

// A text for the terminal (translated) that the caller does not free.
const char *state_text_for_code(terminal *term, int code);
void free_system_error_texts(void);

#endif
