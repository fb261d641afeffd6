// FTP through object requests on the real event loop: against pyftpdlib
// (anonymous and user logins, passive and active, files, listings, resume)
// and a scripted server for the replies pyftpdlib will not send.
#include <gtest/gtest.h>

#include <regex>

#include "core/options.h"
#include "net/ftp.h"
#include "net/url.h"
#include "tests/net/ftp_peers.h"
#include "tests/net/http_fixture.h"

namespace {

std::string up_link() { return "<a href=\"../\">..</a>\n"; }

std::string big_file() {
    std::string big(300000, 0);
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 7919) >> 5);
    return big;
}

class FtpServer : public HttpTest {
  protected:
    static inline peers::pyftpd_peer *anonymous = nullptr, *joe = nullptr;
    static void SetUpTestSuite() {
        anonymous = new peers::pyftpd_peer;
        joe = new peers::pyftpd_peer;
        for (peers::pyftpd_peer *p : {anonymous, joe}) {
            p->dir.write("root/a.txt", "hello ftp\n");
            p->dir.write("root/big.bin", big_file());
            p->dir.write("root/pub/inner.txt", "inside\n");
        }
        for (const char *name : {"a#b%c.txt", "<b>.txt", "sp ace.txt", "colon:x.txt"})
            anonymous->dir.write(std::string("root/names/") + name, std::string("content of ") + name);
        for (const char *name : {"a.txt", "trailing blank ", "what?.txt", "semi;colon.txt", "back\\slash.txt"})
            anonymous->dir.write(std::string("root/odd/") + name, std::string("content of ") + name);
        if (!anonymous->start() || !joe->start("joe", "s3cret")) {
            delete anonymous;
            delete joe;
            anonymous = joe = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete anonymous;
        delete joe;
        anonymous = joe = nullptr;
    }
    void SetUp() override {
        HttpTest::SetUp();
        ASSERT_NE(anonymous, nullptr) << "pyftpdlib did not start";
    }
    // Follows every link of the listing at base; the number of files opened.
    int follow_listing_links(const std::string &base);
    // A link's text with the page's escapes undone.
    static std::string shown_name(const std::string &shown) {
        std::string name;
        for (size_t i = 0; i < shown.size(); i++) {
            size_t semi = shown.find(';', i);
            if (shown.compare(i, 2, "&#") == 0 && semi != std::string::npos) {
                name += static_cast<char>(std::stoi(shown.substr(i + 2, semi - i - 2)));
                i = semi;
            } else {
                name += shown[i];
            }
        }
        return name;
    }
};

// Fast mode gives what the one-at-a-time mode gives, failures included:
// pyftpdlib answers a PORT only once its data connection is made, after the
// replies of the commands behind it, so a reply taken for the wrong command
// shows here as the wrong state.
TEST_F(FtpServer, FilesAndListingsInEveryMode) {
    struct server_row {
        peers::pyftpd_peer *peer;
        std::string login;
    } servers[] = {{anonymous, ""}, {joe, "joe:s3cret"}};
    for (int mode = 0; mode < 4; mode++)
        for (const server_row &s : servers) {
            int fast = mode / 2, passive = mode % 2;
            SCOPED_TRACE(std::string(fast ? "fast " : "") + (passive ? "passive " : "active ") +
                         (s.login.empty() ? "anonymous" : s.login));
            ftp_options.fast = fast;
            ftp_options.use_passive = passive;
            // Each mode on a fresh control connection.
            reset_scheduler_for_tests();
            fetch_result f = fetch(s.peer->url("/a.txt", s.login));
            EXPECT_EQ(f.listener_state, state_ok);
            EXPECT_EQ(f.state, objreq_finished);
            EXPECT_EQ(f.body, "hello ftp\n");

            f = fetch(s.peer->url("/big.bin", s.login));
            EXPECT_EQ(f.listener_state, state_ok);
            EXPECT_TRUE(f.body == big_file()) << f.body.size() << " bytes";

            f = fetch(s.peer->url("/", s.login));
            EXPECT_EQ(f.listener_state, state_ok);
            EXPECT_EQ(f.body.rfind("<html><head><title>/</title></head><body><h2>Directory /</h2><pre>", 0), 0u)
                << f.body;
            EXPECT_NE(f.body.find("<a href=\"a.txt\">a.txt</a>\n"), std::string::npos) << f.body;
            EXPECT_NE(f.body.find("<a href=\"pub/\">pub</a>\n"), std::string::npos) << f.body;
            EXPECT_NE(f.body.find(up_link()), std::string::npos) << f.body;

            f = fetch(s.peer->url("/pub", s.login));
            EXPECT_EQ(f.listener_state, state_ok);
            EXPECT_EQ(f.url, s.peer->url("/pub/", s.login)) << "a directory named without '/' is redirected";
            EXPECT_NE(f.body.find("<a href=\"inner.txt\">inner.txt</a>"), std::string::npos) << f.body;

            for (const char *missing : {"/missing.txt", "/missing/"}) {
                f = fetch(s.peer->url(missing, s.login));
                EXPECT_EQ(f.listener_state, state_file_not_found) << missing;
                EXPECT_EQ(f.state, objreq_failed);
            }
        }
}

TEST_F(FtpServer, FastModeSendsEverythingAtOnce) {
    ftp_options.fast = 1;
    for (int passive = 0; passive <= 1; passive++) {
        ftp_options.use_passive = passive;
        fetch_result f = fetch(joe->url("/a.txt", "joe:s3cret"));
        EXPECT_EQ(f.listener_state, state_ok);
        EXPECT_EQ(f.body, "hello ftp\n");
    }
    fetch_result f = fetch(anonymous->url("/pub"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_NE(f.body.find("inner.txt"), std::string::npos) << f.body;
}

// Over IPv6 the data connection is opened by EPSV or EPRT, in every mode,
// whether the URL names the address or a name that resolves to it.
TEST_F(HttpTest, FtpOverIPv6) {
    peers::pyftpd_peer v6;
    v6.address = "::1";
    v6.dir.write("root/a.txt", "hello ftp over IPv6\n");
    v6.dir.write("root/pub/inner.txt", "inside\n");
    ASSERT_TRUE(v6.start());
    test_hosts["v6.test"] = {"::1"};
    const std::string by_name = "ftp://v6.test:" + std::to_string(v6.port);
    for (const std::string &origin : {v6.url(""), by_name})
        for (int mode = 0; mode < 4; mode++) {
            int fast = mode / 2, passive = mode % 2;
            SCOPED_TRACE(origin + (fast ? " fast " : " ") + (passive ? "passive" : "active"));
            ftp_options.fast = fast;
            ftp_options.use_passive = passive;
            reset_scheduler_for_tests();
            fetch_result f = fetch(origin + "/a.txt");
            EXPECT_EQ(f.listener_state, state_ok);
            EXPECT_EQ(f.body, "hello ftp over IPv6\n");
            f = fetch(origin + "/pub");
            EXPECT_EQ(f.listener_state, state_ok);
            EXPECT_EQ(f.url, origin + "/pub/");
            EXPECT_NE(f.body.find("<a href=\"inner.txt\">inner.txt</a>"), std::string::npos) << f.body;
        }
}

TEST_F(FtpServer, ListingLinksOpenTheirFiles) {
    ftp_options.use_passive = 1;
    EXPECT_EQ(follow_listing_links(anonymous->url("/names/")), 4);
}

// Names with bytes that end or change a URL: each link still opens its file.
TEST_F(FtpServer, ListingLinksOfOddNamesOpenTheirFiles) {
    ftp_options.use_passive = 1;
    EXPECT_EQ(follow_listing_links(anonymous->url("/odd/")), 5);
}

int FtpServer::follow_listing_links(const std::string &base) {
    fetch_result listing = fetch(base);
    EXPECT_EQ(listing.listener_state, state_ok);
    std::regex link("<a href=\"([^\"]*)\">([^<]*)</a>");
    int checked = 0;
    std::string page = listing.body;
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
        std::string href = (*it)[1], shown = (*it)[2];
        if (shown == "..") continue;
        SCOPED_TRACE(shown);
        EXPECT_EQ(shown.find_first_of("<>\""), std::string::npos) << "escaped in the page";
        // The page's HTML escapes undone and the blanks around the value
        // trimmed, as a parser reads the attribute.
        std::string target = shown_name(href);
        target.erase(0, target.find_first_not_of(' '));
        target.erase(target.find_last_not_of(' ') + 1);
        char *url = resolve_relative_url(base.c_str(), target.c_str());
        EXPECT_EQ(compare_prefix_nocase(url, base.c_str()), 0) << url;
        fetch_result f = fetch(url);
        mem_free(url);
        EXPECT_EQ(f.listener_state, state_ok);
        EXPECT_EQ(f.body, "content of " + shown_name(shown)) << url;
        checked++;
    }
    return checked;
}

// A partial copy in the cache is completed from where it ends: the stale
// bytes in front stay, which shows that only the rest was fetched.
TEST_F(FtpServer, ResumesAPartialCopy) {
    std::string url = anonymous->url("/big.bin");
    cached_document *e;
    get_or_create_cached_document(url.c_str(), &e);
    std::string stale(5000, 'x');
    store_fragment(e, 0, stale.data(), static_cast<int>(stale.size()));
    fetch_result f = fetch(url, 1);
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_TRUE(f.body == stale + big_file().substr(5000)) << f.body.size() << " bytes";

    f = fetch(url, 3);
    EXPECT_TRUE(f.body == big_file()) << "a reload fetches it whole";
}

TEST_F(FtpServer, TheControlConnectionIsKeptForTheNextUrl) {
    EXPECT_EQ(fetch(anonymous->url("/a.txt")).listener_state, state_ok);
    ASSERT_EQ(list_size(keepalive_connections), 1);
    EXPECT_EQ(static_cast<keepalive_connection *>(keepalive_connections.next)->timeout, 600000);
    EXPECT_EQ(fetch(anonymous->url("/pub/")).listener_state, state_ok);
    EXPECT_EQ(list_size(keepalive_connections), 1);
    EXPECT_EQ(fetch(joe->url("/a.txt", "joe:s3cret")).listener_state, state_ok);
    EXPECT_EQ(list_size(keepalive_connections), 2) << "another server, another socket";
}

// ---- replies pyftpdlib will not send ----

using peers::ftp_step;

std::vector<ftp_step> login(const std::string &greeting = "220 ready\r\n") {
    return {{"", {greeting}}, {"USER", {"331 password\r\n"}}, {"PASS", {"230 in\r\n"}}};
}

std::vector<ftp_step> then(std::vector<ftp_step> a, const std::vector<ftp_step> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ftp_step passive_step() { return {"PASV", {"227 Entering Passive Mode ({PASV}).\r\n"}}; }

ftp_step retr_sending(const std::string &data) {
    ftp_step s{"RETR", {"150 Opening\r\n", "226 done\r\n"}};
    s.data = ftp_step::send_data;
    s.data_bytes = data;
    return s;
}

class FtpScripted : public HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        ftp_options.use_passive = 1;
    }
};

TEST_F(FtpScripted, RepliesSplitAcrossReads) {
    ftp_step retr = retr_sending("hello");
    retr.pieces = {"150-Opening", " data\r\n150 connection (5 bytes).\r\n", "226-Transfer", "\r\n226 complete\r\n"};
    peers::scripted_ftp_server server({{{"", {"220-a\r\n", "220-b\r\n", "220 c\r\n"}},
                                        {"USER", {"331 pass", "word\r\n"}},
                                        {"PASS", {"230-wel", "come\r\n230 in\r\n"}},
                                        {"TYPE", {"200 ok\r\n"}},
                                        passive_step(),
                                        retr}});
    fetch_result f = fetch(server.url("/dir/f%20g"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "hello");
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER anonymous", "PASS somebody@example.com", "TYPE I",
                                                           "PASV", "RETR /dir/f g"}));
}

