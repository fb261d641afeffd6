// Document cache entries, their fragments and the release hook "file".
#include "net/document_cache.h"

#include <unistd.h>

#include "core/memory_release.h"
#include "net/net_options.h"
#include "net/scheduler.h"

// Keeps fetched documents in one list, the most recently found in front, each with its data as
// fragments sorted by offset. Bytes enter through store_fragment, which may overwrite, merge or
// cut what is stored; join_leading_fragments then turns the run from position 0 into a single
// block. The data_size of an entry counts the bytes in its fragments, and cache_total_size is the
// sum over the list, so both must move together. When memory is to be released,
// shrink_document_cache checks that sum and drops entries from the back, passing over those that
// are locked or loading.
list_head document_cache_list = {&document_cache_list, &document_cache_list};
int cache_change_counter = 1;
// Has to be a power of two, because store_fragment uses the value minus one as a bit mask.
int fragment_page_size = 4096;
int64_t cache_total_size;

namespace {

// Answers the current count and steps it. The step is done unsigned, so after INT_MAX the counter
// goes on with negative numbers instead of overflowing; compare counts for equality, not for
// order.
int next_change_count(void) {
    int c = cache_change_counter;
    cache_change_counter = static_cast<int>(static_cast<uint32_t>(cache_change_counter) + 1);
    return c;
}

fragment *first_fragment(cached_document *e) { return static_cast<fragment *>(e->fragments.next); }
// The list head sits inside the entry and is no fragment, so its address has to be tested before
// offset or length is read.
bool is_head(cached_document *e, fragment *f) { return static_cast<void *>(f) == &e->fragments; }
int64_t end_of(const fragment *f) { return f->offset + f->length; }

// To be called whenever the length of a linked fragment changes or a fragment comes or goes;
// otherwise the sum check in shrink_document_cache ends in internal_error.
void change_data_size(cached_document *e, int64_t delta) {
    e->data_size += delta;
    cache_total_size += delta;
}

// Every fragment has a byte of room behind its capacity, for the NUL a
// reader ends the data with (see struct fragment).
long fragment_block_size(int64_t capacity) { return static_cast<long>(offsetof(fragment, data) + capacity + 1); }

// The fragment comes back unlinked and with its data unfilled; the caller copies the bytes, links
// it and accounts for its size.
fragment *new_fragment(int64_t offset, int n, int capacity) {
    fragment *f = static_cast<fragment *>(mem_alloc(fragment_block_size(capacity)));
    f->offset = offset;
    f->length = n;
    f->capacity = capacity;
    return f;
}

// Reallocates a linked fragment to exactly `length` bytes of room.
fragment *resize_fragment(fragment *f, int64_t length) {
    if (length > fragment_size_limit) too_large_block(__FILE__, __LINE__);
    // The block may move when reallocated, which would leave its neighbours pointing at the old
    // address. So it is unlinked first and put back behind the same predecessor; callers must go
    // on with the returned pointer.
    void *prev = f->prev;
    del_from_list(f);
    f = static_cast<fragment *>(mem_realloc(f, fragment_block_size(length)));
    f->capacity = static_cast<int>(length);
    list_insert_after(f, prev);
    return f;
}

// Folds every later fragment that starts inside f into f.  f's bytes win:
// they are the newest.  Answers whether any overlapped byte differed.
bool merge_following(cached_document *e, fragment *f) {
    bool differs = false;
    for (;;) {
        fragment *n = f->next;
        // Fragments that merely touch stay separate; only a real overlap is folded.
        if (is_head(e, n) || n->offset >= end_of(f)) break;
        int64_t f_end = end_of(f), n_end = end_of(n);
        int64_t overlap_end = n_end < f_end ? n_end : f_end;
        size_t overlap = static_cast<size_t>(overlap_end - n->offset);
        if (std::memcmp(f->data + (n->offset - f->offset), n->data, overlap)) differs = true;
        // Example: f covers 0 to 100 and n covers 80 to 130. The 20 shared bytes are compared, the
        // 30 behind them are copied over, and the size changes by +30 and then -50, which removes
        // the 20 bytes that were counted twice.
        if (n_end > f_end) {
            f = resize_fragment(f, n_end - f->offset);
            std::memcpy(f->data + (f_end - f->offset), n->data + (f_end - n->offset),
                        static_cast<size_t>(n_end - f_end));
            int64_t grown = n_end - f_end;
            f->length = static_cast<int>(n_end - f->offset);
            change_data_size(e, grown);
        }
        change_data_size(e, -static_cast<int64_t>(n->length));
        del_from_list(n);
        mem_free(n);
    }
    return differs;
}

} // namespace

