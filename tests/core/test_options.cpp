// Option kinds: every reader's bounds and messages, and what the writers
// give back.
#include <gtest/gtest.h>

#include <string>

#include "core/charsets.h"
#include "core/command_line.h"
#include "core/config_files.h"
#include "core/options.h"
#include "core/option_helpers.h"
#include "display/display_helpers.h"
#include "core/translations.h"
#include "net/content_types.h"
#include "menus/image_blocking.h"
#include "terminal/terminal_profile.h"

namespace {

class Options : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_options_for_tests();
        select_language(0);
    }
    void TearDown() override {
        types_free_all();
        image_blocks_free();
        free_terminal_profiles();
        reset_options_for_tests();
        select_language(0);
    }
};

const config_option *row_of(const char *key) {
    for (const config_option *const *t = option_tables; *t; t++)
        for (const config_option *row = *t; row->flag; row++)
            if (row->config_key && !compare_texts_nocase(row->config_key, key)) return row;
    return nullptr;
}

// The reader's message, or "" when the value was taken.
std::string apply(const char *key, const char *value) {
    const config_option *row = row_of(key);
    if (!row) return "no such row";
    const char *cursor = value;
    const char *error = row->config_reader(row, &cursor);
    return error ? error : "";
}

// What the row writes, without the CR LF that starts every line.
std::string written(const char *key) {
    const config_option *row = row_of(key);
    char *text = new_growing_string();
    int length = 0;
    append_text(&text, &length, "x");
    row->config_writer(row, &text, &length);
    std::string s(text + 1);
    mem_free(text);
    std::string out;
    for (size_t pos = 0; pos < s.size();) {
        size_t next = s.find("\r\n", pos + 2);
        out += s.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        if (next == std::string::npos) break;
        out += "|";
        pos = next;
    }
    return out;
}

TEST_F(Options, TablesHaveTheirRowsInOrder) {
    int main_rows = 0, html_rows = 0;
    for (const config_option *r = option_table_main; r->flag; r++) main_rows++;
    for (const config_option *r = option_table_html; r->flag; r++) html_rows++;
    EXPECT_EQ(main_rows, 84);
    EXPECT_EQ(html_rows, 14);
    EXPECT_STREQ(option_table_main[0].cmdline_name, "?");
    EXPECT_STREQ(option_table_main[83].config_key, "video_driver");
    EXPECT_STREQ(option_table_html[13].cmdline_name, "html-user-font-size");
}

TEST_F(Options, IntegerBoundsSuffixesAndMessages) {
    const struct {
        const char *key, *value, *error;
        int *variable;
        int expected;
    } cases[] = {
        {"max_connections", "0", "Out of range", &max_connections, 10},
        {"max_connections", "100", "Out of range", &max_connections, 10},
        {"max_connections", "99", "", &max_connections, 99},
        {"max_connections", "10 20", "", &max_connections, 10},
        {"MAX_CONNECTIONS", "7", "", &max_connections, 7},
        {"memory_cache_size", "2M", "", &memory_cache_size, 2097152},
        {"memory_cache_size", "3000000k", "", &memory_cache_size, 2147483647},
        {"memory_cache_size", "99999999999", "", &memory_cache_size, 2147483647},
        {"menu_font_size", "0x10", "", &menu_font_size, 16},
        {"retries", "3x", "Number expected", &retries, 3},
        {"retries", "", "Missing argument", &retries, 3},
        {"retries", "  ", "Missing argument", &retries, 3},
        {"retries", "\"\"", "Number expected", &retries, 3},
        {"retries", "-1", "Out of range", &retries, 3},
        {"html_margin", "9", "", &html_options.margin, 9},
    };
    for (auto &c : cases) {
        reset_options_for_tests();
        EXPECT_EQ(apply(c.key, c.value), c.error) << c.key << " " << c.value;
        EXPECT_EQ(*c.variable, c.expected) << c.key << " " << c.value;
    }
    memory_cache_size = 2097152;
    EXPECT_EQ(written("memory_cache_size"), "memory_cache_size 2M");
    js_memory_limit = 5120;
    EXPECT_EQ(written("js_memory_limit"), "js_memory_limit 5k");
    retries = 0;
    EXPECT_EQ(written("retries"), "retries 0");
}

