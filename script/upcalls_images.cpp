// The image upcalls.  Only graphics pages have image objects; in text mode
// every question about an image finds nothing and a change is dropped.
#include <cstring>

#include "core/options.h"
#include "core/zivra.h"
#include "format/formatted_document.h"
#include "graphics/image_object.h"
#include "net/object_request.h"
#include "net/url.h"
#include "script/browser_upcalls.h"
#include "script/builtin_browser_upcalls.h"
#include "script/builtin_objects.h"
#include "script/builtin_timers.h"
#include "script/document_scripts.h"
#include "script/frame_scripts.h"
#include "script/script_context.h"
#include "script/script_ids.h"
#include "script/script_values.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/status_line.h"
#include "session/subresources.h"

namespace {

// The frame of the owner id, when the requester may see it.
frame_data *image_frame(frame_data *requester, int32_t owner_id) {
    // The requester is passed on unchecked, so callers test it for null first.
    frame_data *f = jsint_find_document(owner_id);
    return f && jsint_same_host(requester, f) ? f : nullptr;
}

// The one way from ids to an image for the getters and setters below. It demands graphics mode, a
// type 6 id and a frame on the requester's host. `frame` may be set although the image is then not
// found, so callers test the image first. The image stays the document's own and must not be
// freed.
image_object *find_image(frame_data *requester, int32_t owner_id, int32_t id, [[maybe_unused]] const char *operation,
                         frame_data **frame = nullptr) {
    if (!graphics_mode) return nullptr;
    if (!requester) return nullptr;
    if (jsint_type_of_id(id) != 6) return nullptr;
    frame_data *f = image_frame(requester, owner_id);
    if (!f) return nullptr;
    if (frame) *frame = f;
    return static_cast<image_object *>(jsint_find_object(f, id));
}

// Reads a field through a member pointer, so border, vspace and hspace share one lookup. Width and
// height lie inside `head`, which such a pointer to an int of image_object cannot name, and are
// read on their own.
int image_number(const char *operation, int image_object::*field, frame_data *requester, int32_t owner_id,
                 int32_t id) {
    image_object *found = find_image(requester, owner_id, id, operation);
    return found ? found->*field : -1;
}

char *copy_or_none(const char *text) { return text ? copy_text(text) : nullptr; }

} // namespace

// Looks an image up by its `id` field and not by its place in the list, matching the number that
// js_upcall_get_images packs into script ids.
image_object *jsint_find_image(formatted_document *d, int number) {
    if (!d || !graphics_mode) return nullptr;
    for (list_head *l = next_link(&d->images); l != &d->images; l = next_link(l)) {
        image_object *o = image_object_of_link(l);
        if (o->id == number) return o;
    }
    return nullptr;
}

// Counts first and fills afterwards, so the array has the exact size. A page without images gives
// null and a count of 0. An image whose id is 4 is handed out as (4 << 8) | 6 = 1030.
int32_t *js_upcall_get_images(frame_data *requester, int32_t document_id, int *count) {
    *count = 0;
    if (!graphics_mode) return nullptr;
    if (!requester) return nullptr;
    frame_data *f = image_frame(requester, document_id);
    if (!f || !f->document) return nullptr;
    formatted_document *d = f->document;
    int n = 0;
    for (list_head *l = next_link(&d->images); l != &d->images; l = next_link(l)) n++;
    if (!n) return nullptr;
    int32_t *ids = mem_alloc_array(int32_t, n);
    // The list holds the newest first; scripts count in document order.
    for (list_head *l = prev_link(&d->images); l != &d->images; l = prev_link(l))
        ids[(*count)++] = (image_object_of_link(l)->id << 8) | 6;
    return ids;
}

int js_upcall_get_image_width(frame_data *f, int32_t owner, int32_t id) {
    image_object *o = find_image(f, owner, id, "js_upcall_get_image_width");
    return o ? o->head.width : -1;
}
int js_upcall_get_image_height(frame_data *f, int32_t owner, int32_t id) {
    image_object *o = find_image(f, owner, id, "js_upcall_get_image_height");
    return o ? o->head.height : -1;
}
int js_upcall_get_image_border(frame_data *f, int32_t owner, int32_t id) {
    return image_number("js_upcall_get_image_border", &image_object::border, f, owner, id);
}
int js_upcall_get_image_vspace(frame_data *f, int32_t owner, int32_t id) {
    return image_number("js_upcall_get_image_vspace", &image_object::vspace, f, owner, id);
}
int js_upcall_get_image_hspace(frame_data *f, int32_t owner, int32_t id) {
    return image_number("js_upcall_get_image_hspace", &image_object::hspace, f, owner, id);
}

