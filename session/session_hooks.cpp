/*
 * Defines the shared hook records and the request serial, zero until they are set.
 */
#include "session/session_hooks.h"

session_menu_hooks menu_hooks;
session_script_hooks script_hooks;
uint32_t script_request_serial = 0;
