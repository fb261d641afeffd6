/*
 * Drives a tmux server by running one shell command per action, each built on tmux(), which names
 * the socket inside dir. The constructor makes the directory, starts the session and waits for the
 * shell to print something, so keys can be sent straight away. wait_for() polls screen() until a
 * check holds.
 */
#include "tests/support/tmux_terminal.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/shell_helpers.h"

tmux_terminal::tmux_terminal(const char *name, bool first_start) {
    std::string tmpl = std::string("/tmp/zivra-") + name + "-XXXXXX";
    dir = mkdtemp(tmpl.data());
    if (!first_start) mkdir((dir + "/.zivra").c_str(), 0700);
    // The shell starts from an emptied environment without TERM, so a command that needs it must
    // set it.
    std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " sh";
    run_command(tmux() + " new-session -d -s main -x 80 -y 24 " + shell_word("cd " + dir + " && exec " + shell));
    // Keys typed before the shell shows its prompt are echoed by the
    // terminal ahead of it, and what the line prints then lands behind the
    // prompt instead of on a line of its own.
    wait_for([](const std::string &s) { return !blank(s); });
}

tmux_terminal::~tmux_terminal() {
    // The server goes first, so its socket and shell are no longer in use when the directory is
    // removed.
    run_command(tmux() + " kill-server 2>/dev/null");
    run_command("rm -rf " + shell_word(dir));
}

std::string tmux_terminal::tmux() const { return "tmux -u -S " + shell_word(dir + "/socket") + " -f /dev/null"; }

void tmux_terminal::type_line(const std::string &line) {
    // With -l the text is typed literally, even if it spells a key name, so Enter needs a
    // send-keys of its own. The escaped semicolon reaches tmux instead of ending the shell
    // command.
    run_command(tmux() + " send-keys -t main -l " + shell_word(line) + " \\; send-keys -t main Enter");
}

void tmux_terminal::text(const std::string &text) { run_command(tmux() + " send-keys -t main -l " + shell_word(text)); }

// Left unquoted so that the shell splits it: "Down Down Enter" sends three keys.
void tmux_terminal::keys(const std::string &keys) { run_command(tmux() + " send-keys -t main " + keys); }

void tmux_terminal::resize(int width, int height) {
    run_command(tmux() + " resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::string tmux_terminal::screen() const {
    return run_command(tmux() + " capture-pane -p" + (escapes ? " -e" : "") + " -t main");
}

std::string tmux_terminal::cursor() const { return run_command(tmux() + " display -p -t main '#{cursor_x},#{cursor_y}'"); }

std::string tmux_terminal::title() const { return run_command(tmux() + " display -p -t main '#{pane_title}'"); }

bool tmux_terminal::wait_for(const std::function<bool(const std::string &)> &ok, std::string *last) {
    std::string s;
    // 200 rounds of 50 ms make ten seconds of sleep.
    for (int i = 0; i < 200; i++) {
        s = screen();
        if (ok(s)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (last) *last = s;
    // Checks the last captured screen again, so the result and *last describe the same one.
    return ok(s);
}

void tmux_terminal::write(const std::string &name, const std::string &text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
}
