// Idle sockets kept for reuse, per-host flags for server quirks, and the
// transfer statistics of connections that are transferring.
#ifndef ZIVRA_NET_KEEPALIVE_H
#define ZIVRA_NET_KEEPALIVE_H

#include <cstdint>

#include "net/scheduler.h"
#include "net/url.h"

constexpr int keepalive_limit = 30;
constexpr int keepalive_check_interval_ms = 20000;
constexpr int statistics_tick_ms = 200;

struct keepalive_connection {
    keepalive_connection *next;
    keepalive_connection *prev;
    connection_handler_fn handler;
    char *host;
    int port;
    int socket;
    int timeout;    // ms
    int32_t added;  // current_time_ms when kept
    void *tls;      // the TLS session that goes on over the socket, or null
};

extern list_head keepalive_connections;

keepalive_connection *find_keepalive_socket(connection *c);
int take_keepalive_socket(connection *c);
void add_keepalive_socket(connection *c, int timeout_ms);
void check_keepalive_sockets(void);
void close_all_keepalive_sockets(void);

// Host flag bits.
enum {
    host_flag_http10 = 1,
    host_flag_no_accept_language = 2,
    host_flag_no_accept_charset = 4,
};

struct host_flags_entry {
    host_flags_entry *next;
    host_flags_entry *prev;
    int flags;
    char host[1];
};

extern list_head host_flags_list;

void add_host_flags(const char *host, int bits);
void clear_host_flags(const char *host, int bits);
int get_host_flags(const char *host);
void clear_host_blacklist(void);

// 2 queued connections, 6 transferring, 7 in states 1..7, 8 idle sockets,
// 9 the queue head.
intptr_t connection_info(int query);

// Called by set_connection_state when a connection enters or leaves state 8.
void start_transfer_progress(connection *c);
void stop_transfer_progress(connection *c);
void update_transfer_progress(void *connection);

#endif
