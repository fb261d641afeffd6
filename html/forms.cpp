/*
 * Turns INPUT and BUTTON tags into form_field records and hands them to the formatter through
 * html_special. The document source is scanned for the last FORM before the control, and its
 * attributes go into current_form, which new_form_field reads, so find_form_for_control has to run
 * first. Records and the texts set while they are being built lie in the document's store when
 * there is one; later texts are blocks of their own, marked by flags, and the form's texts are
 * shared by count. An INPUT also emits a placeholder, while a BUTTON marks the open element so
 * that its content becomes the label.
 */
#include "html/forms.h"

#include <cstring>

#include "core/event_loop.h"
#include "html/element_stack.h"
#include "html/images.h"
#include "html/neighbours.h"
#include "html/select_textarea.h"
#include "html/tag_scanner.h"
#include "net/url.h"

// Refilled for each control and left empty when no FORM precedes it.
form_context current_form;
const char *document_source_start = nullptr;
// May be NULL: the lookup then reads no further than the control and keeps no resume point.
const char *document_source_end = nullptr;

namespace {
// The FORM found last and the control it was found for.
struct {
    const char *form; // its '<', or NULL
    const char *form_attributes;
    const char *control;
    // How far the last scan got with a result that a scan bounded further on
    // would share, and the FORM it had seen by then; the scan for a later
    // control goes on from there instead of walking the form's controls again.
    const char *resume; // NULL when there is none
    // The FORM seen by the resume point, not by the end of that scan: a FORM found after it is met
    // again when the scan goes on.
    const char *resume_form, *resume_form_attributes;
    const char *resume_bound; // the control that scan was bounded by
    const char *resume_end;   // the end of the document it read
} lookup_cache;
} // namespace

// The cache holds bare pointers into the source and is matched by address alone, so it must not
// outlive the text it was filled from.
void reset_form_lookup(void) { lookup_cache = {}; }

// Clearing the whole record leaves no dangling pointer, so a second call is harmless, and it also
// puts the method back to its zero value.
static void free_context_texts(form_context *c) {
    char *texts[] = {c->action, c->target, c->form_name, c->onsubmit, c->accept_charset};
    for (char *t : texts)
        if (t) mem_free(t);
    *c = {};
}

void free_form_context(void) { free_context_texts(&current_form); }

void read_form_attributes(const char *attributes, form_context *context) {
    // Must come first: the fields below are overwritten without freeing, and a method other than
    // POST relies on the cleared value.
    free_context_texts(context);
    open_element *e = top_element();
    char *method = attribute_value(attributes, "method");
    if (method && !compare_texts_nocase(method, "post")) {
        context->method = form_post;
        // The enctype is looked at only for POST; with another method it has no effect.
        char *enctype = attribute_value(attributes, "enctype");
        if (enctype && !compare_texts_nocase(enctype, "multipart/form-data")) context->method = form_post_multipart;
        if (enctype) mem_free(enctype);
    }
    if (method) mem_free(method);
    // An action is resolved against the base URL. Without one the form goes to the base URL
    // itself, cut at the first byte of value 1.
    if (char *action = attribute_url_value(attributes, "action")) {
        context->action = resolve_relative_url(e->base_url, action);
        mem_free(action);
    } else if (e->base_url) {
        context->action = copy_text(e->base_url);
        if (char *marker = std::strchr(context->action, 1)) *marker = 0;
        // A GET form drops the old query: a base ending in "find?q=1" gives an action ending in
        // "find". A POST form keeps it.
        if (context->method == form_get)
            if (char *query = std::strchr(context->action, '?')) *query = 0;
    }
    context->target = target_attribute(attributes);
    if (!context->target) context->target = copy_text(e->base_target);
    context->form_name = attribute_value(attributes, "name");
    context->onsubmit = attribute_value(attributes, "onsubmit");
    context->accept_charset = attribute_value(attributes, "accept-charset");
}

