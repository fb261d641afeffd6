// A session window on a piped terminal over the real event loop, showing
// pages from a private temporary folder (or from a peer).
#ifndef ZIVRA_TESTS_NET_SESSION_FIXTURE_H
#define ZIVRA_TESTS_NET_SESSION_FIXTURE_H

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/charsets.h"
#include "core/translations.h"
#include "net/content_types.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/terminal/terminal_fixture.h"

class SessionTest : public HttpTest {
  protected:
    piped_terminal pt;
    std::string dir;
    // How the suite's session starts and how its screen reads.
    const char *dir_name; // in the temporary folder's name
    int term_width, term_height; // of the terminal
    bool builtin_extensions = true; // the built-in extension-to-type table
    bool blank_frames = false;      // frame characters read as blanks

    explicit SessionTest(const char *suite_name = "session", int columns = 70, int rows = 20)
        : dir_name(suite_name), term_width(columns), term_height(rows) {}

    void SetUp() override {
        HttpTest::SetUp();
        reset_terminals_for_tests();
        std::string tmpl = std::string("/tmp/zivra-") + dir_name + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        if (builtin_extensions) extensions_add_builtin();
    }
    // What a suite allocates beyond the common records; runs once the
    // terminals are closed.
    virtual void free_suite_records() {}
    void TearDown() override {
        close_all_terminals();
        run_deferred_calls();
        free_suite_records();
        free_terminal_profiles();
        free_translation_cache();
        free_xlat_tables();
        types_free_all();
        free_system_error_texts();
        if (!dir.empty()) {
            std::string rm = "rm -rf '" + dir + "'";
            EXPECT_EQ(system(rm.c_str()), 0);
        }
        HttpTest::TearDown();
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string url(const std::string &name) { return "file://" + dir + "/" + name; }
    // Opens the session window with a start request.
    void open(const char *info, int info_length) {
        pt.open(session_window_handler);
        int length = 0;
        char *record = build_terminal_init_record(term_width, term_height, info, info_length, &length);
        std::memcpy(record + 16, "xterm", 5);
        pt.send(record, static_cast<size_t>(length));
        mem_free(record);
    }
    void open_url(const std::string &u) {
        int length = 0;
        char *info = make_session_info(0, u.c_str(), nullptr, &length);
        open(info, length);
        mem_free(info);
    }
    session *ses() { return pt.alive() ? session_of_terminal(pt.t) : nullptr; }
    // Runs the loop until the session waits for nothing and its top frame is done.
    void settle() {
        run_loop([this] { add_timer(1, poll_idle, this); });
    }
    static void poll_idle(void *self) {
        session *x = static_cast<SessionTest *>(self)->ses();
        if (!x || (!x->pending_request && (x->top_frame->done || !x->top_frame->loading_request)))
            loop_stop_requested = 1;
        else
            add_timer(5, poll_idle, self);
    }
    void key(int code, int flags = 0) { pt.send_event(EV_KBD, code, flags); }
    void type(const char *text) {
        for (const char *p = text; *p; p++) key(static_cast<unsigned char>(*p));
    }
    std::string screen() { return pt.screen_text(blank_frames); }
    dialog_window *dialog() { return pt.top_dialog(); }
    std::string dialog_title() {
        dialog_window *d = dialog();
        return d ? translate_text(d->spec->title, pt.t) : "";
    }
};

#endif
