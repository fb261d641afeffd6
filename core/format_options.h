// The formatting options of one formatted document.  The record belongs to
// the document formatter; the character-set unit reads the output code page
// and the kind from it, and the dump and the option helpers fill the rest.
// Two documents formatted with equal options may share a cached layout, so
// the fields stay in this order.
#ifndef ZIVRA_CORE_FORMAT_OPTIONS_H
#define ZIVRA_CORE_FORMAT_OPTIONS_H

// What the source is (the `kind` field).
enum { format_kind_html = 0, format_kind_plain_text = 1, format_kind_image = 2 };

struct format_options {
    int width, height;           // cells in text mode, pixels in graphics mode
    int x, y;                    // where the frame sits on the screen
    int color_mode;              // the terminal profile's colour setting; 3 without a profile
    int terminal_code_page;      // code page the document is shown in (entities expand into it)
    int assumed_code_page;       // used when the document names none
    int hard_assume;             // use the assumed code page even when the document names one
    int braille;
    int tables;
    int frames;
    int images;
    int image_names;
    int margin;                  // 0 to 9
    int scripts;
    int kind;                    // format_kind_*: plain text expands no entities
    int numbered_links;
    int table_order;
    int auto_refresh;
    int text_color, background_color, link_color, visited_color;  // 0xRRGGBB
    char *frame_name;            // owned; NULL for none
    int font_size;
    int display_images;
    int image_scale;             // percent
    double aspect;
    int aspect_on;
    int used_code_page;          // filled in by the formatter; not compared
};

// All zero: what text conversion uses outside documents.
extern format_options default_format_options;

#endif
