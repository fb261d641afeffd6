// Choosing the code page a document is read in, from its header lines.
#ifndef ZIVRA_CORE_DOCUMENT_CHARSET_H
#define ZIVRA_CORE_DOCUMENT_CHARSET_H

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

#endif
