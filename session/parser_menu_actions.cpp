// The view's action behind the image-map menus that the HTML parser builds:
// choosing an entry follows its area.
#include "session/parser_menu_actions.h"

#include "html/image_maps.h"
#include "session/key_dispatch.h"
#include "session/navigation.h"

// Pages hand no scripts to the engine yet, so an area's onclick text is not
// run and nothing waits for it: the area's URL is followed at once.
void follow_map_area(terminal *, void *data, void *ses_data) {
    map_link *area = static_cast<map_link *>(data);
    session *ses = static_cast<session *>(ses_data);
    if (!area || !ses || !area->url) return;
    navigate_to_target(ses, nullptr, area->url, area->target, active_frame(ses), -1, 0, 0, 0);
}
