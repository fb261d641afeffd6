// The head scan: the title, the declared character set and the other META
// declarations (as header lines), and the BODY's background and events, in
// one pass before formatting; and the refresh handling at the start of a
// parse.
#ifndef ZIVRA_HTML_HEAD_SCAN_H
#define ZIVRA_HTML_HEAD_SCAN_H

struct event_handlers;

// Appends to the header text; every optional slot may be NULL.  The title
// slot gets a new growing string (raw text) the caller frees.
void scan_html_head(const char *html, const char *end, char **header, int *header_length, char **title,
                    char **background, char **bgcolor, event_handlers **body_events);
void process_refresh_header(const char *header);

// TAB, LF, FF, CR and 0x01 become spaces in place; returns the text's NUL.
char *whitespace_to_spaces(char *text);
// Runs of spaces become one, none at the ends.
void collapse_whitespace(char *text);

#endif
