// "zivra -source URL" from the shell: the body on standard output, the
// outcome in the exit value and on standard error, against nginx, a
// scripted server and local files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include "tests/net/ftp_peers.h"
#include "tests/net/http_peers.h"

namespace {

struct run_result {
    int status = -1;
    std::string out, err;
};

class Source : public ::testing::Test {
  protected:
    peers::temp_dir home;
    std::string cert_file;

    // close_stdout: the program starts with standard output closed; args
    // come before the URL.
    run_result run(const std::string &url, bool close_stdout = false,
                   const std::vector<std::string> &args = {"-source"}) {
        run_result r;
        const char *binary = getenv("ZIVRA_BINARY");
        if (!binary) {
            ADD_FAILURE() << "ZIVRA_BINARY is not set";
            return r;
        }
        std::vector<std::string> env_strings = {"HOME=" + home.path, "PATH=/usr/bin:/bin"};
        if (!cert_file.empty()) env_strings.push_back("SSL_CERT_FILE=" + cert_file);
        std::vector<char *> env;
        for (auto &e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> words = {binary};
        words.insert(words.end(), args.begin(), args.end());
        words.push_back(url);
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        if (pipe(out) || pipe(err)) return r;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (close_stdout)
            posix_spawn_file_actions_addclose(&actions, 1);
        else
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawn_file_actions_addclose(&actions, err[1]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid;
        int rc = posix_spawn(&pid, binary, &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (rc) {
            ADD_FAILURE() << "cannot start " << binary;
            return r;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string *sinks[2] = {&r.out, &r.err};
        for (int open = 2; open;) {
            if (poll(fds, 2, -1) < 0) break;
            for (int i = 0; i < 2; i++) {
                if (fds[i].fd < 0 || !fds[i].revents) continue;
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    open--;
                }
            }
        }
        int status;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }
};

TEST_F(Source, NginxOverHttpAndHttps) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start());
    cert_file = nginx.tls.ca();
    std::string big(500000, 0);
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 131 >> 3);
    nginx.dir.write("root/big.bin", big);
    nginx.dir.write("root/chunked/p.html", "a <!--# echo var=\"x\" default=\"b\" --> c\n");
    peers::refusing_port refusing;
    ASSERT_NE(refusing.port, 0);

    struct row {
        std::string url, out;
        int status;
        std::string err;
    } rows[] = {
        {nginx.url("/big.bin"), big, 0, ""},
        {"https://localhost:" + std::to_string(nginx.https_port) + "/big.bin", big, 0, ""},
        {nginx.url("/chunked/p.html"), "a b c\n", 0, ""},
        {nginx.url("/chain/3"), "end of chain", 0, ""},
        {nginx.url("/chain/12"), "", 1, "Cyclic redirect\n"},
        {"https://localhost:" + std::to_string(nginx.wrong_name_port) + "/big.bin", "", 1,
         "SSL error: hostname mismatch\n"},
        {refusing.url(), "", 1, "Connection refused\n"},
    };
    for (const row &r : rows) {
        run_result got = run(r.url);
        EXPECT_EQ(got.status, r.status) << r.url;
        EXPECT_TRUE(got.out == r.out) << r.url << ": " << got.out.size() << " bytes on standard output";
        EXPECT_EQ(got.err, r.err) << r.url;
    }
}

// The program asks for no compression (so nginx's gzip sends the page as
// it is) and decodes none: a page compressed anyway is written by -source
// as it came, and -dump says what came instead of laying the bytes out.
TEST_F(Source, CompressedRepliesAreNeverShownAsText) {
    peers::nginx_peer nginx;
    ASSERT_TRUE(nginx.start(
        "  gzip on; gzip_min_length 0;\n"
        "  location = /asked { return 200 \"[$http_accept_encoding]\"; }\n"
        "  location = /forced.html { default_type text/html; types {} add_header Content-Encoding gzip; }\n"
        "  location = /deflated.html { default_type text/html; types {} add_header Content-Encoding deflate; }\n"));
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\xc9\x30\xb4\x0b\xc9\xc8\x2c\x06\x00", 20);
    nginx.dir.write("root/forced.html", gzipped);
    nginx.dir.write("root/deflated.html", gzipped.substr(10));
    nginx.dir.write("root/page.html", "<h1>plain</h1>\n");
    run_result got = run(nginx.url("/asked"));
    EXPECT_EQ(got.out, "[]") << "no Accept-Encoding";
    got = run(nginx.url("/page.html"), false, {"-dump"});
    EXPECT_EQ(got.status, 0);
    EXPECT_NE(got.out.find("plain"), std::string::npos) << got.out;
    got = run(nginx.url("/forced.html"));
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.out == gzipped) << "the bytes as served";
    for (const char *coding : {"gzip", "deflate"}) {
        got = run(nginx.url(coding == std::string("gzip") ? "/forced.html" : "/deflated.html"), false, {"-dump"});
        EXPECT_EQ(got.status, 1) << coding;
        EXPECT_EQ(got.out, "") << coding;
        EXPECT_EQ(got.err, std::string("ERROR: the server sent the document compressed (Content-Encoding: ") + coding +
                               "), which this program does not decode; -source writes it as it came\n");
    }
}

