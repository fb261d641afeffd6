// Downloads against nginx and a scripted server, through a session on a
// piped terminal and the real event loop: the file-name question, the
// progress dialog (background, reopen, abort), name collisions, redirects,
// transfers that break off, and viewers for associated types.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>
#include <sstream>
#include <string>

#include "core/charsets.h"
#include "core/options.h"
#include "core/translations.h"
#include "net/content_types.h"
#include "menus/dialog_histories.h"
#include "session/cmdline_codec.h"
#include "session/downloads.h"
#include "session/navigation.h"
#include "session/session.h"
#include "session/session_info.h"
#include "session/state_text.h"
#include "terminal/dialog.h"
#include "terminal/input_terminal.h"
#include "terminal/screen_output.h"
#include "terminal/terminal.h"
#include "terminal/terminal_profile.h"
#include "tests/net/http_fixture.h"
#include "tests/net/session_fixture.h"
#include "tests/terminal/terminal_fixture.h"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return !stat(path.c_str(), &st);
}

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) ? -1 : static_cast<long>(st.st_size);
}

int download_count() {
    int n = 0;
    download_record *d;
    foreach (download_record, d, downloads) n++;
    return n;
}

// A deterministic body that shows any misplaced byte.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

class Downloads : public SessionTest {
  protected:
    peers::nginx_peer nginx;
    const std::string &out = dir; // where the files go
    std::string big = pattern(300000);

    Downloads() : SessionTest("downloads") {}
    void SetUp() override {
        SessionTest::SetUp();
        nginx.dir.write("root/page.html", "<title>Files</title><a href=\"file.bin\">the file</a>");
        nginx.dir.write("root/file.bin", "binary file body\n");
        nginx.dir.write("root/big.bin", big);
        nginx.dir.write("root/slow/big.bin", big);
        nginx.dir.write("root/slow/doc.zvt", pattern(60000));
        ASSERT_TRUE(nginx.start("  location /slow/ { limit_rate 40k; }\n"
                                "  location = /to-file { return 302 /file.bin#frag; }\n"
                                "  location = /missing.bin { return 404; }\n"
                                "  location = /to-local { return 302 file://" + out + "/secret.txt; }\n"));
        bounded_copy(download_dir, (out + "/").c_str(), option_text_size);
        open_session(nginx.url("/page.html"));
    }
    void TearDown() override {
        cancel_all_downloads();
        SessionTest::TearDown();
    }
    void free_suite_records() override { free_dialog_histories(); }
    void open_session(const std::string &u) {
        open_url(u);
        settle();
    }
    static void poll_downloads(void *) {
        if (list_empty(downloads)) loop_stop_requested = 1;
        else add_timer(5, poll_downloads, nullptr);
    }
    // Runs until every download has ended.
    void finish_downloads() {
        run_loop([] { add_timer(1, poll_downloads, nullptr); });
    }
    // Steps that must share one run of the loop, because a transfer runs
    // through them: each waits for its condition, then acts.
    struct step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<step> steps;
    size_t next_step = 0;
    static void poll_steps(void *self) {
        Downloads *t = static_cast<Downloads *>(self);
        while (t->next_step < t->steps.size() && t->steps[t->next_step].ready()) t->steps[t->next_step++].act();
        if (t->next_step == t->steps.size()) loop_stop_requested = 1;
        else add_timer(5, poll_steps, self);
    }
    void run_steps(std::vector<step> list) {
        steps = std::move(list);
        next_step = 0;
        run_loop([this] { add_timer(1, poll_steps, this); });
        EXPECT_EQ(next_step, steps.size()) << "steps left undone";
    }
    static bool now() { return true; }
    static bool all_ended() { return list_empty(downloads); }
    static download_record *newest() {
        return list_empty(downloads) ? nullptr : static_cast<download_record *>(downloads.next);
    }
    static bool has_written() { return newest() && newest()->position > 0; }
    void type(const std::string &text) {
        for (char c : text) key(static_cast<unsigned char>(c));
    }
    // Replaces the text of the focused field.
    void retype(const std::string &text) {
        for (int i = 0; i < 200; i++) key(KBD_BS);
        type(text);
    }
    // The 'd' key on the page's one link, answered with this file name.
    void download_link_to(const std::string &name) {
        key('d');
        ASSERT_EQ(dialog_title(), "Download");
        retype(name);
        key(KBD_ENTER);
    }
};

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

