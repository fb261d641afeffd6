#include "core/instance_link.h"

// No link is offered yet: every process runs on its own, as the first
// instance does when no link could be set up at all.
int claim_instance_port(void) { return -1; }
void release_instance_port(void) {}
