// Console bytes as the keyboard handler reads them: the input is cut into
// reads of 1 to 16 bytes, and between reads the lone-ESC timer may run out.
// Every decoded event must be a whole 16-byte record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "core/event_loop.h"
#include "fuzz/fuzz_support.h"
#include "terminal/console_charset.h"
#include "terminal/input_terminal.h"
#include "terminal/key_decoder.h"

namespace {

int keys[2] = {-1, -1};
bool gone = false;

void check_events(input_terminal *, const void *, int count) {
    if (count <= 0 || count % 16) {
        std::fprintf(stderr, "fuzz: an event of %d bytes\n", count);
        std::abort();
    }
}

void drain(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::quiet_errors();
    if (keys[0] == -1) {
        if (pipe(keys)) std::abort();
        fcntl(keys[0], F_SETFL, O_NONBLOCK);
    }
    fuzz::leak_check leaks;
    fuzz::input in(data, size);
    reset_event_loop_for_tests();
    unsigned mode = in.byte();
    input_terminal it{};
    it.keyboard_fd = keys[0];
    it.output_fd = it.master_fd = it.event_fd = it.ctl_fd = -1;
    it.escape_timer = -1;
    it.flags = mode & 1 ? IT_TWIN_LINUX : 0;
    it.queue_event = check_events;
    it.free = [](void *) { gone = true; };
    gone = false;
    current_input_terminal = &it;
    console_utf8_override = mode >> 1 & 1;
    last_mouse_buttons = -1;
    while (in.left() && !gone) {
        unsigned control = in.byte();
        size_t n = (control & 15) + 1;
        if (n > in.left()) n = in.left();
        if (n && write(keys[1], in.data(), n) != static_cast<ssize_t>(n)) std::abort();
        for (size_t i = 0; i < n; i++) in.byte();
        read_keyboard_bytes(&it);
        if (control & 16 && it.escape_timer != -1) {
            remove_timer(it.escape_timer);
            it.escape_timer = -1;
            escape_timeout(&it);
        }
        // A queue that stays full ends the keyboard: nothing more is read.
        if (get_handler(keys[0], H_ERROR) == reinterpret_cast<void *>(destroy_input_terminal)) break;
    }
    drain(keys[0]);
    current_input_terminal = nullptr;
    console_utf8_override = -1;
    reset_event_loop_for_tests();
    leaks.verify("console input");
    return 0;
}
