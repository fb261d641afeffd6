// Until the image cache and the fonts exist, both are empty.
#include "core/memory_release.h"
#include "core/zivra.h"
#include "graphics/display_driver.h"

lru_cache font_cache;

int imgcache_info(int query) {
    if (query < 1 || query > 3) internal_error("imgcache_info: query %d", query);
    return 0;
}
