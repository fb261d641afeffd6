// Local files and directory listings.
#include "net/local_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/os_layer.h"
#include "core/zivra.h"
#include "net/document_cache.h"
#include "net/net_options.h"
#include "net/scheduler.h"
#include "net/url.h"

namespace {

// One read's worth; large files reach the cache as a run of fragments of
// about this size, never as one block of the whole file.
constexpr int file_chunk_size = 65536;

// Success also ends through abort_connection_with, with state_ok as the result. The entry is
// marked complete before that.
void finish_entry(connection *c, cached_document *e) {
    e->incomplete = 0;
    abort_connection_with(c, state_ok);
}

void replace_header(cached_document *e, const char *header) {
    if (e->header) mem_free(e->header);
    e->header = copy_text(header);
}

// Takes over dir and closes it on either path; path stays the caller's. A path without a final
// slash is answered with a redirect, "/tmp" to "/tmp/", so that the relative links of the listing
// resolve inside the directory. The joining of path and name below relies on that slash too.
void load_directory(connection *c, const char *path, DIR *dir) {
    size_t pl = std::strlen(path);
    cached_document *e;
    if (pl && path[pl - 1] != '/' && path[pl - 1] != '\\') {
        closedir(dir);
        get_or_create_cached_document(c->url, &e);
        c->cached = e;
        if (e->redirect) mem_free(e->redirect);
        e->redirect = copy_text(c->url);
        concat_text(&e->redirect, "/");
        e->redirect_get = 1;
        finish_entry(c, e);
        return;
    }

    listing_entry *entries = nullptr;
    int count = 0;
    while (struct dirent *d = readdir(dir)) {
        // The directory itself is left out, but ".." stays as the link to the parent.
        if (!std::strcmp(d->d_name, ".")) continue;
        entries = static_cast<listing_entry *>(
            count ? mem_realloc(entries, static_cast<long>(sizeof(listing_entry)) * (count + 1))
                  : mem_alloc(static_cast<long>(sizeof(listing_entry))));
        // This reference holds only for the current round, since the next mem_realloc may move the
        // array.
        listing_entry &le = entries[count++];
        le.name = copy_text(d->d_name);
        char *full = copy_text(path);
        concat_text(&full, d->d_name);
        struct stat st;
        // stat follows symbolic links, so a link to a directory is listed as a directory. A link
        // that leads nowhere has no status and gets "?" and blank columns.
        const struct stat *status = stat(full, &st) ? nullptr : &st;
        mem_free(full);
        le.line = new_growing_string();
        int ll = 0;
        append_type_letter(&le.line, &ll, status);
        append_size_column(&le.line, &ll, status);
        append_date_column(&le.line, &ll, status);
    }
    closedir(dir);
    // Sorting must wait until the lines are built, because the comparison reads their type letter.
    // An empty listing has no array to sort.
    if (count) qsort(entries, static_cast<size_t>(count), sizeof(listing_entry), compare_listing_entries);

    // The path is already decoded: a directory called "%41" is shown as
    // that, not as "A".
    char *page = new_growing_string();
    int l = 0;
    char *title = new_growing_string();
    int tl = 0;
    convert_url_text(&title, &tl, path, static_cast<int>(pl), 0);
    append_text(&page, &l, "<html><head><title>");
    append_text(&page, &l, title);
    append_text(&page, &l, "</title></head><body><h2>Directory ");
    append_text(&page, &l, title);
    append_text(&page, &l, "</h2><pre>");
    mem_free(title);
    for (int i = 0; i < count; i++) {
        listing_entry &le = entries[i];
        int nl = static_cast<int>(std::strlen(le.name));
        append_text(&page, &l, le.line);
        append_text(&page, &l, "<a href=\"");
        // A name like "javascript:x" or "mailto:x" must stay a relative
        // link to the file, not become a URL of another protocol.
        if (std::strchr(le.name, ':')) append_text(&page, &l, "./");
        convert_url_text(&page, &l, le.name, nl, 1);
        // With the slash, following the link opens the listing directly instead of going through
        // the redirect above.
        if (le.line[0] == 'd') append_char(&page, &l, '/');
        append_text(&page, &l, "\">");
        convert_url_text(&page, &l, le.name, nl, 0);
        append_text(&page, &l, "</a>\n");
        mem_free(le.line);
        mem_free(le.name);
    }
    if (entries) mem_free(entries);
    append_text(&page, &l, "</pre></body></html>\n");

    get_or_create_cached_document(c->url, &e);
    c->cached = e;
    // The header starts with an empty line where a server's reply has its status line.
    replace_header(e, "\r\nContent-Type: text/html\r\n");
    store_fragment(e, 0, page, l);
    // The entry may exist from an earlier load, so it is cut at the length of the new page.
    cut_cached_document(e, l, 1);
    mem_free(page);
    finish_entry(c, e);
}

// Takes over fd and closes it on success and on failure. A file of 150000 bytes, read in full
// chunks, is stored as fragments at 0, 65536 and 131072, the last one 18928 bytes long.
void load_file(connection *c, int fd) {
    cached_document *e;
    get_or_create_cached_document(c->url, &e);
    c->cached = e;
    replace_header(e, "");
    char *buffer = static_cast<char *>(mem_alloc(file_chunk_size));
    int64_t at = 0;
    for (;;) {
        ssize_t r = read(fd, buffer, file_chunk_size);
        // A signal interrupted the read before any byte came; nothing is lost by trying again.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            // errno is saved first, since freeing and closing may change it. What was read so far
            // stays in the entry, which is marked incomplete, and the connection ends with the
            // negated errno as its state.
            int err = errno;
            mem_free(buffer);
            close(fd);
            e->incomplete = 1;
            abort_connection_with(c, -err);
            return;
        }
        if (r == 0) break;
        store_fragment(e, at, buffer, static_cast<int>(r));
        at += r;
        c->received = at;
        c->position = at;
    }
    mem_free(buffer);
    close(fd);
    cut_cached_document(e, at, 1);
    finish_entry(c, e);
}

} // namespace

