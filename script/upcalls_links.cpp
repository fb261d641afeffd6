/*
 * Lists a page's links and forms for scripts and reads their properties, along with the names of
 * anchors; a form's action can also be changed. The listing functions pack a number and a type
 * into ids, and the getters take such an id back, check its type and find the object in a frame on
 * the caller's host. What is found stays the document's, while strings and arrays handed back are
 * new. A form is reached through a form_field, which carries the form's properties.
 */
#include "script/upcalls_links.h"

#include "format/formatted_document.h"
#include "html/forms.h"
#include "net/url.h"
#include "script/browser_upcalls.h"
#include "script/script_ids.h"
#include "session/frames.h"
#include "session/session.h"

namespace {

frame_data *document_frame(frame_data *f, int32_t document_id, [[maybe_unused]] const char *operation) {
    if (!f) return nullptr;
    frame_data *of = jsint_find_document(document_id);
    return of && jsint_same_host(f, of) ? of : nullptr;
}

// Type 4 is required before the cast, as ids of other types find objects of other kinds.
form_field *form_control(frame_data *f, int32_t document_id, int32_t form_id, const char *operation) {
    frame_data *of = document_frame(f, document_id, operation);
    if (!of || jsint_type_of_id(form_id) != 4) return nullptr;
    return static_cast<form_field *>(jsint_find_object(of, form_id));
}

// The range test relies on form_get being the lowest and form_post_multipart the highest of the
// methods; a method added outside them would be reported as an internal error.
int checked_method(const form_field *c) {
    if (c->method < form_get || c->method > form_post_multipart) internal_error("Invalid form method!\n");
    return c->method;
}

// The comparison gives zero on a match, hence the negation. Case is ignored, so "FILE:" counts
// too, and a null address is not local.
bool is_local_url(const char *url) { return url && !compare_prefix_nocase(url, "file:"); }

} // namespace

int32_t *js_upcall_get_links(frame_data *f, int32_t document_id, int *count) {
    *count = 0;
    frame_data *of = document_frame(f, document_id, "js_upcall_get_links");
    if (!of || !of->document || !of->document->link_count) return nullptr;
    // The page's links are those with an address: not its form controls,
    // nor the pictures that stand as links to view them.
    const formatted_document *d = of->document;
    int32_t *ids = nullptr;
    // The id carries the index in the document's link table, not a running count, so numbers can
    // have gaps: with a form control at index 1 between two hyperlinks, the ids are 3 and (2 << 8)
    // | 3 = 515.
    for (int i = 0; i < d->link_count; i++)
        if (d->links[i].kind == link_hyperlink && d->links[i].url) ids = jsint_add_object_id(ids, count, (i << 8) | 3);
    return ids;
}

char *js_upcall_get_link_target(frame_data *f, int32_t document_id, int32_t link_id) {
    if (!f) return nullptr;
    if (jsint_type_of_id(link_id) != 3) return nullptr;
    frame_data *of = document_frame(f, document_id, "js_upcall_get_link_target");
    if (!of) return nullptr;
    auto *link = static_cast<document_link *>(jsint_find_object(of, link_id));
    if (!link) return nullptr;
    // A link without a target gives an empty string; null is kept for a link that was not found.
    return copy_text(link->target ? link->target : "");
}

// The link's address as the page's scripts see it: resolved against the
// page; none for a form control, which has no address of its own.
char *js_upcall_get_link_href(frame_data *f, int32_t document_id, int32_t link_id) {
    if (!f) return nullptr;
    if (jsint_type_of_id(link_id) != 3) return nullptr;
    frame_data *of = document_frame(f, document_id, "js_upcall_get_link_href");
    if (!of) return nullptr;
    auto *link = static_cast<document_link *>(jsint_find_object(of, link_id));
    if (!link || link->kind != link_hyperlink || !link->url) return nullptr;
    return copy_text(link->url);
}