const char *cache_key_of_url(const char *url) {
    if (std::strlen(url) >= 8 && !compare_prefix_nocase(url, "proxy://")) {
        const char *slash = std::strchr(url + 8, '/');
        if (slash) return slash + 1;
    }
    return url;
}

int find_cached_document(const char *url, cached_document **entry) {
    const char *key = cache_key_of_url(url);
    cached_document *e;
    foreach (cached_document, e, document_cache_list)
        if (!std::strcmp(e->url, key)) {
            // This move keeps the list in order of use, which shrink_document_cache relies on when
            // it starts from the back. On a miss *entry is left as it was.
            move_to_front(document_cache_list, e);
            *entry = e;
            return 0;
        }
    return -1;
}

int get_or_create_cached_document(const char *url, cached_document **entry) {
    if (!find_cached_document(url, entry)) return 0;
    // Trimming comes before the new entry exists, so it cannot drop that one. It may drop other
    // entries that are neither locked nor loading, so pointers to those must not be kept across
    // this call.
    release_memory(MR_TRIM);
    cached_document *e = mem_calloc_record(cached_document);
    e->url = copy_text(cache_key_of_url(url));
    e->incomplete = 1;
    e->http_code = -1;
    init_list(e->fragments);
    // Both counts come from the shared counter, so an entry made again for the same URL does not
    // start with the counts of its predecessor.
    e->data_change_count = next_change_count();
    e->rewrite_count = next_change_count();
    add_to_list(document_cache_list, e);
    *entry = e;
    return 0;
}

// Writes n bytes at position a, the new bytes winning over stored ones. Answers 0 when there was
// nothing to write or the range lay wholly inside one fragment, and 1 when data was added.
// Fragment pointers held by the caller may be invalid afterwards.
int store_fragment(cached_document *e, int64_t a, const char *bytes, int n) {
    if (n <= 0) return 0;
    // With 4096-byte pages, 100 bytes give (188 | 4095) - 88 = 4007 bytes of room. 4007 bytes
    // still fit that size, while 4008 give 8103. The result is never below n.
    int64_t capacity = ((static_cast<int64_t>(n) + fragment_rounding_overhead) | (fragment_page_size - 1)) -
                       fragment_rounding_overhead;
    // Since n is at most capacity, this also keeps a + n from overflowing.
    if (a < 0 || a > INT64_MAX - capacity || capacity > fragment_size_limit) too_large_block(__FILE__, __LINE__);
    int64_t b = a + n;
    if (e->length < b) e->length = b;
    e->data_change_count = next_change_count();
    // A plain append behind the last fragment changes data_change_count alone; a first write, a
    // gap or an overwrite changes rewrite_count too.
    if (list_empty(e->fragments) || a != end_of(static_cast<fragment *>(e->fragments.prev)))
        e->rewrite_count = next_change_count();

    bool differs = false;
    int result = 1;
    fragment *place = nullptr; // insert a new fragment in front of this one
    fragment *current = nullptr;
    // The first fragment that ends at or after a, found from the end: the
    // bytes of a download mostly go behind the last ones, and a long
    // listing made line by line has thousands of fragments before them.
    fragment *first = reinterpret_cast<fragment *>(&e->fragments);
    // The list is sorted, so the search can stop at the first fragment that ends before a. If even
    // the last one does, first stays the list head, the next loop does not run and the data goes
    // to the end.
    for (fragment *t = static_cast<fragment *>(e->fragments.prev); !is_head(e, t) && end_of(t) >= a;
         t = static_cast<fragment *>(t->prev))
        first = t;
    // Runs at most once: the data goes in front of f, into f, or behind it.
    for (fragment *f = first; !is_head(e, f); f = static_cast<fragment *>(f->next)) {
        if (f->offset > a) {
            place = f;
            break;
        }
        int64_t f_end = end_of(f);
        // When a is exactly the end of f, the comparison covers zero bytes and this is a plain
        // append.
        if (b > f_end) {
            if (std::memcmp(f->data + (a - f->offset), bytes, static_cast<size_t>(f_end - a))) differs = true;
            // Example: f starts at 0 with 4000 bytes and room for 4007. Seven more bytes are
            // written in place; eight would end at 4008, so f stays as it is and a new fragment at
            // 4000 follows it.
            if (f->capacity >= b - f->offset) {
                std::memcpy(f->data + (a - f->offset), bytes, static_cast<size_t>(n));
                change_data_size(e, b - f_end);
                f->length = static_cast<int>(b - f->offset);
                current = f;
            } else {
                // The part of f from a onward is given up here, because the new fragment will hold
                // those positions.
                change_data_size(e, -(f_end - a));
                f->length = static_cast<int>(a - f->offset);
                place = f->next;
            }
        } else {
            if (std::memcmp(f->data + (a - f->offset), bytes, static_cast<size_t>(n))) differs = true;
            std::memcpy(f->data + (a - f->offset), bytes, static_cast<size_t>(n));
            current = f;
            result = 0;
        }
        break;
    }
    if (!current) {
        // Inserting in front of the list head means appending at the end.
        if (!place) place = reinterpret_cast<fragment *>(&e->fragments);
        current = new_fragment(a, n, static_cast<int>(capacity));
        std::memcpy(current->data, bytes, static_cast<size_t>(n));
        list_insert_after(current, place->prev);
        change_data_size(e, n);
    }
    // A new fragment can reach into the ones behind it as well.
    if (merge_following(e, current)) differs = true;
    // A byte that differs makes all data behind the write stale. If 10000 bytes are stored and 100
    // changed ones arrive at 200, only the first 300 remain and the entry counts as incomplete;
    // resending identical bytes cuts nothing.
    if (differs) cut_cached_document(e, b, 0);
    return result;
}

