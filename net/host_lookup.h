// Host-name lookup.
#ifndef ZIVRA_NET_HOST_LOOKUP_H
#define ZIVRA_NET_HOST_LOOKUP_H

// Resolves a name to one IPv4 address at once (blocking): a dotted quad is
// read directly, anything else goes to the system's resolver.  0, or -1 with
// h_errno saying why.
int resolve_name_now(const char *name, unsigned char address[4]);

#endif
