// Keys and mouse reports from the console's byte stream.
#include "terminal/key_decoder.h"

#include <unistd.h>

#include <cerrno>

#include "core/event_loop.h"
#include "core/zivra.h"
#include "terminal/console_charset.h"
#include "terminal/event.h"
#include "terminal/input_terminal.h"

// Turns the raw byte stream of the console into keyboard and mouse events. read_keyboard_bytes
// appends to a 16-byte queue and decode_all_keys calls decode_key_queue until it returns 0, which
// means the queue is empty or its front is still incomplete. An incomplete sequence stays queued
// under a timer; new bytes restart decoding from its first byte, while escape_timeout gives up its
// first byte and decodes the rest. Paste mode has a timer of its own. The mouse decoders share
// last_mouse_buttons, since some reports make sense only against the previous one; -1 means no
// button is remembered.
int last_mouse_buttons = -1;

// ---------------------------------------------------------------------------
// The OS/2 console's extended keys: a zero byte and a scan code

namespace {

// One sparse source row: the scan code that follows a zero byte, and the key and modifier flags it
// stands for. extended_table_maker spreads the rows into a directly indexed table.
struct extended_row {
    int scan;
    int key;
    int flags;
};

constexpr int F(int n) { return kbd_function_key(n); }

// Each scan value is an index into a 256-entry array, so it must stay within 0..255. If two rows
// named the same scan code, the later one would win without notice.
constexpr extended_row extended_rows[] = {
    {2, ' ', KBD_CTRL},
    {14, KBD_BS, KBD_ALT},
    {16, 'Q', KBD_ALT}, {17, 'W', KBD_ALT}, {18, 'E', KBD_ALT}, {19, 'R', KBD_ALT}, {20, 'T', KBD_ALT},
    {21, 'Y', KBD_ALT}, {22, 'U', KBD_ALT}, {23, 'I', KBD_ALT}, {24, 'O', KBD_ALT}, {25, 'P', KBD_ALT},
    {26, '[', KBD_ALT}, {27, ']', KBD_ALT}, {28, KBD_ENTER, KBD_ALT},
    {30, 'A', KBD_ALT}, {31, 'S', KBD_ALT}, {32, 'D', KBD_ALT}, {33, 'F', KBD_ALT}, {34, 'G', KBD_ALT},
    {35, 'H', KBD_ALT}, {36, 'J', KBD_ALT}, {37, 'K', KBD_ALT}, {38, 'L', KBD_ALT},
    {39, ';', KBD_ALT}, {40, '\'', KBD_ALT}, {41, '`', KBD_ALT}, {43, '\\', KBD_ALT},
    {44, 'Z', KBD_ALT}, {45, 'X', KBD_ALT}, {46, 'C', KBD_ALT}, {47, 'V', KBD_ALT}, {48, 'B', KBD_ALT},
    {49, 'N', KBD_ALT}, {50, 'M', KBD_ALT},
    {51, ',', KBD_ALT}, {52, '.', KBD_ALT}, {53, '/', KBD_ALT}, {55, '*', KBD_ALT}, {57, ' ', KBD_ALT},
    {59, F(1), 0}, {60, F(2), 0}, {61, F(3), 0}, {62, F(4), 0}, {63, F(5), 0},
    {64, F(6), 0}, {65, F(7), 0}, {66, F(8), 0}, {67, F(9), 0}, {68, F(10), 0},
    {71, KBD_HOME, 0}, {72, KBD_UP, 0}, {73, KBD_PAGE_UP, 0},
    {74, '-', KBD_ALT},
    {75, KBD_LEFT, 0}, {76, '5', 0}, {77, KBD_RIGHT, 0},
    {78, '+', KBD_ALT},
    {79, KBD_END, 0}, {80, KBD_DOWN, 0}, {81, KBD_PAGE_DOWN, 0}, {82, KBD_INS, 0}, {83, KBD_DEL, 0},
    {94, F(1), KBD_CTRL}, {95, F(2), KBD_CTRL}, {96, F(3), KBD_CTRL}, {97, F(4), KBD_CTRL},
    {98, F(5), KBD_CTRL}, {99, F(6), KBD_CTRL}, {100, F(7), KBD_CTRL}, {101, F(8), KBD_CTRL},
    {102, F(9), KBD_CTRL}, {103, F(10), KBD_CTRL},
    {104, F(1), KBD_ALT}, {105, F(2), KBD_ALT}, {106, F(3), KBD_ALT}, {107, F(4), KBD_ALT},
    {108, F(5), KBD_ALT}, {109, F(6), KBD_ALT}, {110, F(7), KBD_ALT}, {111, F(8), KBD_ALT},
    {112, F(9), KBD_ALT}, {113, F(10), KBD_ALT},
    {115, KBD_LEFT, KBD_CTRL}, {116, KBD_RIGHT, KBD_CTRL}, {117, KBD_END, KBD_CTRL},
    {118, KBD_PAGE_DOWN, KBD_CTRL}, {119, KBD_HOME, KBD_CTRL},
    {120, '1', KBD_ALT}, {121, '2', KBD_ALT}, {122, '3', KBD_ALT}, {123, '4', KBD_ALT}, {124, '5', KBD_ALT},
    {125, '6', KBD_ALT}, {126, '7', KBD_ALT}, {127, '8', KBD_ALT}, {128, '9', KBD_ALT}, {129, '0', KBD_ALT},
    {130, '-', KBD_ALT}, {131, '=', KBD_ALT},
    {132, KBD_PAGE_UP, KBD_CTRL},
    {133, F(11), 0}, {134, F(12), 0},
    {137, F(11), KBD_CTRL}, {138, F(12), KBD_CTRL},
    {139, F(11), KBD_ALT}, {140, F(12), KBD_ALT},
    {141, KBD_UP, KBD_CTRL}, {142, '-', KBD_CTRL}, {143, '5', KBD_CTRL}, {144, '+', KBD_CTRL},
    {145, KBD_DOWN, KBD_CTRL}, {146, KBD_INS, KBD_CTRL}, {147, KBD_DEL, KBD_CTRL}, {148, KBD_TAB, KBD_CTRL},
    {151, KBD_HOME, KBD_ALT}, {152, KBD_UP, KBD_ALT}, {153, KBD_PAGE_UP, KBD_ALT},
    {155, KBD_LEFT, KBD_ALT}, {157, KBD_RIGHT, KBD_ALT}, {159, KBD_END, KBD_ALT},
    {160, KBD_DOWN, KBD_ALT}, {161, KBD_PAGE_DOWN, KBD_ALT}, {162, KBD_INS, KBD_ALT}, {163, KBD_DEL, KBD_ALT},
    {165, KBD_TAB, KBD_ALT}, {166, KBD_ENTER, KBD_ALT},
};

struct extended_table_maker {
    extended_key t[256];
    // t() zeroes every entry before the rows are copied in, so a scan code without a row has key
    // 0. decode_key_queue relies on that to tell an unknown code from a real key.
    constexpr extended_table_maker() : t() {
        for (const extended_row &r : extended_rows) t[r.scan] = {r.key, r.flags};
    }
};

} // namespace

