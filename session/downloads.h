// Downloads: a URL written to a file while the user goes on browsing, with a
// progress dialog that can be sent to the background and reopened.  The same
// machinery feeds external viewers: their content goes to a private
// temporary file and the program runs on it once the transfer is complete.
#ifndef ZIVRA_SESSION_DOWNLOADS_H
#define ZIVRA_SESSION_DOWNLOADS_H

#include <ctime>

#include "core/zivra.h"
#include "net/scheduler.h"

struct session;
struct terminal;
struct window;
struct dialog_window;

struct download_record {
    download_record *next;
    download_record *prev;
    char *url;  // owned; POST part after byte 0x01; replaced on each redirect
    connection_listener listener;
    char *file_name;  // owned: the resolved path (see expand_download_name)
    int64_t position;  // bytes written so far
    int handle;        // the open file, or -1
    int redirect_count;
    char *program;  // owned viewer command with the (quoted) file name in it, or NULL
    int block;      // the viewer blocks the terminal while it runs
    time_t remote_time;  // 0 unknown
    session *ses;        // may no longer exist; see download_session
    window *dialog;      // the open progress dialog, or NULL
};

// Every download, newest first.
extern list_head downloads;

void start_download(session *ses, const char *file_name);
void start_query_download(session *ses, const char *file_name);
// The descriptor, or -1 after telling the user why.
int create_download_file(terminal *term, const char *file_name, int temporary);
// A new private file for a viewer, created empty; its name (caller frees),
// or NULL.
char *temp_file_name_for_url(const char *url);
// The path a download name stands for on this terminal: "~/" expanded from
// HOME, a relative name taken in the terminal's working directory.  New text.
char *expand_download_name(terminal *term, const char *file_name);
// A name for the file-name question taken from the last part of a URL, safe
// to offer inside the download directory: no separators, no "." or "..",
// nothing that reads as an option.  New text, possibly empty.
char *download_name_from_url(const char *url);

void download_end_handler(connection_listener *listener, void *download);

void open_download_dialog(terminal *term, download_record *download, session *ses);
// The name the menus use for the same thing.
void show_download_dialog(terminal *term, void *download, void *ses);
void layout_download_dialog(dialog_window *dlg);
void close_download_dialog(download_record *download);

void destroy_download(download_record *download);
void destroy_download_delete_file(download_record *download);
void abort_downloads_to_file(const char *file_name);
void cancel_all_downloads(void);
// 1 while a download saves to a file the user chose; viewer downloads do
// not count.
int downloads_in_progress(void);
// 1 when a running download writes the file this name stands for on the
// terminal.
int download_writes_file(terminal *term, const char *file_name);
session *download_session(download_record *download);

#endif