TEST_F(FtpScripted, LoginAndCommandFailures) {
    struct row {
        std::string name;
        std::vector<std::vector<ftp_step>> script; // one connection each
        int state, connections;
    } rows[] = {
        {"greeting 421, retried", std::vector<std::vector<ftp_step>>(3, {{"", {"421 busy\r\n"}}}),
         state_ftp_unavailable, 3},
        {"garbage greeting", {{{"", {"hello\r\n"}}}}, state_bad_ftp_response, 1},
        {"USER 530, retried", std::vector<std::vector<ftp_step>>(3, {{"", {"220 x\r\n"}}, {"USER", {"530 no\r\n"}}}),
         state_bad_ftp_login, 3},
        {"PASS 530, not retried", {{{"", {"220 x\r\n"}}, {"USER", {"331 p\r\n"}}, {"PASS", {"530 no\r\n"}}}},
         state_bad_ftp_login, 1},
        {"PASS 421, not retried", {{{"", {"220 x\r\n"}}, {"USER", {"331 p\r\n"}}, {"PASS", {"421 bye\r\n"}}}},
         state_ftp_unavailable, 1},
        {"PASV 425", {then(login(), {{"TYPE", {"200 ok\r\n"}}, {"PASV", {"425 no\r\n"}}})}, state_ftp_port_failed, 1},
        {"PASV with five numbers, retried",
         std::vector<std::vector<ftp_step>>(
             3, then(login(), {{"TYPE", {"200 ok\r\n"}}, {"PASV", {"227 Entering Passive Mode (10,0,0,1,4).\r\n"}}})),
         state_bad_ftp_response, 3},
        {"RETR 553", {then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), {"RETR", {"553 no\r\n"}}})},
         state_ftp_file_error, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        peers::scripted_ftp_server server(r.script);
        fetch_result f = fetch(server.url("/f"));
        EXPECT_EQ(f.listener_state, r.state);
        EXPECT_EQ(f.state, objreq_failed);
        EXPECT_EQ(server.connections(), r.connections);
        reset_scheduler_for_tests();
    }
}