static constexpr extended_table_maker extended_keys;

// The mask keeps any int inside the table: 256 + 59 looks up entry 59, which is F1.
extended_key lookup_extended_key(int scan_code) { return extended_keys.t[scan_code & 255]; }

// ---------------------------------------------------------------------------
// Reading

static void install_read_handler(input_terminal *it) {
    set_handlers(it->keyboard_fd, read_keyboard_bytes, nullptr, destroy_input_terminal, it);
}

void decode_all_keys(input_terminal *it) {
    // Each pass removes at least one byte or returns 0, so the loop ends. A 0 may leave bytes in
    // the queue, with the escape timer running to settle them.
    while (decode_key_queue(it)) {
    }
}

static void end_paste(input_terminal *it) {
    // Clears all paste state except the byte count, which is zeroed when the next paste starts.
    // Harmless when no timer is pending, because the timer is removed only if its id is not -1.
    it->pasting = 0;
    it->paste_after_cr = 0;
    if (it->paste_timer != -1) remove_timer(it->paste_timer);
    it->paste_timer = -1;
}

static void restart_paste_timer(input_terminal *it) {
    // The old timer goes first so that one at most is pending. Each read during a paste moves the
    // deadline, so the time limit measures silence and not the length of the paste.
    if (it->paste_timer != -1) remove_timer(it->paste_timer);
    it->paste_timer = add_timer(paste_idle_ms, paste_timeout, it);
}

