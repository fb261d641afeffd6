// The messages of connection states, as the status line and the dump show
// them.
#ifndef ZIVRA_SESSION_STATE_MESSAGES_H
#define ZIVRA_SESSION_STATE_MESSAGES_H

struct terminal;

// The message for a connection state, translated for the terminal (none:
// 7-bit ASCII).  A negated system error number gives the system's text.
const char *state_text_for_code(terminal *term, int code);
// Frees the system error texts kept by state_text_for_code (at shutdown).
void free_system_error_texts(void);

#endif
