/*
 * Turns the 32-bit ids that name page objects for scripts into frames, forms, controls, links,
 * anchors and images, and back. An id keeps an object's number above bit 7 and its type in the low
 * byte. Types 1 and 2 both lead to a frame, found by searching the frame trees of the sessions;
 * higher types are looked up in the document of the frame passed in. Lookup by name checks the
 * origin first, then gathers ids into a growing array without duplicates, going down into
 * subframes that have no request of their own.
 */
#include "script/script_ids.h"

#include <cstring>

#include "core/event_loop.h"
#include "core/options.h"
#include "format/formatted_document.h"
#include "graphics/image_object.h"
#include "html/forms.h"
#include "net/object_request.h"
#include "net/url.h"
#include "script/browser_upcalls.h"
#include "script/builtin_browser_upcalls.h"
#include "script/document_scripts.h"
#include "session/frames.h"
#include "session/session.h"
#include "session/view_calls.h"
#include "session/view_state.h"

// A context made without a frame (code checked on its own) names frame 0.
int32_t js_upcall_get_document_id(frame_data *f) { return ((f ? f->id : 0) << 8) | 1; }
int32_t js_upcall_get_window_id(frame_data *f) { return ((f ? f->id : 0) << 8) | 2; }
int jsint_type_of_id(int32_t id) { return id & 0xFF; }

// A null frame is an internal error here, while js_upcall_get_window_id answers with frame 0.
// Frame 3 gives 3 * 256 + 2 = 770, and 770 >> 8 gives 3 again.
int32_t jsint_frame_window_id(frame_data *f) {
    if (!f) internal_error("js_upcall_get_document_id called with NULL pointer!");
    return (f->id << 8) | 2;
}

frame_data *jsint_find_frame_by_id(frame_data *f, int number) {
    if (!f) return nullptr;
    if (f->id == number) return f;
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (frame_data *found = jsint_find_frame_by_id(sub, number)) return found;
    return nullptr;
}

// Searches the sessions in turn, so the frame may belong to another session than the caller's. No
// origin is compared here; jsint_frame_seen_by and jsint_find_objects_by_name do that with the
// result.
frame_data *jsint_find_document(int32_t id) {
    int type = jsint_type_of_id(id);
    if (type != 1 && type != 2) internal_error("jsint_find_document called with type=%d\n", type);
    session *ses;
    foreach (session, ses, sessions)
        if (frame_data *f = jsint_find_frame_by_id(ses->top_frame, id >> 8)) return f;
    return nullptr;
}

frame_data *jsint_frame_seen_by(frame_data *owner, int32_t id) {
    int type = jsint_type_of_id(id);
    // An id of another type carries no frame number, so it is taken to mean an object in the
    // owner's own document.
    if (type != 1 && type != 2) return owner;
    frame_data *f = jsint_find_document(id);
    // The identity test comes first because jsint_same_host gives 0 for a frame without a request,
    // which must still see itself.
    if (f == owner || jsint_same_host(owner, f)) return f;
    return nullptr;
}

// Two documents share an origin when scheme, host and port all agree: a
// page on another port or scheme of the same host is another site. A URL
// without a host (a local file, a URL that does not parse) shares its origin
// with no other document, only with itself.
int jsint_same_host(frame_data *a, frame_data *b) {
    if (!a || !b || !a->loading_request || !b->loading_request) return 0;
    if (a == b) return 1;
    const char *ua = a->loading_request->url, *ub = b->loading_request->url;
    char *ha = url_host(ua);
    char *hb = url_host(ub);
    char *sa = url_scheme(ua);
    char *sb = url_scheme(ub);
    // Either scheme may be null, so both are tested before they are compared.
    int same = *ha && sa && sb && !compare_texts_nocase(ha, hb) && !compare_texts_nocase(sa, sb) &&
               url_port(ua) == url_port(ub);
    mem_free(ha);
    mem_free(hb);
    if (sa) mem_free(sa);
    if (sb) mem_free(sb);
    return same;
}

int jsint_element_type(int kind) {
    // Indexed by control kind; 0 marks a kind that scripts get no id for. Kind 3 gives 0, while
    // kinds 7 and 9 share type 12. The table ends at index 12, so field_button must not exceed
    // that.
    static const int types[] = {0, 7, 8, 0, 9, 10, 11, 12, 13, 12, 14, 15, 16};
    return kind > 0 && kind <= field_button ? types[kind] : 0;
}

int32_t jsint_element_id(const form_field *control) {
    int type = jsint_element_type(control->type);
    // Control number 5 of type 9 becomes 5 * 256 + 9 = 1289.
    return type ? (field_control_number(control) << 8) | type : 0;
}

// What the pointer refers to depends on the id's type, so the caller must cast accordingly. Types
// 1 and 2 ignore the frame argument. For control types each call allocates a new script_element
// that is not kept here, whereas links, form fields and anchors are returned in place.
void *jsint_find_object(frame_data *f, int32_t id) {
    int type = jsint_type_of_id(id);
    int number = id >> 8;
    if (type == 0 || type > 16) internal_error("jsint_find_object: unknown type %d.", type);
    if (type <= 2) return jsint_find_document(id);
    formatted_document *d = f ? f->document : nullptr;
    if (!d) return nullptr;
    switch (type) {
    case 3: return number >= 0 && number < d->link_count ? &d->links[number] : nullptr;
    case 4: {
        form_field *c;
        // A form is represented by one of its controls: the first match, walking from the end of
        // the list.
        foreachback (form_field, c, d->form_fields)
            if (c->form_number == number) return c;
        return nullptr;
    }
    case 5: {
        // An anchor's number is its position in the list, counted from 0.
        int index = 0;
        named_anchor *a;
        foreach (named_anchor, a, d->anchors)
            if (index++ == number) return a;
        return nullptr;
    }
    case 6: return jsint_find_image(d, number);
    default: {
        if (number < 0) return nullptr;
        form_field *c;
        foreachback (form_field, c, d->form_fields)
            if (field_control_number(c) == number) {
                form_field_state *state = lookup_field_state(f, c);
                if (!state) return nullptr;
                script_element *pair = mem_calloc_record(script_element);
                pair->control = c;
                pair->state = state;
                return pair;
            }
        return nullptr;
    }
    }
}

