// The content type of a document.  Not built yet from the header and the
// extension list: every document counts as the default type.
#include "core/zivra.h"
#include "html/neighbours.h"

char *content_type_of(const char *, const char *) { return copy_text("text/plain"); }
