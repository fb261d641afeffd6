// The screen buffer and the escape sequences that bring the physical screen
// up to date with it.
#include "terminal/screen_output.h"

#include "core/charsets.h"
#include "core/event_loop.h"
#include "core/console.h"
#include "core/os_layer.h"
#include "core/zivra.h"
#include "terminal/console_charset.h"
#include "terminal/descriptor_utils.h"
#include "terminal/input_terminal.h"

// ---------------------------------------------------------------------------
// Frame translation, for the characters 176-223

const unsigned char frame_table_none[48] = {
    0x20, 0x20, 0x20, 0x7C, 0x7C, 0x7C, 0x7C, 0x2B, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
    0x2B, 0x2D, 0x2D, 0x7C, 0x2D, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2D, 0x2D, 0x7C, 0x2D, 0x2B, 0x2D,
    0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x20, 0x20, 0x20, 0x20, 0x20,
};
// write_cell and write_unicode_cell send these bytes only after switching the terminal to its
// alternate character set with byte 14; byte 15 switches back.
const unsigned char frame_table_vt100[48] = {
    0x61, 0x61, 0x61, 0x78, 0x75, 0x75, 0x75, 0x6B, 0x6B, 0x75, 0x78, 0x6B, 0x6A, 0x6A, 0x6A, 0x6B,
    0x6D, 0x76, 0x77, 0x74, 0x71, 0x6E, 0x74, 0x74, 0x6D, 0x6C, 0x76, 0x77, 0x74, 0x71, 0x6E, 0x76,
    0x76, 0x77, 0x77, 0x6D, 0x6D, 0x6C, 0x6C, 0x6E, 0x6E, 0x6A, 0x6C, 0x61, 0x20, 0x20, 0x20, 0x20,
};
// These bytes are KOI8-R, so write_cell names that code page as the source when our own console
// wants them converted to UTF-8.
const unsigned char frame_table_koi8r[48] = {
    0x90, 0x91, 0x92, 0x81, 0x87, 0xB2, 0xB4, 0xA7, 0xA6, 0xB5, 0xA1, 0xA8, 0xAE, 0xAD, 0xAC, 0x83,
    0x84, 0x89, 0x88, 0x86, 0x80, 0x8A, 0xAF, 0xB0, 0xAB, 0xA5, 0xBB, 0xB8, 0xB1, 0xA0, 0xBE, 0xB9,
    0xBA, 0xB6, 0xB7, 0xAA, 0xA9, 0xA2, 0xA4, 0xBD, 0xBC, 0x85, 0x82, 0x8D, 0x8C, 0x8E, 0x8F, 0x8B,
};
const unsigned char frame_table_freebsd[48] = {
    0x82, 0x8A, 0x80, 0x99, 0x96, 0x96, 0x96, 0x8C, 0x8C, 0x96, 0x99, 0x8C, 0x8B, 0x8B, 0x8B, 0x8C,
    0x8E, 0x97, 0x98, 0x95, 0x92, 0x8F, 0x95, 0x95, 0x8E, 0x8D, 0x97, 0x98, 0x95, 0x92, 0x8F, 0x97,
    0x97, 0x98, 0x98, 0x8E, 0x8E, 0x8D, 0x8D, 0x8F, 0x8F, 0x8B, 0x8D, 0x80, 0x80, 0x80, 0x80, 0x80,
};
// A plainer frame character to use on terminals with restrict_frames. A zero entry means the
// character stays as it is. The swap happens before any other translation, so the results are
// again characters 176-223.
const unsigned char frame_restrict_table[48] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0xBA, 0xBA, 0xCD, 0x00, 0x00, 0x00, 0x00, 0xBA, 0xCD, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0xBA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCD,
    0xC4, 0xCD, 0xC4, 0xBA, 0xCD, 0xCD, 0xBA, 0xBA, 0xB3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Guards the functions that work on the cell buffer, which has no meaning in graphics mode.
static void text_only(void) {
    if (graphics_mode) internal_error("call to text-only function");
}

