// "zivra -source" on smb URLs, with a stand-in smbclient alone on PATH
// (it needs nothing but the shell) that answers like the real client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/run_binary.h"

namespace {

const char fake_smbclient[] = R"SH(#!/bin/sh
[ "$PASSWD" = wrong ] && { echo "session setup failed: NT_STATUS_LOGON_FAILURE" >&2; exit 1; }
for a in "$@"; do case "$a" in
  'get "docs\readme.txt" -') printf 'read me\n'; exit 0;;
  //*/nothere) echo "tree connect failed: NT_STATUS_BAD_NETWORK_NAME" >&2; exit 1;;
esac; done
echo "NT_STATUS_OBJECT_NAME_NOT_FOUND opening remote file" >&2
exit 1
)SH";

class SmbSource : public TempHomeTest {
  protected:
    std::string bin;
    void SetUp() override {
        TempHomeTest::SetUp();
        bin = home + "/bin";
        mkdir(bin.c_str(), 0700);
        std::ofstream(bin + "/smbclient") << fake_smbclient;
        chmod((bin + "/smbclient").c_str(), 0755);
    }
    run_result source(const std::string &url) { return run({"-source", url}, {"PATH=" + bin}); }
};

TEST_F(SmbSource, AFileAndClientFailures) {
    run_result r = source("smb://server/share/docs/readme.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "read me\n");
    EXPECT_EQ(r.err, "");

    // The client's failures fail the run, as FTP and local files do; its
    // messages are no output.
    struct row {
        const char *url, *err;
    } failures[] = {
        {"smb://server/share/missing.txt", "File not found\n"},
        {"smb://server/nothere/", "File not found\n"},
        {"smb://joe:wrong@server/share/docs/readme.txt", "The SMB server refused the login\n"},
    };
    for (const row &f : failures) {
        r = source(f.url);
        EXPECT_EQ(r.status, 1) << f.url;
        EXPECT_EQ(r.out, "") << f.url;
        EXPECT_EQ(r.err, f.err) << f.url;
    }

    r = source("smb://server/share/a%22b");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Bad URL syntax"), std::string::npos) << r.err;
}

} // namespace
