// Hand-offs of URLs to external programs.
#include "net/external_protocols.h"

#include "core/os_layer.h"
#include "core/ui_texts.h"
#include "net/url.h"
#include "terminal/dialog.h"
#include "terminal/message_box.h"
#include "terminal/run_program.h"

// Hands mailto, telnet, tn3270 and mms URLs to external commands, with one list of commands for
// each protocol and one entry in it per system id. A handler finds the session's terminal, checks
// the URL, quotes the parts it needs for the shell and calls run_protocol_program, which puts them
// into the command of this system and runs it. Quoting has to happen in the handler, since the
// command text is filled in without any further escaping.
list_head mailto_programs = {&mailto_programs, &mailto_programs};
list_head telnet_programs = {&telnet_programs, &telnet_programs};
list_head tn3270_programs = {&tn3270_programs, &tn3270_programs};
list_head mms_programs = {&mms_programs, &mms_programs};

namespace {

// Program texts are held in blocks of one fixed size, so a longer text is cut to fit.
char *program_buffer(const char *text) {
    char *buffer = static_cast<char *>(mem_calloc(external_program_size));
    bounded_copy(buffer, text, external_program_size);
    return buffer;
}

} // namespace

// Replaces the entry with this system id or adds one, so an id occurs once in a list. The old text
// is freed before the new one is copied: text must not point into it, and results of
// external_program_get for that entry become invalid.
void external_program_set(list_head *programs, const char *text, int system_id) {
    external_program *p;
    foreach (external_program, p, *programs) {
        if (p->system_id == system_id) {
            mem_free(p->program);
            p->program = program_buffer(text);
            return;
        }
    }
    p = mem_calloc_record(external_program);
    p->program = program_buffer(text);
    p->system_id = system_id;
    add_to_list(*programs, p);
}

// The text belongs to the list and must not be freed by the caller. If this system has no entry
// yet, an empty one is added, so an empty text means that no program is set.
char *external_program_get(list_head *programs) {
    external_program *p;
    foreach (external_program, p, *programs)
        if (p->system_id == this_system_id) return p->program;
    external_program_set(programs, "", this_system_id);
    // The new entry was added at the front, so it is the first one.
    return static_cast<external_program *>(programs->next)->program;
}

// Each '%' becomes the whole argument: "prog % -x" with "a b" gives "prog a b -x". There is no way
// to write a literal '%', and a command without one runs without the argument. The third parameter
// is ignored; the caller frees the result.
char *fill_command_file_name(const char *program, const char *argument, const char *) {
    char *text = new_growing_string();
    int l = 0;
    for (const char *p = program; *p; p++) {
        if (*p == '%')
            append_text(&text, &l, argument);
        else
            append_char(&text, &l, static_cast<unsigned char>(*p));
    }
    return text;
}

namespace {

void free_programs(list_head *programs) {
    while (!list_empty(*programs)) {
        external_program *p = static_cast<external_program *>(programs->next);
        del_from_list(p);
        mem_free(p->program);
        mem_free(p);
    }
}

} // namespace

// Leaves the four lists empty but usable.
void external_programs_free(void) {
    free_programs(&mailto_programs);
    free_programs(&telnet_programs);
    free_programs(&tn3270_programs);
    free_programs(&mms_programs);
}

// While this is null no session has a terminal, and the handlers return without doing or showing
// anything.
terminal *(*session_terminal_hook)(session *ses) = nullptr;

