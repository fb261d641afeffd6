// Configuration files: the tokenizer, line numbers in messages, the
// configuration directory, safe saving and the input history file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/config_files.h"
#include "net/url.h"
#include "core/options.h"
#include "menus/dialog_histories.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) ? -1 : static_cast<int>(st.st_mode & 0777);
}

// A fresh directory and environment per test; HOME and CONFIG_DIR restored.
class ConfigFiles : public ::testing::Test {
  protected:
    std::string dir;
    std::string saved_home;
    bool had_home = false;

    void SetUp() override {
        char tmpl[] = "/tmp/zivra-config-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        if (const char *h = getenv("HOME")) {
            had_home = true;
            saved_home = h;
        }
        setenv("HOME", dir.c_str(), 1);
        unsetenv("CONFIG_DIR");
        reset_options_for_tests();
    }
    void TearDown() override {
        history_free(&url_history);
        release_option_data();
        reset_options_for_tests();
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
        unsetenv("CONFIG_DIR");
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

TEST(ConfigToken, QuotesAndBackslashes) {
    const struct {
        const char *text;
        const char *token; // nullptr: no token
        const char *rest;
    } cases[] = {
        {"a b", "a", " b"},       {"\"a b\" c", "a b", " c"},   {"a\\ b c", "a b", " c"},  {"\"\"", "", ""},
        {" \t ", nullptr, ""},    {"", nullptr, ""},             {"\\\"x", "\"x", ""},      {"a\"b c\"d e", "ab cd", " e"},
        {"\\\\", "\\", ""},       {"\t x\ty", "x", "\ty"},      {"\"open end", "open end", ""},
    };
    for (auto &c : cases) {
        const char *cursor = c.text;
        char *token = config_token(&cursor);
        if (!c.token) {
            EXPECT_EQ(token, nullptr) << c.text;
        } else {
            ASSERT_NE(token, nullptr) << c.text;
            EXPECT_STREQ(token, c.token) << c.text;
        }
        EXPECT_STREQ(cursor, c.rest) << c.text;
        if (token) mem_free(token);
    }
}

std::string messages_of(const std::string &text) {
    testing::internal::CaptureStderr();
    parse_config_text("cfg", text.c_str(), option_tables);
    return testing::internal::GetCapturedStderr();
}

TEST_F(ConfigFiles, LineNumbersCountEveryLineWhateverTheLineEnds) {
    const char *expected = "Unknown option in config file cfg, line 4\n"
                           "Error parsing config file cfg, line 6: Out of range\n\a";
    EXPECT_EQ(messages_of("# c\nretries 5\n\nbogus 1\n  \nretries 99\n"), expected);
    EXPECT_EQ(messages_of("# c\r\nretries 5\r\n\r\nbogus 1\r\n  \r\nretries 99"), expected);
    EXPECT_EQ(messages_of("# c\n\rretries 5\n\r\n\rbogus 1\n\r  \n\rretries 99"), expected);
    EXPECT_EQ(messages_of("\r\rbogus 1"), "Unknown option in config file cfg, line 3\n\a") << "CR CR ends two lines";
    EXPECT_EQ(retries, 5);
}

TEST_F(ConfigFiles, CommentsKeysAndValues) {
    EXPECT_EQ(messages_of("  #max_connections 5\n\t# x"), "");
    EXPECT_EQ(max_connections, 10);
    EXPECT_EQ(messages_of("max_connections# 5"), "Unknown option in config file cfg, line 1\n\a");
    EXPECT_EQ(messages_of("max_connections"), "Error parsing config file cfg, line 1: Missing argument\n\a");
    std::strcpy(http_proxy, "keep");
    EXPECT_EQ(messages_of("http_proxy"), "");
    EXPECT_STREQ(http_proxy, "keep");
    EXPECT_EQ(messages_of("http_proxy   p:3128   \t "), "");
    EXPECT_STREQ(http_proxy, "p:3128");
    EXPECT_EQ(messages_of("max_connection 5"), "Unknown option in config file cfg, line 1\n\a")
        << "keys must match in length";
}

TEST_F(ConfigFiles, DirectoryIsMadeOwnerOnlyAndFoundAgain) {
    init_config_dir();
    ASSERT_NE(config_dir, nullptr);
    EXPECT_EQ(std::string(config_dir), dir + "/.zivra/");
    EXPECT_EQ(first_run, 1);
    EXPECT_EQ(mode_of(dir + "/.zivra"), 0700);
    EXPECT_NE(system_description[0], 0);

    chmod((dir + "/.zivra").c_str(), 0755);
    init_config_dir();
    EXPECT_EQ(first_run, 0);
    EXPECT_EQ(mode_of(dir + "/.zivra"), 0700);
}

TEST_F(ConfigFiles, DirectoryFallbacks) {
    // A file in the way of ".zivra": the second candidate "zivra".
    put(dir + "/.zivra", "x");
    setenv("HOME", (dir + "///").c_str(), 1);
    init_config_dir();
    ASSERT_NE(config_dir, nullptr);
    EXPECT_EQ(std::string(config_dir), dir + "/zivra/");

    // CONFIG_DIR names an existing directory under HOME: its "zivra".
    mkdir((dir + "/conf").c_str(), 0700);
    setenv("CONFIG_DIR", "conf/", 1);
    init_config_dir();
    EXPECT_EQ(std::string(config_dir), dir + "/conf/zivra/");
    EXPECT_EQ(first_run, 1);

    // CONFIG_DIR names nothing: a message and ".zivra" (here a file, so "zivra").
    setenv("CONFIG_DIR", "missing", 1);
    testing::internal::CaptureStderr();
    init_config_dir();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "CONFIG_DIR set to missing. But directory " + dir + "/missing doesn't exist.\n\a");
    EXPECT_EQ(std::string(config_dir), dir + "/zivra/");
    EXPECT_EQ(first_run, 0);
}