// Also false for every position while the size is still 0 by 0, so the writers guarded by it never
// touch a screen that is not allocated yet.
static int inside(terminal *t, int x, int y) { return x >= 0 && y >= 0 && x < t->width && y < t->height; }

// ---------------------------------------------------------------------------
// Drawing

void screen_put_cell(terminal *t, int x, int y, screen_cell c) {
    // Positions outside the screen are dropped silently, so callers can draw windows that hang
    // partly over an edge without clipping them first.
    text_only();
    t->dirty = 1;
    if (inside(t, x, y)) t->screen[y * t->width + x] = c;
}

// Positions outside the screen are clamped, not refused: the nearest edge cell is returned. Before
// the first size event there is no buffer, and a blank stands in.
screen_cell screen_get_cell(terminal *t, int x, int y) {
    text_only();
    if (!t->screen) return blank_cell;
    if (x >= t->width) x = t->width - 1;
    if (y >= t->height) y = t->height - 1;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return t->screen[y * t->width + x];
}

void screen_set_cell_attr(terminal *t, int x, int y, screen_cell c) {
    text_only();
    t->dirty = 1;
    if (!inside(t, x, y)) return;
    screen_cell &s = t->screen[y * t->width + x];
    // Only the attribute bits come from c; the character and its frame flag stay, so a shadow or
    // highlight can pass over text.
    s = (s & ~cell_attr_mask) | (c & cell_attr_mask);
}

void screen_set_cell_char(terminal *t, int x, int y, screen_cell c) {
    text_only();
    t->dirty = 1;
    if (!inside(t, x, y)) return;
    screen_cell &s = t->screen[y * t->width + x];
    // The frame flag travels with the character, not with the attribute: a letter put over a line
    // cell must clear it, or the output would translate the letter as a frame character.
    s = (s & cell_attr_mask) | (c & (cell_char_mask | cell_frame));
}

// Clipping on the left skips source cells too: with x = -3, column 0 receives cells[3].
void screen_put_row(terminal *t, int x, int y, int count, const screen_cell *cells) {
    text_only();
    t->dirty = 1;
    if (y < 0 || y >= t->height) return;
    for (int i = 0; i < count; i++) {
        int cx = x + i;
        if (cx < 0) continue;
        if (cx >= t->width) break;
        t->screen[y * t->width + cx] = cells[i];
    }
}

// Clipped like screen_put_row, but a single attribute is laid over the cells and their characters
// stay.
void screen_set_row_attr(terminal *t, int x, int y, int count, screen_cell c) {
    text_only();
    t->dirty = 1;
    if (y < 0 || y >= t->height) return;
    for (int i = 0; i < count; i++) {
        int cx = x + i;
        if (cx < 0) continue;
        if (cx >= t->width) break;
        screen_cell &s = t->screen[y * t->width + cx];
        s = (s & ~cell_attr_mask) | (c & cell_attr_mask);
    }
}

void screen_fill_rect(terminal *t, int x, int y, int width, int height, screen_cell c) {
    text_only();
    t->dirty = 1;
    // The start is clamped while the end is computed from the unclamped x and y, so the visible
    // part keeps its place: x = -2 with width 5 fills columns 0 to 2. A zero or negative size
    // gives empty loops.
    int x1 = x < 0 ? 0 : x, y1 = y < 0 ? 0 : y;
    long x2 = static_cast<long>(x) + width, y2 = static_cast<long>(y) + height;
    if (x2 > t->width) x2 = t->width;
    if (y2 > t->height) y2 = t->height;
    for (int row = y1; row < y2; row++)
        for (int col = x1; col < x2; col++) t->screen[row * t->width + col] = c;
}

