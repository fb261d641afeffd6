// Host-name lookup: the blocking resolver.
#include "net/host_lookup.h"

#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

// Four decimal parts of at most 255, separated by single dots.
static int read_dotted_quad(const char *name, unsigned char address[4]) {
    const char *p = name;
    for (int part = 0; part < 4; part++) {
        if (*p < '0' || *p > '9') return -1;
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            if (value > 255) return -1;
        }
        address[part] = static_cast<unsigned char>(value);
        if (part < 3 && *p++ != '.') return -1;
    }
    return *p ? -1 : 0;
}

int resolve_name_now(const char *name, unsigned char address[4]) {
    if (!*name) {
        h_errno = HOST_NOT_FOUND;
        return -1;
    }
    if (strspn(name, "0123456789.") == strlen(name) && !read_dotted_quad(name, address)) return 0;

    // The reentrant form: lookups may also run in a worker thread.
    struct hostent entry, *result = nullptr;
    char buffer[8192];
    int error = 0;
    if (gethostbyname_r(name, &entry, buffer, sizeof buffer, &result, &error) || !result ||
        result->h_addrtype != AF_INET || result->h_length != 4 || !result->h_addr_list[0]) {
        h_errno = error ? error : HOST_NOT_FOUND;
        return -1;
    }
    std::memcpy(address, result->h_addr_list[0], 4);
    return 0;
}