// The caller must replace its pointer with the result, since growing may move the array. An id
// already present changes nothing.
int32_t *jsint_add_object_id(int32_t *ids, int *count, int32_t id) {
    for (int i = 0; i < *count; i++)
        if (ids[i] == id) return ids;
    // The largest array allowed has 0x1FFFFFFF ids, or 0x7FFFFFFC bytes, which still fits a signed
    // 32-bit size.
    if (*count >= 0x1FFFFFFF) internal_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
    size_t size = sizeof(int32_t) * (*count + 1);
    ids = static_cast<int32_t *>(ids ? mem_realloc(ids, static_cast<long>(size)) : mem_alloc(size));
    ids[(*count)++] = id;
    return ids;
}

// The count is in words, not triples: two entries make it 6. A repeated owner and id keeps the
// first entry's name. The third word holds a copy of the name, or 0 for an empty one, and must be
// freed apart from the array.
intptr_t *jsint_add_object_triple(intptr_t *triples, int *count, int32_t owner, int32_t id, const char *name) {
    for (int i = 0; i + 2 < *count; i += 3)
        if (triples[i] == owner && triples[i + 1] == id) return triples;
    if (*count >= 0x1FFFFFFF - 3)
        internal_error("ERROR: attempting to allocate too large block at %s:%d", __FILE__, __LINE__);
    size_t size = sizeof(intptr_t) * (*count + 3);
    triples = static_cast<intptr_t *>(triples ? mem_realloc(triples, static_cast<long>(size)) : mem_alloc(size));
    triples[*count] = owner;
    triples[*count + 1] = id;
    triples[*count + 2] = name && *name ? reinterpret_cast<intptr_t>(copy_text(name)) : 0;
    *count += 3;
    return triples;
}

int32_t *jsint_collect_named_objects(frame_data *requester, frame_data *f, int32_t *ids, int *count,
                                     const char *name) {
    frame_data *sub;
    foreach (frame_data, sub, f->subframes)
        if (sub->loc && sub->loc->frame_name && !std::strcmp(sub->loc->frame_name, name) &&
            jsint_same_host(requester, sub))
            ids = jsint_add_object_id(ids, count, jsint_frame_window_id(sub));
    if (formatted_document *d = f->document) {
        if (graphics_mode)
            for (list_head *l = next_link(&d->images); l != &d->images; l = next_link(l)) {
                image_object *o = image_object_of_link(l);
                if (o->name && !std::strcmp(o->name, name)) ids = jsint_add_object_id(ids, count, (o->id << 8) | 6);
            }
        form_field *c;
        // Each control carries its form's name, so a form with three controls matches three times;
        // jsint_add_object_id reduces that to one id.
        foreachback (form_field, c, d->form_fields)
            if (field_form_name(c) && !std::strcmp(field_form_name(c), name))
                ids = jsint_add_object_id(ids, count, (c->form_number << 8) | 4);
        // Kinds without a script type are skipped, as their id would be 0.
        foreachback (form_field, c, d->form_fields)
            if (c->name && !std::strcmp(c->name, name) && jsint_element_type(c->type))
                ids = jsint_add_object_id(ids, count, jsint_element_id(c));
    }
    // A subframe without a request is searched as part of this page. The first loop cannot list
    // it, because jsint_same_host gives 0 for it.
    foreach (frame_data, sub, f->subframes)
        if (!sub->loading_request) ids = jsint_collect_named_objects(requester, sub, ids, count, name);
    return ids;
}

// The caller owns the returned array; it is null when nothing matches. A document or window id
// searches that frame if it shares the owner's origin, a form id searches only that form's
// controls, and other types find nothing.
int32_t *jsint_find_objects_by_name(frame_data *owner, int32_t id, const char *name, int *count) {
    *count = 0;
    if (!name || !*name || !owner) return nullptr;
    int32_t *ids = nullptr;
    int type = jsint_type_of_id(id);
    if (type == 1 || type == 2) {
        frame_data *f = jsint_find_document(id);
        if (f && jsint_same_host(owner, f)) ids = jsint_collect_named_objects(owner, f, ids, count, name);
    } else if (type == 4) {
        form_field *form = static_cast<form_field *>(jsint_find_object(owner, id));
        if (form && owner->document) {
            form_field *c;
            foreachback (form_field, c, owner->document->form_fields)
                if (c->form_number == form->form_number && c->name && !std::strcmp(c->name, name) &&
                    jsint_element_type(c->type))
                    ids = jsint_add_object_id(ids, count, jsint_element_id(c));
        }
    }
    if (!*count && ids) {
        mem_free(ids);
        ids = nullptr;
    }
    return ids;
}

void jsint_redraw_frame(frame_data *f) { redraw_frame(f); }
