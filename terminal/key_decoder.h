// Turns the console's bytes into key and mouse events.
#ifndef ZIVRA_TERMINAL_KEY_DECODER_H
#define ZIVRA_TERMINAL_KEY_DECODER_H

struct input_terminal;

// Milliseconds a lone ESC waits for the rest of a sequence.
constexpr int escape_wait_ms = 200;

// A bracketed paste ends without its end mark when no byte comes for this
// long, or when it grows past the cap: a terminal that lost the mark must
// not swallow every later key.  What follows is typed again.
constexpr int paste_idle_ms = 1000;
constexpr long paste_byte_cap = 1L << 20;
void paste_timeout(void *it);

// Read handler of the keyboard descriptor.
void read_keyboard_bytes(void *it);
// Decodes one event from the head of the key queue: the bytes consumed, 0
// when nothing can be decoded yet.
int decode_key_queue(input_terminal *it);
// Decodes until nothing more is decoded.
void decode_all_keys(input_terminal *it);
void escape_timeout(void *it);
int parse_escape_number(const unsigned char *queue, int length, int *terminator, int *number, int *consumed);

// The mouse buttons held at the last report, shared by every decoder; -1
// before the first.
extern int last_mouse_buttons;

// The OS/2 console's extended keys: {key, flags} by scan code.
struct extended_key {
    int key = 0;
    int flags = 0;
};
extended_key lookup_extended_key(int scan_code);

#endif
