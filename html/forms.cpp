#include "html/forms.h"

#include <cstring>

#include "core/event_loop.h"
#include "html/element_stack.h"
#include "html/images.h"
#include "html/neighbours.h"
#include "html/select_textarea.h"
#include "html/tag_scanner.h"
#include "net/url.h"

form_context current_form;
const char *document_source_start = nullptr;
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
    const char *resume_form, *resume_form_attributes;
    const char *resume_bound; // the control that scan was bounded by
    const char *resume_end;   // the end of the document it read
} lookup_cache;
} // namespace

void reset_form_lookup(void) { lookup_cache = {}; }

static void free_context_texts(form_context *c) {
    char *texts[] = {c->action, c->target, c->form_name, c->onsubmit, c->accept_charset};
    for (char *t : texts)
        if (t) mem_free(t);
    *c = {};
}

void free_form_context(void) { free_context_texts(&current_form); }

void read_form_attributes(const char *attributes, form_context *context) {
    free_context_texts(context);
    open_element *e = top_element();
    char *method = attribute_value(attributes, "method");
    if (method && !compare_texts_nocase(method, "post")) {
        context->method = form_post;
        char *enctype = attribute_value(attributes, "enctype");
        if (enctype && !compare_texts_nocase(enctype, "multipart/form-data")) context->method = form_post_multipart;
        if (enctype) mem_free(enctype);
    }
    if (method) mem_free(method);
    if (char *action = attribute_url_value(attributes, "action")) {
        context->action = resolve_relative_url(e->base_url, action);
        mem_free(action);
    } else if (e->base_url) {
        context->action = copy_text(e->base_url);
        if (char *marker = std::strchr(context->action, 1)) *marker = 0;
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
    free_form_context();
    if (!html_special(special_real_document, nullptr)) return;
    const char *start = document_source_start;
    if (!start || attributes < start || (document_source_end && attributes > document_source_end)) {
        lookup_cache = {};
        return;
    }
    if (lookup_cache.form && lookup_cache.control >= attributes && lookup_cache.form < attributes) {
        read_form_attributes(lookup_cache.form_attributes, &current_form);
        return;
    }
    const char *p = lookup_cache.form && lookup_cache.control < attributes ? lookup_cache.form : start;
    const char *found = nullptr, *found_attributes = nullptr;
    if (lookup_cache.resume && lookup_cache.resume_end == document_source_end &&
        lookup_cache.resume_bound <= attributes && lookup_cache.resume >= p) {
        p = lookup_cache.resume;
        found = lookup_cache.resume_form;
        found_attributes = lookup_cache.resume_form_attributes;
    }
    const char *doc_end = document_source_end ? document_source_end : attributes;
    // A step stays settled while its outcome cannot change when the bound
    // moves towards the end of the document.
    bool settled = document_source_end != nullptr;
    const char *resume = nullptr, *resume_form = nullptr, *resume_form_attributes = nullptr;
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
            if (settled && after >= attributes) unsettle(p);
            p = after;
            continue;
        }
        const char *name, *tag_attributes, *after;
        int length;
        if (parse_tag(p, attributes, &name, &length, &tag_attributes, &after)) {
            if (settled && !parse_tag(p, doc_end, nullptr, nullptr, nullptr, nullptr)) unsettle(p);
            p++;
            continue;
        }
        if (length == 4 && !compare_bytes_nocase(name, "FORM", 4)) found = p, found_attributes = tag_attributes;
        p = after;
    }
    if (settled) unsettle(attributes);
    if (document_source_end) {
        lookup_cache.resume = resume;
        lookup_cache.resume_form = resume_form;
        lookup_cache.resume_form_attributes = resume_form_attributes;
        lookup_cache.resume_bound = attributes;
        lookup_cache.resume_end = document_source_end;
    }
    if (!found) {
        lookup_cache.form = nullptr;
        return;
    }
    lookup_cache.form = found;
    lookup_cache.form_attributes = found_attributes;
    lookup_cache.control = attributes;
    read_form_attributes(found_attributes, &current_form);
}

namespace {

// The texts of a form that its controls carry, kept once in one block for
// the controls that see them alike (a form of thousands of fields would
// otherwise copy its action into every one).  The last block made serves
// the next control while a control still holds it.
struct form_texts {
    int users;
    char *texts[5];  // action, form_name, onsubmit, accept_charset, target: into the block, or NULL
};
form_texts *last_form_texts;

bool same_nullable(const char *a, const char *b) { return a == b || (a && b && !std::strcmp(a, b)); }

void release_form_texts(form_texts *t) {
    if (--t->users) return;
    if (t == last_form_texts) last_form_texts = nullptr;
    mem_free(t);
}

form_texts *texts_of_current_form() {
    const char *wanted[5] = {current_form.action, current_form.form_name, current_form.onsubmit,
                             current_form.accept_charset, current_form.target};
    form_texts *t = last_form_texts;
    if (t) {
        int i = 0;
        while (i < 5 && same_nullable(t->texts[i], wanted[i])) i++;
        if (i == 5) {
            t->users++;
            return t;
        }
    }
    size_t bytes = sizeof(form_texts);
    for (const char *w : wanted)
        if (w) bytes += std::strlen(w) + 1;
    t = static_cast<form_texts *>(mem_alloc(static_cast<long>(bytes)));
    t->users = 1;
    char *at = reinterpret_cast<char *>(t + 1);
    for (int i = 0; i < 5; i++) {
        t->texts[i] = nullptr;
        if (!wanted[i]) continue;
        size_t n = std::strlen(wanted[i]) + 1;
        std::memcpy(at, wanted[i], n);
        t->texts[i] = at;
        at += n;
    }
    last_form_texts = t;
    return t;
}

} // namespace

