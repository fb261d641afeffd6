// smb URLs against stand-in client programs: shell scripts on PATH that
// record the arguments they get and answer as the real clients do (the
// real ones need a Windows network).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "net/smb.h"
#include "tests/net/http_fixture.h"

namespace {

// Records every argument on a line of its own, then plays a server with
// the shares "share" and "docs" ("nothere" is missing).
const char smbclient_script[] = R"SH(#!/bin/sh
d=$(dirname "$0")
{ echo "$(basename "$0")"; for a in "$@"; do printf '[%s]\n' "$a"; done; echo --;
  [ -n "$PASSWD" ] && echo "passwd=$PASSWD"; } >>"$d/../calls"
cmd=""; target=""; prev=""
for a in "$@"; do
  [ "$prev" = "-c" ] && cmd="$a"
  case "$a" in //*) target="$a";; esac
  prev="$a"
done
if [ "$1" = "-L" ] && [ "$2" = down ]; then
  echo "Connection to down failed (Error NT_STATUS_HOST_UNREACHABLE)" >&2; exit 1; fi
if [ "$1" = "-L" ]; then cat "$d/../list.txt"; exit 0; fi
if [ "$PASSWD" = wrong ]; then echo "session setup failed: NT_STATUS_LOGON_FAILURE" >&2; exit 1; fi
case "$target" in */nothere) echo "tree connect failed: NT_STATUS_BAD_NETWORK_NAME" >&2; exit 1;; esac
case "$cmd" in *cut.bin*) printf 'the first half'; echo "NT_STATUS_CONNECTION_RESET" >&2; exit 1;; esac
if [ "$cmd" = "ls" ]; then cat "$d/../dir.txt"; exit 0; fi
name=${cmd#get \"}; name=${name%\" -}
f="$d/../files/$name"
if [ -d "$f" ]; then echo "NT_STATUS_FILE_IS_A_DIRECTORY opening remote file \\$name" >&2; exit 1; fi
if [ -f "$f" ]; then cat "$f"; exit 0; fi
echo "NT_STATUS_OBJECT_NAME_NOT_FOUND opening remote file \\$name" >&2; exit 1
)SH";

// smbc: lists with its headers out of place, fetches a file with "pipe
// cat", with a progress line on the side (which counts only once data
// came, so with SMB_STEPS set the script waits for the test to see each).
const char smbc_script[] = R"SH(#!/bin/sh
d=$(dirname "$0")
{ echo "$(basename "$0")"; for a in "$@"; do printf '[%s]\n' "$a"; done; echo --; } >>"$d/../calls"
if [ "$1" = "-L" ]; then cat "$d/../smbc-list.txt"; exit 0; fi
cat "$d/../files/f.txt"
# Asked to, it goes on only once the test saw the program take each part.
[ -n "$SMB_STEPS" ] && while [ ! -e "$SMB_STEPS/data-read" ]; do sleep 0.01; done
printf 'getting\r 45%% [=====>    ] 1.5M / 3.25M\n' >&2
[ -n "$SMB_STEPS" ] && while [ ! -e "$SMB_STEPS/length-read" ]; do sleep 0.01; done
exit 0
)SH";

// Tabs, like every control byte, do not reach the page.
const char share_list[] =
    "\n\tSharename       Type      Comment\n"
    "\t---------       ----      -------\n"
    "\tpublic          Disk      Public <files>\n"
    "\tmy docs         Disk      With a blank\n"
    "\tIPC$            IPC       IPC Service\n"
    "\n"
    "\tServer               Comment\n"
    "\t---------            -------\n"
    "\tOTHERHOST            another box\n"
    "\n"
    "\tWorkgroup            Master\n"
    "\t---------            -------\n"
    "\tWORKGROUP            MASTERBOX\n";

const char smbc_list[] =
    "Sharename       Type      Comment\n"
    "  public        Disk      x\n"
    "\n"
    "Server              Comment\n------              -------\n"
    "Workgroup           Master\n---------           ------\n"
    "\n"
    "OTHERHOST           box\n"
    "\n"
    "WG                  MASTERBOX\n";

const char directory_list[] =
    "  .                                   D        0  Mon Jan  1 00:00:00 2024\n"
    "  sub                                 D        0  Mon Jan  1 00:00:00 2024\n"
    "  my file.txt                         N       12  Mon Jan  1 00:00:00 2024\n"
    "\n\t\t61255 blocks of size 1024. 2000 blocks available\n";

