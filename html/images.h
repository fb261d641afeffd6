// Images and embedded objects: an image becomes an image_spec for the
// graphics formatter (special code 7) when images are shown, else a short
// text (its alternative text or a bracketed placeholder), possibly a link.
#ifndef ZIVRA_HTML_IMAGES_H
#define ZIVRA_HTML_IMAGES_H

// Image align values.
enum {
    image_align_none = -1,
    image_align_left = 0,
    image_align_center = 1,
    image_align_right = 2,
    image_align_bottom = 5,
    image_align_middle = 6,
    image_align_top = 7,
};

// Special code 7.  The parser frees url, name, alt and source after the
// call; the map URL passes to the formatter.
struct image_spec {
    char *url;    // absolute
    int width;    // -1 when absent or bad
    int height;   // -1 when absent or bad
    int link_index; // filled in by the graphics formatter
    int ordinal;    // filled in by the graphics formatter
    char *name;   // "id", else "name"
    char *alt;    // "title", else "alt"
    char *source; // "src", "dynsrc" or "data" as written
    int border;   // -1 when absent
    int vspace;
    int hspace;
    int align;
    int server_map; // an ismap image inside a link
    int listed;     // not part of a form control
    char *map_url;  // absolute "usemap" URL, or NULL
};

// The prefix of a client-side image map link.
constexpr const char map_link_prefix[] = "MAP@";

void handle_image_tag(const char *attributes);
// With listed 0 for an image button.
void handle_image_in_control(const char *attributes, int listed);
void handle_object_tag(const char *attributes);
void handle_embed_tag(const char *attributes);

#endif
