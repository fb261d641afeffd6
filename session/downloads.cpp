#include "session/downloads.h"

#include <unistd.h>

list_head downloads = {&downloads, &downloads};

void cancel_all_downloads(void) {
    while (!list_empty(downloads)) {
        download_record *d = static_cast<download_record *>(downloads.next);
        if (d->handle >= 0) close(d->handle);
        if (d->url) mem_free(d->url);
        if (d->file_name) mem_free(d->file_name);
        del_from_list(d);
        mem_free(d);
    }
}