form_field *new_form_field(const char *attributes, int with_target) {
    form_field *f = mem_calloc_record(form_field);
    const char *start = document_source_start ? document_source_start : attributes;
    const char *form = lookup_cache.form && lookup_cache.form < attributes ? lookup_cache.form : nullptr;
    f->position = static_cast<int>(attributes - start);
    f->form_number = form ? static_cast<int>(form - start) : 0;
    f->control_number = static_cast<int>(attributes - (form ? form : start));
    f->method = current_form.method;
    form_texts *t = texts_of_current_form();
    f->form_texts = t;
    f->action = t->texts[0];
    f->form_name = t->texts[1];
    f->onsubmit = t->texts[2];
    f->accept_charset = t->texts[3];
    if (with_target) f->target = t->texts[4];
    f->maxlength = unlimited_maxlength;
    return f;
}

void own_form_texts(form_field *f) {
    form_texts *t = static_cast<form_texts *>(f->form_texts);
    if (!t) return;
    f->action = copy_text(f->action);
    f->form_name = copy_text(f->form_name);
    f->onsubmit = copy_text(f->onsubmit);
    f->accept_charset = copy_text(f->accept_charset);
    f->target = copy_text(f->target);
    f->form_texts = nullptr;
    release_form_texts(t);
}

void free_form_field(form_field *f) {
    if (!f) return;
    char *own[] = {f->name, f->alt, f->default_value};
    for (char *t : own)
        if (t) mem_free(t);
    if (f->form_texts) {
        release_form_texts(static_cast<form_texts *>(f->form_texts));
    } else {
        char *texts[] = {f->action, f->target, f->onsubmit, f->form_name, f->accept_charset};
        for (char *t : texts)
            if (t) mem_free(t);
    }
    for (int i = 0; i < f->option_count; i++) {
        if (f->option_values && f->option_values[i]) mem_free(f->option_values[i]);
        // With a menu, the labels are its entries' texts, freed with it.
        if (f->option_labels && f->option_labels[i] && !f->option_menu) mem_free(f->option_labels[i]);
    }
    if (f->option_values) mem_free(f->option_values);
    if (f->option_labels) mem_free(f->option_labels);
    if (f->option_menu) free_select_menu(f->option_menu);
    mem_free(f);
}

static int read_only_attribute(const char *attributes) {
    if (has_attribute(attributes, "disabled")) return 2;
    return has_attribute(attributes, "readonly") ? 1 : 0;
}

static void emit_repeated(char c, int count) {
    char chunk[64];
    std::memset(chunk, c, sizeof chunk);
    while (count > 0) {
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
        f->type = field_text;
        for (const auto &t : types)
            if (!compare_texts_nocase(type, t.name)) f->type = t.type;
        mem_free(type);
    } else {
        f->type = has_attribute(attributes, "onclick") ? field_button : field_text;
    }
    f->name = attribute_value(attributes, "name");
    if (f->type == field_text || f->type == field_password)
        f->default_value = attribute_value(attributes, "value");
    else if (f->type != field_file)
        f->default_value = attribute_raw_value(attributes, "value");
    if (f->type == field_checkbox && !f->default_value) f->default_value = copy_text("on");
    int size = number_attribute(attributes, "size");
    f->size = (size < 0 ? 20 : size) + 1;
    if (f->size > parse_options->width) f->size = parse_options->width;
    int maxlength = number_attribute(attributes, "maxlength");
    f->maxlength = maxlength < 0 ? unlimited_maxlength : maxlength;
    if (f->type == field_checkbox || f->type == field_radio) f->default_state = has_attribute(attributes, "checked");
    f->read_only = read_only_attribute(attributes);
    if (f->type == field_image) f->alt = attribute_value(attributes, "alt");
    if (!f->default_value)
        f->default_value =
            copy_text(f->type == field_submit ? "Submit" : f->type == field_reset ? "Reset" : "");
    if (f->type == field_hidden) {
        hand_over(f);
        return;
    }
    html_emit(" ", 1);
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
        if (e->image_link) mem_free(e->image_link);
        e->image_link = nullptr;
        char *src = attribute_url_value(attributes, "src");
        if (!src) src = attribute_url_value(attributes, "dynsrc");
        if (src) {
            e->image_link = resolve_relative_url(e->base_url, src);
            mem_free(src);
        }
        html_emit_text("[&nbsp;");
        html_emit_text(f->alt ? f->alt : "Submit");
        html_emit_text("&nbsp;]");
        break;
    }
    default: internal_error("bad control type");
    }
    remove_open_element(e);
    html_emit(" ", 1);
    hand_over(f);
}

void handle_button_tag(const char *attributes) {
    find_form_for_control(attributes);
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
    collect_element_events(attributes);
    f->name = attribute_value(attributes, "name");
    f->default_value = attribute_raw_value(attributes, "value");
    f->read_only = read_only_attribute(attributes);
    if (!f->default_value)
        f->default_value = copy_text(type == field_submit ? "Submit" : type == field_reset ? "Reset" : "BUTTON");
    hand_over(f);
    open_element *e = top_element();
    e->form_control = f;
    e->text_flags |= text_bold | text_fixed;
}