TEST_F(Source, EmptySuccessfulRepliesSucceed) {
    for (const char *reply : {"HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 304 Not Modified\r\n\r\n"}) {
        peers::scripted_server server({{{reply}}});
        run_result got = run(server.url("/empty"));
        EXPECT_EQ(got.status, 0) << reply;
        EXPECT_EQ(got.out, "") << reply;
        EXPECT_EQ(got.err, "") << reply;
    }
}

TEST_F(Source, RedirectToAnotherKindOfUrlSaysWhatWasRefused) {
    for (const char *target : {"file:///etc/passwd", "smb://h/share/", "javascript:alert(1)", "mailto:a@b.test"}) {
        peers::scripted_server server(
            {{{std::string("HTTP/1.1 302 Found\r\nLocation: ") + target + "\r\nContent-Length: 0\r\n\r\n"}}});
        run_result got = run(server.url("/x"));
        EXPECT_EQ(got.status, 1) << target;
        EXPECT_EQ(got.out, "") << target;
        EXPECT_EQ(got.err, "Redirect to another kind of URL refused\n") << target;
    }
}

// A proxy that refuses the https tunnel: its page is never written as the
// site's, and the refusal fails with the proxy's status.  So does a peer
// that answers with a status no HTTP server sends.
TEST_F(Source, RefusedTunnelsAndOddStatusesFail) {
    for (const char *status : {"403 Forbidden", "407 Proxy Authentication Required"}) {
        peers::connect_proxy proxy("", std::string("HTTP/1.1 ") + status +
                                           "\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 9\r\n\r\n"
                                           "<b>no</b>");
        run_result got = run("https://localhost:1/", false,
                             {"-http-proxy", "127.0.0.1:" + std::to_string(proxy.port()), "-source"});
        EXPECT_EQ(got.status, 1) << status;
        EXPECT_EQ(got.out, "") << status;
        EXPECT_EQ(got.err, "Proxy refused the connection (status " + std::string(status, 3) + ")\n") << status;
    }
    peers::scripted_server server({{{"HTTP/1.1 999 Odd\r\nContent-Length: 2\r\n\r\nok"}}});
    run_result got = run(server.url("/odd"));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "Bad HTTP response\n");
}

// An https body that ends with the stream, from a server that sends its
// close_notify with the data and waits for ours: complete at once.
TEST_F(Source, TlsCloseNotifyEndsTheBody) {
    peers::tls_material tls;
    ASSERT_TRUE(tls.ok);
    cert_file = tls.ca();
    peers::scripted_reply reply{{"HTTP/1.0 200 OK\r\n\r\n", "all of it\n"}};
    reply.close_notify = true;
    peers::scripted_server server({reply}, false, tls.cert("localhost"), tls.key("localhost"));
    run_result got = run(server.https_url("/"));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "all of it\n");
    EXPECT_EQ(got.err, "");
}

TEST_F(Source, BodyCutShortWritesWhatCameAndFails) {
    std::vector<peers::scripted_reply> script(
        3, peers::scripted_reply{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nthe first part"}});
    peers::scripted_server server(script);
    run_result got = run(server.url("/cut"));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "the first part");
    EXPECT_EQ(got.err, "Error reading from socket\n");
}

std::string test_body(size_t n) {
    std::string body(n, 0);
    for (size_t i = 0; i < n; i++) body[i] = static_cast<char>(i * 131 >> 3);
    return body;
}

std::string hex(size_t n) {
    char text[32];
    snprintf(text, sizeof text, "%zx", n);
    return text;
}

// A body too large to keep in the cache, cut at half (beyond a quarter of
// the memory cache, so that even a chunked one has left it by then): the
// next try asks for the rest from where the output stands, and the output
// is the whole body.
// When the document changed meanwhile, or another reply stands in its
// place, what comes would not fit what has been written: the run fails.
TEST_F(Source, CutBodyIsResumedWhereTheOutputStands) {
    const std::string body = test_body(600000), first = body.substr(0, 300000), rest = body.substr(300000);
    const std::string range = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 300000-599999/600000\r\n";
    struct row {
        const char *name;
        std::string cut, resumed;
        int status;
        std::string out, err;
    } rows[] = {
        {"counted",
         "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 600000\r\n\r\n" + first,
         range + "Content-Length: 300000\r\n\r\n" + rest, 0, body, ""},
        {"chunked",
         "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(body.size()) + "\r\n" +
             first,
         range + "Transfer-Encoding: chunked\r\n\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n", 0, body, ""},
        {"changed meanwhile",
         "HTTP/1.1 200 OK\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\nContent-Length: 600000\r\n\r\n" + first,
         range + "Last-Modified: Tue, 02 Jan 2024 00:00:00 GMT\r\nContent-Length: 300000\r\n\r\n" + rest, 1, first,
         "Data modified\n"},
        {"an error page in its place", "HTTP/1.1 200 OK\r\nContent-Length: 600000\r\n\r\n" + first,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", 1, first, "Data modified\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        peers::scripted_server server({{{r.cut}}, {{r.resumed}}});
        run_result got = run(server.url("/big"));
        EXPECT_EQ(got.status, r.status);
        EXPECT_TRUE(got.out == r.out) << got.out.size() << " bytes on standard output";
        EXPECT_EQ(got.err, r.err);
        std::vector<std::string> asked = server.requests();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].find("Range:"), std::string::npos) << asked[0];
        EXPECT_NE(asked[1].find("\r\nRange: bytes=300000-\r\n"), std::string::npos) << asked[1];
    }
}

