// finger URLs: one verbose query line, and the answer as it comes until the
// server closes the connection.
#ifndef ZIVRA_NET_FINGER_H
#define ZIVRA_NET_FINGER_H

struct connection;

void finger_connection_handler(connection *c);

#endif
