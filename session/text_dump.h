// A text-mode document written out as plain text: its lines with the
// line-drawing characters turned into ASCII, and with numbered links the
// list of link targets at the end.
#ifndef ZIVRA_SESSION_TEXT_DUMP_H
#define ZIVRA_SESSION_TEXT_DUMP_H

struct formatted_document;
struct document_link;

// 0, or -1 when a write did not take every byte.
int write_text_dump(formatted_document *document, int fd);
// The same in two steps, so that a long page's lines are written as its
// layout settles them rather than all kept until it ends: with
// `as_laid_out`, the next document made hands its lines to the writer.
// Finishing writes the rest of the document (none: nothing more) and frees
// the writer.
struct text_dump_writer;
text_dump_writer *start_text_dump(int fd, bool as_laid_out);
int finish_text_dump(text_dump_writer *writer, formatted_document *document);
// The dump's description of a link: a new text.
char *dump_link_description(const document_link *link);

#endif