// Draws only the border; the inside is left to the caller. The characters are code page 437 box
// drawing whatever the terminal's own code page is, and the cell_frame flag tells the output
// functions to translate them for the terminal.
void screen_draw_frame(terminal *t, int x, int y, int width, int height, screen_cell attribute, int style) {
    text_only();
    // In the order the code below uses them: top left, top right, bottom left, bottom right,
    // vertical, horizontal.
    static const unsigned char single_line[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4};
    static const unsigned char double_line[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD};
    const unsigned char *s = style < 2 ? single_line : double_line;
    screen_cell a = attribute | cell_frame;
    screen_put_cell(t, x, y, s[0] | a);
    screen_put_cell(t, x + width - 1, y, s[1] | a);
    screen_put_cell(t, x, y + height - 1, s[2] | a);
    screen_put_cell(t, x + width - 1, y + height - 1, s[3] | a);
    // The loops run from 1 to size - 2, so they leave the corners alone.
    for (int j = 1; j < height - 1; j++) {
        screen_put_cell(t, x, y + j, s[4] | a);
        screen_put_cell(t, x + width - 1, y + j, s[4] | a);
    }
    for (int i = 1; i < width - 1; i++) {
        screen_put_cell(t, x + i, y, s[5] | a);
        screen_put_cell(t, x + i, y + height - 1, s[5] | a);
    }
}

int terminal_cells_unicode(terminal *t) { return t && t->profile && codepage_is_utf8(t->profile->charset); }

// A negative length means that the text ends at its zero byte.
int terminal_text_columns(terminal *t, const char *text, int length) {
    if (length < 0) length = static_cast<int>(std::strlen(text));
    return terminal_cells_unicode(t) ? utf8_columns(text, length) : length;
}

int terminal_text_bytes_in_columns(terminal *t, const char *text, int columns) {
    if (columns <= 0) return 0;
    if (terminal_cells_unicode(t)) return utf8_bytes_in_columns(text, columns);
    int n = static_cast<int>(std::strlen(text));
    return n < columns ? n : columns;
}

// Both branches return columns, which callers can add to x to go on drawing. Text outside the
// screen still counts, since clipping happens in screen_put_cell.
int screen_put_text(terminal *t, int x, int y, int count, const char *text, screen_cell attribute) {
    text_only();
    t->dirty = 1;
    if (!terminal_cells_unicode(t)) {
        int i = 0;
        for (; (count < 0 || i < count) && text[i]; i++)
            screen_put_cell(t, x + i, y, static_cast<unsigned char>(text[i]) | attribute);
        return i;
    }
    int length = static_cast<int>(std::strlen(text));
    uint32_t small[128];
    // The buffer has room for two cells per byte of text, so texts up to 64 bytes fit the 128
    // cells on the stack and longer ones go to the heap. For the cut below: with count 5 and a
    // wide character in cells 4 and 5, chars[5] is a tail, so n becomes 4 and the character is
    // dropped whole.
    uint32_t *chars = length <= 64 ? small : mem_alloc_array(uint32_t, 2L * length);
    int n = utf8_to_cells(reinterpret_cast<const unsigned char *>(text), length, chars);
    // A wide character that would stand half outside the columns is left out.
    if (count >= 0 && n > count) n = count > 0 && chars[count] == cell_wide_tail ? count - 1 : count;
    for (int i = 0; i < n; i++) screen_put_cell(t, x + i, y, cell_char_bits(chars[i]) | attribute);
    if (chars != small) mem_free(chars);
    return n;
}

// Only records the position; flush_screen_diff moves the real cursor. With block_cursor set the
// alternative position is used, unless the profile is for braille, where the cursor has to stay at
// the true place.
void screen_set_cursor(terminal *t, int x, int y, int alt_x, int alt_y) {
    text_only();
    t->dirty = 1;
    if (t->profile->block_cursor && !t->profile->braille) {
        x = alt_x;
        y = alt_y;
    }
    if (x >= t->width) x = t->width - 1;
    if (y >= t->height) y = t->height - 1;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    t->cursor_x = x;
    t->cursor_y = y;
}

// ---------------------------------------------------------------------------
// Allocation

