// A text-mode document written out as plain text: its lines with the
// line-drawing characters turned into ASCII, and with numbered links the
// list of link targets at the end.
#ifndef ZIVRA_SESSION_TEXT_DUMP_H
#define ZIVRA_SESSION_TEXT_DUMP_H

struct formatted_document;
struct document_link;

// 0, or -1 when a write did not take every byte.
int write_text_dump(formatted_document *document, int fd);
// The dump's description of a link: a new text.
char *dump_link_description(const document_link *link);

#endif
