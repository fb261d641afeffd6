// The document cache: what the protocol handlers fetched, keyed by URL, held
// as sorted, non-overlapping fragments so data may arrive out of order and
// be overwritten.  Positions are 64-bit so files over 2 GiB fit.
#ifndef ZIVRA_NET_DOCUMENT_CACHE_H
#define ZIVRA_NET_DOCUMENT_CACHE_H

#include <cstdint>

#include "core/zivra.h"

// A fragment's block has a byte of room behind its capacity, so that a
// reader can end its data with a NUL and read it as text where it lies (a
// page of many megabytes is not copied to be parsed).
struct fragment {
    fragment *next;
    fragment *prev;
    int64_t offset;
    int length;
    int capacity;
    char data[];
};

// What a fragment's capacity is rounded with: the block plus the
// allocator's own overhead ends just below a whole number of pages.
constexpr int fragment_rounding_overhead = 88;
// The largest fragment, record included.
constexpr int64_t fragment_size_limit = 0x7fffffe7;

struct cached_document {
    cached_document *next;
    cached_document *prev;
    char *url;
    char *header;
    int http_code;
    char *redirect;
    int redirect_get;
    int64_t length;
    int incomplete;
    int gc_mark;
    char *last_modified;
    long expires; // 0 none, 1 expired, else the time in seconds
    int64_t data_size;
    list_head fragments;
    int data_change_count;
    int rewrite_count;
    int lock_count;
    char *tls_cipher;
};

extern list_head document_cache_list;
extern int cache_change_counter;
extern int fragment_page_size;
extern int64_t cache_total_size;

const char *cache_key_of_url(const char *url);
int find_cached_document(const char *url, cached_document **entry);
int get_or_create_cached_document(const char *url, cached_document **entry);
int store_fragment(cached_document *entry, int64_t offset, const char *bytes, int length);
void join_leading_fragments(cached_document *entry);
void cut_cached_document(cached_document *entry, int64_t position, int shrink);
// The first fragment left, or the list head (compare with &entry->fragments).
void *drop_cached_data_before(cached_document *entry, int64_t position);
void clear_cached_document(cached_document *entry);
void drop_cached_document(cached_document *entry);
// 1 total size, 2 entries, 3 locked entries, 4 entries being loaded, 9 the
// list head.
intptr_t cache_info(int query);
void register_document_cache(void);
int shrink_document_cache(int kind);

#endif
