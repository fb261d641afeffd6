// Choosing the code page a document is read in, from its header lines.
#ifndef ZIVRA_CORE_DOCUMENT_CHARSET_H
#define ZIVRA_CORE_DOCUMENT_CHARSET_H

#include <cstddef>

#include "core/charsets.h"

// The document's code page is the charset of the first Content-Type field
// that names a known one, else the Content-Charset field, else the Charset
// field (which the head scan adds from META declarations); the assumed code
// page stands in when none is found or when hard_assume is set.  The chosen
// page goes to *code_page_out and the status (0 found, 1 none found, 2 found
// but overridden by hard_assume) to *status_out; either may be NULL.  The
// result is the shared table from the chosen page to the terminal's (see
// xlat_table_for).
xlat_table *select_document_charset(const char *header, int terminal_code_page, int assumed_code_page,
                                    int *code_page_out, int *status_out, int hard_assume);

// 1 when the bytes hold at least one character from 0x80 up and every such
// character is well-formed UTF-8 (no overlong form, surrogate or code point
// above U+10FFFF).  After one such character, one cut off by the end counts
// as well-formed, as the rest of a page may still be on its way; a lone
// 8-bit letter at the end ("caf\xE9") does not.  Pages that declare no
// charset are read as UTF-8 when this holds.
int text_is_utf8(const char *text, size_t length);

#endif
