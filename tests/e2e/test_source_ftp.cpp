// "zivra -source ftp://..." from the shell against pyftpdlib: files and
// listings on standard output, failures on standard error and in the exit
// value, in active and passive mode, anonymous and with a user.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/net/ftp_peers.h"
#include "tests/support/run_binary.h"

namespace {

class SourceFtp : public TempHomeTest {};

TEST_F(SourceFtp, FilesListingsAndFailures) {
    peers::pyftpd_peer server, joe;
    std::string big(300000, 0);
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 131 >> 3);
    for (peers::pyftpd_peer *p : {&server, &joe}) {
        p->dir.write("root/big.bin", big);
        p->dir.write("root/sub/note.txt", "a note\n");
    }
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(joe.start("joe", "s3cret"));

    struct row {
        std::vector<std::string> args;
        int status;
        std::string out_prefix, out_part, err;
    };
    std::vector<row> rows = {
        {{"-source", server.url("/big.bin")}, 0, big, "", ""},
        {{"-ftp.use-passive", "1", "-source", server.url("/big.bin")}, 0, big, "", ""},
        {{"-source", joe.url("/sub/note.txt", "joe:s3cret")}, 0, "a note\n", "", ""},
        {{"-source", server.url("/")}, 0, "<html><head><title>/</title></head><body><h2>Directory /</h2><pre>",
         "<a href=\"sub/\">sub</a>\n", ""},
        {{"-ftp.use-passive", "1", "-source", server.url("/sub")}, 0, "<html><head><title>/sub&#47;</title>",
         "<a href=\"note.txt\">note.txt</a>\n", ""},
        {{"-source", server.url("/missing")}, 1, "", "", "File not found\n"},
    };
    // pyftpdlib answers a wrong password only after a pause: a scripted
    // server refuses it at once.
    std::vector<peers::ftp_step> refusal = {{"", {"220 x\r\n"}}, {"USER", {"331 p\r\n"}}, {"PASS", {"530 no\r\n"}}};
    peers::scripted_ftp_server refusing({refusal});
    std::string refused = "ftp://joe:wrong@127.0.0.1:" + std::to_string(refusing.port()) + "/f";
    rows.push_back({{"-source", refused}, 1, "", "", "Bad FTP login\n"});
    for (const row &r : rows) {
        SCOPED_TRACE(r.args.back());
        run_result got = run(r.args);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.out.rfind(r.out_prefix, 0), 0u) << got.out.size() << " bytes on standard output";
        if (r.out_prefix == big) {
            EXPECT_EQ(got.out.size(), big.size());
        }
        EXPECT_NE(got.out.find(r.out_part), std::string::npos) << got.out;
        EXPECT_EQ(got.err, r.err);
    }
}

// A file that stops short of the size its 150 reply announced was cut off,
// though the server ends it with 226: each try goes on from where the
// output stands, and when the tries are used up the run fails.
TEST_F(SourceFtp, FileShorterThanAnnouncedFails) {
    using peers::ftp_step;
    auto connection = [](bool resumed) {
        std::vector<ftp_step> steps = {{"", {"220 ready\r\n"}}, {"USER", {"331 password\r\n"}},
                                       {"PASS", {"230 in\r\n"}},  {"TYPE", {"200 ok\r\n"}},
                                       {"PASV", {"227 Entering Passive Mode ({PASV}).\r\n"}}};
        if (resumed) steps.push_back({"REST", {"350 restarting\r\n"}});
        ftp_step retr{"RETR", {resumed ? "150 Opening (99985 bytes)\r\n" : "150 Opening (100000 bytes)\r\n",
                               "226 done\r\n"}};
        retr.data = ftp_step::send_data;
        retr.data_bytes = resumed ? "" : "fifteen bytes!!";
        steps.push_back(retr);
        return steps;
    };
    peers::scripted_ftp_server server({connection(false), connection(true), connection(true)});
    run_result got = run({"-ftp.use-passive", "1", "-source", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/f"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "fifteen bytes!!");
    EXPECT_EQ(got.err, "Error reading from socket\n");
    EXPECT_EQ(server.connections(), 3);
    std::vector<std::string> commands = server.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "REST 15"), 2) << ::testing::PrintToString(commands);
}

} // namespace
