// What start-up and shutdown need of object requests, TLS, cookies and
// credentials; each lives in its own unit.
#ifndef ZIVRA_NET_PENDING_HTTP_H
#define ZIVRA_NET_PENDING_HTTP_H

#include "core/dump_output.h"
#include "net/basic_auth.h"
#include "net/cookies.h"
#include "net/sockets.h"

// Drops the dump's object request, if there is one.
void drop_dump_request(void);

#endif
