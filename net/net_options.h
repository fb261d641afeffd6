// The option values the networking code reads: each accessor is the option
// table's global (core/options.h), so the configuration files and the
// command line reach the network code.
#ifndef ZIVRA_NET_NET_OPTIONS_H
#define ZIVRA_NET_NET_OPTIONS_H

int &net_max_connections(void);             // max_connections, 1..99, 10
int &net_max_connections_to_host(void);     // max_connections_to_host, 1..99, 8
int &net_retries(void);                     // retries, 0..16, 3
int &net_receive_timeout(void);             // receive_timeout, seconds, 120
int &net_unrestartable_receive_timeout(void); // unrestartable_receive_timeout, 600
int &net_memory_cache_size(void);           // memory_cache_size, bytes, 1048576
int &net_aggressive_cache(void);            // http_bugs.aggressive_cache, 1
int &net_anonymous(void);                   // the "-anonymous" flag, 0
// http_proxy and ftp_proxy: 1024-byte buffers, empty for none.
char *net_http_proxy(void);
char *net_ftp_proxy(void);
// The "host:port" of a proxy option as a heap text: the option may also be
// written as "http://host:port" or with a '/' behind.
char *proxy_host_and_port(const char *option);

// Puts every value back to its start value (tests only).
void reset_net_options_for_tests(void);

#endif