TEST_F(ConfigFiles, NoDirectoryAtAll) {
    setenv("HOME", "/proc/no-such-home", 1);
    testing::internal::CaptureStderr();
    init_config_dir();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find or create zivra config directory. Please check, that you have $HOME variable set "
              "correctly and that you have write permission to your home directory.\n\a");
    EXPECT_EQ(config_dir, nullptr);
    EXPECT_EQ(first_run, 1);
    load_config_files();
    EXPECT_EQ(save_options(nullptr), -1);

    // Save options from a terminal says that it failed.
    static int told = 0;
    auto hook = config_write_error_hook;
    config_write_error_hook = [](terminal *, int error) { told = error; };
    EXPECT_EQ(save_options(reinterpret_cast<terminal *>(&told)), -1);
    config_write_error_hook = hook;
    EXPECT_EQ(told, ENOENT);
}

TEST_F(ConfigFiles, WithoutHomeTheProgramsDirectoryIsUsed) {
    unsetenv("HOME");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    program_path = "zivra";
    init_config_dir();
    ASSERT_NE(config_dir, nullptr);
    EXPECT_STREQ(config_dir, ".zivra/");
    EXPECT_EQ(mode_of(dir + "/.zivra"), 0700);
    mkdir((dir + "/bin").c_str(), 0700);
    std::string path = dir + "/bin/zivra";
    program_path = path.c_str();
    init_config_dir();
    EXPECT_EQ(std::string(config_dir), dir + "/bin/.zivra/");
    program_path = nullptr;
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ConfigFiles, FilesAreReadUnderEitherNameAndInOrder) {
    init_config_dir();
    std::string cfg = dir + "/.zivra/";
    put(cfg + ".zivra.cfg", "retries 7\r\nhtml_margin 1\r\n");
    put(cfg + "html.cfg", "html_margin 2\nmax_connections 20\n");
    put(cfg + "user.cfg", "max_connections 30\n");
    load_config_files();
    EXPECT_EQ(retries, 7);
    EXPECT_EQ(html_options.margin, 2);
    EXPECT_EQ(max_connections, 30);

    put(cfg + "user.cfg", std::string("retries 4\0\0x\n", 13));
    load_config_files();
    EXPECT_EQ(retries, 4) << "NUL bytes read as blanks";

    // A main-table key in html.cfg is the user's line: saving the HTML
    // options keeps it.
    ASSERT_EQ(save_html_options(nullptr), 0);
    std::string html = slurp(cfg + "html.cfg");
    EXPECT_NE(html.find("\r\nmax_connections 20\r\n"), std::string::npos) << html;
    EXPECT_NE(html.find("\r\nhtml_margin 2\r\n"), std::string::npos) << html;
}