void find_form_for_control(const char *attributes) {
    // Done before the early returns, so a control outside the source never inherits the previous
    // control's form.
    free_form_context();
    if (!html_special(special_real_document, nullptr)) return;
    const char *start = document_source_start;
    // The scan below measures distances between pointers, which makes sense only when the
    // attributes lie inside the document source.
    if (!start || attributes < start || (document_source_end && attributes > document_source_end)) {
        lookup_cache = {};
        return;
    }
    // The cached FORM was the last one before the cached control, so it is also the last before
    // any place between the two. With a FORM at 100 found for a control at 500, a control at 300
    // is answered without a scan.
    if (lookup_cache.form && lookup_cache.control >= attributes && lookup_cache.form < attributes) {
        read_form_attributes(lookup_cache.form_attributes, &current_form);
        return;
    }
    // For a control further on, a newer FORM can only follow the cached one, so the scan starts
    // there. For one before the cached FORM it starts at the top.
    const char *p = lookup_cache.form && lookup_cache.control < attributes ? lookup_cache.form : start;
    const char *found = nullptr, *found_attributes = nullptr;
    // The resume point is used only when it lies ahead of the start chosen above, was found with
    // the same document end, and came from a bound no later than this control.
    if (lookup_cache.resume && lookup_cache.resume_end == document_source_end &&
        lookup_cache.resume_bound <= attributes && lookup_cache.resume >= p) {
        p = lookup_cache.resume;
        found = lookup_cache.resume_form;
        found_attributes = lookup_cache.resume_form_attributes;
    }
    // Without a known end, the control is the furthest place that may be read.
    const char *doc_end = document_source_end ? document_source_end : attributes;
    // A step stays settled while its outcome cannot change when the bound
    // moves towards the end of the document.
    bool settled = document_source_end != nullptr;
    const char *resume = nullptr, *resume_form = nullptr, *resume_form_attributes = nullptr;
    // Keeps the first place where a later bound could change the result, with the FORM known by
    // then. The callers test settled first, so a later doubtful place does not overwrite it.
    auto unsettle = [&](const char *at) {
        settled = false;
        resume = at;
        resume_form = found;
        resume_form_attributes = found_attributes;
    };
    while (p < attributes) {
        p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(attributes - p)));
        if (!p) break;
        if (doc_end - p >= 2 && (p[1] == '!' || p[1] == '?')) {
            const char *after = skip_html_comment(p, attributes);
            // A comment that reaches the bound may end elsewhere when more text is allowed, so a
            // later scan has to read it again.
            if (settled && after >= attributes) unsettle(p);
            p = after;
            continue;
        }
        const char *name, *tag_attributes, *after;
        int length;
        if (parse_tag(p, attributes, &name, &length, &tag_attributes, &after)) {
            // A tag cut off by the bound but whole within the document is unsettled. This is the
            // usual case for the control's own tag: attributes points inside it, so the next scan
            // resumes at its '<'.
            if (settled && !parse_tag(p, doc_end, nullptr, nullptr, nullptr, nullptr)) unsettle(p);
            // What does not parse as a tag is passed by one character, so a '<' right behind it is
            // still seen.
            p++;
            continue;
        }
        if (length == 4 && !compare_bytes_nocase(name, "FORM", 4)) found = p, found_attributes = tag_attributes;
        p = after;
    }
    // Nothing was in doubt, so the next scan can start at the bound itself.
    if (settled) unsettle(attributes);
    if (document_source_end) {
        lookup_cache.resume = resume;
        lookup_cache.resume_form = resume_form;
        lookup_cache.resume_form_attributes = resume_form_attributes;
        lookup_cache.resume_bound = attributes;
        lookup_cache.resume_end = document_source_end;
    }
    if (!found) {
        // With no FORM the resume point stays, so the next control need not search the same
        // stretch again.
        lookup_cache.form = nullptr;
        return;
    }
    lookup_cache.form = found;
    lookup_cache.form_attributes = found_attributes;
    lookup_cache.control = attributes;
    read_form_attributes(found_attributes, &current_form);
}

