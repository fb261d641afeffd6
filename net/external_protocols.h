// mailto, telnet, tn3270 and mms URLs: nothing is fetched; the program the
// user configured for the scheme runs on the session's terminal with what
// it needs from the URL, quoted for the shell.
#ifndef ZIVRA_NET_EXTERNAL_PROTOCOLS_H
#define ZIVRA_NET_EXTERNAL_PROTOCOLS_H

#include "core/zivra.h"

struct session;
struct terminal;

constexpr int external_program_size = 1024;

struct external_program {
    external_program *next;
    external_program *prev;
    char *program; // external_program_size bytes, always terminated
    int32_t system_id;
};

// One program list per scheme handed to other programs.
extern list_head mailto_programs;
extern list_head telnet_programs;
extern list_head tn3270_programs;
extern list_head mms_programs;

// Sets (or adds at the front) the entry of that system id, keeping at most
// 1023 bytes of the text.
void external_program_set(list_head *programs, const char *text, int system_id);

// The system id whose entries this build uses.
constexpr int this_system_id = 2;
// The program text of this system's entry, an empty entry added when there
// is none; the buffer belongs to the list.
char *external_program_get(list_head *programs);
// A new text: the program text with every '%' replaced by the argument.
// The argument goes in as it is: callers quote it for the shell first.
char *fill_command_file_name(const char *program, const char *argument, const char *unused);

// At shutdown: empties the four lists.
void external_programs_free(void);

// The sessions name the terminal a session lives on.  Until they do, a
// hand-off has no terminal to run on and does nothing.
extern terminal *(*session_terminal_hook)(session *ses);

// The argument is put in place of every '%' of the program text as it
// stands, so it must already be quoted for the shell.
void run_protocol_program(terminal *term, list_head *programs, const char *argument, const char *protocol_word);

void mailto_handler(session *ses, const char *url);
void telnet_style_handler(session *ses, const char *url, list_head *programs, const char *protocol_word,
                          const char *error_text);
void telnet_handler(session *ses, const char *url);
void tn3270_handler(session *ses, const char *url);
void mms_handler(session *ses, const char *url);

#endif