TEST_F(Options, SizeNumbers) {
    const struct {
        const char *text;
        int value;
        const char *rest;
    } cases[] = {{"4m", 4194304, ""},   {"0x100000", 1048576, ""}, {"-3k", -3072, ""},
                 {"-3000000k", -2147483647, ""}, {"2048M", 2147483647, ""}, {"0x", 0, "x"},
                 {" 12z", 12, "z"},     {"1536", 1536, ""}};
    for (auto &c : cases) {
        const char *end;
        EXPECT_EQ(parse_size_number(c.text, &end), c.value) << c.text;
        EXPECT_STREQ(end, c.rest) << c.text;
    }
    const struct {
        int value;
        const char *text;
    } out[] = {{1048576, "1M"}, {3145728, "3M"}, {5120, "5k"}, {1536, "1536"}, {0, "0"}, {-2048, "-2k"}, {-7, "-7"}};
    for (auto &o : out) {
        char *text = new_growing_string();
        int length = 0;
        append_size_number(&text, &length, o.value);
        EXPECT_STREQ(text, o.text);
        mem_free(text);
    }
}

TEST_F(Options, StringsAreRefusedNotCut) {
    std::strcpy(http_proxy, "proxy:8080");
    EXPECT_EQ(apply("http_proxy", ""), "");
    EXPECT_STREQ(http_proxy, "proxy:8080") << "no value leaves the proxy as it was";
    EXPECT_EQ(apply("http_proxy", "\"\""), "");
    EXPECT_STREQ(http_proxy, "");

    std::string fits(1023, 'a'), too_long(1024, 'b');
    EXPECT_EQ(apply("fake_useragent", fits.c_str()), "");
    EXPECT_EQ(std::string(fake_useragent), fits);
    EXPECT_EQ(apply("fake_useragent", too_long.c_str()), "String too long");
    EXPECT_EQ(std::string(fake_useragent), fits);

    EXPECT_EQ(apply("download_dir", "\"/tmp/a b\\\\c\\\"d\""), "");
    EXPECT_STREQ(download_dir, "/tmp/a b\\c\"d");
    EXPECT_EQ(written("download_dir"), "download_dir \"/tmp/a b\\\\c\\\"d\"");
}

TEST_F(Options, FloatsAreWrittenRoundedToFourDecimals) {
    EXPECT_EQ(apply("display_red_gamma", "2.2"), "");
    EXPECT_DOUBLE_EQ(display_red_gamma, 2.2);
    EXPECT_EQ(written("display_red_gamma"), "display_red_gamma 2.2000");
    EXPECT_EQ(apply("display_red_gamma", "0"), "Out of range");
    EXPECT_EQ(apply("display_red_gamma", "2.2x"), "Number expected");
    EXPECT_EQ(apply("display_red_gamma", ""), "Missing argument");
    EXPECT_EQ(apply("display_red_gamma", "nan"), "Out of range");
    EXPECT_EQ(apply("bfu_aspect", "0.25"), "");
    EXPECT_EQ(apply("bfu_aspect", "0.24"), "Out of range");
    EXPECT_EQ(apply("bfu_aspect", "4"), "");
    EXPECT_DOUBLE_EQ(bfu_aspect, 4.0);

    const struct {
        double value;
        const char *text;
    } cases[] = {{1.05, "1.0500"}, {0.5, "0.5000"}, {1.15, "1.1500"}, {99.99995, "100.0000"}, {0.01, "0.0100"}};
    for (auto &c : cases) {
        user_gamma = c.value;
        EXPECT_EQ(written("user_gamma"), std::string("user_gamma ") + c.text);
    }
    // Saving and reading again many times must not drift.
    user_gamma = 1.15;
    for (int i = 0; i < 20; i++) {
        std::string line = written("user_gamma");
        ASSERT_EQ(apply("user_gamma", line.c_str() + std::strlen("user_gamma ")), "");
    }
    EXPECT_EQ(written("user_gamma"), "user_gamma 1.1500");
}

TEST_F(Options, CodePagesAndLanguages) {
    EXPECT_EQ(apply("dump_codepage", "utf-8"), "");
    EXPECT_TRUE(codepage_is_utf8(dump_codepage));
    EXPECT_EQ(apply("dump_codepage", "iso-8859-2"), "");
    EXPECT_EQ(dump_codepage, find_codepage("iso-8859-2"));
    EXPECT_EQ(apply("dump_codepage", "klingon"), "Unknown codepage");
    EXPECT_EQ(apply("dump_codepage", ""), "Missing argument");
    EXPECT_EQ(apply("bookmarks_codepage", "utf-8"), "");
    EXPECT_EQ(written("bookmarks_codepage"), std::string("bookmarks_codepage ") + codepage_mime_name(bookmarks_codepage));
    EXPECT_TRUE(codepage_is_utf8(bookmarks_codepage));
    EXPECT_EQ(apply("html_assume_codepage", "8859-2"), "");
    EXPECT_EQ(html_options.assume_codepage, find_codepage("ISO-8859-2")) << "shared with assume_codepage";

    EXPECT_EQ(apply("language", "czech"), "");
    EXPECT_EQ(written("language"), "language \"Czech\"");
    EXPECT_EQ(apply("language", "Klingon"), "Unknown language");
    EXPECT_EQ(apply("language", ""), "Missing argument");
    EXPECT_EQ(written("language"), "language \"Czech\"");
}