char *js_upcall_get_form_name(frame_data *f, int32_t document_id, int32_t form_id) {
    form_field *c = form_control(f, document_id, form_id, "js_upcall_get_form_name");
    return c && field_form_name(c) ? copy_text(field_form_name(c)) : nullptr;
}

// The number in the id is the anchor's position in the list, as js_upcall_get_anchors assigns it.
char *js_upcall_get_anchor_name(frame_data *f, int32_t document_id, int32_t anchor_id) {
    frame_data *of = document_frame(f, document_id, "js_upcall_get_anchor_name");
    if (!of || jsint_type_of_id(anchor_id) != 5 || !of->document) return nullptr;
    auto *a = static_cast<named_anchor *>(jsint_find_object(of, anchor_id));
    return a ? copy_text(a->name) : nullptr;
}

int32_t *js_upcall_get_forms(frame_data *f, int32_t document_id, int *count) {
    *count = 0;
    frame_data *of = document_frame(f, document_id, "js_upcall_get_forms");
    if (!of || !of->document) return nullptr;
    int32_t *ids = nullptr;
    form_field *c;
    foreachback (form_field, c, of->document->form_fields) {
        // Forms are gathered from their fields, and a field is skipped when its form is the one
        // added last. Fields of forms 0, 0 and 1 give the ids 4 and 260. Only the last id is
        // compared, so this counts on a form's fields standing next to each other.
        if (*count && (ids[*count - 1] >> 8) == c->form_number) continue;
        ids = jsint_add_object_id(ids, count, (c->form_number << 8) | 4);
    }
    return ids;
}

char *js_upcall_get_form_action(frame_data *f, int32_t document_id, int32_t form_id) {
    form_field *c = form_control(f, document_id, form_id, "js_upcall_get_form_action");
    return c && field_action(c) ? copy_text(field_action(c)) : nullptr;
}

void js_upcall_set_form_action(frame_data *f, int32_t document_id, int32_t form_id, char *text) {
    // The frame is looked up here and not through form_control, because its location and document
    // are needed below.
    frame_data *of = document_frame(f, document_id, "js_upcall_set_form_action");
    form_field *c = of && jsint_type_of_id(form_id) == 4 ? static_cast<form_field *>(jsint_find_object(of, form_id))
                                                        : nullptr;
    // Only a form that already has an action can be given another one.
    if (c && field_action(c) && text) {
        // The base is the frame's location. Without one the text is taken as written and the check
        // on local files below does not apply.
        const char *base = of->loc ? of->loc->url : nullptr;
        char *action = base ? resolve_relative_url(base, text) : copy_text(text);
        // A remote page's script may not aim the form at the user's files.
        if (action && base && !is_local_url(base) && is_local_url(action)) {
            // A refused address is dropped quietly: the form keeps its earlier action and the
            // document its cached form.
            mem_free(action);
        } else {
            set_field_action(c, action);
            if (of->document) of->document->no_cache = 1;
        }
    }
    if (text) mem_free(text);
}

char *js_upcall_get_form_target(frame_data *f, int32_t document_id, int32_t form_id) {
    form_field *c = form_control(f, document_id, form_id, "js_upcall_get_form_target");
    return c && field_target(c) ? copy_text(field_target(c)) : nullptr;
}

char *js_upcall_get_form_method(frame_data *f, int32_t document_id, int32_t form_id) {
    form_field *c = form_control(f, document_id, form_id, "js_upcall_get_form_method");
    if (!c) return nullptr;
    // Both kinds of post answer "POST"; js_upcall_get_form_encoding tells them apart.
    return copy_text(checked_method(c) == form_get ? "GET" : "POST");
}

char *js_upcall_get_form_encoding(frame_data *f, int32_t document_id, int32_t form_id) {
    form_field *c = form_control(f, document_id, form_id, "js_upcall_get_form_encoding");
    if (!c) return nullptr;
    // A form sent by GET reports the URL-encoded type as well, since only multipart posts differ.
    return copy_text(checked_method(c) == form_post_multipart ? "multipart/form-data"
                                                               : "application/x-www-form-urlencoded");
}