int resize_screen_buffers(terminal *t, int width, int height) {
    // Everything is checked before the old buffers are freed, so a refusal leaves the terminal
    // usable. The product is taken in long because it is compared with its own limit.
    if (width < 0 || height < 0 || width > terminal_size_limit || height > terminal_size_limit ||
        static_cast<long>(width) * height > terminal_cells_limit)
        return -1;
    long cells = static_cast<long>(width) * height;
    // The old contents are not carried over. Callers follow with clear_screen_buffer, directly or
    // through resize_all_windows, which also brings the cursor back inside the new size, and then
    // let the windows repaint.
    if (t->screen) mem_free(t->screen);
    if (t->last_screen) mem_free(t->last_screen);
    t->screen = t->last_screen = nullptr;
    if (cells) {
        t->screen = mem_calloc_array(screen_cell, cells);
        t->last_screen = mem_alloc_array(screen_cell, cells);
        // The fill is a pattern that no drawn cell is meant to equal, so the next flush finds
        // every cell changed and writes the whole screen.
        memset(t->last_screen, 0xFF, static_cast<size_t>(cells) * sizeof(screen_cell));
    }
    t->width = width;
    t->height = height;
    t->dirty = 1;
    return 0;
}

// Blanks the cells in memory only. last_screen keeps what the terminal shows, so the next flush
// still writes just the differences.
void clear_screen_buffer(terminal *t) {
    long cells = static_cast<long>(t->width) * t->height;
    for (long i = 0; i < cells; i++) t->screen[i] = blank_cell;
    t->cursor_x = t->cursor_y = 0;
    t->dirty = 1;
}

// Erases the physical screen without telling the buffers. It therefore goes together with
// resize_screen_buffers, which resets last_screen; otherwise the flush would take the erased cells
// as still shown.
void clear_terminal_screen(terminal *t) {
    if (t->master && input_terminal_is_blocked()) return;
    static const char clear[] = "\033[2J\033[1;1H";
    if (t->master) begin_screen_write();
    queue_terminal_output(t, clear, sizeof clear - 1);
    if (t->master) end_screen_write();
}

// ---------------------------------------------------------------------------
// The output queue

static void set_write_handler(terminal *t, int on) {
    loop_callback w = on ? write_terminal_output : nullptr;
    if (t->output_fd == t->input_fd)
        set_handlers(t->output_fd, read_terminal_events, w, close_terminal_handler, t);
    else
        set_handlers(t->output_fd, nullptr, w, nullptr, t);
}

static void drop_output_head(terminal *t, int count) {
    memmove(t->output_queue, t->output_queue + count, static_cast<size_t>(t->output_queue_length - count));
    t->output_queue_length -= count;
}

// Terminals take at most some tens of kilobytes in one clipboard sequence.
constexpr size_t clipboard_sequence_limit = 65536;

// Three bytes become four digits, and a short last group is padded with '='. For "Hi", v is
// 0x486900, the digit numbers are 18, 6 and 36, and the result is "SGk=".
static void append_base64(char **s, int *l, const unsigned char *bytes, size_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < n) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < n) v |= bytes[i + 2];
        append_char(s, l, digits[v >> 18 & 63]);
        append_char(s, l, digits[v >> 12 & 63]);
        append_char(s, l, i + 1 < n ? digits[v >> 6 & 63] : '=');
        append_char(s, l, i + 2 < n ? digits[v & 63] : '=');
    }
}

void send_clipboard_sequence(terminal *t, const char *text) {
    if (graphics_mode || !t || !text || !*text || !term_has_xterm_modes(t->term_type)) return;
    // The text in the terminal's own character set, as the screen's bytes go.
    char *bytes = new_growing_string();
    int n = 0;
    if (t->master && t->profile && console_output_converted(t->profile->charset)) {
        for (const char *p = text; *p; p++)
            append_console_char(&bytes, &n, static_cast<unsigned char>(*p), t->profile->charset);
    } else {
        append_text(&bytes, &n, text);
    }
    // The limit applies to the bytes before encoding; 65536 of them become 87384 digits. Longer
    // text is not sent at all, since a cut copy would look complete to whoever pastes it.
    if (static_cast<size_t>(n) <= clipboard_sequence_limit) {
        char *s = new_growing_string();
        int l = 0;
        append_text(&s, &l, "\033]52;c;");
        append_base64(&s, &l, reinterpret_cast<const unsigned char *>(bytes), static_cast<size_t>(n));
        append_char(&s, &l, '\a');
        queue_terminal_output(t, s, l);
        mem_free(s);
    }
    mem_free(bytes);
}

