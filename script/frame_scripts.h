// The script state of frames: the context a page's scripts share, the
// queue their code waits in, and the page source as document.write left it.
#ifndef ZIVRA_SCRIPT_FRAME_SCRIPTS_H
#define ZIVRA_SCRIPT_FRAME_SCRIPTS_H

#include "script/builtin_browser_upcalls.h"

#include <cstdint>

#include "core/zivra.h"
#include "session/session_hooks.h"
#include "terminal/event.h"

struct frame_data;
struct script_context;
struct session;

struct script_request {
    script_request *next, *prev;
    int guarded_form;
    int onsubmit_tag;
    event saved_event;
    int write_pos;
    int wrote;
    int length;
    uint32_t serial;
    int32_t element_id;  // whose handler the code is; 0 for none
    int engine_text;     // the code is an engine text, not the page's bytes
    char code[];
};

// A picture's source a script set, put back when the page is laid out anew.
struct kept_image_source {
    int32_t image;  // its number in the document
    char *url, *src;
};

struct script_state {
    script_context *context;
    list_head queue;
    script_request *active;
    char *written_source;
    int written_length;
    int written_capacity;  // bytes allocated for written_source
    int reformat_pending;
    int written_charged;
    // The page a script writes after the document has loaded (from a
    // handler, a timer or onload): it replaces the document once the run
    // ends.  Charged to the script memory like written_source.
    char *new_page;
    int new_page_length;
    int new_page_capacity;
    int new_page_open;
    // A title a script gave the page, kept when the page is formatted again.
    char *assigned_title;
    kept_image_source *kept_images;
    int kept_image_count;
};

// 0 created, 1 failed.
int jsint_create_state(frame_data *frame);
void jsint_destroy_state(frame_data *frame);
void jsint_run_next_script(frame_data *frame);
void jsint_done_execution(frame_data *frame);
// 1 and the bounds when document.write has rewritten the frame's source.
int jsint_get_written_source(frame_data *frame, char **start, char **end);
void jsint_run_javascript_url(session *ses, const char *url);
void jsint_redispatch_event(frame_data *frame, event *ev);
// Keeps the title a script set over the frame's newly formatted document.
void jsint_keep_script_title(frame_data *frame);
// Remembers the source a script gave a picture of the frame's page, and
// gives the pictures of the newly formatted document those sources again.
void jsint_remember_image_source(frame_data *frame, int32_t image, const char *url, const char *src);
void jsint_keep_script_images(frame_data *frame);
// True while the frame has code running or waiting.
int script_busy(frame_data *frame);

#endif