void paste_timeout(void *data) {
    input_terminal *it = static_cast<input_terminal *>(data);
    // The timer has already fired, so its id is forgotten before end_paste could try to remove it.
    // Bytes still queued are then decoded as ordinary keys.
    it->paste_timer = -1;
    end_paste(it);
    decode_all_keys(it);
}

void read_keyboard_bytes(void *data) {
    input_terminal *it = static_cast<input_terminal *>(data);
    if (fd_readable_now(it->keyboard_fd) <= 0) return;
    // New bytes may complete the waiting sequence, so the timeout must not split it now. If it is
    // still incomplete after this read, wait_for_more starts a new timer.
    if (it->escape_timer != -1) {
        remove_timer(it->escape_timer);
        it->escape_timer = -1;
    }
    // With a full queue, read would be asked for 0 bytes and its 0 result would be taken for end
    // of input below. Reading is switched off instead; decode_key_queue installs the handler again
    // once a byte has been removed and the terminal is not blocked.
    if (it->key_queue_length > key_queue_size - 1) {
        set_handlers(it->keyboard_fd, nullptr, nullptr, destroy_input_terminal, it);
        decode_all_keys(it);
        return;
    }
    ssize_t r = read(it->keyboard_fd, it->key_queue + it->key_queue_length,
                     static_cast<size_t>(key_queue_size - it->key_queue_length));
    if (r < 0 && (errno == EAGAIN || errno == EINTR || errno == EWOULDBLOCK)) return;
    // End of input or a lasting error ends the terminal. Nothing may touch it after the free call,
    // hence the immediate return.
    if (r <= 0) {
        it->free(it);
        return;
    }
    it->key_queue_length += static_cast<int>(r);
    if (it->key_queue_length > key_queue_size) {
        print_error("ERROR: too many bytes read");
        it->key_queue_length = key_queue_size;
    }
    if (it->pasting) {
        // Counts only reads made while paste mode is already on; text that arrived in the same
        // read as the start mark is not included. Past the cap, paste mode ends and the queued
        // bytes are decoded as keys, so a lost end mark cannot hold the keyboard for ever.
        it->paste_bytes += r;
        if (it->paste_bytes > paste_byte_cap)
            end_paste(it);
        else
            restart_paste_timer(it);
    }
    decode_all_keys(it);
}

// ---------------------------------------------------------------------------
// Escape sequences

int parse_escape_number(const unsigned char *queue, int length, int *terminator, int *number, int *consumed) {
    // Reads the number after the two-byte introducer. ESC [ 1 5 ~ gives number 15, terminator '~'
    // and consumed 5; ESC O A has no digits and gives 0, 'A' and 3. -1 means the bytes ended
    // before a terminator.
    int n = 0;
    for (int pos = 2; pos < length; pos++) {
        unsigned char c = queue[pos];
        // Only positions 2 to 7 count as digits, so the number stays at or below 999999. A
        // terminator is found by position 8 at the latest, so a full queue never makes this
        // function ask for more bytes.
        if (pos <= 7 && c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            continue;
        }
        *terminator = c;
        *number = n;
        *consumed = pos + 1;
        return 0;
    }
    return -1;
}