// The two destinations are independent: the first call is made in either mode and even without a
// terminal, while the second checks for itself whether t can take the sequence.
void copy_text_to_clipboard(terminal *t, const char *text) {
    if (!text) return;
    clipboard_write_text(0, text);
    send_clipboard_sequence(t, text);
}

static void discard_output(terminal *t) {
    if (t->output_queue) mem_free(t->output_queue);
    t->output_queue = nullptr;
    t->output_queue_length = 0;
}

// Tries to write at once, but only while nothing is queued; otherwise new bytes would overtake
// older ones and break escape sequences apart. If 4096 of 5000 bytes are taken, the other 904 are
// queued and write_terminal_output sends them when the descriptor is ready. The bytes are copied,
// so the caller may free its buffer.
void queue_terminal_output(terminal *t, const char *bytes, int count) {
    if (count <= 0) return;
    int written = 0;
    if (!t->output_queue_length) {
        written = write_available(t->output_fd, bytes, count);
        // A broken stream is noticed and closed by the terminal's reader.
        if (written < 0 || written == count) return;
    }
    if (!t->output_queue) t->output_queue = new_growing_string();
    append_bytes(&t->output_queue, &t->output_queue_length, bytes + written, count - written);
    set_write_handler(t, 1);
}

// Called by the event loop when the output descriptor can take more. On an error the queue is
// thrown away, which also leads to the branch below that stops the waiting; without that branch
// the loop would keep calling for a descriptor with nothing to send.
void write_terminal_output(void *data) {
    terminal *t = static_cast<terminal *>(data);
    int r = t->output_queue_length ? write_available(t->output_fd, t->output_queue, t->output_queue_length) : 0;
    if (r < 0)
        discard_output(t);
    else
        drop_output_head(t, r);
    if (!t->output_queue_length) {
        discard_output(t);
        set_write_handler(t, 0);
    }
}

// Leaves the queue empty in either case: without wait, whatever the descriptor does not take at
// once is lost. The write handler stays set, and close_terminal removes it afterwards.
void finish_terminal_output(terminal *t, int wait) {
    if (t->output_queue_length) {
        if (wait)
            write_all(t->output_fd, t->output_queue, t->output_queue_length);
        else
            write_available(t->output_fd, t->output_queue, t->output_queue_length);
    }
    discard_output(t);
}

// ---------------------------------------------------------------------------
// Writing the changes