char *js_upcall_get_image_name(frame_data *f, int32_t owner, int32_t id) {
    image_object *o = find_image(f, owner, id, "js_upcall_get_image_name");
    // An empty name counts as no name, so setting a name to "" makes this return null again. The
    // alternative text differs: an empty one is returned as empty.
    return o && o->name && *o->name ? copy_text(o->name) : nullptr;
}
char *js_upcall_get_image_alt(frame_data *f, int32_t owner, int32_t id) {
    image_object *o = find_image(f, owner, id, "js_upcall_get_image_alt");
    return o ? copy_or_none(o->alt) : nullptr;
}
char *js_upcall_get_image_src(frame_data *f, int32_t owner, int32_t id) {
    // The address the picture comes from, as a link's href is.
    image_object *o = find_image(f, owner, id, "js_upcall_get_image_src");
    return o ? copy_or_none(o->url ? o->url : o->src) : nullptr;
}

// A null text is stored as an empty name. The image keeps its own copy, and the script's text is
// freed whether or not an image was found.
void js_upcall_set_image_name(frame_data *f, int32_t owner, int32_t id, char *text) {
    if (image_object *o = find_image(f, owner, id, "js_upcall_set_image_name")) {
        if (o->name) mem_free(o->name);
        o->name = copy_text(text ? text : "");
    }
    if (text) mem_free(text);
}

void js_upcall_set_image_alt(frame_data *f, int32_t owner, int32_t id, char *text) {
    frame_data *of = nullptr;
    image_object *o = find_image(f, owner, id, "js_upcall_set_image_alt", &of);
    if (o && of->document) {
        if (o->alt) mem_free(o->alt);
        o->alt = copy_text(text ? text : "");
        formatted_document *d = of->document;
        // The link around the picture holds its own copy of the alternative text, which must
        // change as well or the two would disagree. A link_number outside the link table means
        // there is no such copy to update.
        if (o->link_number >= 0 && o->link_number < d->link_count) {
            document_link *l = &d->links[o->link_number];
            if (l->image_alt) mem_free(l->image_alt);
            l->image_alt = copy_text(o->alt);
        }
        // The status line and title are refreshed so that they do not go on showing the earlier
        // text.
        if (of->session) {
            update_status_text(of->session);
            redraw_title_and_status(of->session);
        }
    }
    if (text) mem_free(text);
}

int js_upcall_image_complete(frame_data *f, int32_t owner, int32_t id) {
    image_object *o = find_image(f, owner, id, "js_upcall_image_complete");
    // -1 covers both a missing image and one whose loading has no request or a request in state 0.
    // Otherwise state -3 answers 1 and other states answer 0.
    if (!o || !o->af || !o->af->request || o->af->request->state == 0) return -1;
    return o->af->request->state == -3 ? 1 : 0;
}

// Takes its arguments packed in one record: the frame, the text, the owner id and the image id, in
// that order. Instead of returning a value it ends by handing a string to the waiting script
// through js_downcall_string.
void js_upcall_set_image_src(void *record) {
    upcall_record *r = static_cast<upcall_record *>(record);
    if (!r) internal_error("js_upcall_set_image_src called with NULL argument\n");
    frame_data *f = word_pointer<frame_data>(r->first);
    if (!f) internal_error("js_upcall_set_image_src called with NULL context pointer\n");
    if (!f->script) return;
    // The context is fetched up front because the answer at the end needs it after the record has
    // been freed.
    script_context *context = f->script->context;
    clear_pending_upcall(context, 0);
    char *text = word_pointer<char>(r->second);
    int32_t owner = static_cast<int32_t>(r->third), id = static_cast<int32_t>(r->fourth);
    frame_data *of = nullptr;
    image_object *o = text ? find_image(f, owner, id, "js_upcall_set_image_src", &of) : nullptr;
    if (o && of->document) {
        formatted_document *d = of->document;
        const char *base = d->base_url ? d->base_url : of->loc ? of->loc->url : nullptr;
        char *url = base ? resolve_relative_url(base, text) : copy_text(text);
        if (url) {
            // Both forms are passed on: the resolved address to load from and the text as the
            // script wrote it.
            set_image_object_source(o, url, text, d);
            // Written text lays the page out anew: the picture stays.
            jsint_remember_image_source(of, o->id, url, text);
            mem_free(url);
            d->no_cache = 1;
        }
    }
    char *copy = text ? copy_text(text) : nullptr;
    // The text and the record are released with js_mem_free, not the mem_free used for `url`. The
    // answer is a separate copy made beforehand, and it is the text as written, even when no image
    // was changed.
    if (text) js_mem_free(text);
    js_mem_free(r);
    js_downcall_string(context, copy);
}
