#include "core/os_layer.h"

#include <fcntl.h>
#include <unistd.h>

int create_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : -1; }

int set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

void set_binary_mode(int) {}
