/*
 * Turns image, OBJECT and EMBED tags into output for the formatter. handle_image_in_control does
 * the shared work: it stores the resolved image URL in the top open element, then passes on to
 * image_graphics, which sends an image_spec, or to image_text, which emits a label. Links for
 * image maps are made by pushing a temporary element that must be on top while the output is
 * emitted and is removed afterwards. OBJECT and EMBED take the same path when their type is a
 * supported image, and otherwise become a plain link line if they have a source.
 */
#include "html/images.h"

#include "core/event_loop.h"
#include "html/element_stack.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "net/content_types.h"
#include "net/url.h"

// Takes over the link, which must be heap memory of its own, and frees the one it replaces.
static void set_link(open_element *e, char *link) {
    if (e->link) mem_free(e->link);
    e->link = link;
}

// A new element whose link is the server-side map's: the link with "?0,0".
static open_element *push_server_map_link(void) {
    push_open_element();
    open_element *e = top_element();
    // The link is copied before it is extended, because set_link frees the element's current one.
    // "/map" becomes "/map?0,0", and the element underneath keeps its plain link.
    char *link = copy_text(e->link ? e->link : "");
    concat_text(&link, "?0,0");
    set_link(e, link);
    return e;
}

// "[photo.jpg]" from "pics/photo.jpg?size=2&x=1".
static char *bracketed_file_name(const char *source) {
    const char *slash = std::strrchr(source, '/');
    const char *name = slash ? slash + 1 : source;
    // strcspn gives the full length when the character is absent, so the smaller result cuts at
    // whichever of '?' and '&' comes first, or not at all. A source ending in '/' gives "[]".
    size_t l = std::strcspn(name, "?");
    size_t amp = std::strcspn(name, "&");
    if (amp < l) l = amp;
    char *label = copy_text("[");
    char *file = copy_bytes(name, l);
    concat_text(&label, file);
    concat_text(&label, "]");
    mem_free(file);
    return label;
}

// An empty alt counts as missing and falls back to the title, and an empty title falls back to a
// placeholder.
static void image_text(const char *attributes, const char *source, int map_link, int server_map) {
    char *label = attribute_value(attributes, "alt");
    if (label && !*label) mem_free(label), label = nullptr;
    if (!label) label = attribute_value(attributes, "title");
    if (label && !*label) mem_free(label), label = nullptr;
    if (!label) {
        // With images switched off, an unlabelled image outside a link leaves no trace. Inside a
        // link it still needs some text, or there would be nothing to select.
        if (!parse_options->images && !top_element()->link) return;
        if (parse_options->image_names && source)
            label = bracketed_file_name(source);
        else
            label = copy_text(map_link ? "[USEMAP]" : server_map ? "[ISMAP]" : "[IMG]");
    }
    // The text takes its formatting from the top element, so the "?0,0" link has to be in place
    // before the label is emitted and is removed only after it.
    open_element *map = server_map ? push_server_map_link() : nullptr;
    html_stack_changed = 1;
    html_emit_text(label);
    if (map) remove_open_element(map);
    mem_free(label);
}

static int read_image_align(const char *attributes) {
    char *v = attribute_value(attributes, "align");
    if (!v) return image_align_none;
    static const struct {
        const char *name;
        int align;
    } aligns[] = {{"left", image_align_left},     {"right", image_align_right},   {"center", image_align_center},
                  {"bottom", image_align_bottom}, {"middle", image_align_middle}, {"top", image_align_top}};
    // A missing or unknown value gives image_align_none; case is ignored.
    int align = image_align_none;
    for (const auto &a : aligns)
        if (!compare_texts_nocase(v, a.name)) align = a.align;
    mem_free(v);
    return align;
}

// An attribute that is present but empty still wins over the second one.
static char *first_attribute(const char *attributes, const char *a, const char *b) {
    char *v = attribute_value(attributes, a);
    return v ? v : attribute_value(attributes, b);
}

static void image_graphics(const char *attributes, const char *source, const char *usemap, int server_map,
                           int listed) {
    int align = read_image_align(attributes);
    open_element *block = nullptr;
    // The range 0 to 2 covers left, center and right. These put the image on a line of its own, in
    // an element that carries the alignment; bottom, middle and top (5 to 7) leave it in the
    // running line.
    if (align >= image_align_left && align <= image_align_right) {
        html_line_breaks(1);
        push_open_element();
        block = top_element();
        block->para.align = align;
    }
    open_element *map = server_map ? push_server_map_link() : nullptr;
    image_spec spec = {};
    open_element *e = top_element();
    spec.url = copy_text(e->image_link);
    spec.source = copy_text(source);
    spec.width = width_attribute(attributes, "width", 2);
    spec.height = width_attribute(attributes, "height", 3);
    spec.border = number_attribute(attributes, "border");
    spec.vspace = number_attribute(attributes, "vspace");
    spec.hspace = number_attribute(attributes, "hspace");
    spec.align = align;
    spec.name = first_attribute(attributes, "id", "name");
    // The title comes before the alt here, the reverse of the order in image_text.
    spec.alt = first_attribute(attributes, "title", "alt");
    spec.server_map = server_map;
    spec.listed = listed;
    spec.map_url = usemap ? resolve_relative_url(e->base_url, usemap) : nullptr;
    // Without a URL the formatter is not called. The map URL changes owner only through that call,
    // so it is freed here otherwise, and it is left out of the list of texts freed below.
    if (spec.url) {
        html_special(special_image, &spec);
        // A picture takes room on the line like a word: the blank after it
        // separates it from what follows, and the line no longer starts here.
        if (graphics_mode) {
            if (pending_space == -1) pending_space = 0;
            if (!output_position) output_position = 1;
        }
    } else if (spec.map_url)
        mem_free(spec.map_url); // nobody took it over
    char *texts[] = {spec.url, spec.name, spec.alt, spec.source};
    for (char *t : texts)
        if (t) mem_free(t);
    // The image is content after the last break, so the count restarts before the closing break of
    // an aligned image is requested.
    line_breaks_done = 0;
    if (map) remove_open_element(map);
    if (block) {
        html_line_breaks(1);
        remove_open_element(block);
        line_breaks_done = 0;
        last_was_br = 0;
    }
}

