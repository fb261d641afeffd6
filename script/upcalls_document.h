// What scripts read of their document, window and the navigator: title,
// last change, user agent, referrer and window name.
#ifndef ZIVRA_SCRIPT_UPCALLS_DOCUMENT_H
#define ZIVRA_SCRIPT_UPCALLS_DOCUMENT_H

#include "script/builtin_browser_upcalls.h"

#endif
