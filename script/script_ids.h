// Browser objects as scripts name them: ids of frames' documents and the
// frames they lead back to.
#ifndef ZIVRA_SCRIPT_SCRIPT_IDS_H
#define ZIVRA_SCRIPT_SCRIPT_IDS_H

#include <cstdint>

struct frame_data;

// The frame whose document or window the id names, in any session; none
// when the frame has gone away (frame numbers are never reused).
frame_data *jsint_find_document(int32_t id);
// 1 when the two frames may see each other's objects: both have a document
// request and the hosts of their URLs are equal ignoring case.
int jsint_same_host(frame_data *a, frame_data *b);
int32_t jsint_frame_window_id(frame_data *frame);

#endif
