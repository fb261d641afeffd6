// Hand-offs of mailto, telnet, tn3270 and mms URLs: the run request that
// reaches the terminal's console, run through the shell with a recording
// script as the program, and the boxes shown for bad URLs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "net/content_types.h"
#include "net/external_protocols.h"
#include "net/url.h"
#include "tests/net/http_peers.h"
#include "tests/terminal/dialog_fixture.h"

namespace {

using namespace std::string_literals;

terminal *session_terminal = nullptr;
terminal *terminal_of_test_session(session *) { return session_terminal; }
session *const any_session = reinterpret_cast<session *>(&session_terminal);

class HandOff : public DialogTest {
  protected:
    peers::temp_dir dir;
    std::string recorder;
    void SetUp() override {
        DialogTest::SetUp();
        start(60, 14);
        pt.screen_bytes();
        session_terminal = term();
        session_terminal_hook = terminal_of_test_session;
        recorder = dir.path + "/record";
        dir.write("record", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >>\"$0.out\"\necho >>\"$0.out\"\n");
        chmod(recorder.c_str(), 0755);
    }
    void TearDown() override {
        session_terminal_hook = nullptr;
        types_free_all();
        DialogTest::TearDown();
    }
    void set_program(list_head *programs, const std::string &text) {
        external_program_set(programs, text.c_str(), this_system_id);
    }
    // The command of the run request the terminal sent, or "" for none.
    std::string sent_command() {
        std::string bytes = pt.screen_bytes();
        size_t at = bytes.find("\0\001"s);
        if (at == std::string::npos) return "";
        size_t end = bytes.find('\0', at + 2);
        return bytes.substr(at + 2, end - at - 2);
    }
    // Runs the command as the console would and gives what the program got.
    std::string run(const std::string &command) {
        unlink((recorder + ".out").c_str());
        if (system(command.c_str())) {
        }
        std::ifstream f(recorder + ".out");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string handed(external_handler_fn handler, const char *url) {
        handler(any_session, url);
        std::string command = sent_command();
        return command.empty() ? "(nothing ran)" : run(command);
    }
};

TEST_F(HandOff, TheTableRowsNameTheHandlers) {
    EXPECT_EQ(url_external_handler("mailto:a@b"), mailto_handler);
    EXPECT_EQ(url_external_handler("telnet://h/"), telnet_handler);
    EXPECT_EQ(url_external_handler("tn3270://h/"), tn3270_handler);
    EXPECT_EQ(url_external_handler("mms://h/a.asf"), mms_handler);
}

TEST_F(HandOff, EachProgramGetsWhatItNeedsFromTheUrl) {
    set_program(&mailto_programs, "'" + recorder + "' %");
    set_program(&telnet_programs, "'" + recorder + "' -x %");
    set_program(&tn3270_programs, "'" + recorder + "' %");
    set_program(&mms_programs, "'" + recorder + "' %");
    const struct {
        external_handler_fn handler;
        const char *url;
        const char *arguments;
    } cases[] = {
        {mailto_handler, "mailto:joe@host", "[joe@host]\n"},
        {mailto_handler, "mailto:a b@host", "[a_b@host]\n"},
        {mailto_handler, "mailto:x$(touch${IFS}owned)@h;id", "[x__touch__IFS_owned_@h_id]\n"},
        {telnet_handler, "telnet://host:23", "[-x][host][23]\n"},
        {telnet_handler, "telnet://host", "[-x][host]\n"},
        {telnet_handler, "telnet://h`id`:23/", "[-x][h_id_][23]\n"},
        {tn3270_handler, "tn3270://mainframe:3270/", "[mainframe][3270]\n"},
        {mms_handler, "mms://host/a.asf", "[mms://host/a.asf]\n"},
        {mms_handler, "mms://host/\xc3\xa9t\xc3\xa9.asf", "[mms://host/\xc3\xa9t\xc3\xa9.asf]\n"},
    };
    for (auto &c : cases) EXPECT_EQ(handed(c.handler, c.url), c.arguments) << c.url;
    struct stat st;
    EXPECT_NE(stat("owned", &st), 0);
}

TEST_F(HandOff, AProgramTextWithoutPercentRunsAsItIs) {
    set_program(&telnet_programs, "'" + recorder + "' fixed");
    EXPECT_EQ(handed(telnet_handler, "telnet://host:23"), "[fixed]\n");
}

TEST_F(HandOff, BadUrlsAndMissingProgramsGetABox) {
    set_program(&telnet_programs, "'" + recorder + "' %");
    set_program(&mms_programs, "'" + recorder + "' %");
    const struct {
        external_handler_fn handler;
        const char *url;
        const char *title;
        const char *text;
    } cases[] = {
        {telnet_handler, "telnet://", "Bad URL syntax", "Bad telnet url"},
        {telnet_handler, "telnet://-oProxyCommand=x/", "Bad URL syntax", "Bad telnet url"},
        {tn3270_handler, "tn3270://", "Bad URL syntax", "Bad tn3270 url"},
        {mms_handler, "mms://host/a?b=1", "Bad URL syntax", "MMS url contains inacceptable characters"},
        {mailto_handler, "mailto:joe@host", "No program", "No program specified for mail."},
        {mailto_handler, "mailto:-oQ@host", "Bad URL syntax", "Bad mailto url"},
    };
    for (auto &c : cases) {
        c.handler(any_session, c.url);
        EXPECT_EQ(sent_command(), "") << c.url;
        ASSERT_NE(top_dialog(), nullptr) << c.url;
        EXPECT_TRUE(shows(c.title)) << c.url;
        EXPECT_TRUE(shows(c.text)) << c.url;
        key(KBD_ESC);
        EXPECT_EQ(top_dialog(), nullptr) << "Escape closes the box: " << c.url;
    }
    mailto_handler(any_session, "mailto:joe@host");
    key(KBD_ENTER);
    EXPECT_EQ(top_dialog(), nullptr) << "and so does Enter";
}

TEST_F(HandOff, WithoutATerminalNothingHappens) {
    session_terminal_hook = nullptr;
    mailto_handler(any_session, "mailto:joe@host");
    EXPECT_EQ(top_dialog(), nullptr);
    EXPECT_EQ(sent_command(), "");
}

} // namespace