namespace {

// The last block made serves the next control while a control still holds
// it.
form_texts *last_form_texts;

bool same_nullable(const char *a, const char *b) { return a == b || (a && b && !std::strcmp(a, b)); }

// The last block is remembered without a count of its own, so the pointer has to be cleared when
// the last user goes, or the next control would compare against freed memory.
void release_form_texts(form_texts *t) {
    if (!t || --t->users) return;
    if (t == last_form_texts) last_form_texts = nullptr;
    mem_free(t);
}

// The record and its strings form one block, so a single mem_free releases them. An absent text
// adds no bytes and stays NULL; "/go" adds 4, its ending zero included.
form_texts *make_form_texts(const char *const wanted[form_text_count]) {
    size_t bytes = sizeof(form_texts);
    for (int i = 0; i < form_text_count; i++)
        if (wanted[i]) bytes += std::strlen(wanted[i]) + 1;
    form_texts *t = static_cast<form_texts *>(mem_alloc(static_cast<long>(bytes)));
    t->users = 1;
    char *at = reinterpret_cast<char *>(t + 1);
    for (int i = 0; i < form_text_count; i++) {
        t->texts[i] = nullptr;
        if (!wanted[i]) continue;
        size_t n = std::strlen(wanted[i]) + 1;
        std::memcpy(at, wanted[i], n);
        t->texts[i] = at;
        at += n;
    }
    return t;
}

form_texts *texts_of_current_form() {
    // The order has to agree with the form text indices, since set_field_action replaces the
    // action by its index.
    const char *wanted[form_text_count] = {current_form.action, current_form.form_name, current_form.onsubmit,
                                           current_form.accept_charset, current_form.target};
    form_texts *t = last_form_texts;
    // Comparing with only the last block is enough for the controls of one form, which come in a
    // row: a hundred with the same five texts share one block with a count of 100.
    if (t) {
        int i = 0;
        while (i < form_text_count && same_nullable(t->texts[i], wanted[i])) i++;
        if (i == form_text_count) {
            t->users++;
            return t;
        }
    }
    return last_form_texts = make_form_texts(wanted);
}

// Records are laid one after another with their texts; the blocks grow
// with the page, so a small one costs little and a large one few blocks.
constexpr size_t store_first_chunk = 4096, store_largest_chunk = 256 * 1024;

// Heads the memory of each block; the records and texts follow it, from an offset rounded up to
// 16.
struct store_chunk {
    store_chunk *next;
    size_t size;
};

} // namespace

// A page may hold a million of them.
static_assert(sizeof(form_field) <= 88, "a control's record stays small");

struct form_field_store {
    store_chunk *chunks; // newest first
    // The free space of the block being filled; NULL until such a block is made, even if a long
    // text already has its own.
    char *at;
    size_t left;
    size_t next_size;
};

form_field_store *new_form_field_store(void) { return mem_calloc_record(form_field_store); }

// The record made last and its store. Only this record puts texts into the store, and the next
// new_form_field ends that for it.
static form_field_store *building_store;
static form_field *building_field;

// Releases the blocks with the records in them, but not what those records own outside or their
// count on the form texts. free_form_field does that and has to run while the store still exists.
void free_form_field_store(form_field_store *store) {
    if (!store) return;
    if (store == building_store) building_store = nullptr, building_field = nullptr;
    while (store_chunk *c = store->chunks) {
        store->chunks = c->next;
        mem_free(c);
    }
    mem_free(store);
}

static void *store_take(form_field_store *store, size_t bytes, size_t alignment) {
    constexpr size_t head = (sizeof(store_chunk) + 15) / 16 * 16;
    // The bytes up to the next aligned address: with an alignment of 8, an address ending in 5
    // skips 3, and an aligned one skips none.
    size_t skip = store->at ? (alignment - reinterpret_cast<uintptr_t>(store->at) % alignment) % alignment : 0;
    if (store->at && skip + bytes <= store->left) {
        void *p = store->at + skip;
        store->at += skip + bytes;
        store->left -= skip + bytes;
        return p;
    }
    // A long text (a text area's) gets a block of its own, and the block
    // being filled stays the one to fill.
    bool alone = bytes > store_largest_chunk / 8;
    size_t size = alone ? head + bytes : store->next_size ? store->next_size : store_first_chunk;
    store_chunk *c = static_cast<store_chunk *>(mem_alloc(static_cast<long>(size)));
    c->size = size;
    // Linked behind the newest block, so that one stays first in the list; at and left are not
    // touched.
    if (alone && store->chunks) {
        c->next = store->chunks->next;
        store->chunks->next = c;
    } else {
        c->next = store->chunks;
        store->chunks = c;
    }
    if (alone) return reinterpret_cast<char *>(c) + head;
    // Block sizes double from 4096 up to 262144, and long texts with their own block do not
    // advance them.
    store->next_size = size * 2 > store_largest_chunk ? store_largest_chunk : size * 2;
    store->at = reinterpret_cast<char *>(c) + head + bytes;
    store->left = size - head - bytes;
    return reinterpret_cast<char *>(c) + head;
}