// Current terminals send the modifiers of a key as a second parameter
// (ESC [ 1 ; 5 A is Ctrl-Up).  Reads the parameters after the first ";" up
// to the final byte: 0 with the final byte and the modifier flags, -1 when
// the bytes end first.
static int parse_escape_modifiers(const unsigned char *queue, int length, int start, int *final, int *flags,
                                  int *consumed) {
    int modifier = 0, parameter = 0;
    for (int pos = start; pos < length; pos++) {
        unsigned char c = queue[pos];
        if (c >= '0' && c <= '9') {
            // Only the first parameter is the modifier; later ones are skipped. The bound stops
            // growth at four digits, so a long run of digits cannot overflow.
            if (parameter == 0 && modifier < 1000) modifier = modifier * 10 + (c - '0');
            continue;
        }
        if (c == ';') {
            parameter++;
            continue;
        }
        *final = c;
        *consumed = pos + 1;
        // The value sent is one more than a bit set: 1 is Shift, 2 and 8 count as Alt, 4 is Ctrl.
        // For ESC [ 1 ; 5 A, 5 - 1 = 4 gives Ctrl; a value of 6 gives 5, which is Ctrl with Shift.
        // A missing value or 1 means no modifier.
        int m = modifier > 1 ? modifier - 1 : 0;
        *flags = (m & (2 | 8) ? KBD_ALT : 0) | (m & 4 ? KBD_CTRL : 0) | (m & 1 ? KBD_SHIFT : 0);
        return 0;
    }
    return -1;
}

static int key_for_terminator(int terminator, int number) {
    // The final byte alone names most keys; for 'z' and '~' the number selects the key. -1 for an
    // unknown pair becomes the event's x, so the sequence is removed from the queue without an
    // event.
    switch (terminator) {
    case 'A': return KBD_UP;
    case 'B': return KBD_DOWN;
    case 'C': return KBD_RIGHT;
    case 'D': return KBD_LEFT;
    case 'F':
    case 'e': return KBD_END;
    case 'H':
    case 0: return KBD_HOME;
    case 'I': return KBD_PAGE_UP;
    case 'G': return KBD_PAGE_DOWN;
    case 'z':
        switch (number) {
        case 214: return KBD_HOME;
        case 216: return KBD_PAGE_UP;
        case 220: return KBD_END;
        case 222: return KBD_PAGE_DOWN;
        case 247: return KBD_INS;
        case 249: return KBD_DEL;
        }
        return -1;
    case '~':
        switch (number) {
        case 1: return KBD_HOME;
        case 2: return KBD_INS;
        case 3: return KBD_DEL;
        case 4: return KBD_END;
        case 5: return KBD_PAGE_UP;
        case 6: return KBD_PAGE_DOWN;
        case 7: return KBD_HOME;
        case 8: return KBD_END;
        case 17: return kbd_function_key(6);
        case 18: return kbd_function_key(7);
        case 19: return kbd_function_key(8);
        case 20: return kbd_function_key(9);
        case 21: return kbd_function_key(10);
        case 23: return kbd_function_key(11);
        case 24: return kbd_function_key(12);
        }
        return -1;
    }
    return -1;
}

// The wheel codes of a report's button byte (64 and up) as buttons.
static int wheel_button(int code) {
    static const int wheel[4] = {B_WHEEL_UP, B_WHEEL_DOWN, B_WHEEL_LEFT, B_WHEEL_RIGHT};
    // The low two bits pick the direction: 64 is up, 65 down, 66 left, 67 right. Masking also
    // drops the higher bits, so the index cannot leave the table.
    return wheel[code & 3];
}