std::string viewer_output, viewer_file;
// Until the viewer has run and its file is gone.
void poll_viewer(void *) {
    if (exists(viewer_output + ".mode") && !exists(viewer_file)) loop_stop_requested = 1;
    else add_timer(10, poll_viewer, nullptr);
}

TEST_F(Downloads, TheDownloadKeyAsksForAFileAndSavesTheLinkWithAProgressDialog) {
    // The saved file takes the time the server gives for the document.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (nginx.root() + "/file.bin").c_str(), times, 0), 0);
    download_utime = 1;
    key('d');
    ASSERT_EQ(dialog_title(), "Download");
    // The question offers the download directory and the link's file name.
    std::string s = screen();
    EXPECT_TRUE(has(s, "Save to file")) << s;
    EXPECT_TRUE(has(s, out + "/file.bin")) << s;
    key(KBD_ENTER);
    ASSERT_EQ(download_count(), 1);
    EXPECT_EQ(dialog_title(), "Download");
    s = screen();
    EXPECT_TRUE(has(s, nginx.url("/file.bin"))) << s;
    for (const char *button : {"Background", "Abort", "Abort and delete file"}) EXPECT_TRUE(has(s, button)) << s;
    EXPECT_EQ(downloads_in_progress(), 1);
    finish_downloads();
    EXPECT_EQ(read_file(out + "/file.bin"), "binary file body\n");
    struct stat st;
    ASSERT_EQ(stat((out + "/file.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_FALSE(dialog()) << "the dialog closes with the download";
    // The directory is remembered for the next question.
    EXPECT_STREQ(download_dir, (out + "/").c_str());
}

TEST_F(Downloads, ALargeDownloadIsWrittenWholeThroughTheBackgroundAndAReopenedDialog) {
    ses()->download_url = copy_text(nginx.url("/slow/big.bin").c_str());
    download_record *d = nullptr;
    std::string progress;
    run_steps({
        {now,
         [&] {
             start_download(ses(), (out + "/big.bin").c_str());
             d = newest();
         }},
        {has_written,
         [&] {
             EXPECT_EQ(dialog_title(), "Download");
             // On disk the file is as long as what has come so far: no
             // other program takes it for complete.
             EXPECT_EQ(file_size(out + "/big.bin"), d->position);
             EXPECT_LT(d->position, static_cast<int64_t>(big.size()));
             key(KBD_ENTER);  // Background
         }},
        {[&] { return !d->dialog; },
         [&] {
             EXPECT_FALSE(dialog());
             EXPECT_EQ(download_count(), 1) << "the download goes on without its dialog";
             show_download_dialog(pt.t, d, ses());
             EXPECT_EQ(d->dialog, top_window(pt.t));
         }},
        {[&] { return all_ended() || (d->listener.progress && d->listener.progress->elapsed >= 100); },
         [&] {
             if (!all_ended()) {
                 redraw_all_windows(pt.t);
                 progress = screen();
             }
         }},
        {all_ended, [] {}},
    });
    EXPECT_TRUE(read_file(out + "/big.bin") == big) << file_size(out + "/big.bin");
    if (!progress.empty()) {
        EXPECT_TRUE(has(progress, "Received")) << progress;
        EXPECT_TRUE(has(progress, "of 300 kB")) << progress;
        EXPECT_TRUE(has(progress, "%")) << progress;
    }
}

// On a Braille terminal the progress dialog, as a message box does, has a
// reading position over its text rows: Up and Down move the cursor from row
// to row, Home goes back to the URL, Page Down past the text to the buttons.
TEST_F(Downloads, TheProgressDialogHasAReadingPositionForBraille) {
    terminal_profile braille = *pt.t->profile;
    braille.braille = 1;
    // The terminal outlives this copy: it gets its own profile back before
    // the fixture closes it.
    struct profile_back {
        terminal *t;
        const terminal_profile *own;
        ~profile_back() { t->profile = own; }
    } back{pt.t, pt.t->profile};
    pt.t->profile = &braille;
    ses()->download_url = copy_text(nginx.url("/slow/big.bin").c_str());
    int first_row = -1, on_button = -1;
    run_steps({
        {now, [&] { start_download(ses(), (out + "/big.bin").c_str()); }},
        {has_written,
         [&] {
             ASSERT_EQ(dialog_title(), "Download");
             first_row = pt.t->cursor_y;
             key(KBD_DOWN);
             EXPECT_EQ(pt.t->cursor_y, first_row + 1) << "Down reads the next row";
             key(KBD_UP);
             EXPECT_EQ(pt.t->cursor_y, first_row);
             key(KBD_PAGE_DOWN);
             on_button = pt.t->cursor_y;
             EXPECT_GT(on_button, first_row + 2) << "past the text, on the buttons";
             key(KBD_HOME);
             EXPECT_EQ(pt.t->cursor_y, first_row);
             cancel_all_downloads();
         }},
    });
    EXPECT_GE(first_row, 0);
}

// Whoever looks at the screen sees the user of a URL but never its password:
// neither in the progress dialog nor in the error box.
TEST_F(Downloads, TheDialogsShowTheURLWithoutItsPassword) {
    std::string u = nginx.url("/slow/big.bin");
    u.insert(u.find("//") + 2, "bob:hunter2@");
    ses()->download_url = copy_text(u.c_str());
    std::string progress;
    run_steps({
        {now, [&] { start_download(ses(), (out + "/big.bin").c_str()); }},
        {has_written,
         [&] {
             progress = screen();
             cancel_all_downloads();
         }},
    });
    EXPECT_TRUE(has(progress, "http://bob@127.0.0.1:")) << progress;
    EXPECT_FALSE(has(progress, "hunter2")) << progress;

    mem_free(ses()->download_url);
    ses()->download_url = copy_text("http://bob:hunter2@127.0.0.1:1/refused.bin");
    start_download(ses(), (out + "/refused.bin").c_str());
    finish_downloads();
    ASSERT_EQ(dialog_title(), "Download error");
    std::string s = screen();
    EXPECT_TRUE(has(s, "http://bob@127.0.0.1:1/refused.bin")) << s;
    EXPECT_FALSE(has(s, "hunter2")) << s;
}

TEST_F(Downloads, AbortKeepsWhatWasWrittenAndAbortAndDeleteRemovesTheFile) {
    struct {
        int button;  // Tab presses from Background
        bool kept;
    } cases[] = {{1, true}, {2, false}};
    for (auto c : cases) {
        std::string name = out + "/aborted" + std::to_string(c.button);
        ses()->download_url = copy_text(nginx.url("/slow/big.bin").c_str());
        run_steps({{now, [&] { start_download(ses(), name.c_str()); }},
                   {has_written,
                    [&] {
                        EXPECT_EQ(dialog_title(), "Download");
                        for (int i = 0; i < c.button; i++) key(KBD_TAB);
                        key(KBD_ENTER);
                    }},
                   {all_ended, [] {}}});
        EXPECT_FALSE(dialog());
        EXPECT_EQ(exists(name), c.kept) << c.button;
        if (c.kept) {
            std::string body = read_file(name);
            EXPECT_GT(body.size(), 0u);
            EXPECT_LT(body.size(), big.size());
            EXPECT_TRUE(body == big.substr(0, body.size())) << "the file is cut to the bytes written";
        }
        mem_free(ses()->download_url);
        ses()->download_url = nullptr;
    }
}

TEST_F(Downloads, ANameInUseIsQuestionedAndASecondDownloadToItReplacesTheFirst) {
    std::string name = out + "/file.bin";
    std::ofstream(name) << "old";
    download_link_to(name);
    ASSERT_EQ(dialog_title(), "File already exists");
    EXPECT_TRUE(has(screen(), "exists.")) << screen();
    key(KBD_TAB);  // Cancel
    key(KBD_ENTER);
    EXPECT_EQ(download_count(), 0);
    EXPECT_EQ(read_file(name), "old");

    // Rename asks again; Overwrite saves.
    download_link_to(name);
    key(KBD_TAB);
    key(KBD_TAB);
    key(KBD_ENTER);  // Rename
    ASSERT_EQ(dialog_title(), "Download");
    key(KBD_ENTER);
    ASSERT_EQ(dialog_title(), "File already exists");
    key(KBD_ENTER);  // Overwrite
    finish_downloads();
    EXPECT_EQ(read_file(name), "binary file body\n");

    // A name a running download writes is questioned as such; saving there
    // ends the older download first.
    std::string slow = out + "/slow.bin";
    mem_free(ses()->download_url);
    ses()->download_url = copy_text(nginx.url("/slow/big.bin").c_str());
    download_record *first = nullptr;
    run_steps({{now,
                [&] {
                    start_download(ses(), slow.c_str());
                    first = newest();
                    key(KBD_ENTER);  // the first dialog goes to the background
                }},
               {[&] { return !first->dialog; },
                [&] {
                    download_link_to(slow);
                    EXPECT_EQ(dialog_title(), "File already exists");
                    EXPECT_TRUE(has(screen(), "active")) << screen();
                    key(KBD_ENTER);
                    // The older download is gone (the new one may already
                    // have been answered from the cache).
                    EXPECT_LE(download_count(), 1);
                }},
               {all_ended, [] {}}});
    EXPECT_EQ(read_file(slow), "binary file body\n");
}

TEST_F(Downloads, RedirectsAreFollowedAndALoopEndsAsCyclic) {
    ses()->download_url = copy_text(nginx.url("/to-file").c_str());
    start_download(ses(), (out + "/redirected").c_str());
    finish_downloads();
    EXPECT_EQ(read_file(out + "/redirected"), "binary file body\n");

    // Ten redirects are followed; the eleventh is one too many.
    mem_free(ses()->download_url);
    ses()->download_url = copy_text(nginx.url("/chain/10").c_str());
    start_download(ses(), (out + "/ten").c_str());
    finish_downloads();
    EXPECT_EQ(read_file(out + "/ten"), "end of chain");
    mem_free(ses()->download_url);
    ses()->download_url = copy_text(nginx.url("/chain/11").c_str());
    start_download(ses(), (out + "/eleven").c_str());
    finish_downloads();
    ASSERT_EQ(dialog_title(), "Download error");
    EXPECT_TRUE(has(screen(), "Cyclic redirect")) << screen();
}

TEST_F(Downloads, ARedirectToALocalFileEndsTheDownloadWithNothingCopied) {
    std::ofstream(out + "/secret.txt") << "local secret\n";
    ses()->download_url = copy_text(nginx.url("/to-local").c_str());
    start_download(ses(), (out + "/taken").c_str());
    finish_downloads();
    EXPECT_FALSE(exists(out + "/taken")) << "the empty file made for it is gone";
    ASSERT_EQ(dialog_title(), "Download error");
    EXPECT_TRUE(has(screen(), "Redirect to another kind of URL refused")) << screen();
}

// An SMB client that fails (here a stand-in smbclient, as the real one
// does) fails the download: the error is shown, and the client's messages
// are never saved as the file.
TEST_F(Downloads, AFailedSmbClientIsAnErrorNotTheFile) {
    mkdir((out + "/bin").c_str(), 0700);
    std::ofstream(out + "/bin/smbclient") << "#!/bin/sh\necho \"NT_STATUS_OBJECT_NAME_NOT_FOUND opening remote file\" >&2\n"
                                             "exit 1\n";
    chmod((out + "/bin/smbclient").c_str(), 0755);
    std::string saved_path = getenv("PATH");
    setenv("PATH", (out + "/bin:/usr/bin:/bin").c_str(), 1);
    ses()->download_url = copy_text("smb://srv/share/missing.txt");
    start_download(ses(), (out + "/missing.txt").c_str());
    finish_downloads();
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_FALSE(exists(out + "/missing.txt"));
    ASSERT_EQ(dialog_title(), "Download error");
    EXPECT_TRUE(has(screen(), "File not found")) << screen();
}

TEST_F(Downloads, ALinkAtTheChosenNameIsNeverFollowed) {
    // Planted after the name was chosen: the download refuses it, and the
    // file the link points to keeps its bytes and its time.
    std::ofstream(out + "/target") << "keep me\n";
    struct timespec times[2] = {{1200000000, 0}, {1200000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (out + "/target").c_str(), times, 0), 0);
    ASSERT_EQ(symlink((out + "/target").c_str(), (out + "/planted").c_str()), 0);
    ses()->download_url = copy_text(nginx.url("/file.bin").c_str());
    download_utime = 1;
    start_download(ses(), (out + "/planted").c_str());
    EXPECT_EQ(download_count(), 0);
    ASSERT_EQ(dialog_title(), "Download error");
    EXPECT_TRUE(has(screen(), "Could not create file")) << screen();
    EXPECT_EQ(read_file(out + "/target"), "keep me\n");
    struct stat st;
    ASSERT_EQ(stat((out + "/target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1200000000);
}

TEST_F(Downloads, ATransferThatBreaksOffLeavesExactlyTheBytesWritten) {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5000\r\n\r\n";
    // The scheduler tries again after a short body; every try gets the same.
    std::vector<peers::scripted_reply> replies(12, peers::scripted_reply{{head + std::string(1234, 'x')}});
    peers::scripted_server server(replies);
    ses()->download_url = copy_text(server.url("/cut.bin").c_str());
    start_download(ses(), (out + "/cut.bin").c_str());
    finish_downloads();
    EXPECT_EQ(file_size(out + "/cut.bin"), 1234);
    ASSERT_EQ(dialog_title(), "Download error");
    EXPECT_TRUE(has(screen(), "Error downloading")) << screen();
}

TEST_F(Downloads, AFileThatCannotBeCreatedIsReportedAndNothingStarts) {
    ses()->download_url = copy_text(nginx.url("/file.bin").c_str());
    start_download(ses(), (out + "/no/such/dir/x").c_str());
    EXPECT_EQ(download_count(), 0);
    ASSERT_EQ(dialog_title(), "Download error");
    std::string s = screen();
    EXPECT_TRUE(has(s, "Could not create file")) << s;
    EXPECT_TRUE(has(s, "file or directory")) << s;
}

// A write that fails once the file is open (the disk is full) says so,
// rather than that the file could not be created.
TEST_F(Downloads, AFailedWriteIsReportedAsOne) {
    ses()->download_url = copy_text(nginx.url("/file.bin").c_str());
    start_download(ses(), "/dev/full");
    finish_downloads();
    EXPECT_EQ(download_count(), 0);
    ASSERT_EQ(dialog_title(), "Download error");
    std::string s = screen();
    EXPECT_TRUE(has(s, "Error writing to file /dev/full: No space left on")) << s;
}

TEST_F(Downloads, UnknownTypesOfferSavingAndAssociatedTypesGoToTheirViewer) {
    // Without a program the question offers Save first.
    run_steps({{now, [&] { navigate_to(ses(), nginx.url("/big.bin").c_str()); }},
               {[&] { return dialog_title() == "Unknown type"; },
                [&] {
                    key(KBD_ENTER);  // Save
                    EXPECT_EQ(dialog_title(), "Download");
                    retype(out + "/saved.bin");
                    key(KBD_ENTER);
                }},
               {all_ended, [] {}}});
    EXPECT_TRUE(read_file(out + "/saved.bin") == big) << file_size(out + "/saved.bin");
    EXPECT_FALSE(ses()->query_request);

    // A program for the type gets a private copy of the document, which is
    // deleted once the program has ended.
    extension_entry ext{};
    ext.extensions = const_cast<char *>("zvt");
    ext.content_type = const_cast<char *>("application/x-zivra-test");
    extension_add(&ext);
    std::string copy = out + "/viewer saw";
    std::string program = "cp % '" + copy + "'; ls -l % > '" + copy + ".mode'";
    association a{};
    a.label = const_cast<char *>("Test viewer");
    a.content_types = const_cast<char *>("application/x-zivra-test");
    a.program = const_cast<char *>(program.c_str());
    a.run_on_terminal = 1;
    a.run_in_xwindow = 1;
    a.system_id = this_system_id;
    association_add(&a);
    pt.t->master = 1;  // programs of this terminal run in this process
    std::string temp;
    run_steps({{now, [&] { navigate_to(ses(), nginx.url("/slow/doc.zvt").c_str()); }},
               {[] { return !all_ended(); },
                [&] {
                    EXPECT_EQ(dialog_title(), "Download") << "an association without its ask flag opens at once";
                    download_record *d = newest();
                    EXPECT_TRUE(d->program);
                    temp = d->file_name;
                    EXPECT_EQ(temp.substr(temp.size() - 4), ".zvt");
                    EXPECT_EQ(downloads_in_progress(), 0) << "viewer downloads do not hold the exit";
                    // The dialog of a viewer download offers no deleting.
                    EXPECT_FALSE(has(screen(), "Abort and delete file")) << screen();
                }},
               {all_ended, [] {}}});
    ASSERT_FALSE(temp.empty()) << dialog_title() << screen();
    viewer_output = copy;
    viewer_file = temp;
    run_loop([] { add_timer(1, poll_viewer, nullptr); });
    EXPECT_TRUE(read_file(copy) == pattern(60000)) << file_size(copy);
    EXPECT_EQ(read_file(copy + ".mode").substr(0, 10), "-rw-------") << "the viewer's copy is private";
    EXPECT_FALSE(exists(temp));
}

}  // namespace
