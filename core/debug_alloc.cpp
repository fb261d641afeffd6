// The debug allocator: every block carries a header naming who allocated
// it, a magic word and a one-byte red zone, so overruns and double frees are
// caught at the next free or resize, and what is never freed is listed at
// exit.  Also the three ways of reporting trouble.
#include "core/zivra.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint32_t magic_live = 0x000A110Cu;
constexpr uint32_t magic_freed = 0x0000F4EEu;
constexpr uint32_t magic_resizing = 0x04EA110Cu;
constexpr unsigned char red_zone = 'R';
constexpr unsigned char fill_shrunk = 0xFD;
#ifndef NDEBUG
constexpr unsigned char fill_fresh = 0xFC;
constexpr unsigned char fill_freed = 0xFE;
// The fills cover a block's first bytes only: a stale pointer or an unset
// field shows there, and a big buffer made and dropped again and again
// (a growing script string) is not written over twice each time.
constexpr size_t fill_limit = 4096;

size_t filled_part(long size) { return static_cast<size_t>(size) < fill_limit ? static_cast<size_t>(size) : fill_limit; }
#endif

struct debug_block_header {
    debug_block_header *next;
    debug_block_header *prev;
    uint32_t magic;
    long size;
    // Last, right before the data, where the inline helpers find it.
    dbg_block_note note;
};
static_assert(sizeof(debug_block_header) % 16 == 0, "data must keep the heap's alignment");
static_assert(sizeof(debug_block_header) == 64, "the header stays one cache line");
static_assert(offsetof(debug_block_header, note) + sizeof(dbg_block_note) == sizeof(debug_block_header),
              "the note ends where the data begins");

// The live-block list, newest first.
list_head live_blocks = {&live_blocks, &live_blocks};
long live_bytes;
long live_count;

char message_buffer[4096];

debug_block_header *header_of(void *p) {
    return reinterpret_cast<debug_block_header *>(static_cast<char *>(p) - sizeof(debug_block_header));
}
unsigned char *data_of(debug_block_header *h) { return reinterpret_cast<unsigned char *>(h + 1); }

[[noreturn]] void fatal_message(const char *text) {
    print_error("%s", text);
    fatal_exit_out_of_memory();
}

// A long page's layout touches tens of megabytes of fresh heap; in pages of
// 4 KiB that is a fault every few thousand cells written, a tenth of the
// time.  Each stretch the heap grows by is offered to the system for huge
// pages (it gives them only where asked).
constexpr uintptr_t huge_page = uintptr_t{2} << 20;
uintptr_t heap_advised;  // the heap is offered up to here

uintptr_t heap_top_huge_page() { return reinterpret_cast<uintptr_t>(sbrk(0)) & ~(huge_page - 1); }

// Cheap enough for every block the C library makes: the C library knows its
// heap's end without asking the system.
void advise_new_heap() {
    uintptr_t top = heap_top_huge_page();
    if (top <= heap_advised) return;
    madvise(reinterpret_cast<void *>(heap_advised), top - heap_advised, MADV_HUGEPAGE);
    heap_advised = top;
}

// The C library hands a freed stretch at the top of the heap back to the
// system at once, and maps every block from 128 KiB up on its own, so a
// block of that order made and dropped over and over (a script string that
// grows piece by piece, a download buffer) costs page faults each time.
// The heap keeps such stretches instead, up to a bound.  It grows 32 MiB at
// a time, so that most of a stretch is whole huge pages before it is
// touched (the part offered begins and ends at a huge page's edge).
bool tune_heap() {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TOP_PAD, 32 << 20);
    // The huge page the heap begins in is partly outside it.
    heap_advised = heap_top_huge_page() + huge_page;
    return true;
}