// Maps a slot to the flag telling whether its text is a separate block. The alt text lies in the
// extra part and is handled by set_field_alt.
static int owned_flag(char *form_field::*slot) {
    if (slot == &form_field::name) return field_owns_name;
    if (slot == &form_field::default_value) return field_owns_value;
    internal_error("not a text of a control's own");
}

// The store a record made now goes in: its document's, or none while
// only measuring.
static form_field_store *store_for_record() {
    return static_cast<form_field_store *>(html_special(special_field_store, nullptr));
}

// The texts and extra parts of a record in a store go there too while the
// parser builds it (the record keeps no pointer to its store); a text set
// later, by the formatter or a script, is a block of its own.  Empty texts
// of stored records share one, which nobody frees (a text area's line ends
// are made plain in place: an empty one stays as it is).
static char shared_empty_text[1];

// Takes over the text in every case: it is copied into the store and freed, or kept as a block of
// the record's own with the flag set.
static char *stored_text(form_field *f, char *text, int own) {
    if (!text) return nullptr;
    if ((f->flags & field_in_store) && f == building_field && building_store) {
        if (!*text) {
            mem_free(text);
            return shared_empty_text;
        }
        size_t n = std::strlen(text) + 1;
        char *copy = static_cast<char *>(store_take(building_store, n, 1));
        std::memcpy(copy, text, n);
        mem_free(text);
        return copy;
    }
    f->flags = static_cast<uint8_t>(f->flags | own);
    return text;
}

void set_field_text(form_field *f, char *form_field::*slot, char *text) {
    int own = owned_flag(slot);
    // Only a separate block is freed; a text in the store stays there until the store goes. The
    // new text must not be the one the slot owns, since it is read after this.
    if ((f->flags & own) && f->*slot) mem_free(f->*slot);
    f->flags = static_cast<uint8_t>(f->flags & ~own);
    f->*slot = stored_text(f, text, own);
}

field_extra *field_extra_of(form_field *f) {
    // Made on first use, so a control without alt text or options does without it.
    if (f->extra) return f->extra;
    if ((f->flags & field_in_store) && f == building_field && building_store) {
        f->extra = static_cast<field_extra *>(store_take(building_store, sizeof(field_extra), alignof(field_extra)));
        *f->extra = {};
    } else {
        f->extra = mem_calloc_record(field_extra);
        f->flags = static_cast<uint8_t>(f->flags | field_owns_extra);
    }
    return f->extra;
}

void set_field_alt(form_field *f, char *text) {
    // Removing an alt text that was never set must not create the extra part.
    if (!text && !f->extra) return;
    field_extra *x = field_extra_of(f);
    if ((f->flags & field_owns_alt) && x->alt) mem_free(x->alt);
    f->flags = static_cast<uint8_t>(f->flags & ~field_owns_alt);
    x->alt = stored_text(f, text, field_owns_alt);
}

void set_field_action(form_field *f, char *action) {
    // Other controls may share the old block, so it is not changed: a new one is built with only
    // the action replaced.
    const char *wanted[form_text_count] = {};
    for (int i = 0; i < form_text_count; i++) wanted[i] = form_text_of(f, i);
    wanted[form_text_action] = action;
    form_texts *t = make_form_texts(wanted);
    // Released after the new block is made, because the wanted texts are copied from the old one.
    release_form_texts(f->texts);
    f->texts = t;
    if (action) mem_free(action);
}