// A server that starts again from the first byte at every try and cuts the
// body at the same place, or announces more than it ever sends, uses up the
// retries (three tries by default) and the run fails.
TEST_F(Source, BodiesCutAgainAtEveryTryUseUpTheRetries) {
    const std::string half = test_body(300000);
    struct row {
        const char *name;
        std::string reply;
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {"counted", "HTTP/1.1 200 OK\r\nContent-Length: 600000\r\n\r\n" + half, {"-source"}, half},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(600000) + "\r\n" + half,
         {"-source"}, half},
        {"length beyond any count", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n0123456789",
         {"-source"}, "0123456789"},
        {"length beyond any count, formatted",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9223372036854775807\r\n\r\n0123456789",
         {"-dump"}, "0123456789\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // More replies than tries: a client that kept retrying would find
        // them; one that stops at the third leaves the rest unasked.
        peers::scripted_server server(std::vector<peers::scripted_reply>(6, {{r.reply}}));
        std::vector<std::string> args = {"-receive-timeout", "5"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        run_result got = run(server.url("/cut"), false, args);
        EXPECT_EQ(got.status, 1);
        EXPECT_TRUE(got.out == r.out) << got.out.size() << " bytes on standard output";
        EXPECT_EQ(got.err, "Error reading from socket\n");
        EXPECT_EQ(server.requests().size(), 3u);
    }
}

// A server that takes the connection and never answers the TLS handshake
// meets the receive timeout.
TEST_F(Source, SilentTlsServerMeetsTheReceiveTimeout) {
    int port = 0;
    int listener = peers::listen_on_loopback(&port);
    ASSERT_GE(listener, 0);
    run_result got = run("https://127.0.0.1:" + std::to_string(port) + "/", false,
                         {"-receive-timeout", "1", "-retries", "1", "-source"});
    close(listener);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "Receive timeout\n");
}

TEST_F(Source, FingerAndLocalFiles) {
    peers::scripted_server finger({{{"Plan: tests\r\n"}}}, true);
    run_result got = run("finger://joe@127.0.0.1:" + std::to_string(finger.port()) + "/");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "Plan: tests\r\n");
    EXPECT_EQ(finger.requests(), std::vector<std::string>{"/W joe\r\n"});

    home.write("files/note.txt", "a local note\n");
    home.write("files/sub/x", "");
    got = run(home.path + "/files/note.txt");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "a local note\n");
    EXPECT_EQ(got.err, "");

    got = run("file://" + home.path + "/files");
    EXPECT_EQ(got.status, 0);
    EXPECT_NE(got.out.find("<a href=\"sub/\">sub</a>"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("<a href=\"note.txt\">note.txt</a>"), std::string::npos) << got.out;

    got = run(home.path + "/files/missing");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "No such file or directory\n");
}

TEST_F(Source, BasicAuthenticationFromTheUrl) {
    peers::nginx_peer nginx;
    std::string line = peers::htpasswd_line("alice", "open-sesame.42");
    ASSERT_FALSE(line.empty());
    nginx.dir.write("htpasswd", line);
    nginx.dir.write("root/private/page.txt", "the private page\n");
    ASSERT_TRUE(nginx.start("location /private/ { auth_basic \"Zivra tests\"; auth_basic_user_file " +
                            nginx.dir.path + "/htpasswd; }\n"));
    std::string host = "127.0.0.1:" + std::to_string(nginx.http_port);
    run_result got = run("http://alice:open-sesame.42@" + host + "/private/page.txt");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "the private page\n");
    EXPECT_EQ(got.err, "");
    // Without the password, or with a wrong one, the server's 401 page is
    // all there is.
    for (const std::string &url : {"http://" + host + "/private/page.txt",
                                   "http://alice:wrong@" + host + "/private/page.txt"}) {
        got = run(url);
        EXPECT_EQ(got.status, 0) << url;
        EXPECT_NE(got.out.find("401 Authorization Required"), std::string::npos) << url << ": " << got.out;
        EXPECT_EQ(got.out.find("the private page"), std::string::npos) << url;
        EXPECT_EQ(got.err, "") << url;
    }
}

