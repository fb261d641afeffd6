// The files a document needs besides its source (scripts, images, maps),
// shared by a frame and its documents.  The session fetches them: the layout
// asks for one through request_subresource_hook, which start-up sets.
#ifndef ZIVRA_FORMAT_SUBRESOURCES_H
#define ZIVRA_FORMAT_SUBRESOURCES_H

#include "core/zivra.h"

struct objreq;
struct formatted_document;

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

// The entry of the URL in the document's list, its request started when new;
// NULL when the document has no frame to load it for.
extern subresource *(*request_subresource_hook)(formatted_document *document, const char *url);

#endif
