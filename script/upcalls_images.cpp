// The image upcalls.  Images become objects only on graphics pages, and the
// graphics image list is not yet reachable from the script side, so every
// page answers as a text-mode page does: it has no images, and a question
// about one gets "none".
#include "core/zivra.h"
#include "script/builtin_browser_upcalls.h"

int32_t *js_upcall_get_images(frame_data *, int32_t, int *count) {
    *count = 0;
    return nullptr;
}
char *js_upcall_get_image_src(frame_data *, int32_t, int32_t) { return nullptr; }
int js_upcall_get_image_border(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_image_complete(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_get_image_height(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_get_image_hspace(frame_data *, int32_t, int32_t) { return -1; }
char *js_upcall_get_image_name(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_image_name(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
char *js_upcall_get_image_alt(frame_data *, int32_t, int32_t) { return nullptr; }
void js_upcall_set_image_alt(frame_data *, int32_t, int32_t, char *text) { mem_free(text); }
int js_upcall_get_image_vspace(frame_data *, int32_t, int32_t) { return -1; }
int js_upcall_get_image_width(frame_data *, int32_t, int32_t) { return -1; }
