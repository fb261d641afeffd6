// Idle sockets over real loopback connections, host flags and the transfer
// statistics.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "net/url.h"
#include "net_fixture.h"

namespace {

// What the scripted handler gives each connection it is started for.
int next_socket = -1;
std::vector<connection *> started;
void socket_handler(connection *c) {
    started.push_back(c);
    if (take_keepalive_socket(c) && next_socket >= 0) {
        c->first_socket = next_socket;
        next_socket = -1;
    }
    set_connection_state(c, state_request_sent);
}
void tls_socket_handler(connection *c) { socket_handler(c); }

struct loopback_pair {
    int client = -1, server = -1;
};

class KeepaliveTest : public NetTest {
  protected:
    connection_handler_fn saved_handlers[2] = {};
    int listener = -1;
    std::vector<int> server_ends;
    connection_listener l{};

    void SetUp() override {
        NetTest::SetUp();
        started.clear();
        saved_handlers[0] = protocol_table[1].connection_handler;
        saved_handlers[1] = protocol_table[2].connection_handler;
        protocol_table[1].connection_handler = tls_socket_handler;
        protocol_table[2].connection_handler = socket_handler;
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 64), 0);
        l.end_callback = [](connection_listener *, void *) {};
    }
    void TearDown() override {
        NetTest::TearDown();
        EXPECT_TRUE(list_empty(keepalive_connections));
        for (int s : server_ends) close(s);
        close(listener);
        // The real handlers go back for the suites that run after this one.
        protocol_table[1].connection_handler = saved_handlers[0];
        protocol_table[2].connection_handler = saved_handlers[1];
    }
    loopback_pair connect_pair() {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &n);
        loopback_pair p;
        p.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(p.client, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        p.server = accept(listener, nullptr, nullptr);
        server_ends.push_back(p.server);
        return p;
    }
    // Runs one transfer of the URL on a fresh loopback socket and keeps the
    // socket; answers the server's end.
    int keep(const char *url, int timeout_ms = 60000) {
        loopback_pair p = connect_pair();
        next_socket = p.client;
        queue_url_load(url, nullptr, &l, 0, 0);
        run_deferred_calls();
        connection *c = started.back();
        set_connection_state(c, state_ok);
        add_keepalive_socket(c, timeout_ms);
        run_deferred_calls();
        return p.server;
    }
    // Whether a new connection to the URL would find an idle socket.
    bool reusable(const char *url) {
        connection c{};
        c.url = const_cast<char *>(url);
        return find_keepalive_socket(&c) != nullptr;
    }
};

TEST_F(KeepaliveTest, SocketsAreKeyedByHandlerHostUserAndPort) {
    keep("http://u@h:8080/a");
    EXPECT_EQ(connection_info(8), 1);
    EXPECT_TRUE(reusable("http://u@h:8080/b"));
    EXPECT_FALSE(reusable("https://u@h:8080/b")) << "another handler";
    EXPECT_FALSE(reusable("http://v@h:8080/b")) << "another user";
    EXPECT_FALSE(reusable("http://u@h/b")) << "another port";
    EXPECT_FALSE(reusable("ftp://u@h:8080/b")) << "no handler";

    // The next transfer takes the idle socket instead of connecting.
    int kept = static_cast<keepalive_connection *>(keepalive_connections.next)->socket;
    queue_url_load("http://u@h:8080/b", nullptr, &l, 0, 0);
    run_deferred_calls();
    EXPECT_EQ(started.back()->first_socket, kept);
    EXPECT_EQ(connection_info(8), 0);
    set_connection_state(started.back(), state_ok);
    abort_connection(started.back());
}

TEST_F(KeepaliveTest, ASocketTheServerClosedIsDroppedAtTheNextCheck) {
    int server = keep("http://h/a");
    keep("http://g/a");
    close(server);
    server_ends.erase(server_ends.begin());
    check_keepalive_sockets();
    EXPECT_EQ(connection_info(8), 1);
    EXPECT_FALSE(reusable("http://h/x"));
    EXPECT_TRUE(reusable("http://g/x"));
}

