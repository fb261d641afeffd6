// document.links and document.forms, and the attributes of links and forms.
#ifndef ZIVRA_SCRIPT_UPCALLS_LINKS_H
#define ZIVRA_SCRIPT_UPCALLS_LINKS_H

#include "script/builtin_browser_upcalls.h"

#endif
