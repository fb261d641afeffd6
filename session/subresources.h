// Files a document needs besides its source (scripts, images, maps).
#ifndef ZIVRA_SESSION_SUBRESOURCES_H
#define ZIVRA_SESSION_SUBRESOURCES_H

#include "core/zivra.h"

struct objreq;
struct formatted_document;

struct subresource {
    subresource *next, *prev;
    objreq *request;
    char *url;  // without fragment; owned
};

// Shared by a frame and every document of the frame that requested files.
struct subresource_list {
    int reference_count;
    list_head entries;
};

// The entry of the URL in the document's list.  Loading files for a document
// is not built yet: no entry is made and NULL comes back.
subresource *request_subresource(formatted_document *document, const char *url);

#endif
