// The cache of formatted documents.
#ifndef ZIVRA_SESSION_FORMAT_CACHE_H
#define ZIVRA_SESSION_FORMAT_CACHE_H

// Registers the cache's release hook "format".
void init_format_cache(void);

#endif
