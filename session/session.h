// A session: one browsing window with its frame tree, history and the
// navigation in progress.
#ifndef ZIVRA_SESSION_SESSION_H
#define ZIVRA_SESSION_SESSION_H

#include "core/options.h"
#include "core/zivra.h"
#include "session/frames.h"

struct terminal;
struct window;
struct event;
struct objreq;
struct view_state;

// A history entry; sublocations mirror the frame tree it was shown in.
struct location {
    location *next, *prev;
    location *parent;
    char *frame_name;  // owned or NULL
    char *url;         // owned or NULL; POST data after byte 0x01
    char *referrer;    // owned or NULL
    // The anchor the entry was opened at, without '#' (owned or NULL): the
    // URL stays the cache's key, one for every anchor of a page.
    char *fragment;
    list_head sublocations;
    view_state *vs;  // counted reference, shared with the frame that shows it
};

struct session;
typedef void (*pending_handler_fn)(session *ses);

struct session {
    session *next, *prev;
    list_head history;  // current entry first
    terminal *term;
    window *win;
    int id;  // the session number
    char *status_text;
    char *last_drawn_status;
    char *script_status;
    // window.status: stands in for the current link's address until the
    // cursor moves to another link or the page changes.
    char *window_status;
    frame_data *top_frame;
    objreq *pending_request;
    pending_handler_fn pending_handler;
    char *pending_target;
    frame_data *pending_source_frame;
    char *window_name;
    int pending_refresh;
    char *pending_fragment;
    struct html_options html;
    int repeat_count_flag, repeat_count;
    int next_cache_mode;
    objreq *query_request;
    char *open_with_command;
    int open_with_block;
    char *download_url;
    char *highlighted_search_word;
    char *last_search_word;
    int search_direction;
    int exit_question_open;
    list_head format_cache;
    char *image_map_base, *image_map_target;
    char *deferred_url;
    char *deferred_target;
    frame_data *deferred_source_frame;
    int deferred_form_number;
    int deferred_serial;
    int field_editing;
    int braille_cursor_target;
    int scroll_drag_state, scroll_drag_start, scroll_drag_offset;
    int back_arrow_width;
};

// Every session, newest first.
extern list_head sessions;

void session_window_handler(window *win, event *ev, int forward);
session *create_session(window *win);
void set_top_frame_geometry(session *ses);
// 0, or -1 when the block is shorter than its 12-byte head.
int start_session_from_info(session *ses, const char *block, int length);
void destroy_session(session *ses);

location *alloc_location(void);
location *push_new_location(session *ses);
void free_location(location *loc);
location *copy_location(session *ses, location *stop);
location *copy_sublocations(session *ses, location *destination, location *source, location *stop);
void replace_location_in_frames(frame_data *frame, location *old_location, location *new_location);
frame_data *push_top_location(session *ses);
frame_data *push_frame_location(session *ses, frame_data *frame);

// Each copies into the buffer (terminated) and returns it, or NULL.
char *current_page_url(session *ses, char *buffer, int size);
char *current_page_title(session *ses, char *buffer, int size);
char *current_link_url(session *ses, char *buffer, int size);

// The session a terminal's root window shows, or NULL.
session *session_of_terminal(terminal *term);

#endif
