/*
 * Reads a document's head ahead of formatting, and acts on a refresh declaration once a parse
 * starts. scan_html_head walks the tags in order, writes META declarations as header lines,
 * gathers the title and stops at the first BODY tag. Such header lines are the form in which
 * process_refresh_header looks for its "Refresh" field. Script content is jumped over, so that
 * markup inside it is not taken for tags of the head.
 */
#include "html/head_scan.h"

#include "html/element_stack.h"
#include "html/neighbours.h"
#include "html/tag_scanner.h"
#include "net/http_response.h"

#include <cstdlib>

char *whitespace_to_spaces(char *text) {
    for (; *text; text++)
        if (*text == 9 || *text == 10 || *text == 12 || *text == 13 || *text == 1) *text = ' ';
    return text;
}

void collapse_whitespace(char *text) {
    whitespace_to_spaces(text);
    if (!std::strchr(text, ' ')) return;
    // The write position never passes the read position, so the text can shrink in place. A space
    // is dropped at the start or after another space, which leaves at most one at the end to cut:
    // "  a \n b " becomes "a b".
    char *w = text;
    for (const char *r = text; *r; r++) {
        if (*r == ' ' && (w == text || w[-1] == ' ')) continue;
        *w++ = *r;
    }
    if (w > text && w[-1] == ' ') w--;
    *w = 0;
}

static int tag_is(const char *name, int length, const char *wanted) {
    // The name points into the document and has no NUL, so the lengths must agree before the bytes
    // are compared.
    return static_cast<int>(std::strlen(wanted)) == length && !compare_bytes_nocase(name, wanted, length);
}

// Past the end tag of the element whose content starts at p (nested start
// tags are not counted), or end.
static const char *skip_past_end_tag(const char *p, const char *end, const char *name) {
    int length = static_cast<int>(std::strlen(name));
    for (;;) {
        // At the end of the text the search covers zero bytes and finds nothing, which ends the
        // loop.
        p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p) return end;
        if (end - p >= 2 && (p[1] == '!' || p[1] == '?')) {
            p = skip_html_comment(p, end);
            continue;
        }
        const char *tag, *after;
        int tag_length;
        if (parse_tag(p, end, &tag, &tag_length, nullptr, &after)) {
            // A '<' that begins no tag is stepped over alone, as the end tag may follow right
            // behind it.
            p++;
            continue;
        }
        // parse_tag counts the slash in the name: "/SCRIPT" has length 7 where the wanted name has
        // 6.
        if (tag_length == length + 1 && *tag == '/' && !compare_bytes_nocase(tag + 1, name, length)) return after;
        p = after;
    }
}

static void append_meta_lines(const char *attributes, char **header, int *header_length) {
    // One tag may give both lines, a "Charset" line and one named by its http-equiv. An http-equiv
    // without content gives its name alone on a line.
    if (char *charset = attribute_value(attributes, "charset")) {
        append_text(header, header_length, "Charset: ");
        append_text(header, header_length, charset);
        append_text(header, header_length, "\r\n");
        mem_free(charset);
    }
    if (char *name = attribute_value(attributes, "http-equiv")) {
        append_text(header, header_length, name);
        if (char *content = attribute_value(attributes, "content")) {
            append_text(header, header_length, ": ");
            append_text(header, header_length, content);
            mem_free(content);
        }
        append_text(header, header_length, "\r\n");
        mem_free(name);
    }
}

void scan_html_head(const char *html, const char *end, char **header, int *header_length, char **title,
                    char **background, char **bgcolor, event_handlers **body_events) {
    // Cleared first because a document without a BODY tag never sets them.
    if (background) *background = nullptr;
    if (bgcolor) *bgcolor = nullptr;
    int title_length = 0;
    if (title) *title = new_growing_string();
    // Ends whatever the header already holds, so the first META line starts on a line of its own.
    append_char(header, header_length, '\n');
    const char *p = html;
    const char *name, *attributes, *after;
    int length;
    while (next_html_tag(p, end, &name, &length, &attributes, &after)) {
        p = after;
        // Runs once for most tags, and again when a title was ended by a tag that must itself be
        // looked at.
        for (;;) {
            if (tag_is(name, length, "SCRIPT")) {
                p = skip_past_end_tag(p, end, "SCRIPT");
            } else if (tag_is(name, length, "BODY")) {
                if (background) *background = attribute_value(attributes, "background");
                if (bgcolor) *bgcolor = attribute_value(attributes, "bgcolor");
                if (body_events) collect_event_attributes(body_events, attributes);
                // An empty title leaves title_length at 0, so a later TITLE can still supply the
                // text; after any text, further ones are ignored.
                return;
            } else if (tag_is(name, length, "TITLE") && title && !title_length) {
                // Any well-formed tag ends the title; that tag is evaluated too.
                int ended_by_tag = 0;
                while (p < end) {
                    const char *q = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
                    const char *stop = q ? q : end;
                    append_bytes(title, &title_length, p, static_cast<int>(stop - p));
                    p = stop;
                    if (!q) break;
                    // A comment inside the title is left out, and the title goes on after it.
                    if (end - q >= 2 && (q[1] == '!' || q[1] == '?')) {
                        p = skip_html_comment(q, end);
                        continue;
                    }
                    if (!parse_tag(q, end, &name, &length, &attributes, &after)) {
                        p = after;
                        ended_by_tag = 1;
                        break;
                    }
                    // Not a tag, so the '<' is part of the title, as in "a < b".
                    append_char(title, &title_length, '<');
                    p = q + 1;
                }
                // Shortens the text but not title_length, which from here on only tells that a
                // title was found.
                collapse_whitespace(*title);
                // In "<title>News<meta charset=x>" the META has already been read as the end of
                // the title; going round again with its name and attributes keeps its declaration.
                if (ended_by_tag) continue;
            } else if (tag_is(name, length, "META")) {
                append_meta_lines(attributes, header, header_length);
            }
            break;
        }
    }
}

void process_refresh_header(const char *header) {
    char *value = find_header_field(header, "Refresh", nullptr);
    if (!value) return;
    char *url = find_header_param(value, "URL");
    if (parse_options->auto_refresh) {
        int delay = std::atoi(value);
        // atoi reads the number before the ";" and gives 0 for none; a delay below 1 becomes 1.
        // The url may be NULL here, when the field names no address.
        refresh_request request = {url, delay > 0 ? delay : 1};
        html_special(special_refresh, &request);
    } else if (url) {
        put_link_line("Refresh: ", url, url, parse_options->frame_name);
    }
    if (url) mem_free(url);
    mem_free(value);
}
