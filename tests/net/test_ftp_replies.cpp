// FTP control replies: framing of single and multi-line replies as they
// arrive piece by piece, the address of a PASV reply, and the size that a
// preliminary reply announces.
#include <gtest/gtest.h>

#include "net/ftp.h"
#include "net/sockets.h"
#include "tests/net/http_peers.h"
#include "tests/net/net_fixture.h"

namespace {

class FtpReplies : public NetTest {
  protected:
    connection c{};
    receive_buffer *b = nullptr;
    void SetUp() override {
        NetTest::SetUp();
        c.receive_timer = -1;
        b = new_receive_buffer(&c);
    }
    void TearDown() override {
        if (c.receive_timer != -1) remove_timer(c.receive_timer);
        mem_free(b);
        NetTest::TearDown();
    }
    void add(const std::string &bytes) {
        ASSERT_LE(b->length + static_cast<int>(bytes.size()), b->capacity);
        memcpy(b->data + b->length, bytes.data(), bytes.size());
        b->length += static_cast<int>(bytes.size());
    }
    std::string rest() const { return std::string(reinterpret_cast<const char *>(b->data), static_cast<size_t>(b->length)); }
};

TEST_F(FtpReplies, RepliesAsTheyArrive) {
    struct row {
        std::vector<std::string> pieces;
        std::vector<int> results; // after each piece, consume mode
        std::string left;
    } rows[] = {
        {{"220-a\r\n", "220-b\r\n", "220 c\r\n"}, {0, 0, 220}, ""},
        {{"230-wel", "come\r\n230", " in\r\n"}, {0, 0, 230}, ""},
        {{"220-a\r\n 220 b\r\n220-c\r\n", "220 d\r\n"}, {0, 220}, ""},
        {{"220 a\r\n331 b\r\n"}, {220}, "331 b\r\n"},
        {{"150 go\r\n"}, {0}, ""},
        {{"150 go\r\n", "125 more\r\n226 done\r\n"}, {0, 226}, ""},
        {{"150-size\r\n150 (3 bytes)\r\n226 ok\r\n"}, {226}, ""},
        {{"200 ok"}, {0}, "200 ok"},
        {{"200\n"}, {200}, ""},
        {{"22 x\r\n"}, {-1}, "22 x\r\n"},
        {{"1000 x\r\n"}, {-1}, "1000 x\r\n"},
        {{"099 x\r\n"}, {-1}, "099 x\r\n"},
        {{" 220 x\r\n"}, {-1}, " 220 x\r\n"},
        {{"\r\n"}, {-1}, "\r\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.pieces[0]);
        b->length = 0;
        for (size_t i = 0; i < r.pieces.size(); i++) {
            add(r.pieces[i]);
            EXPECT_EQ(read_ftp_reply(&c, b, ftp_reply_consume), r.results[i]) << "after piece " << i;
        }
        EXPECT_EQ(rest(), r.left);
    }
}

TEST_F(FtpReplies, PeekLeavesTheBufferAndEveryReadArmsTheTimeout) {
    add("150 Opening\r\n226 done\r\n");
    EXPECT_EQ(c.receive_timer, -1);
    EXPECT_EQ(read_ftp_reply(&c, b, ftp_reply_peek), 150);
    EXPECT_NE(c.receive_timer, -1);
    EXPECT_EQ(rest(), "150 Opening\r\n226 done\r\n");
    int first = c.receive_timer;
    EXPECT_EQ(read_ftp_reply(&c, b, ftp_reply_consume), 226);
    EXPECT_NE(c.receive_timer, first);
    EXPECT_EQ(rest(), "");
}

TEST(FtpAnnouncedSize, TheLastParenthesisOfTheFirstLine) {
    struct row {
        std::string reply;
        int64_t size;
    } rows[] = {
        {"150 Opening data connection for f (1234 bytes).\r\n", 1234},
        {"150 Opening data connection for f (1234 Bytes)\r\n", 1234},
        {"150 (x) for f (77  BYTES)\r\n", 77},
        {"150 Opening data connection for f (1234).\r\n", 0},
        {"150 Opening data connection for f (x bytes).\r\n", 0},
        {"150 Opening (12 bytes) for f (x)\r\n", 0},
        {"150 Opening\r\n226 (12 bytes)\r\n", 0},
        {"150 f (99999999999999999999999 bytes)\r\n", -1},
        {"150 f (12", 0},
        {"150 f (12 byt", 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(ftp_announced_size(reinterpret_cast<const unsigned char *>(r.reply.data()),
                                     static_cast<int>(r.reply.size())),
                  r.size)
            << r.reply;
}

// The data address is always that of the control connection's peer.
TEST(FtpPassiveReply, AddressAndPort) {
    int port = 0;
    int listener = peers::listen_on_loopback(&port);
    ASSERT_GE(listener, 0);
    int control = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(control, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    typedef std::vector<int> bytes;
    const bytes none = {0, 0, 0, 0, 0, 0};
    struct row {
        std::string reply;
        bytes out;
    } rows[] = {
        {"227 Entering Passive Mode (10,0,0,1,4,1)\r\n", {127, 0, 0, 1, 4, 1}},
        {"227 Entering Passive Mode (127,0,0,1,200,7).\r\n", {127, 0, 0, 1, 200, 7}},
        {"227 =4,1\r\n", {127, 0, 0, 1, 4, 1}},
        {"227 Port (4,1)\r\n", {127, 0, 0, 1, 4, 1}},
        {"227 Entering Passive Mode (10,0,0,1,4)\r\n", none},
        {"227 Entering Passive Mode (10,0,0,1,4,256)\r\n", none},
        {"227 Entering Passive Mode (4,,1)\r\n", none},
        {"227 Entering Passive Mode\r\n200 (4,1)\r\n", none},
        {"227 (4,1", none},
        // Several lines: the last one names the address.
        {"227-Entering Passive Mode (127,0,0,1,9,9)\r\n227-still\r\n227 (4,1)\r\n", {127, 0, 0, 1, 4, 1}},
        {"227-Entering Passive Mode\r\n227 ok (10,0,0,1,4,2)\r\n", {127, 0, 0, 1, 4, 2}},
        {"227-Entering Passive Mode (4,1)\r\n", none},
        // The extended form: the port alone, between delimiters.
        {"229 Entering Extended Passive Mode (|||1025|)\r\n", {127, 0, 0, 1, 4, 1}},
        {"229 ok (!!!65535!)\r\n", {127, 0, 0, 1, 255, 255}},
        {"229 Entering Extended Passive Mode (|||65536|)\r\n", none},
        {"229 Entering Extended Passive Mode (|||0|)\r\n", none},
        {"229 Entering Extended Passive Mode (||1025|)\r\n", none},
        {"229 Entering Extended Passive Mode (|||1025)\r\n", none},
        {"229 Entering Extended Passive Mode (|||1025", none},
    };
    for (const row &r : rows) {
        unsigned char out[6];
        parse_ftp_passive_reply(reinterpret_cast<const unsigned char *>(r.reply.data()),
                                static_cast<int>(r.reply.size()), control, out);
        EXPECT_EQ(bytes(out, out + 6), r.out) << r.reply;
    }
    unsigned char out[6];
    const std::string reply = "227 (4,1)\r\n";
    parse_ftp_passive_reply(reinterpret_cast<const unsigned char *>(reply.data()), static_cast<int>(reply.size()), listener,
                            out);
    EXPECT_EQ(bytes(out, out + 6), none) << "a socket without a peer gives no address";
    close(control);
    close(listener);
}

} // namespace