namespace {

// What one flush knows about the terminal while it collects the output in buf. It lives for a
// single call of flush_screen_diff.
struct flush_state {
    terminal *t;
    const terminal_profile *p;
    int convert; // our own console wants UTF-8
    int unicode; // the cells hold code points
    // The attribute and the frame state last sent, each -1 at the start so that the first cell
    // sends its own. This matches the end of each flush, which puts the terminal back to its
    // defaults.
    int attribute;
    int frame;
    char *buf;
    int len;
};

// Ranks the eight colours by weight: bit 1 (green) counts 4, bit 0 (red) 2, bit 2 (blue) 1.
// Yellow, colour 3, gives 6 and blue, colour 4, gives 1.
int brightness(int colour) { return (colour & 2) * 2 + (colour & 1) * 2 + ((colour & 4) >> 2); }

bool is_blank(screen_cell c) {
    uint32_t ch = cell_char(c);
    return ch == 0 || ch == 1 || ch == 32;
}

// The attribute as it is written: invisible text made visible.
int written_attribute(screen_cell c) {
    // Bits 0-2 are the foreground, 3-5 the background and 0x40 is bold. When both colours are
    // equal and bold is off, the foreground becomes black on backgrounds that contain green and
    // white on the others: attribute 0 is written as 7, white on black.
    int a = (c >> 8) & 0x7F;
    int fg = a & 7, bg = (a >> 3) & 7;
    if (!(a & 0x40) && fg == bg) a = (a & ~7) | (bg & 2 ? 0 : 7);
    return a;
}

// On a monochrome terminal a foreground darker than its background is shown as reverse video.
int reversed(int a) { return brightness(a & 7) < brightness((a >> 3) & 7); }

// Two blanks that look the same on the screen: the same background in
// colour, the same reverse video in monochrome.
bool same_blank_look(screen_cell c, screen_cell old, const terminal_profile *p) {
    if (!is_blank(c) || !is_blank(old)) return false;
    if (p->color) return ((c >> 11) & 7) == ((old >> 11) & 7);
    return reversed(written_attribute(c)) == reversed(written_attribute(old));
}

// The cache starts at -2 for "not looked up yet". Whatever the search gives is kept, so it is not
// repeated for each cell.
int codepage_named(const char *name, int *cache) {
    if (*cache == -2) *cache = find_codepage(name);
    return *cache;
}

// The character a frame cell shows on a UTF-8 terminal: code page 437's
// box drawing as Unicode, or the ASCII look-alikes without frames.
uint32_t unicode_frame_char(const terminal_profile *p, unsigned ch) {
    static int cp437 = -2;
    if (p->frame_mode == frame_mode_none) return frame_table_none[ch - 176];
    if (p->restrict_frames && frame_restrict_table[ch - 176]) ch = frame_restrict_table[ch - 176];
    int u = byte_to_unicode(static_cast<int>(ch), codepage_named("cp437", &cp437));
    return u > 0 ? static_cast<uint32_t>(u) : '+';
}

// Sends nothing while the attribute stays the same, which keeps runs of equal cells short. Each
// sequence begins with 0, so bold or reverse from the cell before never has to be turned off
// separately: in colour, 0x47 gives "\033[0;37;40;1m".
void write_attribute(flush_state &s, screen_cell c) {
    int a = written_attribute(c);
    if (a == s.attribute) return;
    s.attribute = a;
    append_text(&s.buf, &s.len, "\033[0");
    if (s.p->color) {
        append_text(&s.buf, &s.len, ";3");
        append_char(&s.buf, &s.len, static_cast<unsigned char>('0' + (a & 7)));
        append_text(&s.buf, &s.len, ";4");
        append_char(&s.buf, &s.len, static_cast<unsigned char>('0' + ((a >> 3) & 7)));
    } else if (reversed(a)) {
        append_text(&s.buf, &s.len, ";7");
    }
    if (a & 0x40) append_text(&s.buf, &s.len, ";1");
    append_char(&s.buf, &s.len, 'm');
}

// A cell of a UTF-8 terminal; shown is what stands in the cell (a blank for
// half of a wide character whose other half is gone).
void write_unicode_cell(flush_state &s, screen_cell c, uint32_t shown) {
    int f = c & cell_frame ? 1 : 0;
    bool framed = f && shown >= 176 && shown <= 223;
    // The switch is sent only when the frame flag changes, so a whole border costs one switch in
    // and one out.
    if (s.p->frame_mode == frame_mode_vt100) {
        if (f != s.frame) {
            s.frame = f;
            append_char(&s.buf, &s.len, f ? 14 : 15);
        }
        if (framed) shown = frame_table_vt100[shown - 176];
    } else if (framed) {
        shown = unicode_frame_char(s.p, shown);
    }
    write_attribute(s, c);
    // Control characters must not reach the terminal, where they could move the cursor or begin a
    // sequence and put the screen out of step with the buffer. 0 and 1 count as blanks, as in
    // is_blank; others show as a dot.
    if (shown < 32 || shown == 127 || (shown >= 0x80 && shown < 0xA0))
        append_char(&s.buf, &s.len, shown <= 1 ? ' ' : '.');
    else
        append_cell_utf8(&s.buf, &s.len, shown);
}

void write_cell(flush_state &s, screen_cell c) {
    static int cp437 = -2, koi8r = -2;
    if (s.unicode) {
        write_unicode_cell(s, c, cell_char(c));
        return;
    }
    unsigned ch = c & 0xFF;
    int f = c & cell_frame ? 1 : 0;
    bool framed = f && ch >= 176 && ch <= 223;
    // The code page ch belongs to. A frame character may be translated into another one, and
    // append_console_char has to convert from that page instead of the terminal's.
    int from = s.p->charset;
    switch (s.p->frame_mode) {
    case frame_mode_linux:
        // Without use_11m the frame characters are sent with no font switch, and s.frame is not
        // used in this mode.
        if (s.p->use_11m && f != s.frame) {
            s.frame = f;
            append_text(&s.buf, &s.len, f ? "\033[11m" : "\033[10m");
        }
        if (s.p->restrict_frames && framed && frame_restrict_table[ch - 176]) ch = frame_restrict_table[ch - 176];
        if (framed) from = codepage_named("cp437", &cp437);
        break;
    case frame_mode_vt100:
        if (f != s.frame) {
            s.frame = f;
            append_char(&s.buf, &s.len, f ? 14 : 15);
        }
        if (framed) ch = frame_table_vt100[ch - 176];
        break;
    case frame_mode_koi8r:
        if (framed) {
            ch = frame_table_koi8r[ch - 176];
            from = codepage_named("koi8-r", &koi8r);
        }
        break;
    case frame_mode_freebsd:
        if (framed) ch = frame_table_freebsd[ch - 176];
        break;
    default:
        if (framed) ch = frame_table_none[ch - 176];
        break;
    }
    write_attribute(s, c);
    // Same rule as in write_unicode_cell, without the range from 128 to 159, which holds printable
    // characters in many 8-bit code pages.
    if (ch < 32 || ch == 127)
        append_char(&s.buf, &s.len, ch <= 1 ? ' ' : '.');
    else if (s.convert && ch >= 128)
        append_console_char(&s.buf, &s.len, static_cast<unsigned char>(ch), from);
    else
        append_char(&s.buf, &s.len, static_cast<unsigned char>(ch));
}

// A wide character at x with its right half beside it.
bool wide_head_at(terminal *t, const screen_cell *row, int x) {
    return x + 1 < t->width && cell_char_columns(cell_char(row[x])) == 2 && cell_char(row[x + 1]) == cell_wide_tail;
}

// Cells that may be written again to save a cursor move: one column each.
bool narrow_run(flush_state &s, const screen_cell *row, int from, int to) {
    if (!s.unicode) return true;
    for (int k = from; k < to; k++)
        if (cell_char_columns(cell_char(row[k])) != 1) return false;
    return true;
}

// Buffer positions count from 0, the terminal's from 1: x = 4, y = 2 gives "\033[3;5H".
void append_move(flush_state &s, int x, int y) {
    append_text(&s.buf, &s.len, "\033[");
    append_number(&s.buf, &s.len, y + 1);
    append_char(&s.buf, &s.len, ';');
    append_number(&s.buf, &s.len, x + 1);
    append_char(&s.buf, &s.len, 'H');
}

} // namespace