TEST_F(Options, AssociationLines) {
    EXPECT_EQ(apply("association", "Viewer image/gif \"xv %\" 3 2"), "");
    ASSERT_FALSE(list_empty(association_list));
    const association *a = reinterpret_cast<const association *>(association_list.next);
    EXPECT_STREQ(a->label, "Viewer");
    EXPECT_STREQ(a->program, "xv %");
    EXPECT_EQ(a->run_on_terminal, 1);
    EXPECT_EQ(a->run_in_xwindow, 1);
    EXPECT_EQ(a->ask, 0);
    EXPECT_EQ(a->block_terminal, 1);
    EXPECT_EQ(a->system_id, 2);
    EXPECT_EQ(written("association"), "association \"Viewer\" \"image/gif\" \"xv %\" 19 2");

    // Older lines without bits 8 and 16: blocking unless only the X window.
    EXPECT_EQ(apply("association", "X image/png xv 2 2"), "");
    EXPECT_EQ(reinterpret_cast<const association *>(association_list.next)->block_terminal, 0);
    EXPECT_EQ(apply("association", "Y image/png xv 13 2"), "");
    EXPECT_EQ(reinterpret_cast<const association *>(association_list.next)->block_terminal, 0);

    types_free_all();
    for (const char *bad : {"V image/gif xv 32 2", "V image/gif xv 3 22", "V image/gif xv 3", "V image/gif xv -1 2",
                            "V image/gif xv \"\" 2", "V image/gif xv 3 x"}) {
        EXPECT_EQ(apply("association", bad), "Error reading association specification") << bad;
    }
    EXPECT_TRUE(list_empty(association_list));
}

TEST_F(Options, ListLinesRoundTripInOrder) {
    EXPECT_EQ(apply("extension", "jpg,jpeg image/jpeg"), "");
    EXPECT_EQ(apply("extension", "png image/png"), "");
    EXPECT_EQ(apply("extension", "png"), "Error reading extension specification");
    EXPECT_EQ(written("extension"), "extension \"jpg,jpeg\" \"image/jpeg\"|extension \"png\" \"image/png\"");

    EXPECT_EQ(apply("mailto", "\"mutt %\" 2"), "");
    EXPECT_EQ(apply("mailto", "\"\" 3"), "");
    EXPECT_EQ(apply("mailto", "mutt 22"), "Error reading program specification");
    EXPECT_EQ(written("mailto"), "mailto \"mutt %\" 2") << "empty programs are not written";
    EXPECT_TRUE(list_empty(telnet_programs));

    EXPECT_EQ(apply("imageblock", "http://ads.*"), "");
    EXPECT_EQ(apply("imageblock", ""), "Error reading image block specification");
    EXPECT_EQ(written("imageblock"), "imageblock \"http://ads.*\"");
    EXPECT_EQ(apply("imageblock", "*/banner??.gif"), "");
    const struct {
        const char *url;
        int blocked;
    } urls[] = {{"http://ads.example/x", 1},      {"http://ads.", 1},  {"http://ad.example/", 0},
                {"http://x/y/banner12.gif", 1},  {"http://x/banner1.gif", 0}, {"http://x/banner123.gif", 0},
                {"http://x/banner12.gif?", 0}};
    for (auto &u : urls) EXPECT_EQ(is_url_blocked(u.url), u.blocked) << u.url;
}

TEST_F(Options, TerminalLinesKeepWhatWasAcceptedBeforeARefusal) {
    EXPECT_EQ(apply("terminal", "vt100 5 0 0 us-ascii"), "Error reading terminal specification");
    EXPECT_EQ(find_terminal_profile("vt100")->frame_mode, 0);

    EXPECT_EQ(apply("terminal", "linux 2 3 5 no-such-charset"), "Error reading terminal specification");
    const terminal_profile *p = find_terminal_profile("linux");
    EXPECT_EQ(p->frame_mode, 2);
    EXPECT_EQ(p->use_11m, 1);
    EXPECT_EQ(p->braille, 1);
    EXPECT_EQ(p->color, 1);
    EXPECT_EQ(p->restrict_frames, 0);
    EXPECT_EQ(p->block_cursor, 1);

    EXPECT_EQ(apply("terminal", "linux 2 1 1 iso-8859-2"), "");
    EXPECT_EQ(apply("terminal", "xterm 1 0 1 us-ascii"), "");
    std::string ascii = codepage_mime_name(0), latin2 = codepage_mime_name(find_codepage("iso-8859-2"));
    EXPECT_EQ(written("terminal"), "terminal \"vt100\" 0 1 0 " + ascii + "|terminal \"linux\" 2 1 1 " + latin2 +
                                       "|terminal \"xterm\" 1 0 1 " + ascii);
    // A UTF-8 profile, as Save options writes it on a UTF-8 locale, reads back.
    EXPECT_EQ(apply("terminal", "xterm 0 1 1 utf-8"), "");
    EXPECT_EQ(find_terminal_profile("xterm")->charset, find_codepage("utf-8"));
    EXPECT_NE(written("terminal").find("|terminal \"xterm\" 0 1 1 utf-8"), std::string::npos) << written("terminal");

    EXPECT_EQ(apply("terminal2", "old 4 1 1 1 us-ascii"), "Error reading terminal specification");
    EXPECT_EQ(apply("terminal2", "old 2 1 1 1 iso-8859-2"), "");
    p = find_terminal_profile("old");
    EXPECT_EQ(p->frame_mode, 2);
    EXPECT_EQ(p->restrict_frames, 1);
    EXPECT_EQ(p->color, 1);
    EXPECT_EQ(p->braille, 0);
}