void handle_image_in_control(const char *attributes, int listed) {
    collect_element_events(attributes);
    const int shown = graphics_mode && parse_options->display_images;
    char *usemap = attribute_url_value(attributes, "usemap");
    open_element *map_element = nullptr;
    // When no picture is shown, a client-side map becomes a bold text link: "MAP@" followed by the
    // absolute map URL. Its element is pushed before the image URL is set, so that both belong to
    // the same top element.
    if (!shown && usemap) {
        push_open_element();
        map_element = top_element();
        char *link = copy_text(map_link_prefix);
        if (char *target = resolve_relative_url(map_element->base_url, usemap)) {
            concat_text(&link, target);
            mem_free(target);
        }
        set_link(map_element, link);
        map_element->form_control = nullptr;
        map_element->text_flags |= text_bold;
    }
    open_element *e = top_element();
    // The server-side map needs a link to extend. In text mode a usemap takes precedence over
    // ismap.
    int server_map = e->link && has_attribute(attributes, "ismap") && (graphics_mode || !usemap);
    // An image URL already in the element is cleared first, so that an image without a usable
    // source does not go out under another image's URL.
    if (e->image_link) mem_free(e->image_link);
    e->image_link = nullptr;
    char *source = attribute_url_value(attributes, "src");
    if (!source) source = attribute_url_value(attributes, "dynsrc");
    if (!source) source = attribute_url_value(attributes, "data");
    // In braille mode an image outside a link gets no image URL, though its source can still
    // supply the file name for the label.
    if (source && !(parse_options->braille && !e->link)) e->image_link = resolve_relative_url(e->base_url, source);
    if (shown)
        image_graphics(attributes, source, usemap, server_map, listed);
    else
        image_text(attributes, source, map_element != nullptr, server_map);
    // The helpers have pushed and removed elements, so the top is fetched again. Its image URL is
    // dropped, or the text after the image would still carry it.
    e = top_element();
    if (e->image_link) mem_free(e->image_link);
    e->image_link = nullptr;
    html_stack_changed = 1;
    if (map_element) remove_open_element(map_element);
    if (source) mem_free(source);
    if (usemap) mem_free(usemap);
}

void handle_image_tag(const char *attributes) {
    // An onload handler is announced with the script code and no source, ahead of the image
    // itself.
    if (has_attribute(attributes, "onload")) html_special(special_script, nullptr);
    handle_image_in_control(attributes, 1);
}

static void embedded_object(const char *attributes, int is_object) {
    open_element *e = top_element();
    char *type = attribute_value(attributes, "type");
    char *saved_base = nullptr;
    bool own_base = false;
    // A codebase replaces the element's base URL for the length of this call, so the image's
    // addresses are resolved against it. The old text is set aside rather than released, and
    // own_base records that it must be put back.
    if (char *codebase = attribute_url_value(attributes, "codebase")) {
        if (char *base = resolve_relative_url(e->base_url, codebase)) {
            saved_base = e->base_url;
            e->base_url = new_shared_text(base);
            mem_free(base);
            own_base = true;
        }
        mem_free(codebase);
    }
    char *source = attribute_url_value(attributes, "src");
    if (!source) source = attribute_url_value(attributes, "data");
    // The type is worked out from the source only when the tag gives none.
    if (!type && source) type = content_type_of(nullptr, source);
    if (type && image_type_supported_hook(type)) {
        handle_image_in_control(attributes, 1);
        // Set once the image has gone out, so it hides only what follows: the fallback content
        // that an OBJECT may hold. EMBED has no such content.
        if (is_object) top_element()->invisible = 1;
    } else if (source) {
        put_link_line("", is_object ? "[OBJ]" : "[EMBED]", source, "");
    }
    if (own_base) {
        drop_shared_text(e->base_url);
        e->base_url = saved_base;
    }
    if (type) mem_free(type);
    if (source) mem_free(source);
}

void handle_object_tag(const char *attributes) { embedded_object(attributes, 1); }
void handle_embed_tag(const char *attributes) { embedded_object(attributes, 0); }
