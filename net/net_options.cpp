#include "net/net_options.h"

#include <cstring>

namespace {
struct net_option_values {
    int max_connections = 10;
    int max_connections_to_host = 8;
    int retries = 3;
    int receive_timeout = 120;
    int unrestartable_receive_timeout = 600;
    int memory_cache_size = 1048576;
    int aggressive_cache = 1;
    int anonymous = 0;
    char http_proxy[1024] = "";
    char ftp_proxy[1024] = "";
};
net_option_values values;
} // namespace

int &net_max_connections(void) { return values.max_connections; }
int &net_max_connections_to_host(void) { return values.max_connections_to_host; }
int &net_retries(void) { return values.retries; }
int &net_receive_timeout(void) { return values.receive_timeout; }
int &net_unrestartable_receive_timeout(void) { return values.unrestartable_receive_timeout; }
int &net_memory_cache_size(void) { return values.memory_cache_size; }
int &net_aggressive_cache(void) { return values.aggressive_cache; }
int &net_anonymous(void) { return values.anonymous; }
char *net_http_proxy(void) { return values.http_proxy; }
char *net_ftp_proxy(void) { return values.ftp_proxy; }

void reset_net_options_for_tests(void) { values = net_option_values(); }
