// Object requests: how owners ask for a document by URL.  A request wraps
// one scheduler listener, may be shared by several owners, follows
// redirects and calls its owner back from a timer while the data arrives.
#ifndef ZIVRA_NET_OBJECT_REQUEST_H
#define ZIVRA_NET_OBJECT_REQUEST_H

#include <cstdint>

#include "net/scheduler.h"

struct terminal;
struct objreq;

typedef void (*objreq_upcall)(objreq *r, void *data);

enum objreq_state {
    objreq_waiting = 0,
    objreq_loading = 1,
    objreq_failed = -1,
    objreq_incomplete = -2,
    objreq_finished = -3,
};

constexpr int max_redirects = 10;

struct objreq {
    objreq *next;
    objreq *prev;
    int refcount;
    int id;
    int terminal_id;
    // Terminal ids count from 0, so the id alone cannot say "none".
    int has_terminal;
    connection_listener listener;
    cached_document *document; // locked while held
    char *requested_url;
    char *url;
    char *referrer;
    char *fragment;
    int priority;
    int cache_mode;
    objreq_upcall upcall;
    void *upcall_data;
    int redirect_count;
    int state;
    int timer;
    int64_t last_length;
    int32_t last_upcall_time;
    int32_t time_origin;
    int64_t upcall_length; // the document's length when the owner was last called
};

// An owner that streams a detached transfer out is called whenever this
// much has come since its last call, so the cache holds no more than that.
constexpr int64_t detached_upcall_bytes = 262144;

extern list_head objreq_list;

int start_objreq(terminal *term, const char *url, const char *referrer, int priority, int cache_mode,
                 objreq_upcall upcall, void *upcall_data, objreq **out);
void share_objreq(objreq *r, objreq **out);
void release_objreq(objreq **slot, connection_listener *new_listener, int new_priority);
void drop_objreq(objreq **slot);
void detach_object_connection(objreq *r, int64_t position);
objreq *find_objreq(int id);

// The login dialog was cancelled: the 401 or 407 page is the result.
void objreq_login_cancelled(objreq *r);

// 0 and the bounds of the bytes received from offset 0 on, a NUL after them;
// else 1 and NULLs.
int get_received_data(objreq *request, const char **start, const char **end);

// Whether a redirect from one URL to another may be followed.
bool redirect_allowed(const char *from, const char *to);
// Whether a POST goes on to the document's redirect target as a POST.
bool redirect_keeps_post(const cached_document *e);

#endif