// Saving never loses a line of the user's: unknown options, garbled lines,
// comments and options of the other file stay where they were; the options
// the file owns are written in place of their old lines, each once.
TEST_F(ConfigFiles, SavingKeepsTheLinesItDoesNotOwn) {
    init_config_dir();
    std::string cfg = dir + "/.zivra/zivra.cfg";
    put(cfg, "# This file is automatically generated by Zivra -- please do not edit.\r\n"
             "# my proxy notes\n"
             "frobnicate_level 9\n"
             "retries 7\n"
             "\n"
             "html_margin 3\n"
             "%%garbled line%%\n"
             "retries 8\n");
    testing::internal::CaptureStderr();
    load_config_files();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(retries, 8);
    retries = 5;
    ASSERT_EQ(save_options(nullptr), 0);
    std::string text = slurp(cfg);
    std::string head = "# This file is automatically generated by Zivra -- please do not edit.\r\n"
                       "# my proxy notes\r\n"
                       "frobnicate_level 9\r\n"
                       "retries 5\r\n"
                       "\r\n"
                       "html_margin 3\r\n"
                       "%%garbled line%%\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.find("retries", head.size()), std::string::npos) << "one line per option:\n" << text;
    EXPECT_NE(text.find("\r\nmax_connections "), std::string::npos) << "the other options follow:\n" << text;
    EXPECT_EQ(text.find("automatically generated", 20), std::string::npos) << "one header:\n" << text;

    // Saving again changes nothing.
    ASSERT_EQ(save_options(nullptr), 0);
    EXPECT_EQ(slurp(cfg), text);
}

// A configuration file that is there but cannot be read (here a directory
// in its place) is named with the reason, and start-up goes on; a missing
// one is silent.
TEST_F(ConfigFiles, AnUnreadableFileIsReportedAndAMissingOneIsNot) {
    init_config_dir();
    std::string cfg = dir + "/.zivra/";
    ASSERT_EQ(mkdir((cfg + "zivra.cfg").c_str(), 0700), 0);
    put(cfg + "user.cfg", "retries 6\n");
    retries = 3;
    testing::internal::CaptureStderr();
    load_config_files();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to read config file " + cfg + "zivra.cfg: Is a directory\n\a");
    EXPECT_EQ(retries, 6) << "the files after it are still read";
}

TEST_F(ConfigFiles, SavingIsAtomicAndOwnerOnly) {
    init_config_dir();
    std::string cfg = dir + "/.zivra/";
    put(cfg + "zivra.cfg", "old");
    chmod((cfg + "zivra.cfg").c_str(), 0644);
    max_connections = 42;
    ASSERT_EQ(save_options(nullptr), 0);
    ASSERT_EQ(save_options(nullptr), 0);
    EXPECT_EQ(names_in(cfg), (std::vector<std::string>{"zivra.cfg"})) << "no temporary file is left";
    EXPECT_EQ(mode_of(cfg + "zivra.cfg"), 0600);
    std::string text = slurp(cfg + "zivra.cfg");
    EXPECT_EQ(text.rfind("# This file is automatically generated by Zivra -- please do not edit.\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\nmax_connections 42\r\n"), std::string::npos);

    // A file planted at the old predictable temporary name is not followed.
    symlink((dir + "/victim").c_str(), (cfg + "zivra.tmp").c_str());
    ASSERT_EQ(save_options(nullptr), 0);
    EXPECT_EQ(access((dir + "/victim").c_str(), F_OK), -1);

    // A directory that cannot take the temporary file: the error, the old file kept.
    chmod(cfg.c_str(), 0500);
    if (geteuid() != 0) { // root writes anyway
        max_connections = 43;
        EXPECT_EQ(write_file_atomic((cfg + "zivra.cfg").c_str(), "new"), EACCES);
        EXPECT_EQ(slurp(cfg + "zivra.cfg"), text);
        EXPECT_EQ(save_options(nullptr), -1);
    }
    chmod(cfg.c_str(), 0700);

    release_option_data();
    EXPECT_EQ(save_options(nullptr), -1) << "without a directory saving fails quietly";
}