class Smb : public HttpTest {
  protected:
    peers::temp_dir dir;
    std::string saved_path;
    void SetUp() override {
        HttpTest::SetUp();
        saved_path = getenv("PATH");
        smb_client_choice = 0;
        dir.write("list.txt", share_list);
        dir.write("dir.txt", directory_list);
        dir.write("smbc-list.txt", smbc_list);
        dir.write("files/a\\b.txt", "contents of b\n");
        dir.write("files/sub/.keep", "");
        std::string big;
        for (int i = 0; i < 30000; i++) big += static_cast<char>('a' + i % 23) + std::to_string(i);
        dir.write("files/big.bin", big);
        dir.write("files/f.txt", "via smbc\n");
        install("both/smbclient", smbclient_script);
        install("both/smbc", smbc_script);
        install("smbc-only/smbc", smbc_script);
        dir.write("none/.keep", "");
        link_tools();
        use("both");
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        smb_client_choice = 0;
        HttpTest::TearDown();
    }
    void install(const std::string &name, const char *script) {
        dir.write(name, script);
        chmod((dir.path + "/" + name).c_str(), 0755);
    }
    // The clients of that folder and the few tools the stand-ins run, so a
    // client installed on the machine is never found.
    void use(const std::string &folder) {
        setenv("PATH", (dir.path + "/" + folder + ":" + dir.path + "/tools").c_str(), 1);
    }
    void link_tools() {
        dir.write("tools/.keep", "");
        for (const char *tool : {"dirname", "basename", "cat", "sleep"})
            for (const char *bin : {"/usr/bin/", "/bin/"})
                if (!access((std::string(bin) + tool).c_str(), X_OK)) {
                    ASSERT_EQ(symlink((std::string(bin) + tool).c_str(), (dir.path + "/tools/" + tool).c_str()), 0);
                    break;
                }
    }
    std::string file(const std::string &name) {
        std::ifstream f(dir.path + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The argument vectors the clients were run with, one "--"-ended block each.
    std::string calls() { return file("calls"); }
    void forget_calls() { unlink((dir.path + "/calls").c_str()); }
};

TEST_F(Smb, ServerListBecomesLinksToSharesServersAndMasters) {
    fetch_result f = fetch("smb://srv/");
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(calls(), "smbclient\n[-L]\n[srv]\n[-N]\n[-E]\n--\n");
    EXPECT_EQ(f.body.find("<html><head><title>smb:&#47;&#47;srv&#47;</title></head><body><pre>"), 0u) << f.body;
    EXPECT_NE(f.body.find("\n<a href=\"public/\">public</a>          Disk      Public &#60;files&#62;\n"),
              std::string::npos)
        << f.body;
    EXPECT_NE(f.body.find("<a href=\"my docs/\">my docs</a>"), std::string::npos) << "a share name with a blank";
    EXPECT_EQ(f.body.find("href=\"IPC$/\""), std::string::npos) << "only disk shares are links";
    EXPECT_NE(f.body.find("\n<a href=\"smb://OTHERHOST/\">OTHERHOST</a>            another box\n"),
              std::string::npos);
    EXPECT_NE(f.body.find("\nWORKGROUP            <a href=\"smb://MASTERBOX/\">MASTERBOX</a>\n"), std::string::npos);
    EXPECT_NE(f.body.find("\n---------       ----      -------\n"), std::string::npos) << "rules are copied";
}

TEST_F(Smb, DirectoryWithUserPortAndPassword) {
    fetch_result f = fetch("smb://joe:pw@srv:1139/share/dir/");
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(calls(), "smbclient\n[//srv/share]\n[-E]\n[-p]\n[1139]\n[-U]\n[joe]\n[-D]\n[dir/]\n[-c]\n[ls]\n--\npasswd=pw\n");
    EXPECT_NE(f.body.find("  <a href=\"sub/\">sub</a>                                 D        0  Mon"),
              std::string::npos)
        << f.body;
    EXPECT_NE(f.body.find("  <a href=\"my file.txt\">my file.txt</a>  "), std::string::npos);
    EXPECT_NE(f.body.find("\n61255 blocks of size 1024."), std::string::npos);
    EXPECT_EQ(f.body.find("<html><head><title>smb:&#47;&#47;joe@srv:1139&#47;share&#47;dir&#47;</title>"), 0u)
        << "the title, and with it the window title, shows no password: " << f.body;
    EXPECT_EQ(f.body.find("pw"), std::string::npos) << f.body;

    forget_calls();
    fetch("smb://:secret@srv/share/");
    EXPECT_EQ(calls(), "smbclient\n[//srv/share]\n[-E]\n[-D]\n[]\n[-c]\n[ls]\n--\npasswd=secret\n")
        << "a password never stands on the command line";

    forget_calls();
    fetch("smb://d%5Cjoe:p%40ss%3Aw%20rd%2F@srv/share/");
    EXPECT_EQ(calls(), "smbclient\n[//srv/share]\n[-E]\n[-U]\n[d\\joe]\n[-D]\n[]\n[-c]\n[ls]\n--\npasswd=p@ss:w rd/\n")
        << "the client gets the user and password decoded";
}

TEST_F(Smb, FilesComeFromStandardOutput) {
    fetch_result f = fetch("smb://srv/share/a/b.txt");
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "contents of b\n");
    EXPECT_EQ(calls(), "smbclient\n[//srv/share]\n[-N]\n[-E]\n[-c]\n[get \"a\\b.txt\" -]\n--\n");

    f = fetch("smb://srv/share/big.bin");
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, file("files/big.bin")) << "a file of many reads";
}

