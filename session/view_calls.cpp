// The status line's view texts that the link descriptions will replace:
// the current link has no description yet, and the right side shows the
// document's title.
#include "session/view_calls.h"

#include "core/zivra.h"
#include "format/formatted_document.h"
#include "session/session.h"

char *current_link_title(session *) { return nullptr; }

char *right_status_text(session *ses) {
    formatted_document *d = ses->top_frame ? ses->top_frame->document : nullptr;
    if (!d || !d->title || !*d->title) return nullptr;
    return copy_text(d->title);
}