// The data connection goes to the control connection's server whatever
// address the reply names; a reply may name only the port.
TEST_F(FtpScripted, PassiveAddressesAndActiveMode) {
    for (const std::string &reply : {std::string("227 Entering Passive Mode (10,0,0,1,{PASV_PORT}).\r\n"),
                                     std::string("227 =({PASV_PORT})\r\n"),
                                     std::string("227-Entering Passive Mode (127,0,0,1,0,1)\r\n"
                                                 "227 here: (127,0,0,1,{PASV_PORT})\r\n")}) {
        peers::scripted_ftp_server server(
            {then(login(), {{"TYPE", {"200 ok\r\n"}}, {"PASV", {reply}}, retr_sending("data")})});
        fetch_result f = fetch(server.url("/f"));
        EXPECT_EQ(f.listener_state, state_ok) << reply;
        EXPECT_EQ(f.body, "data");
    }
    ftp_options.use_passive = 0;
    peers::scripted_ftp_server server({then(login(), {{"TYPE", {"200 ok\r\n"}}, {"PORT", {"200 ok\r\n"}},
                                                      retr_sending("actively")})});
    fetch_result f = fetch(server.url("/f"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "actively");
    ASSERT_EQ(server.commands().size(), 5u);
    EXPECT_EQ(server.commands()[3].rfind("PORT 127,0,0,1,", 0), 0u) << "the control connection's local address";
}

TEST_F(FtpScripted, DataConnectionEndings) {
    // Cut short by a 426: tried again, resumed where it stopped.
    ftp_step cut = retr_sending("partial");
    cut.pieces = {"150 Opening\r\n", "426 aborted\r\n"};
    peers::scripted_ftp_server cut_server(
        {then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), cut}),
         then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), {"REST 7", {"350 resuming\r\n"}},
                        retr_sending(" rest")})});
    fetch_result f = fetch(cut_server.url("/f"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.state, objreq_finished);
    EXPECT_EQ(f.body, "partial rest");
    EXPECT_EQ(cut_server.commands().at(9), "REST 7");

    // A data connection reset before any byte, then 550: the name is tried
    // as a directory.
    ftp_step reset{"RETR", {"550 not a plain file\r\n"}};
    reset.data = ftp_step::reset_data;
    reset.data_after = 0;
    ftp_step list{"LIST", {"150 here\r\n", "226 done\r\n"}};
    list.data = ftp_step::send_data;
    list.data_bytes = "drwxr-xr-x   2 u  g   4096 Jan 15 12:34 sub\r\n";
    peers::scripted_ftp_server redirect_server(
        {then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), reset}),
         then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), {"CWD", {"250 ok\r\n"}}, list})});
    f = fetch(redirect_server.url("/d"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.url, redirect_server.url("/d/"));
    EXPECT_NE(f.body.find("<a href=\"sub/\">sub</a>"), std::string::npos) << f.body;
    std::vector<std::string> commands = redirect_server.commands();
    ASSERT_EQ(commands.size(), 11u);
    EXPECT_EQ(commands[2], "TYPE I");
    EXPECT_EQ(commands[7], "TYPE A");
    EXPECT_EQ(commands[9], "CWD /d/");

    // The same answer for a listing is an error; so is a refused CWD.
    ftp_step refused_list{"LIST", {"550 no\r\n"}};
    peers::scripted_ftp_server list_server(
        {then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), {"CWD", {"250 ok\r\n"}}, refused_list}),
         then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), {"CWD", {"550 no\r\n"}}})});
    EXPECT_EQ(fetch(list_server.url("/d/")).listener_state, state_ftp_file_error);
    EXPECT_EQ(fetch(list_server.url("/e/")).listener_state, state_file_not_found);
}