// An SGR mouse report: ESC [ < button ; column ; row, then M for a press
// or m for a release, with columns counted from 1 and without limit.
// 0 with the event filled, 1 when the report is dropped, -1 to wait for
// more bytes.
static int decode_sgr_mouse(const unsigned char *q, int length, stream_event *ev, int *consumed) {
    // ESC [ < 0 ; 10 ; 5 M fills values with 0, 10 and 5 and gives a press of button 0 at x 9, y
    // 4. Digits are ignored once a value reaches 100000, which keeps it at six digits.
    int values[3] = {0, 0, 0}, n = 0;
    for (int pos = 3; pos < length; pos++) {
        unsigned char c = q[pos];
        if (c >= '0' && c <= '9') {
            if (values[n] < 100000) values[n] = values[n] * 10 + (c - '0');
            continue;
        }
        if (c == ';' && n < 2) {
            n++;
            continue;
        }
        *consumed = pos + 1;
        // Any other final byte, a wrong count of parameters or a zero coordinate drops the report.
        // consumed is already set, so the caller can remove the bytes that were read.
        if ((c != 'M' && c != 'm') || n != 2 || !values[1] || !values[2]) return 1;
        int code = values[0];
        ev->kind = EV_MOUSE;
        ev->x = values[1] - 1;
        ev->y = values[2] - 1;
        if (code & 64) {
            // A wheel step is a single press; a release for it would count the step twice.
            if (c == 'm') return 1;
            ev->b = wheel_button(code);
            return 0;
        }
        int button = code & 3;
        // Bit 32 marks motion, where button 3 means that none is held. Motion leaves
        // last_mouse_buttons as it was.
        if (code & 32) {
            ev->b = button == 3 ? B_MOVE : (B_DRAG | button);
        } else if (c == 'm') {
            ev->b = B_UP | button;
            last_mouse_buttons = -1;
        } else {
            if (button == 3) return 1;
            ev->b = B_DOWN | button;
            last_mouse_buttons = button;
        }
        return 0;
    }
    return -1;
}

// The mouse report after ESC [ M: fills the event, or returns -1 to wait.
static int decode_mouse_report(const unsigned char *q, int length, int start, int number, stream_event *ev,
                               int *consumed) {
    int after = length - start;
    if (after < 3) return -1;
    const unsigned char *m = q + start;
    if (number == 5) {
        // In this five-byte form last_mouse_buttons is a bit mask of held buttons, not a button
        // number. -1 has all bits set and would spoil the comparison below, so it becomes the
        // empty mask.
        if (last_mouse_buttons == -1) last_mouse_buttons = 0;
        if (after < 5) return -1;
        // Each coordinate is two bytes, low part first, in base 128 and offset by 33. Bytes 43 and
        // 34 give 10 + 128 * 1 = 138.
        int x = (m[1] - 33) + 128 * (m[2] - 33);
        int y = (m[3] - 33) + 128 * (m[4] - 33);
        // Small negative results, from bytes below the offset, also have this bit set, so they
        // become 0 along with very large values.
        if (x & 0x2000) x = 0;
        if (y & 0x2000) y = 0;
        int buttons = m[0] - 32;
        // The exclusive or leaves the bits that differ from the last report. From mask 0, a button
        // byte of 33 gives buttons 1 and change 1: a left press. A following 32 gives buttons 0
        // and change 1 again, but now the old bit is set, so it is a left release.
        int change = buttons ^ last_mouse_buttons;
        int b;
        switch (change) {
        case 1: b = last_mouse_buttons & 1 ? B_LEFT | B_UP : B_LEFT; break;
        case 2: b = last_mouse_buttons & 2 ? B_MIDDLE | B_UP : B_MIDDLE; break;
        case 4: b = last_mouse_buttons & 4 ? B_RIGHT | B_UP : B_RIGHT; break;
        case 0: b = B_LEFT | B_DRAG; break;
        default: b = 0; break;
        }
        last_mouse_buttons = buttons;
        ev->x = x;
        ev->y = y;
        ev->b = b;
        *consumed += 5;
    } else {
        ev->x = m[1] - 33;
        ev->y = m[2] - 33;
        if ((m[0] - 32) & 64) {
            // The wheel: a press of its own, with no release to wait for.
            ev->b = wheel_button(m[0] - 32);
            *consumed += 3;
            ev->kind = EV_MOUSE;
            return 0;
        }
        int b = (m[0] & 4 ? B_DRAG : 0) | (m[0] & 15);
        // Button code 3 is a release that does not say which button went up, so the remembered
        // press supplies it, or button 0 if there is none.
        if (b == 3) b = B_UP + (last_mouse_buttons != -1 ? last_mouse_buttons : 0);
        // Forgets the button first and remembers it again only for a plain press, so a report with
        // an action bit leaves -1 behind.
        last_mouse_buttons = -1;
        if (!(b & B_ACTION)) last_mouse_buttons = b & B_BUTTON;
        ev->b = b;
        *consumed += 3;
    }
    ev->kind = EV_MOUSE;
    return 0;
}