// Returns a new text that the caller frees, or null when the URL has no data part. The path ends
// at the first \001 byte: of "/tmp/a\001b" just the six bytes "/tmp/a" are converted.
char *local_path_of_url(const char *url) {
    const char *data = get_url_data(url);
    if (!data) return nullptr;
    size_t n = std::strcspn(data, "\001");
    char *path = new_growing_string();
    int l = 0;
    convert_url_text(&path, &l, data, static_cast<int>(n), -2);
    return path;
}

void file_connection_handler(connection *c) {
    if (net_anonymous()) return abort_connection_with(c, state_bad_url);
    char *path = local_path_of_url(c->url);
    if (!path) return abort_connection_with(c, state_out_of_memory);
    struct stat st;
    // The type is checked before opening, so that devices, sockets and FIFOs are refused without
    // being opened.
    if (stat(path, &st)) {
        int err = errno;
        mem_free(path);
        return abort_connection_with(c, -err);
    }
    if (S_ISDIR(st.st_mode)) {
        DIR *dir = opendir(path);
        if (!dir) {
            int err = errno;
            mem_free(path);
            return abort_connection_with(c, -err);
        }
        // The open directory now belongs to load_directory, while the path is still freed here.
        load_directory(c, path, dir);
        mem_free(path);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        mem_free(path);
        return abort_connection_with(c, state_unknown_file_type);
    }
    // O_NONBLOCK: should a FIFO have taken the file's place since the stat,
    // opening it must not hang the program.
    int fd;
    // O_CLOEXEC keeps the descriptor from programs started later; an open interrupted by a signal
    // is repeated.
    do fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    mem_free(path);
    if (fd < 0) return abort_connection_with(c, -errno);
    // The name may lead to another file by now, so the type is checked again on the descriptor
    // that will be read.
    if (fstat(fd, &st) || !S_ISREG(st.st_mode)) {
        close(fd);
        return abort_connection_with(c, state_unknown_file_type);
    }
    set_binary_mode(fd);
    load_file(c, fd);
}

// The letter must stay the first character of the line: sorting and the slash after directory
// links depend on it. Types not listed here, such as block devices, keep the "?".
void append_type_letter(char **line, int *length, const struct stat *st) {
    char t = '?';
    if (st) {
        if (S_ISCHR(st->st_mode))
            t = 'c';
        else if (S_ISDIR(st->st_mode))
            t = 'd';
        else if (S_ISREG(st->st_mode))
            t = '-';
        else if (S_ISFIFO(st->st_mode))
            t = 'p';
        else if (S_ISSOCK(st->st_mode))
            t = 's';
    }
    append_char(line, length, static_cast<unsigned char>(t));
    append_char(line, length, ' ');
}

// Nine characters with or without a status, so the next column lines up: 1234 becomes four spaces,
// the number and a space. Sizes of more than eight digits widen the column.
void append_size_column(char **line, int *length, const struct stat *st) {
    if (!st) {
        append_text(line, length, "         ");
        return;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%8lu ", static_cast<unsigned long>(st->st_size));
    append_text(line, length, buf);
}

void append_date_column(char **line, int *length, const struct stat *st) {
    if (!st) {
        append_text(line, length, "             ");
        return;
    }
    time_t m = st->st_mtime, now = time(nullptr);
    struct tm tm;
    char buf[13] = "";
    if (localtime_r(&m, &tm)) {
        // Both forms are twelve characters long with a three-letter month. Files up to 180 days
        // old, or at most an hour ahead of the clock, show the time of day; others show the year.
        const char *format = (m - 3600 <= now && now <= m + 15552000) ? "%b %e %H:%M" : "%b %e  %Y";
        // When the text does not fit, strftime returns 0 and leaves the buffer undefined, so it is
        // emptied and padded to blanks.
        if (!strftime(buf, sizeof buf, format, &tm)) buf[0] = 0;
    }
    size_t n = std::strlen(buf);
    while (n < 12) buf[n++] = ' ';
    buf[12] = 0;
    append_text(line, length, buf);
    append_char(line, length, ' ');
}

// Puts ".." first, then directories, then the rest, each group in byte order with capitals before
// small letters: "..", "src", "Makefile", "a.txt". Both lines must already begin with their type
// letter.
int compare_listing_entries(const void *a, const void *b) {
    const listing_entry *x = static_cast<const listing_entry *>(a), *y = static_cast<const listing_entry *>(b);
    bool xu = !std::strcmp(x->name, ".."), yu = !std::strcmp(y->name, "..");
    if (xu != yu) return xu ? -1 : 1;
    bool xd = x->line[0] == 'd', yd = y->line[0] == 'd';
    if (xd != yd) return xd ? -1 : 1;
    return std::strcmp(x->name, y->name);
}