// A server that says it resumes (350) and sends the file from its start
// again: detected by the data, never joined to what came before; the file
// is fetched again whole, and a server that does so at every try uses up
// the tries instead of growing the document without end.
TEST_F(FtpScripted, RestThatTheServerIgnoresIsNeverSpliced) {
    const std::string whole = "the whole file, from its very first byte to its last";
    ftp_step cut = retr_sending(whole.substr(0, 20));
    cut.pieces = {"150 Opening\r\n", "426 aborted\r\n"};
    std::vector<ftp_step> ignoring =
        then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), {"REST 20", {"350 resuming\r\n"}}, cut});
    ignoring.back().data_bytes = whole.substr(0, 20);
    std::vector<ftp_step> complete = then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), retr_sending(whole)});
    {
        peers::scripted_ftp_server server(
            {then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), cut}), ignoring, complete});
        fetch_result f = fetch(server.url("/f"));
        EXPECT_EQ(f.listener_state, state_ok);
        EXPECT_EQ(f.body, whole);
        EXPECT_EQ(server.connections(), 3);
        std::vector<std::string> commands = server.commands();
        ASSERT_EQ(commands.size(), 16u);
        EXPECT_EQ(commands[9], "REST 20");
        EXPECT_EQ(commands[15], "RETR /f") << "fetched again without REST";
    }
    net_retries() = 3;
    std::vector<std::vector<ftp_step>> always(1, then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), cut}));
    for (int i = 0; i < 10; i++) always.push_back(i % 2 ? always[0] : ignoring);
    peers::scripted_ftp_server server(always);
    fetch_result f = fetch(server.url("/f"));
    EXPECT_EQ(f.state, objreq_incomplete);
    EXPECT_EQ(f.body, whole.substr(0, 20)) << "the start, once";
    EXPECT_LE(server.connections(), 4) << "the tries are counted";
}

