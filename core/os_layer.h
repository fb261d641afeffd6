// The thin layer over the operating system for pipes, processes and threads.
#ifndef ZIVRA_CORE_OS_LAYER_H
#define ZIVRA_CORE_OS_LAYER_H

// A pipe with both ends close-on-exec; 0, or -1 with errno set.
int create_pipe(int fds[2]);
// Makes reads and writes on the descriptor return at once.
int set_nonblocking(int fd);
// Binary and text mode are the same here; kept so callers read as intended.
void set_binary_mode(int fd);

#endif
