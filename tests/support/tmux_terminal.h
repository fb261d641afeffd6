// A real terminal for end-to-end tests: a private tmux server with one
// 80x24 window running a shell in a temporary home (which is also the
// runtime directory, so no test meets another's running instance).
#ifndef ZIVRA_TESTS_SUPPORT_TMUX_TERMINAL_H
#define ZIVRA_TESTS_SUPPORT_TMUX_TERMINAL_H

#include <functional>
#include <string>

class tmux_terminal {
  public:
    std::string dir;
    // With escapes the screen keeps its attribute and character-set codes.
    bool escapes = false;

    // A first start has no configuration directory, so the program greets.
    explicit tmux_terminal(const char *name, bool first_start = false);
    ~tmux_terminal();
    tmux_terminal(const tmux_terminal &) = delete;
    tmux_terminal &operator=(const tmux_terminal &) = delete;

    std::string tmux() const;
    void type_line(const std::string &line);
    void text(const std::string &text);
    void keys(const std::string &keys);
    void resize(int width, int height);
    std::string screen() const;
    std::string cursor() const;
    std::string title() const;
    // Waits until the screen satisfies the check; false after ten seconds.
    bool wait_for(const std::function<bool(const std::string &)> &ok, std::string *last = nullptr);
    void write(const std::string &name, const std::string &text);
};

#endif
