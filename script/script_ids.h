// Browser objects as scripts name them: ids of frames' documents and the
// frames they lead back to.
#ifndef ZIVRA_SCRIPT_SCRIPT_IDS_H
#define ZIVRA_SCRIPT_SCRIPT_IDS_H

#include <cstdint>

struct frame_data;

// The frame whose document or window the id names, in any session; none
// when the frame has gone away (frame numbers are never reused).
frame_data *jsint_find_document(int32_t id);

#endif
