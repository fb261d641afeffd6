// The networking code's view of the option globals.
#include "net/net_options.h"

#include <cstring>

#include "core/options.h"
#include "core/zivra.h"

// These accessors return references, so an assignment through one changes the option itself for
// the whole program.
int &net_max_connections(void) { return max_connections; }
int &net_max_connections_to_host(void) { return max_connections_to_host; }
int &net_retries(void) { return retries; }
int &net_receive_timeout(void) { return receive_timeout; }
int &net_unrestartable_receive_timeout(void) { return unrestartable_receive_timeout; }
int &net_memory_cache_size(void) { return memory_cache_size; }
int &net_aggressive_cache(void) { return http_bugs.aggressive_cache; }
int &net_anonymous(void) { return anonymous; }
char *net_http_proxy(void) { return http_proxy; }
char *net_ftp_proxy(void) { return ftp_proxy; }

char *proxy_host_and_port(const char *option) {
    if (!compare_prefix_nocase(option, "http://")) option += 7;
    return copy_bytes(option, std::strcspn(option, "/"));
}

void reset_net_options_for_tests(void) {
    max_connections = 10;
    max_connections_to_host = 8;
    retries = 3;
    receive_timeout = 120;
    unrestartable_receive_timeout = 600;
    memory_cache_size = 1048576;
    http_bugs.aggressive_cache = 1;
    anonymous = 0;
    http_proxy[0] = 0;
    ftp_proxy[0] = 0;
}