// Replaces the gapless run from position 0 by one fragment without spare room. Data behind a gap
// is left alone, and pointers to the joined fragments become invalid.
void join_leading_fragments(cached_document *e) {
    if (list_empty(e->fragments)) return;
    fragment *first = first_fragment(e);
    if (first->offset != 0) return;
    int64_t total = first->length;
    fragment *last = first;
    for (fragment *n = last->next; !is_head(e, n); n = n->next) {
        if (n->offset < end_of(last)) internal_error("fragments overlay");
        if (n->offset != end_of(last)) break;
        total += n->length;
        last = n;
    }
    // A single fragment with spare room is still copied, to give that room back.
    if (last == first && first->length == first->capacity) return;
    // A run too long for one fragment stays in pieces: readers see the
    // first piece rather than the program stopping.
    if (total > fragment_size_limit) return;
    fragment *j = new_fragment(0, static_cast<int>(total), static_cast<int>(total));
    int64_t at = 0;
    fragment *f = first;
    for (;;) {
        fragment *n = f->next;
        std::memcpy(j->data + at, f->data, static_cast<size_t>(f->length));
        at += f->length;
        // Has to be worked out before f is freed. The sizes need no change, since the joined
        // fragment holds as many bytes as the pieces did.
        bool done = f == last;
        del_from_list(f);
        mem_free(f);
        if (done) break;
        f = n;
    }
    add_to_list(e->fragments, j);
}

// Removes the data from position onward; a nonzero shrink also gives back the unused room of the
// fragment that is cut. A position at or past the known length leaves length and incomplete
// unchanged.
void cut_cached_document(cached_document *e, int64_t position, int shrink) {
    if (position < e->length) {
        e->length = position;
        e->incomplete = 1;
    }
    fragment *f = first_fragment(e);
    while (!is_head(e, f)) {
        fragment *n = f->next;
        if (f->offset >= position) {
            change_data_size(e, -static_cast<int64_t>(f->length));
            del_from_list(f);
            mem_free(f);
        } else if (end_of(f) > position) {
            change_data_size(e, -(end_of(f) - position));
            f->length = static_cast<int>(position - f->offset);
            // The block may move, but n was fetched before and f is not used again.
            if (shrink) resize_fragment(f, f->length);
        }
        f = n;
    }
}

void *drop_cached_data_before(cached_document *e, int64_t position) {
    fragment *f = first_fragment(e);
    while (!is_head(e, f)) {
        fragment *n = f->next;
        if (end_of(f) <= position) {
            change_data_size(e, -static_cast<int64_t>(f->length));
            del_from_list(f);
            mem_free(f);
        } else {
            if (f->offset < position) {
                // Example: a fragment at 100 with 50 bytes and position 120 loses 20 bytes; the
                // other 30 move to the front of the block and its offset becomes 120. Positions
                // still count from the start of the document.
                int64_t gone = position - f->offset;
                std::memmove(f->data, f->data + gone, static_cast<size_t>(f->length - gone));
                f->length -= static_cast<int>(gone);
                f->offset = position;
                change_data_size(e, -gone);
            }
            return f;
        }
        f = n;
    }
    return &e->fragments;
}

// Empties the data but keeps the entry in the list, with its URL, header and redirect.
void clear_cached_document(cached_document *e) {
    e->data_change_count = next_change_count();
    e->rewrite_count = next_change_count();
    while (!list_empty(e->fragments)) {
        fragment *f = first_fragment(e);
        del_from_list(f);
        mem_free(f);
    }
    if (e->last_modified) mem_free(e->last_modified);
    e->last_modified = nullptr;
    e->length = 0;
    e->incomplete = 1;
    // The loop above frees fragments without change_data_size, so their whole size is taken off
    // here at once.
    cache_total_size -= e->data_size;
    e->data_size = 0;
}

