// Least form of an image's new source from a script: the image stays as it
// is and the request is never answered (the waiting context keeps it until
// it is freed).
#include "script/browser_upcalls.h"
#include "script/script_bindings.h"

void js_upcall_set_image_src(void *) {}
