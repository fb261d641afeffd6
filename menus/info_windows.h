// The Resources and Memory info boxes: live counters of the running
// program, replaced by a fresh box every 100 ms until the user closes them.
#ifndef ZIVRA_MENUS_INFO_WINDOWS_H
#define ZIVRA_MENUS_INFO_WINDOWS_H

struct terminal;

constexpr int info_refresh_ms = 100;

// Menu actions: terminal, an unread data word, the session.
void show_resource_info(terminal *term, void *data, void *ses);
void show_memory_info(terminal *term, void *data, void *ses);

#endif
