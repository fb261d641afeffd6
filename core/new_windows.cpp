#include "core/new_windows.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/options.h"
#include "core/os_layer.h"
#include "core/ui_texts.h"
#include "core/zivra.h"

new_window_open_fn open_graphics_window_hook;

namespace {

void open_xterm(terminal *term, const char *program, const char *parameters) {
    const char *starter = getenv("ZIVRA_XTERM");
    open_in_new_terminal(term, starter ? starter : "xterm -e", program, parameters);
}

void open_twterm(terminal *term, const char *program, const char *parameters) {
    const char *starter = getenv("ZIVRA_TWTERM");
    open_in_new_terminal(term, starter ? starter : "twterm -e", program, parameters);
}

void open_screen(terminal *term, const char *program, const char *parameters) {
    open_in_new_terminal(term, "screen", program, parameters);
}

void open_graphics_window(terminal *term, const char *program, const char *parameters) {
    if (open_graphics_window_hook) open_graphics_window_hook(term, program, parameters);
}

struct new_window_method {
    int mask;
    new_window_open_fn open;
    int label;
    int hotkey;
};

// The OS/2 console's two ways (a window or a full screen session through its
// command interpreter) need that console, which Linux does not have; its
// environment bit is never set here, so they are not listed.
const new_window_method methods[] = {
    {ENV_XWIN, open_xterm, T_XTERM, T_HOTKEY_503_X},
    {ENV_TWIN, open_twterm, T_TWTERM, T_HOTKEY_504_T},
    {ENV_SCREEN, open_screen, T_SCREEN, T_HOTKEY_505_S},
    {ENV_GRAPHICS, open_graphics_window, T_WINDOW, T_HOTKEY_506_W},
};

bool is_switch(const char *word) {
    return !compare_texts_nocase(word, "-base-session") || !compare_texts_nocase(word, "-target");
}

} // namespace

new_window_offer *new_window_methods(int environment) {
    if (anonymous) return nullptr;
    if (environment & ENV_GRAPHICS) environment = ENV_GRAPHICS;
    int n = 0;
    for (const auto &m : methods)
        if ((environment & m.mask) == m.mask) n++;
    if (!n) return nullptr;
    new_window_offer *offers = mem_calloc_array(new_window_offer, n + 1);
    int i = 0;
    for (const auto &m : methods)
        if ((environment & m.mask) == m.mask) offers[i++] = {text_ref(m.label), text_ref(m.hotkey), m.open};
    return offers;
}

char *new_terminal_command(const char *starter, const char *program, const char *parameters) {
    // The starter is the user's own command prefix ("xterm -e"), taken as
    // written; the program and every parameter word are single shell words.
    char *cmd = copy_text(starter);
    char *q = shell_quote(program);
    concat_text(&cmd, " ");
    concat_text(&cmd, q);
    mem_free(q);
    const char *p = parameters ? parameters : "";
    while (*p) {
        while (*p == ' ') p++;
        if (!*p) break;
        const char *end = strchr(p, ' ');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        char *word = copy_bytes(p, n);
        // Only our own switches may start with '-'; a URL or frame name
        // that does would be read as an option by the new process.
        if (word[0] == '-' && !is_switch(word)) {
            mem_free(word);
            mem_free(cmd);
            return nullptr;
        }
        q = shell_quote(word);
        concat_text(&cmd, " ");
        concat_text(&cmd, q);
        mem_free(q);
        mem_free(word);
        p += n;
    }
    return cmd;
}

int open_in_new_terminal(terminal *, const char *starter, const char *program, const char *parameters) {
    char *cmd = new_terminal_command(starter, program, parameters);
    if (!cmd) return -1;
    int r = spawn_background_command(cmd);
    mem_free(cmd);
    return r;
}