// ---------------------------------------------------------------------------
// Decoding

static int wait_for_more(input_terminal *it) {
    // Returning 0 ends the loop in decode_all_keys with the queue untouched. Decoding later starts
    // again from the first byte, so a branch that waits must not have queued an event.
    if (it->escape_timer != -1) remove_timer(it->escape_timer);
    it->escape_timer = add_timer(escape_wait_ms, escape_timeout, it);
    return 0;
}

static void control_translation(stream_event *ev) {
    // Bytes 8, 9, 10, 13 and 127 are named keys before the Ctrl rule is tried. The remaining
    // control bytes become letters with Ctrl: byte 1 turns into 65, 'A', and flags already in y,
    // such as Alt, are kept.
    switch (ev->x) {
    case 8:
    case 127: ev->x = KBD_BS; break;
    case 9: ev->x = KBD_TAB; break;
    case 10:
    case 13: ev->x = KBD_ENTER; break;
    }
    if (ev->x >= 0 && ev->x < 32) {
        ev->x += 64;
        ev->y |= KBD_CTRL;
    }
}

// Sends the keys of a typed UTF-8 character in the console's code page.
static void queue_converted_keys(input_terminal *it, const unsigned char *text, int flags) {
    // One event is sent for each byte up to the terminating zero; byte 1 is sent as a blank.
    for (; *text; text++) queue_stream_event(it, EV_KBD, *text == 1 ? ' ' : *text, flags, 0);
}

static const unsigned char paste_end[] = "\033[201~";
constexpr int paste_end_length = sizeof paste_end - 1;

