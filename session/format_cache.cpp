#include "session/format_cache.h"

#include "core/memory_release.h"

// Formatted documents are not kept yet (each is freed by the frame that
// showed it), so the cache is always empty and its hook has nothing to give
// back.
int shrink_format_cache(int) { return MR_EMPTY; }

void init_format_cache(void) { add_memory_release_hook(shrink_format_cache, "format"); }