TEST_F(Smb, RedirectsToTheDirectoryForm) {
    fetch_result f = fetch("smb://srv/share");
    EXPECT_EQ(f.url, "smb://srv/share/");
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(calls(), "smbclient\n[//srv/share]\n[-N]\n[-E]\n[-D]\n[]\n[-c]\n[ls]\n--\n")
        << "the share without its '/' runs nothing";

    f = fetch("smb://srv/share/sub");
    EXPECT_EQ(f.url, "smb://srv/share/sub/") << "a directory fetched as a file";
    EXPECT_NE(f.body.find("<a href=\"sub/\">"), std::string::npos);
}

// A client that fails fails the transfer, as FTP and local files do: its
// messages are no page, and nothing of them stays in the cache.
TEST_F(Smb, ClientFailuresFailTheTransfer) {
    struct row {
        const char *url;
        int state;
    } rows[] = {
        {"smb://srv/nothere/", state_file_not_found},
        {"smb://srv/nothere/f.txt", state_file_not_found},
        {"smb://srv/share/missing.txt", state_file_not_found},
        {"smb://joe:wrong@srv/share/a/b.txt", state_smb_login_refused},
        {"smb://joe:wrong@srv/share/", state_smb_login_refused},
        {"smb://down/", state_file_not_found},
    };
    for (const row &r : rows) {
        fetch_result f = fetch(r.url);
        EXPECT_EQ(f.state, objreq_failed) << r.url;
        EXPECT_EQ(f.listener_state, r.state) << r.url;
        EXPECT_EQ(f.body, "") << r.url;
        EXPECT_EQ(cache_total_size, 0) << r.url;
    }
    EXPECT_EQ(fetch("smb://srv/share/a/b.txt").body, "contents of b\n") << "a good run after them";

    // Cut off after some data: the file is incomplete, tried again up to
    // the retries, never taken for whole.
    forget_calls();
    fetch_result f = fetch("smb://srv/share/cut.bin");
    EXPECT_EQ(f.state, objreq_incomplete);
    EXPECT_EQ(f.listener_state, state_read_error);
    EXPECT_EQ(f.body, "the first half");
    std::string runs = calls();
    size_t count = 0;
    for (size_t at = runs.find("smbclient\n"); at != std::string::npos; at = runs.find("smbclient\n", at + 1)) count++;
    EXPECT_EQ(count, static_cast<size_t>(net_retries()));
}

TEST_F(Smb, ValuesTheClientCouldMisreadAreRefused) {
    for (const char *url : {"smb://srv/share/a%22b.txt", "smb://srv/share/a;lcd%20x", "smb://srv/-share/",
                            "smb://srv/share/-x", "smb://-U@srv/share/", "smb://:-pw@srv/share/", "smb://-L/",
                            "smb://%2DU@srv/share/", "smb://u:a%0Ab@srv/share/", "smb://u%0D@srv/share/"}) {
        fetch_result f = fetch(url);
        EXPECT_EQ(f.state, objreq_failed) << url;
        EXPECT_EQ(f.listener_state, state_bad_url) << url;
    }
    EXPECT_EQ(calls(), "") << "no client ran";
}

