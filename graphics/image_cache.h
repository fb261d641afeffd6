// The image cache: every cached image, most recently used first.  Entries
// no image object uses stay until memory pressure frees them.
#ifndef ZIVRA_GRAPHICS_IMAGE_CACHE_H
#define ZIVRA_GRAPHICS_IMAGE_CACHE_H

#include "core/zivra.h"

struct cached_image;

extern list_head image_cache_list;

void imgcache_register_shrink(void);
int imgcache_shrink(int kind);
int imgcache_info(int query);
int image_size(cached_image *image);

// Tests only: the cache must be empty; forgets the current image pointers.
void reset_image_cache_for_tests(void);

#endif