TEST_F(ConfigFiles, HistoryFile) {
    init_config_dir();
    std::string his = dir + "/.zivra/zivra.his";
    put(his, "\r\n\r\nhttp://one/\r\n\n\nhttp://user:secret@two/x\rhttp://three/\r\nhttp://one/\r\n");
    read_input_history();
    ASSERT_EQ(url_history.count, 3);
    EXPECT_STREQ(static_cast<history_entry *>(url_history.entries.next)->text, "http://one/");
    EXPECT_STREQ(static_cast<history_entry *>(url_history.entries.prev)->text, "http://user@two/x");

    history_add(&url_history, "ftp://me:pw@host:21/dir?a@b");
    history_add(&url_history, "bad\nentry");
    history_add(&url_history, "bob:hunter2@host/x");
    write_input_history();
    EXPECT_EQ(slurp(his), "http://user@two/x\r\nhttp://three/\r\nhttp://one/\r\nftp://me@host:21/dir?a@b\r\n"
                          "bob@host/x\r\n");
    EXPECT_EQ(mode_of(his), 0600);
    EXPECT_EQ(names_in(dir + "/.zivra"), (std::vector<std::string>{"zivra.his"}));

    // Past the limit the newest texts stay, each once, in the order of
    // their last use, as if every line had been added in turn.
    history_free(&url_history);
    std::string many;
    for (int i = 0; i < 5000; i++) many += "http://h/" + std::to_string(i) + "\n";
    put(his, many + "http://h/10\n");
    read_input_history();
    ASSERT_EQ(url_history.count, 4096);
    EXPECT_STREQ(static_cast<history_entry *>(url_history.entries.next)->text, "http://h/10");
    EXPECT_STREQ(static_cast<history_entry *>(static_cast<history_entry *>(url_history.entries.next)->next)->text, "http://h/4999");
    EXPECT_STREQ(static_cast<history_entry *>(url_history.entries.prev)->text, "http://h/905");

    history_free(&url_history);
    anonymous = 1;
    read_input_history();
    EXPECT_EQ(url_history.count, 0) << "anonymous mode reads no history";
    history_add(&url_history, "http://secret-visit/");
    write_input_history();
    EXPECT_EQ(slurp(his).find("secret-visit"), std::string::npos);
}

TEST(UrlWithoutPassword, OnlyThePasswordGoes) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"http://u:p@h/", "http://u@h/"},
        {"http://u@h/", "http://u@h/"},
        {"http://h:80/", "http://h:80/"},
        {"http://u:p:q@h:8/x", "http://u@h:8/x"},
        {"http://h/a:b@c", "http://h/a:b@c"},
        {"mailto:a@b", "mailto:a@b"},
        {"ftp://:p@h", "ftp://@h"},
        {"http://u:p@x@h/", "http://u@h/"},
        // Typed without a scheme, the text starts with its user information.
        {"bob:hunter2@host/x", "bob@host/x"},
        {"bob@host:21/a:b@c", "bob@host:21/a:b@c"},
        {"host/a:b@c", "host/a:b@c"},
        {"telnet:bob:pw@host", "telnet:bob@host"},
        {"smb://joe:pw@srv:1139/share/", "smb://joe@srv:1139/share/"},
    };
    for (auto &c : cases) {
        char *r = url_without_password(c.in);
        EXPECT_STREQ(r, c.out) << c.in;
        mem_free(r);
    }
}

} // namespace
