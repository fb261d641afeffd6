// What scripts read of their document, window and the navigator: title,
// last change, user agent, referrer and window name.
#ifndef ZIVRA_SCRIPT_UPCALLS_DOCUMENT_H
#define ZIVRA_SCRIPT_UPCALLS_DOCUMENT_H

#include <cstdint>

struct frame_data;

// Every text is new (mem_free); null where the Part allows none.
char *js_upcall_get_title(frame_data *frame);
// Takes the text over.
void js_upcall_set_title(frame_data *frame, char *title);
char *js_upcall_document_last_modified(frame_data *frame, int32_t document_id);
char *js_upcall_get_useragent(frame_data *frame);
char *js_upcall_get_appname(void);
char *js_upcall_get_appcodename(void);
char *js_upcall_get_appversion(void);
char *js_upcall_get_referrer(frame_data *frame);
char *js_upcall_get_window_name(frame_data *frame);
void js_upcall_document_clear(frame_data *frame);

#endif