// Small blocks, freed, wait in lists by size for the next block of their
// size instead of going back to the C library: a page's layout makes and
// drops millions of them (elements, attribute values, line cells), and the
// library's own caches hold only a few of each size.  A waiting block is
// freed as far as the checks go (its magic word says so, it is off the
// live list and counts for no live bytes).  Address-sanitizer builds give
// every block back at once.
constexpr bool blocks_wait = !ZIVRA_ASAN;

constexpr size_t waiting_granule = 32;
constexpr size_t waiting_largest = 1024;  // header and red zone included
constexpr size_t waiting_byte_limit = size_t{16} << 20;

struct waiting_block {
    waiting_block *next;
};
waiting_block *waiting[waiting_largest / waiting_granule + 1];
size_t waiting_bytes;

// What is asked of the C library for a block of `total` bytes: a small one
// is rounded up to its list's size, so that any block of the list can
// serve any request of that list.
size_t heap_size_for(size_t total) {
    if (!blocks_wait || total > waiting_largest) return total;
    return (total + waiting_granule - 1) / waiting_granule * waiting_granule;
}

debug_block_header *take_waiting_block(size_t total, bool zeroed) {
    if (!blocks_wait || total > waiting_largest) return nullptr;
    size_t list = (total + waiting_granule - 1) / waiting_granule;
    waiting_block *b = waiting[list];
    if (!b) return nullptr;
    waiting[list] = b->next;
    waiting_bytes -= list * waiting_granule;
    if (zeroed) memset(b, 0, total);
    return reinterpret_cast<debug_block_header *>(b);
}

void give_back_block(debug_block_header *h) {
    if (blocks_wait) {
        // Every small block was asked for (made or resized) at its list's
        // size, so its size names its list.
        size_t total = sizeof(debug_block_header) + static_cast<size_t>(h->size) + 1;
        size_t list = (total + waiting_granule - 1) / waiting_granule;
        if (total <= waiting_largest && waiting_bytes + list * waiting_granule <= waiting_byte_limit) {
            waiting_block *b = reinterpret_cast<waiting_block *>(h);
            b->next = waiting[list];
            waiting[list] = b;
            waiting_bytes += list * waiting_granule;
            return;
        }
    }
    free(h);
}

void *allocate(const char *file, int line, long size, bool zeroed) {
    static const bool heap_tuned = tune_heap();
    (void)heap_tuned;
    if (size == 0) return empty_block_marker;
    if (size < 0) too_large_block(__FILE__, __LINE__);
    size_t total = sizeof(debug_block_header) + static_cast<size_t>(size) + 1;
    debug_block_header *h = take_waiting_block(total, zeroed);
    if (!h) {
        size_t asked = heap_size_for(total);
        h = static_cast<debug_block_header *>(zeroed ? calloc(1, asked) : malloc(asked));
        advise_new_heap();
    }
    if (!h) fatal_message(zeroed ? "ERROR: out of memory (calloc returned NULL)" : "ERROR: out of memory (malloc returned NULL)");
    live_bytes += size;
    live_count++;
    data_of(h)[size] = red_zone;
    h->size = size;
    h->magic = magic_live;
    h->note.file = file;
    h->note.line = line;
    h->note.comment = nullptr;
    h->note.mark_file = nullptr;
    list_insert_after(h, &live_blocks);
#ifndef NDEBUG
    // A field the caller forgets to set then shows the pattern.  Release
    // builds leave it out, as they leave out the fill of freed blocks: it
    // is most of the time spent making a block.
    if (!zeroed) memset(data_of(h), fill_fresh, filled_part(size));
#endif
    return data_of(h);
}

void set_location(const char *file, int line) {
    error_location_file = file;
    error_location_line = line;
}

} // namespace

const char *error_location_file = "?";
int error_location_line;
int error_pause_enabled = 1;
int leak_core_dump_enabled = 1;
void (*restore_terminal_hook)(void);

void list_update_barrier(void *) { asm volatile("" ::: "memory"); }

void restore_terminal_mode(void) {
    if (restore_terminal_hook) restore_terminal_hook();
}