void drop_cached_document(cached_document *e) {
    if (e->lock_count) internal_error("deleteing locked cache entry");
    if (cached_document_is_loading(e)) internal_error("deleting loading cache entry");
    // Has to come before the entry is freed, since it takes the entry's bytes off the total and
    // frees the fragments and last_modified.
    clear_cached_document(e);
    del_from_list(e);
    mem_free(e->url);
    if (e->header) mem_free(e->header);
    if (e->redirect) mem_free(e->redirect);
    if (e->tls_cipher) mem_free(e->tls_cipher);
    mem_free(e);
}

intptr_t cache_info(int query) {
    intptr_t n = 0;
    cached_document *e;
    switch (query) {
    case 1: return static_cast<intptr_t>(cache_total_size);
    case 2: return list_size(document_cache_list);
    case 3:
        foreach (cached_document, e, document_cache_list)
            if (e->lock_count) n++;
        return n;
    case 4:
        foreach (cached_document, e, document_cache_list)
            if (cached_document_is_loading(e)) n++;
        return n;
    case 9: return reinterpret_cast<intptr_t>(&document_cache_list);
    }
    internal_error("cache_info: bad request");
}

void register_document_cache(void) {
    long page = sysconf(_SC_PAGESIZE);
    // Other values, including a failed query (-1) and pages of 65536 bytes, leave the default of
    // 4096 in place.
    if (page > 0 && page <= 0xffff && !(page & (page - 1))) fragment_page_size = static_cast<int>(page);
    add_memory_release_hook(shrink_document_cache, "file");
}

// MR_ONE frees nothing here, MR_TRIM brings the cache below its limit, and other kinds drop each
// entry that is neither locked nor loading.
int shrink_document_cache(int kind) {
    int result = 0;
    if (kind == MR_ONE) goto done;
    {
        // First the bytes that could be freed, without locked and loading entries; in the walk
        // below, what would remain of them once the marked entries are gone.
        int64_t free_amount = cache_total_size, sum = 0;
        cached_document *e;
        foreach (cached_document, e, document_cache_list) {
            if (e->lock_count || cached_document_is_loading(e)) {
                free_amount -= e->data_size;
                if (free_amount < 0) {
                    internal_error("cache_size underflow: %ld", static_cast<long>(free_amount));
                }
            }
            sum += e->data_size;
        }
        if (cache_total_size != sum) {
            internal_error("cache size badly computed: %ld != %ld", static_cast<long>(cache_total_size),
                           static_cast<long>(sum));
        }
        int64_t limit = net_memory_cache_size();
        // Trimming starts above the limit but goes down to nine tenths of it, so that the next few
        // bytes do not start it again.
        int64_t target = limit * 9 / 10;
        if (kind == MR_TRIM && free_amount <= limit) goto done;
        cached_document *last_walked = nullptr;
        foreachback (cached_document, e, document_cache_list) {
            if (kind == MR_TRIM && free_amount <= target) break;
            // Ends as the frontmost entry visited. The later loops start here, so they see only
            // marks set in this walk and none left from an earlier one.
            last_walked = e;
            if (e->lock_count || cached_document_is_loading(e)) {
                e->gc_mark = 0;
                continue;
            }
            e->gc_mark = 1;
            free_amount -= e->data_size;
            if (free_amount < 0) internal_error("cache_size underflow: %ld", static_cast<long>(free_amount));
        }
        // Reaching the head means all that can be freed has been marked, so nothing may remain.
        if (static_cast<void *>(e) == &document_cache_list && free_amount != 0) {
            internal_error("cache_size(%ld) is larger than size of all objects(%ld)",
                           static_cast<long>(cache_total_size), static_cast<long>(cache_total_size - free_amount));
        }
        if (!last_walked) goto done;
        if (kind == MR_TRIM) {
            // Spares marked entries that still fit, the more recently used first. With a limit of
            // 1000, a target of 900 and 1100 bytes to free from, the walk marks entries of 50 and
            // 500, leaving 550. Keeping the 500 would make 1050, so it goes; keeping the 50 makes
            // 600, so it stays.
            for (e = last_walked; static_cast<void *>(e) != &document_cache_list; e = e->next)
                if (e->gc_mark && e->data_size + free_amount <= target) {
                    free_amount += e->data_size;
                    e->gc_mark = 0;
                }
        }
        for (e = last_walked; static_cast<void *>(e) != &document_cache_list;) {
            // Fetched first, because dropping e frees it.
            cached_document *n = e->next;
            if (e->gc_mark) {
                drop_cached_document(e);
                result |= MR_FREED;
            }
            e = n;
        }
    }
done:
    if (list_empty(document_cache_list)) result |= MR_EMPTY;
    return result;
}
