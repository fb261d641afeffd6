// The connection scheduler: every transfer of the process, its owners, the
// queue in priority order, the global and per-host limits, retries,
// timeouts and aborts.  The protocol handlers drive a connection through the
// functions at the end.
#ifndef ZIVRA_NET_SCHEDULER_H
#define ZIVRA_NET_SCHEDULER_H

#include <sys/types.h>

#include <cstdint>

#include "core/zivra.h"
#include "net/connection_state.h"

struct cached_document;

constexpr int priority_levels = 6;
// An owner that has given its transfer up moves to this level.
constexpr int priority_cancelled = 5;

constexpr int progress_slots = 50;

struct transfer_progress {
    int valid;
    int64_t size; // -1 unknown
    int64_t loaded;
    int64_t last_loaded;
    int64_t window_bytes;
    int64_t position;
    int elapsed;     // ms spent transferring
    int32_t last_tick;
    int window_time; // ms covered by the slots
    int64_t slots[progress_slots];
    int statistics_timer; // -1 none
};

struct connection;
struct connection_listener;

typedef void (*listener_callback)(connection_listener *l, void *data);

struct connection_listener {
    connection_listener *next;
    connection_listener *prev;
    connection *conn;
    cached_document *cached;
    int state;
    int previous_error;
    int priority;
    listener_callback end_callback;
    void *data;
    transfer_progress *progress;
};

struct connection {
    connection *next;
    connection *prev;
    int id;
    char *url;
    char *referrer;
    int running;
    int state;
    int previous_error;
    int64_t position;
    int owner_counts[priority_levels];
    int cache_mode;
    int first_socket;
    int second_socket;
    void *lookup;
    pid_t child_process;
    int tries;
    // The furthest end of the data any try of this transfer has stored:
    // only a try that gets beyond it earns the retries back.
    int64_t furthest_position;
    list_head listeners;
    void *protocol_data;
    void *io_buffer;
    cached_document *cached;
    int64_t received;
    int64_t expected_length; // -1 unknown
    int unrestartable;
    transfer_progress progress;
    int receive_timer; // -1 none
    int detached;
    void *tls;
    int tls_failures;
    // The first socket came from the idle list and has brought nothing
    // back yet (set by take_keepalive_socket, cleared by the first byte
    // read and when the connection lets its resources go).
    int reused_socket;
    // The first bytes of the document as a try got them from offset 0: a
    // resumed try whose data starts with them again was sent from the start
    // by a server that only said it would resume.
    unsigned char resume_check[64];
    int resume_check_length;
};

// The connection's TLS slot holds this until the socket layer makes a session.
extern char tls_wanted_marker;
// Installed by the socket layer: frees a TLS session and cancels a pending
// host-name lookup.  Until it exists neither can be there to free.
extern void (*free_tls_session_hook)(void *tls);
extern void (*cancel_lookup_hook)(void *lookup);
// Installed by the image-blocking list: 1 when the user blocked the URL, so
// it is never fetched.  Until it exists nothing is blocked.
extern int (*url_blocked_hook)(const char *url);

struct host_connection_count {
    host_connection_count *next;
    host_connection_count *prev;
    char *host;
    int count;
};

extern list_head connection_queue;
extern int active_connections;
extern list_head host_connection_counts;

int queue_url_load(const char *url, const char *referrer, connection_listener *listener, int priority,
                   int cache_mode);
void change_connection(connection_listener *old_listener, connection_listener *new_listener, int new_priority);
void detach_connection_from_cache(connection_listener *listener, int64_t position);
// A body at least this long may be detached from the cache by its one owner.
int64_t cancel_size_limit(void);
void kill_all_connections(void);
void kill_background_connections(void);
int cached_document_is_loading(cached_document *entry);
// 2 every connection, 6 those transferring, 7 those between the look-up and
// the server's processing, 8 idle keep-alive sockets.
int connection_stats(int query);
int connection_priority(connection *c);
void sort_queue(void);
char *proxy_url(const char *url);
void check_connection_queue(void);
// The deferred scheduler; queue it rather than calling it.
void schedule_connections(void *);
void queue_scheduler(void);

// The protocol handlers' side.
void launch_connection(connection *c);
void set_connection_state(connection *c, int state);
void notify_listeners(connection *c);
void free_connection(connection *c);
void close_connection(connection *c);
void release_connection_resources(connection *c);
void restart_connection(connection *c);
int may_retry(connection *c);
void retry_connection(connection *c);
// Called after a handler stored data ending at the given position.
void note_stored_data(connection *c, int64_t end);
// Whether the request may ask to continue from the connection's position:
// the position comes from the cache in modes 0 and 1, or from an earlier
// try of this very transfer in any mode.
bool may_resume(connection *c);
// The state first, then the end or the retry: what every handler does when
// a step fails.
void abort_connection_with(connection *c, int state);
void retry_connection_with(connection *c, int state);
void abort_connection(connection *c);
void set_connection_timeout(connection *c);

// Ends every connection and forgets every counter (tests only).
void reset_scheduler_for_tests(void);

#endif
