// Form controls and named anchors as scripts read and change them.  The
// declarations are shared with the built-in objects that call them: arrays
// and texts handed back are new (mem_free), -1 or none when nothing is
// found, and every text argument is taken over.
#ifndef ZIVRA_SCRIPT_UPCALLS_FORMS_H
#define ZIVRA_SCRIPT_UPCALLS_FORMS_H

#include "script/builtin_browser_upcalls.h"

#endif
