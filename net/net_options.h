// The option values the networking code reads.  They are the option table's
// globals; until that table is linked in here, each accessor holds the
// option's start value, and code and tests go through these accessors so that
// switching them to the real globals changes nothing else.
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

// Puts every value back to its start value (tests only).
void reset_net_options_for_tests(void);

#endif
