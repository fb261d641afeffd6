// Running programs for terminals and the master stream.
//
// A run request on the master stream: 0x00, the foreground byte, the
// command, 0x00, the parameter, 0x00.  Screen bytes never hold a zero byte,
// so the zero byte that opens a request cannot be mistaken.
#include "terminal/run_program.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>

#include "core/console.h"
#include "core/event_loop.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "display/display_driver.h"
#include "terminal/descriptor_utils.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"

namespace {

char master_buffer[master_stream_buffer_size];

void *fd_as_data(int fd) { return reinterpret_cast<void *>(static_cast<intptr_t>(fd)); }
int data_as_fd(void *data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }

// The program block of a worker: foreground byte, command, 0, parameter, 0.
char *make_program_block(int foreground, const char *command, const char *parameter, int *length) {
    size_t n = strlen(command), m = strlen(parameter);
    char *block = static_cast<char *>(mem_alloc(n + m + 3));
    block[0] = static_cast<char>(foreground);
    memcpy(block + 1, command, n + 1);
    memcpy(block + 2 + n, parameter, m + 1);
    *length = static_cast<int>(n + m + 3);
    return block;
}

void delete_named_file(const char *name) {
    // A file that is already gone is no error.
    if (*name) unlink(name);
}

// Runs a program for this process's console in a worker thread.  A
// foreground program gets the tty in the mode it had before the browser
// took it, and the browser takes it back when the program has ended.
void start_program(int foreground, const char *command, const char *parameter) {
    if (foreground && input_terminal_is_blocked()) {
        // Another program owns the console.
        delete_named_file(parameter);
        return;
    }
    int length;
    char *block = make_program_block(foreground, command, parameter, &length);
    if (foreground) block_input_terminal(0);
    int fd = run_in_thread(run_program_thread, block, length);
    mem_free(block);
    if (fd < 0) {
        if (foreground) unblock_input_terminal(0);
        return;
    }
    loop_callback done = foreground ? foreground_program_done : program_done;
    set_handlers(fd, done, nullptr, done, fd_as_data(fd));
}

void write_screen_bytes(input_terminal *it, const char *bytes, int count) {
    if (count <= 0 || it->blocked) return;
    begin_screen_write();
    write_all(it->output_fd, bytes, count);
    end_screen_write();
}

void master_stream_ended(input_terminal *it) {
    it->free(it);
    loop_stop_requested = 1;
}

// The next byte of a request: from the buffer while it lasts, then read one
// at a time from the stream.  -1 when the stream ended.
int next_request_byte(input_terminal *it, int *pos, int length) {
    if (*pos < length) return static_cast<unsigned char>(master_buffer[(*pos)++]);
    unsigned char c;
    if (read_all(it->master_fd, &c, 1) != 1) return -1;
    return c;
}

// Reads a text up to its zero byte: 0, or -1 when the stream ended.
int read_request_text(input_terminal *it, int *pos, int length, char **text, int *text_length) {
    *text = new_growing_string();
    *text_length = 0;
    for (;;) {
        int c = next_request_byte(it, pos, length);
        if (c < 0) {
            mem_free(*text);
            *text = nullptr;
            return -1;
        }
        if (!c) return 0;
        append_char(text, text_length, static_cast<unsigned char>(c));
    }
}

// Takes one request after its opening zero byte: 0, or -1 when the stream
// ended meanwhile (the input terminal is gone then).
int take_run_request(input_terminal *it, int *pos, int length) {
    int foreground = next_request_byte(it, pos, length);
    char *command = nullptr, *parameter = nullptr;
    int command_length, parameter_length;
    if (foreground < 0 || read_request_text(it, pos, length, &command, &command_length) ||
        read_request_text(it, pos, length, &parameter, &parameter_length)) {
        if (command) mem_free(command);
        master_stream_ended(it);
        return -1;
    }
    if (!*command)
        do_terminal_command(parameter);
    else
        start_program(foreground, command, parameter);
    mem_free(command);
    mem_free(parameter);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Sending

void run_program_on_terminal(terminal *t, const char *command, const char *parameter, int foreground) {
    if (command && !*command) return;
    if (!command) command = "";
    if (!parameter) parameter = "";
    // Only programs that need the console are given it; a program opened in
    // a window of its own (2) or a viewer that does not block runs beside
    // the browser.
    int foreground_byte = foreground == 1 ? 1 : 0;
    if (t->master) {
        if (!*command) {
            if (!graphics_mode) do_terminal_command(parameter);
            return;
        }
        // A graphics window has no console to hand over.
        start_program(graphics_mode ? 0 : foreground_byte, command, parameter);
        return;
    }
    int length;
    char *block = make_program_block(foreground_byte, command, parameter, &length);
    char *request = static_cast<char *>(mem_alloc(length + 1));
    request[0] = 0;
    memcpy(request + 1, block, static_cast<size_t>(length));
    mem_free(block);
    // The request takes its place behind the screen bytes already queued, so
    // a peer that is slow to read never sees it inside an escape sequence
    // and never stalls the other terminals.
    queue_terminal_output(t, request, length + 1);
    mem_free(request);
}

void send_terminal_command(terminal *t, int code, const char *text) {
    if (graphics_mode) internal_error("call to text-only function");
    char *parameter = static_cast<char *>(mem_alloc(strlen(text) + 2));
    parameter[0] = static_cast<char>(code);
    strcpy(parameter + 1, text);
    run_program_on_terminal(t, nullptr, parameter, 0);
    mem_free(parameter);
}

void update_terminal_title(terminal *t, char *title) {
    if (strlen(title) > static_cast<size_t>(terminal_title_limit)) title[terminal_title_limit] = 0;
    char *w = title;
    for (char *r = title; *r; r++)
        if (*r != 1) *w++ = *r;
    *w = 0;
    if (!t->title || strcmp(t->title, title)) {
        if (t->title) mem_free(t->title);
        t->title = copy_text(title);
        if (graphics_mode) {
            if (current_display_driver && current_display_driver->set_caption)
                current_display_driver->set_caption(t->drawing_surface, title);
        } else {
            send_terminal_command(t, TERM_CMD_TITLE, title);
        }
    }
    mem_free(title);
}

// ---------------------------------------------------------------------------
// Programs in worker threads

void run_program_thread(void *data, int) {
    // Runs in its own thread: it touches only its copy of the block and the
    // file named there, and never the debug allocator.
    const char *block = static_cast<const char *>(data);
    const char *command = block + 1;
    const char *parameter = command + strlen(command) + 1;
    run_shell_command(command, block[0]);
    delete_named_file(parameter);
}

void program_done(void *data) {
    int fd = data_as_fd(data);
    set_handlers(fd, nullptr, nullptr, nullptr, nullptr);
    close(fd);
}

void foreground_program_done(void *data) {
    if (graphics_mode) internal_error("call to text-only function");
    program_done(data);
    if (current_input_terminal) unblock_input_terminal(0);
}

// ---------------------------------------------------------------------------
// Receiving

void read_master_stream(void *data) {
    input_terminal *it = static_cast<input_terminal *>(data);
    ssize_t r;
    do r = read(it->master_fd, master_buffer, sizeof master_buffer);
    while (r < 0 && errno == EINTR);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (r <= 0) {
        master_stream_ended(it);
        return;
    }
    it->master_spoke = 1;
    int length = static_cast<int>(r), pos = 0;
    while (pos < length) {
        const char *start = master_buffer + pos;
        const char *zero = static_cast<const char *>(memchr(start, 0, static_cast<size_t>(length - pos)));
        int count = zero ? static_cast<int>(zero - start) : length - pos;
        write_screen_bytes(it, start, count);
        if (!zero) return;
        pos += count + 1;
        if (take_run_request(it, &pos, length)) return;
        // A request cannot take the input terminal away at once (a failed
        // event write only queues its end), but stop reading if it did.
        if (current_input_terminal != it) return;
    }
}
