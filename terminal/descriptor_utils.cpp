/*
 * Wraps descriptor and directory calls so that a call interrupted by a signal is repeated. The two
 * full transfers go on after a short read or write and wait in poll when a non-blocking descriptor
 * is not ready, until the count is reached, the other side ends or an error comes. The third
 * writer makes one successful write at most and leaves the rest to its caller.
 */
#include "terminal/descriptor_utils.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/zivra.h"

static int wait_for(int fd, short what) {
    struct pollfd p = {fd, what, 0};
    for (;;) {
        int r = poll(&p, 1, -1);
        if (r >= 0 || errno != EINTR) return r;
    }
}

int write_all(int fd, const void *bytes, int count) {
    const char *p = static_cast<const char *>(bytes);
    int done = 0;
    while (done < count) {
        ssize_t r = write(fd, p + done, static_cast<size_t>(count - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait_for(fd, POLLOUT) >= 0) continue;
            // An error after a part has gone out still gives -1, so the caller does not learn how
            // much was written.
            return -1;
        }
        if (r == 0) break;
        done += static_cast<int>(r);
    }
    return done;
}

int read_all(int fd, void *buffer, int count) {
    char *p = static_cast<char *>(buffer);
    int done = 0;
    while (done < count) {
        ssize_t r = read(fd, p + done, static_cast<size_t>(count - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait_for(fd, POLLIN) >= 0) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<int>(r);
    }
    return done;
}

int write_available(int fd, const void *bytes, int count) {
    if (count <= 0) return 0;
    for (;;) {
        ssize_t r;
        int type;
        socklen_t tl = sizeof type;
        // The call succeeds on sockets alone, so it also serves as the test for one. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) == 0) {
            r = send(fd, bytes, static_cast<size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
        } else if (fcntl(fd, F_GETFL) & O_NONBLOCK) {
            r = write(fd, bytes, static_cast<size_t>(count));
        } else {
            // A blocking descriptor that others share (the console): its
            // mode is not ours to change, so only what select promises room
            // for goes out now.
            if (fd_writable_now(fd) <= 0) return 0;
            // A bigger write could block once the promised room is used up. Of 10000 bytes at most
            // 4096 go out now.
            r = write(fd, bytes, static_cast<size_t>(count < 4096 ? count : 4096));
        }
        if (r >= 0) return static_cast<int>(r);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

char *current_directory(void) {
    long size = 128;
    for (;;) {
        if (size > 0x7FFFFF00L) too_large_block(__FILE__, __LINE__);
        char *buf = static_cast<char *>(mem_alloc(size));
        if (getcwd(buf, static_cast<size_t>(size))) return buf;
        mem_free(buf);
        if (errno == ERANGE) {
            // A path of 200 bytes fails at 128 and fits at 256.
            size += 128;
            continue;
        }
        if (errno == EINTR) continue;
        return nullptr;
    }
}

void change_directory(const char *path) {
    if (!path) return;
    while (chdir(path) != 0 && errno == EINTR) {
    }
}
