// The bookmarks file: nested definition lists, a DT with an H3 for each
// folder and a DT with an A HREF for each bookmark.  The reader is tolerant
// of what other programs write and ignores every tag it does not need; the
// writer writes one fixed layout that the reader reads back into the same
// tree.
#include <cerrno>
#include <cstring>

#include "core/charsets.h"
#include "core/config_files.h"
#include "core/document_charset.h"
#include "core/options.h"
#include "core/zivra.h"
#include "html/head_scan.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "menus/bookmarks.h"

namespace {

// The file is UTF-8 and says so, so that it reads back as it was whatever
// the options say, and other programs read it right too.
const char file_header[] = "<HTML>\n<HEAD>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                           "charset=UTF-8\">\n<!-- This is an automatically generated file.\nIt will be read and "
                           "overwritten.\nDo Not Edit! -->\n<TITLE>Zivra bookmarks</TITLE>\n</HEAD>\n<H1>Zivra "
                           "bookmarks</H1>\n\n<DL><P>\n";
const char file_footer[] = "</DL><P>\n</HTML>\n";

enum reader_state { outside, in_entry, in_bookmark_title, in_folder_title };

int tag_is(const char *name, int length, const char *wanted) {
    return length == static_cast<int>(std::strlen(wanted)) && !compare_bytes_nocase(name, wanted, static_cast<size_t>(length));
}

// A file that holds text but not a single definition list is some other
// file: it is never taken for an empty bookmark list and overwritten.
int looks_like_bookmarks(const char *text) {
    const char *p = text;
    while (*p && static_cast<unsigned char>(*p) <= ' ') p++;
    if (!*p) return 1;
    for (p = std::strchr(text, '<'); p; p = std::strchr(p + 1, '<'))
        if ((p[1] == 'd' || p[1] == 'D') && (p[2] == 'l' || p[2] == 'L')) return 1;
    return 0;
}

void use_default_tree(void) {
    bookmarks_build_default_tree();
    bookmark_manager.changed = 1;
}

// The code page a file is read in: the one it declares, else UTF-8 when it
// is valid UTF-8 beyond ASCII, else the option's (what files written before
// they were UTF-8 are in).
int bookmarks_text_codepage(const char *text, const char *end) {
    char *header = new_growing_string();
    int header_length = 0;
    scan_html_head(text, end, &header, &header_length, nullptr, nullptr, nullptr, nullptr);
    int cp, status;
    select_document_charset(header, -1, bookmarks_codepage, &cp, &status, 0);
    mem_free(header);
    if (status == 1 && text_is_utf8(text, static_cast<size_t>(end - text))) cp = codepage_utf8;
    return cp;
}

void read_bookmarks_text(const char *text, const char *end) {
    // Attribute values are taken as written: a URL's '&' stays.
    format_options plain = default_format_options;
    plain.kind = format_kind_plain_text;
    format_options *saved = parse_options;
    parse_options = &plain;
    int codepage = bookmarks_text_codepage(text, end);

    reader_state state = outside;
    int level = 0;
    const char *title_start = nullptr;
    char *href = nullptr;
    const char *p = text;
    const char *name, *attributes, *after;
    int length;
    while (const char *lt = next_html_tag(p, end, &name, &length, &attributes, &after)) {
        p = after;
        if (state == outside) {
            if (tag_is(name, length, "DT")) {
                state = in_entry;
            } else if (tag_is(name, length, "/DL")) {
                if (--level == -1) break;
            }
        } else if (state == in_entry) {
            if (tag_is(name, length, "A")) {
                char *value = attribute_value(attributes, "HREF");
                if (value) {
                    if (href) mem_free(href);
                    href = value;
                    state = in_bookmark_title;
                    title_start = after;
                }
            } else if (length == 2 && (name[0] == 'H' || name[0] == 'h')) {
                state = in_folder_title;
                title_start = after;
            }
        } else if (state == in_bookmark_title) {
            if (tag_is(name, length, "/A")) {
                char *title = copy_bytes(title_start, static_cast<size_t>(lt - title_start));
                bookmark_append_in(title, href, level, codepage);
                mem_free(title);
                mem_free(href);
                href = nullptr;
                state = outside;
            }
        } else if (length == 3 && name[0] == '/' && (name[1] == 'H' || name[1] == 'h')) {
            char *title = copy_bytes(title_start, static_cast<size_t>(lt - title_start));
            bookmark_append_in(title, nullptr, level, codepage);
            mem_free(title);
            state = outside;
            level++;
        }
    }
    if (href) mem_free(href);
    parse_options = saved;
}

} // namespace

void bookmarks_load(void) {
    char *text = read_whole_file(bookmarks_file);
    if (!text) {
        int error = errno;
        bookmarks_save_allowed = error == ENOENT;
        if (!bookmarks_save_allowed)
            print_error("ERROR: cannot read bookmarks file %s: %s; it will be left as it is", bookmarks_file,
                        std::strerror(error));
        use_default_tree();
        return;
    }
    if (!looks_like_bookmarks(text)) {
        bookmarks_save_allowed = 0;
        print_error("ERROR: %s is not a bookmarks file; it will be left as it is", bookmarks_file);
        mem_free(text);
        use_default_tree();
        return;
    }
    bookmarks_save_allowed = 1;
    read_bookmarks_text(text, text + std::strlen(text));
    mem_free(text);
    bookmark_manager.changed = 0;
}

char *bookmark_escape_title(const char *text) {
    char *out = new_growing_string();
    int length = 0;
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case '"': append_text(&out, &length, "&quot;"); break;
        case '&': append_text(&out, &length, "&amp;"); break;
        case '<': append_text(&out, &length, "&lt;"); break;
        case '>': append_text(&out, &length, "&gt;"); break;
        default: append_char(&out, &length, static_cast<unsigned char>(*p));
        }
    }
    return out;
}

char *bookmarks_to_text(void) {
    char *out = new_growing_string();
    int length = 0;
    append_text(&out, &length, file_header);
    int level = 0;
    list_entry *e;
    foreach (list_entry, e, bookmark_list) {
        bookmark *b = reinterpret_cast<bookmark *>(e);
        for (; e->depth < level; level--) append_text(&out, &length, "</DL>\n");
        level = e->depth;
        char *title = copy_text(b->title);
        whitespace_to_spaces(title);
        char *escaped = bookmark_escape_title(title);
        mem_free(title);
        if (e->flags & list_item_folder) {
            append_text(&out, &length, "    <DT><H3>");
            append_text(&out, &length, escaped);
            append_text(&out, &length, "</H3>\n<DL>\n");
            level++;
        } else {
            char *url = copy_text(b->url);
            whitespace_to_spaces(url);
            append_text(&out, &length, "    <DT><A HREF=\"");
            // A double quote would end the attribute and lose the rest of
            // the URL when the file is read again; its percent form means
            // the same to every server.
            for (const char *p = url; *p; p++) {
                if (*p == '"')
                    append_text(&out, &length, "%22");
                else
                    append_char(&out, &length, static_cast<unsigned char>(*p));
            }
            mem_free(url);
            append_text(&out, &length, "\">");
            append_text(&out, &length, escaped);
            append_text(&out, &length, "</A>\n");
        }
        mem_free(escaped);
    }
    for (; level > 0; level--) append_text(&out, &length, "</DL>\n");
    append_text(&out, &length, file_footer);
    return out;
}
