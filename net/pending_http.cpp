/*
 * Lets go of dump_request through drop_objreq, which accepts null and clears it.
 */
#include "net/pending_http.h"

#include "net/object_request.h"

void drop_dump_request(void) { drop_objreq(&dump_request); }
