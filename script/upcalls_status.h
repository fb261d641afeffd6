// window.status and window.defaultStatus, and the frames a window sees.
#ifndef ZIVRA_SCRIPT_UPCALLS_STATUS_H
#define ZIVRA_SCRIPT_UPCALLS_STATUS_H

#include "script/builtin_browser_upcalls.h"

#include <cstdint>

struct frame_data;

void jsint_collect_all_objects(intptr_t **array, int *count, frame_data *frame, frame_data *requester);

#endif