TEST_F(Source, CookieSetByARedirectComesBackOnTheNextRequest) {
    peers::scripted_server server({
        {{"HTTP/1.1 302 Found\r\nSet-Cookie: session=abc; path=/\r\nSet-Cookie: other=1; path=/elsewhere\r\n"
          "Location: /next\r\nContent-Length: 0\r\n\r\n"}},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"}},
    });
    run_result got = run(server.url("/start"));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, "done");
    EXPECT_EQ(got.err, "");
    std::vector<std::string> asked = server.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].find("Cookie:"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[1].substr(0, 14), "GET /next HTTP");
    EXPECT_NE(asked[1].find("\r\nCookie: session=abc\r\n\r\n"), std::string::npos) << asked[1];
}

TEST_F(Source, UnwritableStandardOutputFails) {
    home.write("f.txt", "some text\n");
    run_result got = run(home.path + "/f.txt", true);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "Error writing to stdout: Bad file descriptor.\n");
}

// The FTP failures the output must not hide: a REST the server ignores
// (the output is never spliced: the start does not come twice), a 426 that
// is resumed, and a data connection that cannot be made.
TEST_F(Source, FtpTransfersSayHowTheyEnded) {
    using peers::ftp_step;
    auto session = [](std::vector<ftp_step> more) {
        std::vector<ftp_step> steps = {{"", {"220 ready\r\n"}}, {"USER", {"331 password\r\n"}},
                                       {"PASS", {"230 in\r\n"}}, {"TYPE", {"200 ok\r\n"}},
                                       {"PASV", {"227 Entering Passive Mode ({PASV}).\r\n"}}};
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    auto retr = [](const std::string &data, const std::string &last) {
        ftp_step s{"RETR", {"150 Opening\r\n", last}};
        s.data = ftp_step::send_data;
        s.data_bytes = data;
        return s;
    };
    const std::string whole = "the first part, then the rest of it";
    {
        peers::scripted_ftp_server server({session({retr(whole.substr(0, 15), "426 aborted\r\n")}),
                                           session({{"REST 15", {"350 resuming\r\n"}},
                                                    retr(whole.substr(15), "226 done\r\n")})});
        run_result got = run(server.url("/f"), false, {"-ftp.use-passive", "1", "-source"});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, whole) << "a 426 is resumed";
        EXPECT_EQ(got.err, "");
    }
    // Kept in the cache, the file is fetched again whole; too large to
    // keep, the part already written cannot be taken back, and the run
    // fails instead.
    const std::string large = test_body(600000);
    struct row {
        std::string file;
        size_t cut;
        int status;
        std::string out, err;
        int connections;
    } rows[] = {{whole, 15, 0, whole, "", 3}, {large, 300000, 1, large.substr(0, 300000), "Data modified\n", 2}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.file.size());
        std::string rest = "REST " + std::to_string(r.cut);
        peers::scripted_ftp_server server({session({retr(r.file.substr(0, r.cut), "426 aborted\r\n")}),
                                           session({{rest, {"350 resuming\r\n"}}, retr(r.file, "226 done\r\n")}),
                                           session({retr(r.file, "226 done\r\n")})});
        run_result got = run(server.url("/f"), false, {"-ftp.use-passive", "1", "-source"});
        EXPECT_EQ(got.status, r.status);
        EXPECT_TRUE(got.out == r.out) << got.out.size() << " bytes: never the start again behind it";
        EXPECT_EQ(got.err, r.err);
        EXPECT_EQ(server.connections(), r.connections);
    }
    {
        peers::refusing_port closed;
        std::string pasv = "227 Entering Passive Mode (127,0,0,1," + std::to_string(closed.port >> 8) + "," +
                           std::to_string(closed.port & 255) + ")\r\n";
        std::vector<ftp_step> steps = session({{"RETR", {"150 Opening\r\n", "226 done\r\n"}}});
        steps[4].pieces = {pasv};
        peers::scripted_ftp_server server({steps});
        run_result got = run(server.url("/f"), false, {"-ftp.use-passive", "1", "-retries", "1", "-source"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "Connection refused\n");
    }
}

} // namespace