// A data connection that cannot be made fails at once: a PASV naming a
// closed port, or an active-mode server that reports the transfer done
// without ever connecting.
TEST_F(FtpScripted, DataConnectionsThatAreNeverMadeFail) {
    net_retries() = 1;
    peers::refusing_port closed;
    ASSERT_NE(closed.port, 0);
    std::string pasv = "227 Entering Passive Mode (127,0,0,1," + std::to_string(closed.port >> 8) + "," +
                       std::to_string(closed.port & 255) + ")\r\n";
    peers::scripted_ftp_server refused(
        {then(login(), {{"TYPE", {"200 ok\r\n"}}, {"PASV", {pasv}}, {"RETR", {"150 Opening\r\n", "226 done\r\n"}}})});
    fetch_result f = fetch(refused.url("/f"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, -ECONNREFUSED);
    EXPECT_EQ(f.body, "");

    ftp_options.use_passive = 0;
    peers::scripted_ftp_server silent({then(
        login(), {{"TYPE", {"200 ok\r\n"}}, {"PORT", {"200 ok\r\n"}}, {"RETR", {"150 Opening\r\n", "226 done\r\n"}}})});
    f = fetch(silent.url("/f"));
    EXPECT_EQ(f.state, objreq_failed);
    EXPECT_EQ(f.listener_state, state_ftp_port_failed);
    EXPECT_EQ(f.body, "");
}

TEST_F(FtpScripted, RefusedRestFetchesTheWholeFile) {
    std::string url;
    peers::scripted_ftp_server server(
        {then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), {"REST 5000", {"502 no\r\n"}}, retr_sending("abc")})});
    url = server.url("/f");
    cached_document *e;
    get_or_create_cached_document(url.c_str(), &e);
    std::string stale(5000, 'x');
    store_fragment(e, 0, stale.data(), static_cast<int>(stale.size()));
    fetch_result f = fetch(url, 1);
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "abc");
    std::vector<std::string> commands = server.commands();
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[4], "REST 5000");
}

// Fast mode: the greeting is held back until every command has come, so
// the transfer works only if nothing waited for a reply.
TEST_F(FtpScripted, FastModeWritesEverythingBeforeAnyReply) {
    ftp_options.fast = 1;
    std::vector<ftp_step> steps = then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), retr_sending("quick")});
    steps[0].wait_lines = 5;
    peers::scripted_ftp_server server({steps});
    fetch_result f = fetch(server.url("/f"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "quick");
    EXPECT_EQ(server.lines_before_greeting(), 5u);
}

