// The search index of a text-mode document: its visible characters in
// reading order, upper-cased, blanks collapsed, each with its cell.  Built on
// the first search and kept with the document.
#ifndef ZIVRA_FORMAT_SEARCH_INDEX_H
#define ZIVRA_FORMAT_SEARCH_INDEX_H

#include "format/formatted_document.h"

void ensure_search_index(formatted_document *document);
// Counts (while search_entries is NULL) or appends the entries; returns the
// number counted or added.
int collect_search_entries(formatted_document *document);
void add_search_entry(formatted_document *document, int character, int x, int y, int length);
void build_search_line_tables(formatted_document *document);
// The characters of an upper-cased search word as the index holds them:
// code points on a UTF-8 terminal (combining marks left out), else bytes.
// A new array the caller frees; *count is set.
int *search_word_characters(const char *word, int code_page, int *count);

#endif
