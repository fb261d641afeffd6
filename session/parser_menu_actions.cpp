// The view's actions behind the popup menus that the HTML parser builds
// (select controls, client-side image maps).  The view that owns field
// editing and navigation is not built yet: choosing an entry changes
// nothing, and no select control is current.
#include "html/neighbours.h"

void select_option_chosen(terminal *, void *, void *) {}

int current_select_index(session *) { return -1; }

void follow_map_area(terminal *, void *, void *) {}
