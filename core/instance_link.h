// The link between the first instance of the program and later ones.
#ifndef ZIVRA_CORE_INSTANCE_LINK_H
#define ZIVRA_CORE_INSTANCE_LINK_H

// -1 when this process is to act as the first instance, else a socket
// connected to the first instance.
int claim_instance_port(void);
void release_instance_port(void);

#endif
