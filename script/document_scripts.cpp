#include "script/document_scripts.h"

void jsint_free_document_data(formatted_document *) {}
