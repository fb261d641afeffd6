// Zivra's chief header: the helpers every unit shares (list links, growing
// strings, heap copies, ASCII case helpers, number formatting, descriptor
// readiness) and the debug allocator's interface.
//
// Every allocation carries the caller's file and line, so the functions take
// them as their first two arguments and same-named macros supply them.  The
// function names are written in parentheses where declared or defined so the
// macros do not expand there.
#ifndef ZIVRA_CORE_ZIVRA_H
#define ZIVRA_CORE_ZIVRA_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Debug allocator and error reports (core/debug_alloc.cpp)

// The pointer handed out for a zero-byte request; nothing is allocated.
// 1 in builds under AddressSanitizer: pools that keep freed blocks give
// them back at once there, so that a stale pointer is still caught, and
// coroutines tell it of their stacks.
#if defined(__SANITIZE_ADDRESS__)
#define ZIVRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIVRA_ASAN 1
#endif
#endif
#ifndef ZIVRA_ASAN
#define ZIVRA_ASAN 0
#endif

#define empty_block_marker (reinterpret_cast<void *>(~static_cast<uintptr_t>(0)))

void *dbg_alloc(const char *file, int line, long size);
void *dbg_alloc_zeroed(const char *file, int line, long size);
void (mem_free)(const char *file, int line, void *p);
void *(mem_realloc)(const char *file, int line, void *p, long size);
void dbg_set_comment(void *block, const char *text, size_t length);
const char *dbg_get_comment(void *block);
void dbg_clear_comment(void *block);

// What the leak report tells of a block, kept right before its data so the
// hot paths below need no call.
struct dbg_block_note {
    const char *file;  // where the block was allocated
    char *comment;
    // Where the block was last handed on: the caller's static file name,
    // never copied.
    const char *mark_file;
    int32_t line;
    int32_t mark_line;
};
inline dbg_block_note *dbg_note_of(void *block) { return static_cast<dbg_block_note *>(block) - 1; }

// Notes where the block was handed on last (the text must outlive the
// block), for the leak report.
inline void dbg_set_mark(void *block, const char *file, int line) {
    if (block == empty_block_marker || !block) return;
    dbg_block_note *note = dbg_note_of(block);
    note->mark_file = file;
    note->mark_line = line;
}
// A block kept for reuse names its new owner: the leak report shows the
// new file and line, and forgets the old comment and marks.
inline void dbg_set_origin(void *block, const char *file, int line) {
    if (block == empty_block_marker || !block) return;
    dbg_block_note *note = dbg_note_of(block);
    note->file = file;
    note->line = line;
    note->mark_file = nullptr;
    if (note->comment) dbg_clear_comment(block);
}
void report_leaked_blocks(void);
[[noreturn]] void abort_with_core(void);

// The usable size of a live block: 0 for the empty marker.  Anything that is
// not a live block of this allocator is an internal error.
long dbg_block_size(const char *file, int line, const void *p);

// Live bytes and blocks, for the leak report and for tests.
long dbg_live_bytes(void);
long dbg_live_blocks(void);

#define mem_alloc(size) dbg_alloc(__FILE__, __LINE__, (size))
#define mem_calloc(size) dbg_alloc_zeroed(__FILE__, __LINE__, (size))
#define mem_free(p) (mem_free)(__FILE__, __LINE__, (p))
#define mem_realloc(p, size) (mem_realloc)(__FILE__, __LINE__, (p), (size))

// Typed allocation of one record or an array of records.
template <typename T> inline T *dbg_new_records(const char *file, int line, long count, bool zeroed) {
    long bytes = count * static_cast<long>(sizeof(T));
    return static_cast<T *>(zeroed ? dbg_alloc_zeroed(file, line, bytes) : dbg_alloc(file, line, bytes));
}
#define mem_alloc_array(T, n) dbg_new_records<T>(__FILE__, __LINE__, (n), false)
#define mem_calloc_array(T, n) dbg_new_records<T>(__FILE__, __LINE__, (n), true)
#define mem_calloc_record(T) dbg_new_records<T>(__FILE__, __LINE__, 1, true)

// Where an internal error or debug message is reported from.  Callers set
// both just before calling internal_error or debug_message (the macros do).
extern const char *error_location_file;
extern int error_location_line;

