// A real page on a piped terminal and the real event loop, for tests of the
// scripts of pages: pages are written into a folder of their own, opened as
// a new terminal's first URL, and the loop runs until the session is idle
// or waits in a dialog.
#ifndef ZIVRA_TESTS_SESSION_LIVE_PAGE_FIXTURE_H
#define ZIVRA_TESTS_SESSION_LIVE_PAGE_FIXTURE_H

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/charsets.h"
#include "core/options.h"
#include "core/translations.h"
#include "net/content_types.h"
#include "script/frame_scripts.h"
#include "script/script_prompt_history.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/terminal/terminal_fixture.h"

class LivePageTest : public HttpTest {
  protected:
    piped_terminal pt;
    std::string dir;
    void SetUp() override {
        HttpTest::SetUp();
        reset_terminals_for_tests();
        char tmpl[] = "/tmp/zivra-pages-XXXXXX";
        dir = mkdtemp(tmpl);
        extensions_add_builtin();
        enable_javascript = 1;
    }
    void TearDown() override {
        close_all_terminals();
        run_deferred_calls();
        history_free(&script_prompt_history);
        free_terminal_profiles();
        free_translation_cache();
        free_xlat_tables();
        types_free_all();
        free_system_error_texts();
        enable_javascript = 1;
        enable_all_conversions = 1;
        javascript_manual_confirmation = 1;
        std::string rm = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
        HttpTest::TearDown();
    }
    // Writes the page into the folder; its file: URL.
    std::string page(const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return "file://" + dir + "/" + name;
    }
    // A new 70x20 xterm terminal whose first URL is u.
    void open_url(const std::string &u) {
        pt.open(session_window_handler);
        int info_length = 0;
        char *info = make_session_info(0, u.c_str(), nullptr, &info_length);
        int length = 0;
        char *record = build_terminal_init_record(70, 20, info, info_length, &length);
        std::memcpy(record + 16, "xterm", 5);
        pt.send(record, static_cast<size_t>(length));
        mem_free(record);
        mem_free(info);
    }
    session *ses() { return pt.alive() ? session_of_terminal(pt.t) : nullptr; }
    dialog_window *dialog() {
        window *w = pt.alive() ? top_window(pt.t) : nullptr;
        return w && w->handler == dialog_event ? static_cast<dialog_window *>(w->data) : nullptr;
    }
    // Runs the loop until a dialog is open or the session has nothing left
    // to load or run.
    void settle() { run_loop([this] { add_timer(1, poll, this); }); }
    static void poll(void *self) {
        LivePageTest *s = static_cast<LivePageTest *>(self);
        session *x = s->ses();
        if (!x || s->dialog() ||
            (!x->pending_request && (x->top_frame->done || !x->top_frame->loading_request) &&
             !script_busy(x->top_frame)))
            loop_stop_requested = 1;
        else
            add_timer(5, poll, self);
    }
    // The terminal's screen as text, a line a row, control characters as
    // blanks.
    std::string screen() {
        run_deferred_calls();
        std::string s;
        for (int y = 0; y < pt.t->height; y++) {
            for (int x = 0; x < pt.t->width; x++) {
                unsigned char ch = screen_get_cell(pt.t, x, y) & cell_char_mask;
                s += ch < 32 ? ' ' : static_cast<char>(ch);
            }
            s += '\n';
        }
        return s;
    }
};

#endif
