// The link between the first instance of the program and later ones.  The
// first process started in text mode listens on a socket of the user's own;
// a later one connects to it and becomes a mere forwarding terminal.
#ifndef ZIVRA_APP_INSTANCE_LINK_H
#define ZIVRA_APP_INSTANCE_LINK_H

// The socket lives in a directory that only this user may enter:
// $XDG_RUNTIME_DIR/zivra, else /tmp/zivra-UID.
constexpr const char *instance_directory_name = "zivra";
constexpr const char *instance_socket_name = "instance";

// Prepares the socket's address and the accept buffer: the address family,
// or -1 when there is no private directory to put the socket in.
int make_instance_address(void);
// The socket's path while the address exists, else null.
const char *instance_endpoint_path(void);

// -1 when this process is to act as the first instance (it now listens, or
// no link could be set up at all), else a socket connected to the first
// instance.
int claim_instance_port(void);
// The read handler of the listening socket: each connection of this user
// becomes a text terminal.
void accept_instance_connection(void *data);
void release_instance_port(void);
// Removes a stale socket file before the last try of a claim, and this
// process's own socket file when it stops listening.
void clear_instance_endpoint(void);

// The listening socket, -1 when there is none.
int instance_listening_socket(void);

#endif