form_field *new_form_field(const char *attributes, int with_target) {
    form_field_store *store = store_for_record();
    form_field *f;
    if (store) {
        f = static_cast<form_field *>(store_take(store, sizeof(form_field), alignof(form_field)));
        // Store memory comes uncleared, while the other branch gets zeroed memory.
        std::memset(static_cast<void *>(f), 0, sizeof *f);
        f->flags = field_in_store;
    } else {
        f = mem_calloc_record(form_field);
    }
    // Set before any text, or the setters would make separate blocks for this record.
    building_store = store;
    building_field = f;
    const char *start = document_source_start ? document_source_start : attributes;
    // The cache can hold a FORM that lies behind this control, which does not count as its form.
    const char *form = lookup_cache.form && lookup_cache.form < attributes ? lookup_cache.form : nullptr;
    // Positions are offsets from the start of the source, or 0 when no source is set.
    f->position = static_cast<int>(attributes - start);
    f->form_number = form ? static_cast<int>(form - start) : 0;
    f->method = static_cast<uint8_t>(current_form.method) & 3;
    f->texts = texts_of_current_form();
    if (with_target) f->flags |= field_has_target;
    f->maxlength = unlimited_maxlength;
    return f;
}

void free_form_field(form_field *f) {
    if (!f) return;
    // A later record may get the same address and must not be taken for the one being built.
    if (f == building_field) building_field = nullptr;
    if ((f->flags & field_owns_name) && f->name) mem_free(f->name);
    if ((f->flags & field_owns_value) && f->default_value) mem_free(f->default_value);
    release_form_texts(f->texts);
    // The options go before the extra part that holds their arrays, and the flag tells whether
    // that part is a block of its own or lies in the store.
    if (field_extra *x = f->extra) {
        if ((f->flags & field_owns_alt) && x->alt) mem_free(x->alt);
        for (int i = 0; i < f->option_count; i++) {
            if (x->option_values && x->option_values[i]) mem_free(x->option_values[i]);
            // With a menu, the labels are its entries' texts, freed with it.
            if (x->option_labels && x->option_labels[i] && !x->option_menu) mem_free(x->option_labels[i]);
        }
        if (x->option_values) mem_free(x->option_values);
        if (x->option_labels) mem_free(x->option_labels);
        if (x->option_menu) free_select_menu(x->option_menu);
        if (f->flags & field_owns_extra) mem_free(x);
    }
    // A record in a store gives up only its separate parts here; its own bytes go with the store.
    if (!(f->flags & field_in_store)) mem_free(f);
}

static int read_only_attribute(const char *attributes) {
    // Disabled outranks readonly when both are given.
    if (has_attribute(attributes, "disabled")) return 2;
    return has_attribute(attributes, "readonly") ? 1 : 0;
}

static void emit_repeated(char c, int count) {
    char chunk[64];
    std::memset(chunk, c, sizeof chunk);
    while (count > 0) {
        // Sent in pieces of at most 64: a count of 150 goes out as 64, 64 and 22, and a count of 0
        // or less emits nothing.
        int n = count < 64 ? count : 64;
        html_emit(chunk, n);
        count -= n;
    }
}

static void hand_over(form_field *f) { html_special(special_form_field, f); }