TEST_F(KeepaliveTest, ASocketWithUnaskedDataIsDropped) {
    int server = keep("http://h/a");
    ASSERT_EQ(write(server, "junk", 4), 4);
    check_keepalive_sockets();
    EXPECT_EQ(connection_info(8), 0);
}

TEST_F(KeepaliveTest, IdleSocketsExpireAndTheCheckRepeats) {
    keep("http://h/a", 30000);
    keep("http://g/a", 60000);
    advance(20000); // the periodic check runs; nothing is old yet
    EXPECT_EQ(connection_info(8), 2);
    advance(20000);
    EXPECT_EQ(connection_info(8), 1) << "the check at 40 s finds the first past its 30 s";
    advance(20000);
    EXPECT_EQ(connection_info(8), 1) << "60 s old is not yet past 60 s";
    advance(20000);
    EXPECT_EQ(connection_info(8), 0);
    EXPECT_EQ(event_loop_stats(5), 0) << "no timer is left once the list is empty";
}

TEST_F(KeepaliveTest, AThirtyFirstSocketDropsTheOldest) {
    char url[64];
    for (int i = 0; i < 31; i++) {
        snprintf(url, sizeof url, "http://h%d/", i);
        keep(url);
    }
    EXPECT_EQ(connection_info(8), 30) << "every keep runs the scheduler, which checks";
    EXPECT_FALSE(reusable("http://h0/"));
    EXPECT_TRUE(reusable("http://h1/"));
    EXPECT_TRUE(reusable("http://h30/"));
}

TEST_F(KeepaliveTest, AKeptConnectionMustHaveASocket) {
    queue_url_load("http://h/a", nullptr, &l, 0, 0);
    run_deferred_calls();
    EXPECT_DEATH(add_keepalive_socket(started.back(), 1000), "keepalive connection not connected");
}

TEST_F(KeepaliveTest, HostFlags) {
    add_host_flags("H", host_flag_http10);
    EXPECT_EQ(get_host_flags("h"), host_flag_http10);
    add_host_flags("h", host_flag_no_accept_charset);
    EXPECT_EQ(get_host_flags("H"), host_flag_http10 | host_flag_no_accept_charset);
    clear_host_flags("h", host_flag_http10);
    EXPECT_EQ(get_host_flags("h"), host_flag_no_accept_charset);
    clear_host_flags("h", host_flag_no_accept_charset);
    EXPECT_TRUE(list_empty(host_flags_list)) << "an entry without bits goes";
    EXPECT_EQ(get_host_flags("other"), 0);
    add_host_flags("a", 2);
    add_host_flags("b", 4);
    clear_host_blacklist();
    EXPECT_TRUE(list_empty(host_flags_list));
}

TEST_F(KeepaliveTest, StatisticsKeepTheLastTenSeconds) {
    std::vector<int> heard;
    connection_listener owner{};
    owner.data = &heard;
    owner.end_callback = [](connection_listener *l, void *d) { static_cast<std::vector<int> *>(d)->push_back(l->state); };
    queue_url_load("http://h/big", nullptr, &owner, 0, 0);
    run_deferred_calls();
    connection *c = started.back();
    c->expected_length = 1000000;
    set_connection_state(c, state_transferring);
    heard.clear();
    transfer_progress *p = owner.progress;
    ASSERT_EQ(p, &c->progress);
    EXPECT_EQ(p->valid, 1);
    for (int t = 0; t < 150; t++) { // 30 s at 1000 bytes a tick
        c->received += 1000;
        c->position += 1000;
        advance(200);
        if (t >= 50) {
            EXPECT_GE(p->window_time, 9800);
            EXPECT_LE(p->window_time, 9999);
        }
    }
    EXPECT_EQ(heard.size(), 150u) << "every tick tells the owners";
    EXPECT_EQ(p->loaded, 150000);
    EXPECT_EQ(p->elapsed, 30000);
    EXPECT_EQ(p->window_bytes, 50000);
    EXPECT_EQ(p->size, 1000000);
    c->position = 1200000;
    advance(200);
    EXPECT_EQ(p->size, 1200000) << "the size follows a position beyond it";
    set_connection_state(c, state_ok);
    EXPECT_EQ(p->statistics_timer, -1);
    abort_connection(c);
}

} // namespace