// Fast mode with every reply of the login and the commands in one read,
// multi-line ones among them, and with the final replies behind the data.
TEST_F(FtpScripted, FastModeTakesRepliesThatArriveTogether) {
    ftp_options.fast = 1;
    std::vector<ftp_step> steps = {
        {"", {"220-hello\r\n220 ready\r\n331 password\r\n230-wel\r\n230 come\r\n200 ok\r\n"
              "227 Entering Passive Mode ({PASV}).\r\n350 at 3\r\n"}},
        {"USER", {}}, {"PASS", {}}, {"TYPE", {}}, {"PASV", {}}, {"REST 3", {}}, retr_sending("defgh")};
    steps[0].wait_lines = 6;
    steps.back().pieces = {"150 Opening (5 bytes)\r\n226 done\r\n"};
    peers::scripted_ftp_server server({steps});
    std::string url = server.url("/f");
    cached_document *e;
    get_or_create_cached_document(url.c_str(), &e);
    store_fragment(e, 0, "abc", 3);
    fetch_result f = fetch(url, 1);
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "abcdefgh");
    EXPECT_EQ(server.lines_before_greeting(), 6u);
}

// Active and fast: nothing goes behind the PORT until it is answered (a
// server may answer it only once connected, after the commands behind it),
// and the server's connection is accepted from the PORT reply on, so a
// server that holds its final reply until the data has been taken is served.
TEST_F(FtpScripted, FastActiveModeWaitsForThePortReply) {
    ftp_options.fast = 1;
    ftp_options.use_passive = 0;
    ftp_step retr = retr_sending("actively and fast");
    retr.pieces = {"150 Opening\r\n", "226 done\r\n"};
    std::vector<ftp_step> steps = then(login(), {{"TYPE", {"200 ok\r\n"}}, {"PORT", {"200 ok\r\n"}}, retr});
    steps[0].wait_lines = 4;
    peers::scripted_ftp_server server({steps});
    fetch_result f = fetch(server.url("/f"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "actively and fast");
    EXPECT_EQ(server.lines_before_greeting(), 4u) << "USER, PASS, TYPE and PORT at once";
    EXPECT_EQ(server.data_taken(), 1) << "the data was read while the 226 was held back";
}

TEST_F(FtpScripted, ASecondUrlReusesTheLoggedInConnection) {
    ftp_step list{"LIST", {"150 here\r\n", "226 done\r\n"}};
    list.data = ftp_step::send_data;
    // The final reply before the data this time.
    ftp_step retr = retr_sending("one");
    retr.data_after = 2;
    peers::scripted_ftp_server server({then(login(), {{"TYPE", {"200 ok\r\n"}}, passive_step(), retr,
                                                      {"TYPE", {"200 ok\r\n"}}, passive_step(),
                                                      {"CWD", {"250 ok\r\n"}}, list})});
    EXPECT_EQ(fetch(server.url("/one")).body, "one");
    fetch_result f = fetch(server.url("/"));
    EXPECT_EQ(f.listener_state, state_ok);
    EXPECT_EQ(f.body, "<html><head><title>/</title></head><body><h2>Directory /</h2><pre>");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER anonymous", "PASS somebody@example.com", "TYPE I",
                                                           "PASV", "RETR /one", "TYPE A", "PASV", "CWD /", "LIST"}));
}

TEST_F(FtpScripted, LineBreaksInTheLoginAreRefused) {
    peers::scripted_ftp_server server({login()});
    fetch_result f = fetch("ftp://a\rDELE x:p@127.0.0.1:" + std::to_string(server.port()) + "/f");
    EXPECT_EQ(f.listener_state, state_bad_url);
    EXPECT_EQ(server.connections(), 0);
    for (const char *login : {"u:p%0D%0ADELE%20x", "u%0A:p"}) {
        f = fetch(std::string("ftp://") + login + "@127.0.0.1:" + std::to_string(server.port()) + "/f");
        EXPECT_EQ(f.listener_state, state_bad_url) << login << ": escaped line breaks count too";
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(FtpScripted, EscapedUserAndPasswordAreSentDecoded) {
    std::vector<ftp_step> refused = {{"", {"220 x\r\n"}}, {"USER", {"331 p\r\n"}}, {"PASS", {"530 no\r\n"}}};
    peers::scripted_ftp_server server({refused});
    fetch_result f = fetch("ftp://j%40e:p%40ss%3Aw%20rd%2F%23%3F@127.0.0.1:" + std::to_string(server.port()) + "/f");
    EXPECT_EQ(f.listener_state, state_bad_ftp_login);
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER j@e", "PASS p@ss:w rd/#?"}));
}

} // namespace