void fatal_exit_out_of_memory(void) {
    restore_terminal_mode();
    exit(4);
}

void too_large_block(const char *file, int line) {
    print_error("ERROR: attempting to allocate too large block at %s:%d", file, line);
    fatal_exit_out_of_memory();
}

void *dbg_alloc(const char *file, int line, long size) { return allocate(file, line, size, false); }

void *dbg_alloc_zeroed(const char *file, int line, long size) { return allocate(file, line, size, true); }

void(mem_free)(const char *file, int line, void *p) {
    if (p == empty_block_marker) return;
    set_location(file, line);
    if (!p) (internal_error)("mem_free(NULL)");
    debug_block_header *h = header_of(p);
    if (h->magic != magic_live) (internal_error)("mem_free: magic doesn't match: %08x", h->magic);
    unsigned char rz = data_of(h)[h->size];
    if (rz != red_zone)
        (internal_error)("mem_free: red zone damaged: %02x (block allocated at %s:%d:%s)", rz, h->note.file, h->note.line,
                         h->note.comment ? h->note.comment : "");
#ifndef NDEBUG
    // Stale reads through a dangling pointer then show the pattern.  Release
    // builds leave it out: it is a large share of the time spent freeing, and
    // the magic word still catches a second free.
    memset(p, fill_freed, filled_part(h->size));
#endif
    h->magic = magic_freed;
    list_remove(h);
    free(h->note.comment);
    live_bytes -= h->size;
    live_count--;
    give_back_block(h);
}

void *(mem_realloc)(const char *file, int line, void *p, long size) {
    if (p == empty_block_marker) return dbg_alloc(file, line, size);
    set_location(file, line);
    if (!p) (internal_error)("mem_realloc(NULL, %ld)", size);
    if (size == 0) {
        (mem_free)(file, line, p);
        return empty_block_marker;
    }
    if (size < 0) too_large_block(__FILE__, __LINE__);
    debug_block_header *h = header_of(p);
    if (h->magic != magic_live) (internal_error)("mem_realloc: magic doesn't match: %08x", h->magic);
    h->magic = magic_resizing;
    long old = h->size;
    if (size < old) memset(data_of(h) + size, fill_shrunk, static_cast<size_t>(old - size));
    unsigned char rz = data_of(h)[old];
    if (rz != red_zone)
        (internal_error)("mem_realloc: red zone damaged: %02x (block allocated at %s:%d:%s)", rz, h->note.file, h->note.line,
                         h->note.comment ? h->note.comment : "");
    // The neighbours still point at the old place; the moved header is
    // linked in again below.
    list_update_barrier(h);
    debug_block_header *n =
        static_cast<debug_block_header *>(realloc(h, heap_size_for(sizeof(debug_block_header) + size + 1)));
    if (!n) fatal_message("ERROR: out of memory (realloc returned NULL)");
    data_of(n)[size] = red_zone;
    live_bytes += size - old;
    n->size = size;
    n->magic = magic_live;
    n->next->prev = n;
    n->prev->next = n;
    list_update_barrier(n);
    return data_of(n);
}

void dbg_set_comment(void *block, const char *text, size_t length) {
    if (block == empty_block_marker || !block) return;
    debug_block_header *h = header_of(block);
    free(h->note.comment);
    h->note.comment = static_cast<char *>(malloc(length + 1));
    if (h->note.comment) {
        memcpy(h->note.comment, text, length);
        h->note.comment[length] = 0;
    }
}

void dbg_clear_comment(void *block) {
    if (block == empty_block_marker || !block) return;
    debug_block_header *h = header_of(block);
    free(h->note.comment);
    h->note.comment = nullptr;
}

const char *dbg_get_comment(void *block) {
    if (block == empty_block_marker || !block) return "";
    debug_block_header *h = header_of(block);
    return h->note.comment ? h->note.comment : "";
}

