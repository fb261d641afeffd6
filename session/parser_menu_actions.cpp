// The view's action behind the image-map menus that the HTML parser
// builds.  Image maps are not followed yet: choosing an area changes
// nothing.
#include "html/neighbours.h"

void follow_map_area(terminal *, void *, void *) {}
