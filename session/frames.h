// Frames: what a part of a session window shows.
#ifndef ZIVRA_SESSION_FRAMES_H
#define ZIVRA_SESSION_FRAMES_H

#include "core/format_options.h"
#include "core/zivra.h"

struct session;
struct objreq;
struct formatted_document;
struct location;
struct view_state;
struct subresource_list;
struct script_state;

// Pixels between two frames of a frameset in graphics mode, where their
// border is drawn.
constexpr int graphics_frame_border = 2;

struct frame_data {
    frame_data *next, *prev;  // in the parent's subframes
    frame_data *parent;
    struct session *session;
    struct location *loc;
    view_state *vs;  // the location's
    formatted_document *document;  // locked while the frame holds it
    int width, height, x, y;
    int drawn_scroll_x, drawn_scroll_y;
    uint32_t *link_backgrounds;  // owned
    int link_background_count;
    int depth;
    objreq *loading_request;
    char *fragment_to_apply;
    char *fragment_applied;
    subresource_list *subresources;
    list_head subframes;
    int64_t next_redraw_time;
    int done;
    int partial;
    int script_scan_position;
    int active;
    int id;  // the frame number
    int margin_width, margin_height;
    script_state *script;
    int object_redraw_timer;
    int refresh_timer;
    char *frameset_onload;
    // A search asked for while the page was still being laid out: 0 none,
    // 1 the next match, 2 a new search; in which direction.
    int waiting_search;
    int waiting_search_direction;
};

frame_data *new_frame_data(session *owner, frame_data *parent);
// Releases what the frame holds and leaves it empty but reusable.
void clear_frame_data(frame_data *frame);
// Where the frame's document came from: the current URL of its own request,
// or of the nearest frame above it with one (a nested frameset has none);
// nullptr when there is none.
const char *frame_source_url(frame_data *frame);

#endif