long dbg_block_size(const char *file, int line, const void *p) {
    if (p == empty_block_marker) return 0;
    set_location(file, line);
    if (!p) (internal_error)("dbg_block_size(NULL)");
    const debug_block_header *h = header_of(const_cast<void *>(p));
    if (h->magic != magic_live) (internal_error)("dbg_block_size: magic doesn't match: %08x", h->magic);
    return h->size;
}

long dbg_live_bytes(void) { return live_bytes; }
long dbg_live_blocks(void) { return live_count; }

void report_leaked_blocks(void) {
    if (live_bytes == 0 && live_count == 0) return;
    fprintf(stderr, "\n\033[1mMemory leak by %ld bytes\033[0m\n", live_bytes);
    fprintf(stderr, "\nList of blocks: ");
    const char *sep = "";
    for (list_head *e = static_cast<list_head *>(live_blocks.next); e != &live_blocks;
         e = static_cast<list_head *>(e->next)) {
        debug_block_header *h = reinterpret_cast<debug_block_header *>(e);
        fprintf(stderr, "%s%p:%ld @ %s:%d", sep, static_cast<void *>(data_of(h)), h->size, h->note.file, h->note.line);
        if (h->note.comment) fprintf(stderr, ":\"%s\"", h->note.comment);
        if (h->note.mark_file) fprintf(stderr, ":\"%s %d\"", h->note.mark_file, h->note.mark_line);
        sep = ", ";
    }
    fprintf(stderr, "\n");
    if (leak_core_dump_enabled) abort_with_core();
    fflush(stderr);
}

void abort_with_core(void) {
    fprintf(stderr, "\n\033[1m%s\033[0m\n", "Forcing core dump");
    fflush(stdout);
    fflush(stderr);
    restore_terminal_mode();
    signal(SIGSEGV, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGSEGV);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGSEGV);
    abort();
}

void print_error_va(int bell, const char *format, va_list args) {
    if (bell) fputc(7, stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    fflush(stderr);
    if (error_pause_enabled) sleep(1);
}

void print_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_error_va(1, format, args);
    va_end(args);
}

// The message buffer holds the location prefix with the caller's format
// appended; a '%' in the file name is doubled so it prints as itself.
static void build_prefixed_format(const char *prefix) {
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < sizeof message_buffer) message_buffer[n++] = c;
    };
    for (const char *p = prefix; *p; p++) {
        if (p[0] == '%' && p[1] == 'F') {
            for (const char *f = error_location_file ? error_location_file : "?"; *f; f++) {
                if (*f == '%') put('%');
                put(*f);
            }
            p++;
        } else if (p[0] == '%' && p[1] == 'L') {
            char num[16];
            format_number(num, sizeof num, error_location_line);
            for (const char *d = num; *d; d++) put(*d);
            p++;
        } else {
            put(*p);
        }
    }
    message_buffer[n] = 0;
}

static void report_with_prefix(const char *prefix, int bell, const char *format, va_list args) {
    build_prefixed_format(prefix);
    strncat(message_buffer, format, sizeof message_buffer - strlen(message_buffer) - 1);
    print_error_va(bell, message_buffer, args);
}

void(internal_error)(const char *format, ...) {
    va_list args;
    va_start(args, format);
    report_with_prefix("\033[1mINTERNAL ERROR\033[0m at %F:%L: ", 1, format, args);
    va_end(args);
    abort_with_core();
}

void(debug_message)(const char *format, ...) {
    va_list args;
    va_start(args, format);
    report_with_prefix("DEBUG MESSAGE at %F:%L: ", 0, format, args);
    va_end(args);
}

static int poll_one(int fd, short events) {
    struct pollfd p = {fd, events, 0};
    int r;
    do r = poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    if (r > 0 && (p.revents & POLLNVAL)) return -1;
    return r;
}

int fd_readable_now(int fd) { return poll_one(fd, POLLIN); }
int fd_writable_now(int fd) { return poll_one(fd, POLLOUT); }
