#include "session/subresources.h"

subresource *request_subresource(formatted_document *, const char *) { return nullptr; }
