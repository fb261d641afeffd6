// Downloads in progress.
#ifndef ZIVRA_SESSION_DOWNLOADS_H
#define ZIVRA_SESSION_DOWNLOADS_H

#include "core/zivra.h"

struct download_record {
    download_record *next;
    download_record *prev;
    int handle;  // the open file, or -1
    char *url;        // owned; POST data after byte 0x01
    char *file_name;  // owned; the target file as the user gave it
};

// Every running download; nothing starts one yet, so it stays empty until
// the sessions can save documents.
extern list_head downloads;

void cancel_all_downloads(void);

struct terminal;
struct session;

// 1 while a download saves to a file the user chose.
int downloads_in_progress(void);
// Reopens the progress dialog of a download that is still in the list.
void show_download_dialog(terminal *term, download_record *download, session *ses);

#endif