namespace {

terminal *terminal_of(session *ses) { return session_terminal_hook ? session_terminal_hook(ses) : nullptr; }

void bad_url_box(terminal *term, const char *text) {
    if (!term) return;
    message_box(term, nullptr, text_ref(T_BAD_URL_SYNTAX), ALIGN_CENTER, text, nullptr, 1, text_ref(T_CANCEL),
                nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
}

// A value the program would read as an option is refused like a bad URL.
bool usable_value(const char *text) { return *text && *text != '-'; }

void append_quoted(char **s, int *l, const char *text) {
    char *q = shell_quote(text);
    append_text(s, l, q);
    mem_free(q);
}

} // namespace

// The argument must already be quoted, because it becomes part of a command line as it stands.
// With no program set, a box naming the protocol is shown instead.
void run_protocol_program(terminal *term, list_head *programs, const char *argument, const char *protocol_word) {
    const char *p = external_program_get(programs);
    if (!p || !*p) {
        message_box(term, nullptr, text_ref(T_NO_PROGRAM), ALIGN_CENTER | ALIGN_PIECES,
                    text_ref(T_NO_PROGRAM_SPECIFIED_FOR), " ", protocol_word, ".", nullptr, nullptr, 1,
                    text_ref(T_CANCEL), nullptr, BUTTON_ENTER | BUTTON_ESCAPE);
        return;
    }
    char *command = fill_command_file_name(p, argument, nullptr);
    if (!command) return;
    run_program_on_terminal(term, command, "", 1);
    mem_free(command);
}

void mailto_handler(session *ses, const char *url) {
    terminal *term = terminal_of(ses);
    if (!term) return;
    char *user = url_user(url);
    char *host = url_host(url);
    // split_url is called only for its verdict, nonzero meaning a bad URL; that is why it gets no
    // place for the parts.
    if (!user || !host || split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr)) {
        if (user) mem_free(user);
        if (host) mem_free(host);
        bad_url_box(term, text_ref(T_BAD_MAILTO_URL));
        return;
    }
    char *address = copy_text(user);
    concat_text(&address, "@");
    concat_text(&address, host);
    mem_free(user);
    mem_free(host);
    // The check for an empty text or a leading '-' follows this step, so that it judges the text
    // the program will really get.
    make_shell_safe(address);
    if (!usable_value(address)) {
        mem_free(address);
        bad_url_box(term, text_ref(T_BAD_MAILTO_URL));
        return;
    }
    // Quoted as a whole, so user and host reach the program as one word.
    char *argument = shell_quote(address);
    mem_free(address);
    run_protocol_program(term, &mailto_programs, argument, text_ref(T_MAIL));
    mem_free(argument);
}

// Shared by telnet and tn3270, which differ in program list, protocol word and error text.
void telnet_style_handler(session *ses, const char *url, list_head *programs, const char *protocol_word,
                          const char *error_text) {
    terminal *term = terminal_of(ses);
    if (!term) return;
    const char *host, *port;
    int host_length, port_length;
    if (split_url(url, nullptr, nullptr, nullptr, nullptr, nullptr, &host, &host_length, &port, &port_length, nullptr,
                  nullptr, nullptr) ||
        !host_length) {
        bad_url_box(term, error_text);
        return;
    }
    // Host and port come as a start and a length, so each is copied into a text of its own before
    // it is changed.
    char *host_text = copy_bytes(host, static_cast<size_t>(host_length));
    make_shell_safe(host_text);
    char *port_text = port ? copy_bytes(port, static_cast<size_t>(port_length)) : nullptr;
    if (port_text) make_shell_safe(port_text);
    // The host must be present and must not begin with '-'. The port may be missing or empty, but
    // must not look like an option either.
    if (!usable_value(host_text) || (port_text && *port_text == '-')) {
        mem_free(host_text);
        if (port_text) mem_free(port_text);
        bad_url_box(term, error_text);
        return;
    }
    char *argument = new_growing_string();
    int l = 0;
    append_quoted(&argument, &l, host_text);
    // Host and port are quoted separately, which makes them two words for the program; without a
    // port the host stands alone.
    if (port_text && *port_text) {
        append_char(&argument, &l, ' ');
        append_quoted(&argument, &l, port_text);
    }
    mem_free(host_text);
    if (port_text) mem_free(port_text);
    run_protocol_program(term, programs, argument, protocol_word);
    mem_free(argument);
}

void telnet_handler(session *ses, const char *url) {
    telnet_style_handler(ses, url, &telnet_programs, text_ref(T_TELNET), text_ref(T_BAD_TELNET_URL));
}

void tn3270_handler(session *ses, const char *url) {
    telnet_style_handler(ses, url, &tn3270_programs, text_ref(T_TN3270), text_ref(T_BAD_TN3270_URL));
}

void mms_handler(session *ses, const char *url) {
    terminal *term = terminal_of(ses);
    if (!term) return;
    // A nonzero answer refuses the URL. Unlike the other handlers, this one passes on the complete
    // URL and not parts of it.
    if (url_is_shell_safe(url)) {
        bad_url_box(term, text_ref(T_MMS_URL_CONTAINS_INACCEPTABLE_CHARACTERS));
        return;
    }
    char *argument = shell_quote(url);
    run_protocol_program(term, &mms_programs, argument, text_ref(T_MMS));
    mem_free(argument);
}