int decode_key_queue(input_terminal *it) {
    // An x of -1 means no event: the bytes are still removed at queue, but nothing is sent.
    // Branches that send events themselves, or drop their input, leave it so.
    stream_event ev = {EV_KBD, -1, 0, 0};
    int consumed = 0;
    const unsigned char *q = it->key_queue;
    int len = it->key_queue_length;
    unsigned char converted[16];
    int utf8_status;

    if (!len) goto finish;
    if (it->pasting) {
        // Pasted bytes are text up to the end mark: printable characters,
        // line breaks (a CR LF pair is one) and tabs as blanks; other control
        // bytes are dropped.
        unsigned char c = q[0];
        int after_cr = it->paste_after_cr;
        // The mark lasts for one byte only, so a line feed is swallowed only directly after a CR.
        it->paste_after_cr = 0;
        consumed = 1;
        if (c == 27) {
            int n = len < paste_end_length ? len : paste_end_length;
            // Compares as much of the end mark as has arrived. A matching part waits for the rest;
            // on a mismatch only the ESC is dropped and the bytes after it are treated as pasted
            // text.
            if (!memcmp(q, paste_end, static_cast<size_t>(n))) {
                if (len < paste_end_length) return wait_for_more(it);
                end_paste(it);
                consumed = paste_end_length;
            }
            goto queue;
        }
        ev.y = KBD_PASTE;
        if (c == '\r' || c == '\n') {
            if (c == '\n' && after_cr) goto queue;
            it->paste_after_cr = c == '\r';
            ev.x = KBD_ENTER;
            goto queue;
        }
        if (c == '\t') c = ' ';
        if (c < 32 || c == 127) goto queue;
        if (c >= 0xC0 && console_keys_unicode()) {
            uint32_t cp = 0;
            utf8_status = decode_typed_utf8(q, len, &consumed, &cp);
            if (utf8_status < 0) return wait_for_more(it);
            if (utf8_status > 0 && cp) {
                ev.x = static_cast<int>(cp);
                goto queue;
            }
            // The failed conversion may have changed consumed; the byte is now taken singly.
            consumed = 1;
        }
        if (c >= 0xC0 && console_input_converted()) {
            utf8_status = convert_typed_utf8(q, len, &consumed, converted, sizeof converted);
            if (utf8_status < 0) return wait_for_more(it);
            if (utf8_status > 0) {
                queue_converted_keys(it, converted, KBD_PASTE);
                goto queue;
            }
            consumed = 1;
        }
        ev.x = c;
        goto queue;
    }
    if (q[0] == 27) {
        if (len > 2 && q[1] == '[' && q[2] == '<') {
            int dropped = decode_sgr_mouse(q, len, &ev, &consumed);
            if (dropped < 0) {
                // A full queue has no room for the missing bytes, so waiting could never complete
                // the report.
                if (len < key_queue_size) return wait_for_more(it);
                consumed = len; // no final byte fits: drop the report whole
            } else if (dropped) {
                // The decoder may have filled in a position before it dropped the report, so x is
                // reset to keep the event from being sent.
                ev.x = -1;
            }
            goto queue;
        }
        // A single ESC may be the Escape key or the start of a sequence; only the timer can tell
        // them apart.
        if (len == 1) return wait_for_more(it);
        if (q[1] == '[' || q[1] == 'O') {
            if (len > 3 && q[2] == '[') {
                if (q[3] >= 'A' && q[3] <= 'L') {
                    // Function key codes run downwards from KBD_F1, so 'C' gives KBD_F1 - 2.
                    ev.x = KBD_F1 - (q[3] - 'A');
                    consumed = 4;
                    goto queue;
                }
                return wait_for_more(it);
            }
            int terminator, number;
            if (parse_escape_number(q, len, &terminator, &number, &consumed)) return wait_for_more(it);
            if (terminator == ';') {
                int final, flags;
                if (parse_escape_modifiers(q, len, consumed, &final, &flags, &consumed)) {
                    if (len < key_queue_size) return wait_for_more(it);
                    consumed = len; // no final byte fits: drop the sequence whole
                    goto queue;
                }
                // A final 'R' reports a position; its numbers are not used, it only triggers a
                // resize event. A final 'M' with parameters matches no branch here and is removed
                // without an event.
                if (final == 'R') {
                    send_resize_event();
                } else if (final == 'Z') {
                    ev.x = KBD_TAB;
                    ev.y = flags | KBD_SHIFT;
                } else if (final != 'M') {
                    ev.x = key_for_terminator(final, number);
                    // Keys carry only Ctrl and Alt (Shift-Up is Up), but for
                    // Shift-Insert and Shift-Delete, the paste and cut keys.
                    ev.y = ev.x == KBD_INS || ev.x == KBD_DEL ? flags : flags & ~KBD_SHIFT;
                }
                goto queue;
            }
            if (terminator == '~' && number == 200) {
                // Text already queued behind the start mark is handled as pasted on the next pass
                // of decode_all_keys.
                it->pasting = 1;
                it->paste_after_cr = 0;
                it->paste_bytes = 0;
                restart_paste_timer(it);
            } else if (terminator == 'R') {
                send_resize_event();
            } else if (terminator == 'M') {
                // consumed is the offset just past the 'M' on entry. At most 9 bytes of introducer
                // and 5 of data make 14, which fits the queue, so waiting needs no check for a
                // full one.
                if (decode_mouse_report(q, len, consumed, number, &ev, &consumed)) return wait_for_more(it);
            } else if (terminator == 'Z') {
                // Back tab, which terminals send for Shift-Tab.
                ev.x = KBD_TAB;
                ev.y = KBD_SHIFT;
            } else {
                ev.x = key_for_terminator(terminator, number);
            }
            goto queue;
        }
        if (q[1] == 27) {
            ev.x = KBD_ESC;
            // If the second ESC starts a sequence of its own it stays queued: ESC ESC [ A gives
            // Escape and then Up. Otherwise both bytes make one Escape.
            consumed = len > 2 && (q[2] == '[' || q[2] == 'O') ? 1 : 2;
            goto control;
        }
        if (q[1] >= 0xC0 && console_keys_unicode()) {
            uint32_t cp = 0;
            utf8_status = decode_typed_utf8(q + 1, len - 1, &consumed, &cp);
            if (utf8_status < 0) return wait_for_more(it);
            if (utf8_status > 0 && cp) {
                // The decoder counted from q + 1, so the leading ESC is added here.
                consumed += 1;
                ev.x = static_cast<int>(cp);
                ev.y = KBD_ALT;
                goto queue;
            }
        }
        if (q[1] >= 0xC0 && console_input_converted()) {
            utf8_status = convert_typed_utf8(q + 1, len - 1, &consumed, converted, sizeof converted);
            if (utf8_status < 0) return wait_for_more(it);
            if (utf8_status > 0) {
                consumed += 1;
                queue_converted_keys(it, converted, KBD_ALT);
                goto queue;
            }
        }
        // Any other byte after ESC is that key with Alt. It passes through control_translation, so
        // ESC and byte 1 give 'A' with both Alt and Ctrl.
        ev.x = q[1];
        ev.y = KBD_ALT;
        consumed = 2;
        goto control;
    }
    if (q[0] == 0) {
        if (len == 1) return wait_for_more(it);
        const extended_key &k = extended_keys.t[q[1]];
        // Both bytes are removed even when the scan code is unknown, so it cannot turn up as a key
        // of its own. A zero byte and 94 give Ctrl-F1.
        ev.x = k.key ? k.key : -1;
        ev.y = k.flags;
        consumed = 2;
        goto queue;
    }
    if (q[0] >= 0xC0 && console_keys_unicode()) {
        uint32_t cp = 0;
        utf8_status = decode_typed_utf8(q, len, &consumed, &cp);
        if (utf8_status < 0) return wait_for_more(it);
        if (utf8_status > 0 && cp) {
            ev.x = static_cast<int>(cp);
            goto queue;
        }
    }
    if (q[0] >= 0xC0 && console_input_converted()) {
        utf8_status = convert_typed_utf8(q, len, &consumed, converted, sizeof converted);
        if (utf8_status < 0) return wait_for_more(it);
        if (utf8_status > 0) {
            queue_converted_keys(it, converted, 0);
            goto queue;
        }
    }
    ev.x = q[0];
    consumed = 1;
control:
    control_translation(&ev);
queue:
    // Guards the memmove below, whose count would become negative and then huge as a size_t.
    if (consumed > it->key_queue_length) internal_error("event queue underflow");
    if (ev.x != -1) it->queue_event(it, &ev, sizeof ev);
    memmove(it->key_queue, it->key_queue + consumed, static_cast<size_t>(it->key_queue_length - consumed));
    it->key_queue_length -= consumed;
finish:
    // Undoes the switch-off made for a full queue. While a program owns the tty the handler stays
    // off, so its input is not read here.
    if (it->key_queue_length <= key_queue_size - 1 && !it->blocked) install_read_handler(it);
    return consumed;
}

