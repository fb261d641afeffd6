// Message boxes.
//
// Dialog windows do not exist yet, so a box cannot be opened: the request is
// dropped.  Callers give nothing to free (no owned blocks), and none of the
// boxes asked for so far wait for an answer.
#include "terminal/message_box.h"

void message_box(terminal *, owned_blocks *, const char *, int, ...) {}
