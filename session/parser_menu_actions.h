// The view's action behind the image-map menus that the HTML parser builds
// (html/neighbours.h's follow_map_area_hook).
#ifndef ZIVRA_SESSION_PARSER_MENU_ACTIONS_H
#define ZIVRA_SESSION_PARSER_MENU_ACTIONS_H

struct terminal;

void follow_map_area(terminal *term, void *area, void *session);

#endif