void flush_screen_diff(terminal *t) {
    if (!t->dirty) return;
    // dirty stays set here, so the changes are written by a later flush, once the console is ours
    // again.
    if (t->master && input_terminal_is_blocked()) return;
    flush_state s = {t, t->profile, t->master && console_output_converted(t->profile->charset),
                     codepage_is_utf8(t->profile->charset), -1, -1, new_growing_string(), 0};
    // Where the terminal's cursor stands after the last flush. It is -1, -1 on a new terminal,
    // which matches no cell and forces an explicit move first.
    int out_x = t->written_cursor_x, out_y = t->written_cursor_y;
    long last_cell = static_cast<long>(t->width) * t->height - 1;
    for (int y = 0; y < t->height; y++) {
        screen_cell *row = t->screen + static_cast<long>(y) * t->width;
        for (int x = 0; x < t->width; x++) {
            long i = static_cast<long>(y) * t->width + x;
            // The bottom right cell is never sent, so whatever is drawn there does not appear on
            // the terminal.
            if (i == last_cell) break; // writing it would scroll the screen
            screen_cell c = t->screen[i];
            if (c == t->last_screen[i]) continue;
            // last_screen is left alone here, so it still tells what was really sent. The cell
            // under the cursor is written even so, which keeps its foreground colour right.
            if (same_blank_look(c, t->last_screen[i], s.p) && !(x == t->cursor_x && y == t->cursor_y)) continue;
            // The right half of a wide character is written with its left.
            if (s.unicode && cell_char(c) == cell_wide_tail && x > 0 && wide_head_at(t, row, x - 1)) {
                // Goes back to the left half even if that one has not changed. The checks already
                // passed make columns 2 below, so the loop then moves beyond the right half and
                // cannot return here endlessly.
                x--;
                i--;
                c = t->screen[i];
            }
            t->last_screen[i] = c;
            // A short gap in the same row is bridged by writing its unchanged cells again, since a
            // move takes at least six bytes. With the cursor at column 10 and the change at 14,
            // cells 10 to 13 are rewritten and no move is sent.
            if (out_y == y && x - out_x >= 1 && x - out_x <= 9 && narrow_run(s, row, out_x, x)) {
                for (int k = out_x; k < x; k++) write_cell(s, row[k]);
            } else if (!(out_x == x && out_y == y)) {
                append_move(s, x, y);
            }
            int columns = 1;
            // A wide character is sent only when its right half is present and does not fall on
            // the last cell of the screen. Otherwise a blank takes its place, so that exactly one
            // column is filled.
            if (s.unicode) {
                uint32_t ch = cell_char(c);
                if (ch == cell_wide_tail)
                    ch = ' ';
                else if (cell_char_columns(ch) == 2 && !(wide_head_at(t, row, x) && i + 1 != last_cell))
                    ch = ' ';
                else if (cell_char_columns(ch) == 2)
                    columns = 2;
                write_unicode_cell(s, c, ch);
                // Both halves are now on the terminal, so both are recorded; otherwise the right
                // half would count as changed in the next flush.
                if (columns == 2) t->last_screen[i + 1] = t->screen[i + 1];
            } else {
                write_cell(s, c);
            }
            // Skips the right half, and out_x then stands behind everything that was written.
            x += columns - 1;
            out_x = x + 1;
            out_y = y;
        }
    }
    // Cells were written, so colours, font and character set go back to their defaults, as the
    // next flush assumes and as other output to the terminal expects. A flush that only moves the
    // cursor skips this.
    if (s.len) {
        if (s.p->color) append_text(&s.buf, &s.len, "\033[37;40m");
        append_text(&s.buf, &s.len, "\033[0m");
        if (s.p->frame_mode == frame_mode_linux && s.p->use_11m) append_text(&s.buf, &s.len, "\033[10m");
        if (s.p->frame_mode == frame_mode_vt100) append_char(&s.buf, &s.len, 15);
    }
    t->written_cursor_x = out_x;
    t->written_cursor_y = out_y;
    // Drawing leaves the cursor behind the last written cell; it is moved to the place
    // screen_set_cursor chose unless it is already there.
    if (t->cursor_x != out_x || t->cursor_y != out_y) {
        t->written_cursor_x = t->cursor_x;
        t->written_cursor_y = t->cursor_y;
        append_move(s, t->cursor_x, t->cursor_y);
    }
    if (s.len) {
        // Output to our own console is bracketed by these calls; other terminals have descriptors
        // of their own and do without.
        if (t->master) begin_screen_write();
        queue_terminal_output(t, s.buf, s.len);
        if (t->master) end_screen_write();
    }
    mem_free(s.buf);
    t->dirty = 0;
}

// Cheap to call often, since a terminal with nothing drawn since its last flush returns at the
// test of dirty.
void flush_all_screens(void) {
    terminal *t;
    foreach (terminal, t, terminals) flush_screen_diff(t);
}
