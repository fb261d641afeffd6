// The event record that carries keys, mouse actions and size changes from
// an input terminal to a terminal (the key and mouse codes in it are the
// display layer's, which graphics drivers report too).
#ifndef ZIVRA_TERMINAL_EVENT_H
#define ZIVRA_TERMINAL_EVENT_H

#include <cstdint>

#include "display/input_codes.h"

enum {
    EV_INIT = 0,
    EV_KBD = 1,
    EV_MOUSE = 2,
    EV_REDRAW = 3,
    EV_RESIZE = 4,
    EV_ABORT = 5,
};

// The 16 bytes of one event on the terminal pipe and the instance socket:
// four 32-bit integers in native byte order.
struct stream_event {
    int32_t kind;
    int32_t x;
    int32_t y;
    int32_t b;
};
static_assert(sizeof(stream_event) == 16, "an event is 16 bytes on the stream");

// The event as window handlers get it.  It carries the same four values;
// b is pointer-sized because the init event handed to the root window
// points at the session info.
struct event {
    int32_t kind;
    int32_t x;
    int32_t y;
    intptr_t b;
};

// The terminal_init_record that opens every event stream: 312 + n bytes.
constexpr int init_record_type_offset = 16;
constexpr int init_record_type_size = 32;
constexpr int init_record_cwd_offset = 48;
constexpr int init_record_cwd_size = 256;
constexpr int init_record_flags_offset = 304;
constexpr int init_record_length_offset = 308;
constexpr int init_record_fixed_size = 312;
// Session info is a few URLs; anything larger is a broken or hostile peer.
constexpr int32_t init_record_info_limit = 65536;

#endif
