// Frames and framesets become special items (codes 4 and 5) with their
// sizes in window units; with frames off, and for IFRAME always, frames are
// lines of links instead, and so are the LINK elements of the head.
#ifndef ZIVRA_HTML_FRAMES_H
#define ZIVRA_HTML_FRAMES_H

struct frameset_layout;

// Special code 4; valid during the call only.
struct frameset_params {
    frameset_layout *parent; // NULL for a top-level frameset
    int columns;             // at least 1
    int rows;                // at least 1
    int *column_widths;
    int *row_heights;
};

// Special code 5; valid during the call only.
struct frame_params {
    frameset_layout *frameset;
    char *name; // never NULL
    char *url;  // absolute; "" without "src"
    int margin_width;  // -1 when absent or invalid
    int margin_height;
};

void handle_frameset_tag(const char *attributes);
void handle_frame_tag(const char *attributes);
void handle_iframe_tag(const char *attributes);
void handle_noframes_tag(const char *attributes);
void handle_link_tag(const char *attributes);

// A new array in *sizes with *count entries.
void parse_frame_sizes(const char *list, int total, int pixel_unit, int **sizes, int *count);

#endif