void print_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void (internal_error)(const char *format, ...) __attribute__((format(printf, 1, 2)));
void (debug_message)(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_error_va(int bell, const char *format, va_list args);

#define internal_error(...) (error_location_file = __FILE__, error_location_line = __LINE__, (internal_error)(__VA_ARGS__))
#define debug_message(...) (error_location_file = __FILE__, error_location_line = __LINE__, (debug_message)(__VA_ARGS__))

// Test seams.  Only the unit tests clear these; the program always pauses a
// second after an error message and always dumps core on a leak.
extern int error_pause_enabled;
extern int leak_core_dump_enabled;

// Fatal exit after an error message: puts the tty back and exits with 4.
[[noreturn]] void fatal_exit_out_of_memory(void);

// Called on every fatal path before the process ends.  The input terminal
// installs it once it has changed the tty mode; until then there is nothing
// to restore.
extern void (*restore_terminal_hook)(void);
void restore_terminal_mode(void);

// Empty, out of line: brackets every list-link update so the compiler keeps
// the stores between the two calls.
void list_update_barrier(void *p);

// ---------------------------------------------------------------------------
// List links.  A record that lives in a list begins with next and prev; a
// head is the same pair embedded elsewhere.  Lists are circular through the
// head.

struct list_head {
    void *next;
    void *prev;
};

#define init_list(head)                                                                                                \
    do {                                                                                                               \
        (head).next = &(head);                                                                                         \
        (head).prev = &(head);                                                                                         \
    } while (0)
#define list_empty(head) ((head).next == &(head))

inline void list_insert_after(void *x, void *p) {
    list_head *xe = static_cast<list_head *>(x);
    list_head *pe = static_cast<list_head *>(p);
    list_update_barrier(p);
    xe->next = pe->next;
    xe->prev = pe;
    pe->next = xe;
    static_cast<list_head *>(xe->next)->prev = xe;
    list_update_barrier(p);
}

inline void list_remove(void *x) {
    list_head *xe = static_cast<list_head *>(x);
    list_update_barrier(x);
    static_cast<list_head *>(xe->next)->prev = xe->prev;
    static_cast<list_head *>(xe->prev)->next = xe->next;
    list_update_barrier(x);
}

#define add_to_list(head, x) list_insert_after((x), &(head))
#define add_to_list_end(head, x) list_insert_after((x), (head).prev)
#define del_from_list(x) list_remove(x)
#define move_to_front(head, x) (list_remove(x), list_insert_after((x), &(head)))

// foreach: walk forwards; e is a pointer of the element type.
#define foreach(type, e, head)                                                                                         \
    for ((e) = static_cast<type *>((head).next); static_cast<void *>(e) != static_cast<void *>(&(head));            \
         (e) = static_cast<type *>((e)->next))
#define foreachback(type, e, head)                                                                                     \
    for ((e) = static_cast<type *>((head).prev); static_cast<void *>(e) != static_cast<void *>(&(head));            \
         (e) = static_cast<type *>((e)->prev))

#define free_list(type, head)                                                                                          \
    do {                                                                                                               \
        while (!list_empty(head)) {                                                                                    \
            type *free_list_e = static_cast<type *>((head).next);                                                      \
            list_remove(free_list_e);                                                                                  \
            mem_free(free_list_e);                                                                                     \
        }                                                                                                              \
    } while (0)

// Typed view over a head, for code that prefers iterators.
template <typename T> struct list_of {
    list_head &head;
    struct iterator {
        void *p;
        T *operator*() const { return static_cast<T *>(p); }
        iterator &operator++() {
            p = static_cast<T *>(p)->next;
            return *this;
        }
        bool operator!=(const iterator &o) const { return p != o.p; }
    };
    iterator begin() const { return {head.next}; }
    iterator end() const { return {&head}; }
};

inline int list_size(const list_head &head) {
    int n = 0;
    for (const void *p = head.next; p != &head; p = static_cast<const list_head *>(p)->next) n++;
    return n;
}

// ---------------------------------------------------------------------------
// Growing strings: a heap block and a length owned by the caller.  When the
// block must grow it grows to the smallest power of two above the length;
// the length never passes this limit, so the block never exceeds 1 GiB.
// Whether it must grow is asked of the allocator, not inferred from the
// length: a text copied at its exact size, or a block the caller shrank, is
// appended to just as safely as one the helpers grew themselves.

constexpr uint32_t growing_string_limit = 0x3FFFFFFEu;

[[noreturn]] void too_large_block(const char *file, int line);

inline char *(new_growing_string)(const char *file, int line) {
    char *p = static_cast<char *>(dbg_alloc(file, line, 1));
    p[0] = 0;
    return p;
}
#define new_growing_string() (new_growing_string)(__FILE__, __LINE__)

inline uint32_t growing_block_size(uint32_t length) {
    uint32_t v = length;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

// Makes room for a text of new_length bytes and its NUL.
inline void reserve_growing_string(char **s, uint32_t new_length) {
    if (static_cast<unsigned long>(dbg_block_size("zivra.h", __LINE__, *s)) > new_length) return;
    *s = static_cast<char *>((mem_realloc)("zivra.h", __LINE__, *s, growing_block_size(new_length)));
}

inline char *append_bytes(char **s, int *l, const void *bytes, int count) {
    uint32_t old = static_cast<uint32_t>(*l);
    uint32_t add = static_cast<uint32_t>(count);
    uint32_t nl = old + add;
    if (nl > growing_string_limit || nl < add) too_large_block("zivra.h", __LINE__);
    reserve_growing_string(s, nl);
    *l = static_cast<int>(nl);
    if (add) std::memcpy(*s + old, bytes, add);
    (*s)[nl] = 0;
    return *s + old;
}

inline char *append_text(char **s, int *l, const char *text) {
    return append_bytes(s, l, text, static_cast<int>(std::strlen(text)));
}

inline char *append_char(char **s, int *l, unsigned char c) {
    uint32_t old = static_cast<uint32_t>(*l);
    if (old == 0xFFFFFFFFu || old + 1 > growing_string_limit) too_large_block("zivra.h", __LINE__);
    uint32_t nl = old + 1;
    reserve_growing_string(s, nl);
    *l = static_cast<int>(nl);
    (*s)[old] = static_cast<char>(c);
    (*s)[nl] = 0;
    return *s + nl;
}

// Writes n >= 0 in decimal into size - 1 bytes at most, keeping the leading
// digits; 1 when digits had to be dropped.
inline int format_digits(char *buf, int size, long n) {
    long p = 1;
    while (p <= n / 10) p *= 10;
    while (--size > 0 && p) {
        *buf++ = static_cast<char>('0' + n / p);
        n %= p;
        p /= 10;
    }
    *buf = 0;
    return p != 0;
}

inline int format_number(char *buf, int size, long n) {
    if (n < 0) {
        if (size <= 1) {
            if (size == 1) *buf = 0;
            return 1;
        }
        *buf = '-';
        return format_digits(buf + 1, size - 1, -n);
    }
    return format_digits(buf, size, n);
}

inline void append_number(char **s, int *l, long n) {
    char buf[64];
    format_number(buf, sizeof buf, n);
    append_text(s, l, buf);
}

inline char *(copy_bytes)(const char *file, int line, const void *p, size_t length) {
    if (length > 0x7FFFFFFEu) too_large_block("zivra.h", __LINE__);
    char *c = static_cast<char *>(dbg_alloc(file, line, static_cast<long>(length) + 1));
    if (length) std::memcpy(c, p, length);
    c[length] = 0;
    return c;
}
#define copy_bytes(p, length) (copy_bytes)(__FILE__, __LINE__, (p), (length))

inline char *(copy_text)(const char *file, int line, const char *text) {
    if (!text) return nullptr;
    if (text == empty_block_marker) return (copy_bytes)(file, line, "", 0);
    return (copy_bytes)(file, line, text, std::strlen(text));
}
#define copy_text(text) (copy_text)(__FILE__, __LINE__, (text))

inline char *concat_text(char **slot, const char *text) {
    size_t a = std::strlen(*slot), b = std::strlen(text);
    if (a > 0x7FFFFFFEu || b > 0x7FFFFFFEu || a + b + 1 > 0x7FFFFFFFu) too_large_block("zivra.h", __LINE__);
    *slot = static_cast<char *>((mem_realloc)("zivra.h", __LINE__, *slot, static_cast<long>(a + b + 1)));
    std::memcpy(*slot + a, text, b + 1);
    return *slot;
}

inline char *extend_text(char **slot, int count) {
    size_t a = std::strlen(*slot);
    if (count < 0 || a > 0x7FFFFFFEu || a + static_cast<size_t>(count) + 1 > 0x7FFFFFFFu)
        too_large_block("zivra.h", __LINE__);
    *slot = static_cast<char *>((mem_realloc)("zivra.h", __LINE__, *slot, static_cast<long>(a + count + 1)));
    return *slot;
}

// As strncpy (NUL padding), but the result is always terminated.
inline char *bounded_copy(char *buf, const char *text, size_t n) {
    size_t i = 0;
    for (; i < n && text[i]; i++) buf[i] = text[i];
    for (size_t j = i; j < n; j++) buf[j] = 0;
    if (n && i == n) buf[n - 1] = 0;
    return buf;
}

// ---------------------------------------------------------------------------
// Characters and comparisons (ASCII only; no locale).

inline int ascii_upcase(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline int ascii_locase(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

inline int compare_bytes_nocase(const void *a, const void *b, size_t n) {
    const unsigned char *x = static_cast<const unsigned char *>(a), *y = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; i++)
        if (ascii_upcase(x[i]) != ascii_upcase(y[i])) return 1;
    return 0;
}

inline int compare_prefix_nocase(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (ascii_upcase(static_cast<unsigned char>(*text)) != ascii_upcase(static_cast<unsigned char>(*prefix)))
            return 1;
    return 0;
}

inline int compare_texts_nocase(const char *a, const char *b) {
    for (;; a++, b++) {
        int x = ascii_upcase(static_cast<unsigned char>(*a)), y = ascii_upcase(static_cast<unsigned char>(*b));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

inline int compare_nullable_texts(const char *a, const char *b) {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return std::strcmp(a, b);
}

inline int is_path_separator(int c) { return c == '/' || c == '\\'; }

// In place: TAB becomes a blank, LF stays, other control bytes go.
inline void strip_control_chars(char *text) {
    if (!text) return;
    char *w = text;
    for (const char *r = text; *r; r++) {
        unsigned char c = static_cast<unsigned char>(*r);
        if (c == 9)
            *w++ = ' ';
        else if (c == 10 || c >= 32)
            *w++ = static_cast<char>(c);
    }
    *w = 0;
}

// ---------------------------------------------------------------------------
// Descriptors: would a read or write block right now?  Answers like select
// with a zero timeout: > 0 ready, 0 not, -1 error.

int fd_readable_now(int fd);
int fd_writable_now(int fd);

#endif