TEST_F(Smb, FallsBackToSmbcAndReportsWhenNeitherIsInstalled) {
    use("smbc-only");
    fetch_result f = fetch("smb://joe@srv:99/share/f.txt");
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "via smbc\n");
    EXPECT_EQ(calls(), "smbc\n[joe@srv:99/share]\n[-c]\n[pipe cat f.txt]\n--\n");
    EXPECT_EQ(smb_client_choice, smb_client_smbc) << "later transfers start with smbc";

    // smbc could get a password only on its command line, which every local
    // user can read: it is not run, and the page says why.
    forget_calls();
    f = fetch("smb://joe:pw@srv:99/share/f.txt");
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(calls(), "");
    EXPECT_NE(f.body.find("not given to smbc"), std::string::npos) << f.body;
    EXPECT_NE(f.body.find("Install smbclient"), std::string::npos) << f.body;
    EXPECT_EQ(f.body.find("pw@"), std::string::npos) << f.body;

    forget_calls();
    f = fetch("smb://srv/share/d/");
    EXPECT_EQ(calls(), "smbc\n[srv/share/d/]\n[-c]\n[ls]\n--\n");

    // Its table headers go back in front of their tables.
    forget_calls();
    f = fetch("smb://srv/");
    EXPECT_EQ(calls(), "smbc\n[-L]\n[srv]\n--\n");
    EXPECT_NE(f.body.find("\n\nServer              Comment\n------              -------\n"
                          "<a href=\"smb://OTHERHOST/\">OTHERHOST</a>           box\n\n"
                          "Workgroup           Master\n---------           ------\n"
                          "WG                  <a href=\"smb://MASTERBOX/\">MASTERBOX</a>\n"),
              std::string::npos)
        << f.body;
    EXPECT_NE(f.body.find("  <a href=\"public/\">public</a>"), std::string::npos) << f.body;

    use("none");
    smb_client_choice = 0;
    f = fetch("smb://srv/share/f.txt");
    EXPECT_NE(f.state, objreq_finished);
    EXPECT_EQ(f.listener_state, state_no_smb_client);
    EXPECT_EQ(smb_client_choice, smb_client_smbclient) << "the next transfer tries smbclient again";
}

int64_t largest_expected = -1;
std::string steps_dir;
void note_expected_length(void *) {
    connection *c;
    foreach (connection, c, connection_queue) {
        if (c->expected_length > largest_expected) largest_expected = c->expected_length;
        if (c->position > 0) close(open((steps_dir + "/data-read").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (c->expected_length > 0)
            close(open((steps_dir + "/length-read").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    add_timer(5, note_expected_length, nullptr);
}

TEST_F(Smb, SmbcProgressLinesGiveTheExpectedLength) {
    use("smbc-only");
    steps_dir = dir.path;
    setenv("SMB_STEPS", steps_dir.c_str(), 1);
    largest_expected = -1;
    fetch_result f;
    objreq *r = nullptr;
    run_loop([&] {
        note_expected_length(nullptr);
        start_objreq(nullptr, "smb://srv/share/f.txt", nullptr, 0, 3, note_upcall, &f, &r);
    });
    unsetenv("SMB_STEPS");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, objreq_finished);
    EXPECT_EQ(largest_expected, 3407872);
    EXPECT_EQ(document_bytes(r->document), "via smbc\n") << "progress text is not stored";
    drop_objreq(&r);
    run_deferred_calls();
}

TEST(SmbSize, ReadsUnitsAndFractions) {
    const struct {
        const char *text;
        int result;
        int64_t bytes;
        int end;
    } cases[] = {
        {"2.5k", 0, 2560, 4},    {" 1.5M", 0, 1572864, 5}, {"3.25M /", 0, 3407872, 5}, {"7B", 0, 7, 2},
        {"1.0000019G", 0, 1073741824 + 1073, 10}, {"10", -1, 0, 0}, {"K", -1, 0, 0}, {"4X", -1, 0, 0},
    };
    for (auto &c : cases) {
        int position = 0;
        int64_t bytes = 0;
        EXPECT_EQ(parse_smb_size(c.text, &position, &bytes), c.result) << c.text;
        if (c.result) continue;
        EXPECT_EQ(bytes, c.bytes) << c.text;
        EXPECT_EQ(position, c.end) << c.text;
    }
}

} // namespace
