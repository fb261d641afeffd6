// Files a document needs besides its source (scripts, images, maps), and a
// frame's refresh and object-redraw timers.
#ifndef ZIVRA_SESSION_SUBRESOURCES_H
#define ZIVRA_SESSION_SUBRESOURCES_H

#include "core/zivra.h"

struct objreq;
struct formatted_document;
struct frame_data;
struct placed_object;

struct subresource {
    subresource *next, *prev;
    objreq *request;
    int content_counter;
    int restart_counter;
    int content_dependence;  // >0 the layout used the content; -1 a script changed the source
    int size_dependence;     // 1 the layout waits for the file's size
    char *url;  // without fragment; owned
};

// Shared by a frame and every document of the frame that requested files.
struct subresource_list {
    int reference_count;
    list_head entries;
};

// The entry of the URL in the document's list, its request started when new.
subresource *request_subresource(formatted_document *document, const char *url);
// 0 and the bounds of the bytes received from offset 0 on, a NUL after them;
// else 1 and NULLs.
int get_received_data(objreq *request, const char **start, const char **end);
void refresh_timer(void *frame);
void schedule_object_redraw(frame_data *frame, placed_object *object, int ticks);
void object_redraw_timer(void *frame);

#endif