void handle_input_tag(const char *attributes) {
    find_form_for_control(attributes);
    form_field *f = new_form_field(attributes, 1);
    static const struct {
        const char *name;
        int type;
    } types[] = {{"text", field_text},     {"password", field_password}, {"file", field_file},
                 {"checkbox", field_checkbox}, {"radio", field_radio},   {"submit", field_submit},
                 {"image", field_image},   {"reset", field_reset},       {"hidden", field_hidden},
                 {"button", field_button}};
    if (char *type = attribute_value(attributes, "type")) {
        // An unknown type stays a text field.
        f->type = field_text;
        for (const auto &t : types)
            if (!compare_texts_nocase(type, t.name)) f->type = t.type;
        mem_free(type);
    } else {
        // Without a type, an onclick handler makes the control a button.
        f->type = has_attribute(attributes, "onclick") ? field_button : field_text;
    }
    set_field_text(f, &form_field::name, attribute_value(attributes, "name"));
    // A file control never takes its value from the page and ends up with an empty text below.
    if (f->type == field_text || f->type == field_password)
        set_field_text(f, &form_field::default_value, attribute_value(attributes, "value"));
    else if (f->type != field_file)
        set_field_text(f, &form_field::default_value, attribute_raw_value(attributes, "value"));
    // Has to come before the general default, which would give the checkbox an empty value.
    if (f->type == field_checkbox && !f->default_value) set_field_text(f, &form_field::default_value, copy_text("on"));
    int size = number_attribute(attributes, "size");
    // One column more than asked: size 10 gives 11, and a negative size gives 21, both held to the
    // width of the part.
    f->size = (size < 0 ? 20 : size) + 1;
    if (f->size > parse_options->width) f->size = parse_options->width;
    int maxlength = number_attribute(attributes, "maxlength");
    f->maxlength = maxlength < 0 ? unlimited_maxlength : maxlength;
    if (f->type == field_checkbox || f->type == field_radio) f->default_state = has_attribute(attributes, "checked");
    f->read_only = read_only_attribute(attributes);
    if (f->type == field_image) set_field_alt(f, attribute_value(attributes, "alt"));
    // From here on the value is not NULL, which the button labels below rely on.
    if (!f->default_value)
        set_field_text(f, &form_field::default_value, copy_text(f->type == field_submit ? "Submit" : f->type == field_reset ? "Reset" : ""));
    // A hidden control is handed over without any text, so it leaves no space on the line.
    if (f->type == field_hidden) {
        hand_over(f);
        return;
    }
    html_emit(" ", 1);
    // The placeholder gets an element of its own, so the control, its events and the bold fixed
    // text end with it and do not reach the text that follows.
    push_open_element();
    open_element *e = top_element();
    e->form_control = f;
    collect_element_events(attributes);
    e->text_flags |= text_bold | text_fixed;
    if (f->type != field_image) e->font_size = 3;
    switch (f->type) {
    case field_text:
    case field_password:
    case field_file: emit_repeated('_', f->size); break;
    case field_checkbox:
    case field_radio: html_emit_text("[&nbsp;]"); break;
    case field_submit:
    case field_reset:
    case field_button:
        html_emit_text("[&nbsp;");
        html_emit_text(f->default_value);
        html_emit_text("&nbsp;]");
        break;
    case field_image: {
        if (graphics_mode && parse_options->display_images) {
            e->font_size = 3;
            handle_image_in_control(attributes, 0);
            break;
        }
        // The pushed element may hold an inherited image link, which is dropped so that an image
        // control without a source has none.
        if (e->image_link) mem_free(e->image_link);
        e->image_link = nullptr;
        char *src = attribute_url_value(attributes, "src");
        if (!src) src = attribute_url_value(attributes, "dynsrc");
        if (src) {
            e->image_link = resolve_relative_url(e->base_url, src);
            mem_free(src);
        }
        html_emit_text("[&nbsp;");
        html_emit_text(f->extra && f->extra->alt ? f->extra->alt : "Submit");
        html_emit_text("&nbsp;]");
        break;
    }
    default: internal_error("bad control type");
    }
    remove_open_element(e);
    html_emit(" ", 1);
    // Handed over only after its placeholder has been emitted, unlike a BUTTON.
    hand_over(f);
}

void handle_button_tag(const char *attributes) {
    find_form_for_control(attributes);
    // A BUTTON without a type submits; one with an unknown type is ignored before a record is
    // made.
    int type = field_submit;
    if (char *t = attribute_value(attributes, "type")) {
        if (!compare_texts_nocase(t, "submit"))
            type = field_submit;
        else if (!compare_texts_nocase(t, "reset"))
            type = field_reset;
        else if (!compare_texts_nocase(t, "button"))
            type = field_button;
        else
            type = 0;
        mem_free(t);
    }
    if (!type) return;
    form_field *f = new_form_field(attributes, 1);
    f->type = type;
    // No element is pushed here: the events and the control go to the element already on top and
    // stay until it is closed.
    collect_element_events(attributes);
    set_field_text(f, &form_field::name, attribute_value(attributes, "name"));
    set_field_text(f, &form_field::default_value, attribute_raw_value(attributes, "value"));
    f->read_only = read_only_attribute(attributes);
    if (!f->default_value)
        set_field_text(f, &form_field::default_value, copy_text(type == field_submit ? "Submit" : type == field_reset ? "Reset" : "BUTTON"));
    // The formatter gets the control before its content, which is then emitted from an element
    // that points to it.
    hand_over(f);
    open_element *e = top_element();
    e->form_control = f;
    e->text_flags |= text_bold | text_fixed;
}
