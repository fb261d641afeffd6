// The cache of formatted documents.
#ifndef ZIVRA_SESSION_FORMAT_CACHE_H
#define ZIVRA_SESSION_FORMAT_CACHE_H

// Registers the cache's release hook "format".
void init_format_cache(void);
// Kind 0 keeps the limit, 1 frees some, 2 frees all.
int shrink_format_cache(int kind);

#endif