TEST_F(Options, VideoDriverLines) {
    EXPECT_EQ(apply("video_driver", "x 800x600 /bin/sh"), "Error reading driver mode specification");
    EXPECT_TRUE(list_empty(driver_settings_list));
    EXPECT_EQ(apply("video_driver", "x 800x600 /bin/sh utf-8"), "Error reading driver mode specification");
    EXPECT_TRUE(list_empty(driver_settings_list));

    driver_settings *fb = find_driver_settings("fb");
    EXPECT_EQ(fb->defaults_only, 1);
    EXPECT_EQ(fb->keyboard_codepage, find_codepage("iso-8859-1"));
    EXPECT_EQ(written("video_driver"), "") << "a record made by lookup is not written";

    EXPECT_EQ(apply("video_driver", "X 800x600 \"/bin/sh -i\" iso-8859-2"), "");
    driver_settings *x = find_driver_settings("x");
    EXPECT_EQ(x->defaults_only, 0);
    EXPECT_STREQ(x->parameter, "800x600");
    EXPECT_STREQ(x->shell, "/bin/sh -i");
    EXPECT_EQ(written("video_driver"),
              "video_driver \"X\" \"800x600\" \"/bin/sh -i\" " + std::string(codepage_mime_name(x->keyboard_codepage)));
    EXPECT_EQ(apply("video_driver", "x \"\" \"\" us-ascii"), "");
    EXPECT_EQ(written("video_driver"), "") << "nothing left to keep";
}

TEST_F(Options, WholeTableRoundTrip) {
    max_connections = 4;
    memory_cache_size = 3 * 1048576;
    std::strcpy(ftp_proxy, "ftp \"proxy\"");
    display_blue_gamma = 1.8;
    apply("terminal", "screen 1 2 7 iso-8859-1");
    apply("association", "Viewer image/gif xv 3 2");
    char *first = options_to_text(option_table_main);
    ASSERT_EQ(std::string(first).rfind("# This file is automatically generated by Zivra -- please do not edit.\r\n", 0),
              0u);
    EXPECT_EQ(std::string(first).substr(std::strlen(first) - 2), "\r\n");

    types_free_all();
    free_terminal_profiles();
    reset_options_for_tests();
    testing::internal::CaptureStderr();
    parse_config_text("zivra.cfg", first, option_tables);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(max_connections, 4);
    EXPECT_STREQ(ftp_proxy, "ftp \"proxy\"");
    char *second = options_to_text(option_table_main);
    EXPECT_STREQ(first, second);
    mem_free(first);
    mem_free(second);
}

TEST_F(Options, HtmlOptionsReachTheFormattingOptions) {
    html_options = {5, 1, 0, 0, 1, 1, 7, 1, 1, 1, 22, 0, 150, 1};
    format_options f{};
    copy_html_options(&html_options, &f);
    EXPECT_EQ(f.assumed_code_page, 5);
    EXPECT_EQ(f.hard_assume, 1);
    EXPECT_EQ(f.margin, 7);
    EXPECT_EQ(f.font_size, 22);
    EXPECT_EQ(f.image_scale, 150);
    EXPECT_EQ(f.display_images, 0);
    EXPECT_EQ(f.auto_refresh, 1);
}

TEST_F(Options, DisplayColourAnswersTheLastColourFromItsMemo) {
    EXPECT_EQ(last_display_rgb, -2) << "no colour equals the starting memo";
    last_display_rgb = 0x123456;
    last_display_color = 77;
    EXPECT_EQ(display_color(0x123456), 77);
    last_display_rgb = -2;
}

} // namespace
