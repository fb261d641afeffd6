// Files a document needs besides its source (scripts, images, maps), and a
// frame's refresh and object-redraw timers.
#ifndef ZIVRA_SESSION_SUBRESOURCES_H
#define ZIVRA_SESSION_SUBRESOURCES_H

#include "core/zivra.h"
#include "format/subresources.h"
#include "net/object_request.h"

struct objreq;
struct formatted_document;
struct frame_data;
struct placed_object;

// The entry of the URL in the document's list, its request started when new
// (the layout asks through request_subresource_hook).
subresource *request_subresource(formatted_document *document, const char *url);
void refresh_timer(void *frame);
void schedule_object_redraw(frame_data *frame, placed_object *object, int ticks);
void object_redraw_timer(void *frame);

#endif
