// What a child process closes before it runs another program: every
// descriptor through which the browser talks to its terminals, downloads and
// servers.  The child's own pipes stay open.
#include <unistd.h>

#include "app/startup.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "session/downloads.h"
#include "terminal/terminal.h"

static void close_and_mark(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void close_app_descriptors_in_child(void) {
    terminal *t;
    foreach (terminal, t, terminals) {
        if (t->output_fd != t->input_fd) close_and_mark(t->output_fd);
        close_and_mark(t->input_fd);
    }
    download_record *d;
    foreach (download_record, d, downloads)
        if (d->handle > 0) close_and_mark(d->handle);
    connection *c;
    foreach (connection, c, connection_queue) {
        close_and_mark(c->first_socket);
        close_and_mark(c->second_socket);
    }
    keepalive_connection *k;
    foreach (keepalive_connection, k, keepalive_connections) close_and_mark(k->socket);
}
