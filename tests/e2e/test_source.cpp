// "zivra -source URL" from the shell: the body on standard output, the
// outcome in the exit value and on standard error, against nginx, a
// scripted server and local files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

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

    // close_stdout: the program starts with standard output closed.
    run_result run(const std::string &url, bool close_stdout = false) {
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
        std::string name = binary, option = "-source", target = url;
        char *argv[] = {name.data(), option.data(), target.data(), nullptr};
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
        int rc = posix_spawn(&pid, binary, &actions, nullptr, argv, env.data());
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
        {"https://localhost:" + std::to_string(nginx.wrong_name_port) + "/big.bin", "", 1, "SSL error: hostname mismatch\n"},
        {"http://127.0.0.1:" + std::to_string(peers::free_port()) + "/", "", 1, "Connection refused\n"},
    };
    for (const row &r : rows) {
        run_result got = run(r.url);
        EXPECT_EQ(got.status, r.status) << r.url;
        EXPECT_TRUE(got.out == r.out) << r.url << ": " << got.out.size() << " bytes on standard output";
        EXPECT_EQ(got.err, r.err) << r.url;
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

TEST_F(Source, BodyCutShortWritesWhatCameAndFails) {
    std::vector<peers::scripted_reply> script(
        3, peers::scripted_reply{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nthe first part"}});
    peers::scripted_server server(script);
    run_result got = run(server.url("/cut"));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "the first part");
    EXPECT_EQ(got.err, "Error reading from socket\n");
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

} // namespace
