// Downloads in progress.
#ifndef ZIVRA_SESSION_DOWNLOADS_H
#define ZIVRA_SESSION_DOWNLOADS_H

#include "core/zivra.h"

struct download_record {
    download_record *next;
    download_record *prev;
    int handle;  // the open file, or -1
};

// Every running download; nothing starts one yet, so it stays empty until
// the sessions can save documents.
extern list_head downloads;

void cancel_all_downloads(void);

#endif
