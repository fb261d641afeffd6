// Frames: what a part of a session window shows.  Only what the dump needs
// exists yet: a frame holds the formatted document it shows.
#ifndef ZIVRA_SESSION_FRAMES_H
#define ZIVRA_SESSION_FRAMES_H

#include "core/format_options.h"

struct session;
struct objreq;
struct formatted_document;

struct frame_data {
    frame_data *next, *prev;
    struct session *session;
    frame_data *parent;
    int id;
    formatted_document *document;  // locked while the frame holds it
};

frame_data *new_frame_data(session *owner, frame_data *parent);
// Releases what the frame holds and leaves it empty; the caller frees it.
void clear_frame_data(frame_data *frame);
// The request's document formatted with the options and stored in the
// frame; NULL when the request holds no data from its start.  No cache of
// formatted documents exists yet, so it is always formatted anew.
formatted_document *get_formatted_document(frame_data *frame, objreq *request, const char *url,
                                           const format_options *options);

#endif