void escape_timeout(void *data) {
    input_terminal *it = static_cast<input_terminal *>(data);
    it->escape_timer = -1;
    // Fresh bytes may complete the sequence, but only when the queue has
    // room for them: a full queue would wait for them for ever.
    if (it->key_queue_length < key_queue_size && fd_readable_now(it->keyboard_fd) > 0) {
        read_keyboard_bytes(it);
        return;
    }
    // The code below reads the first byte and moves length - 1 others, so it needs at least one
    // queued byte.
    if (!it->key_queue_length) internal_error("timeout on empty queue");
    // A lone ESC (or a zero byte without its scan code) is the Escape key;
    // only the first byte of a typed UTF-8 character cut short is taken as
    // it is.
    // Inside a paste a byte cut short is dropped: it is no key.
    if (!it->pasting) {
        if (it->key_queue[0] >= 0xC0)
            queue_stream_event(it, EV_KBD, it->key_queue[0], 0, 0);
        else
            queue_stream_event(it, EV_KBD, KBD_ESC, 0, 0);
    }
    // Only the first byte is given up; the rest is decoded afresh. ESC [ followed by silence thus
    // yields Escape and then a plain '['.
    memmove(it->key_queue, it->key_queue + 1, static_cast<size_t>(it->key_queue_length - 1));
    it->key_queue_length--;
    decode_all_keys(it);
}
