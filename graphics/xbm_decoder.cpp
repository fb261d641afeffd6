// The XBM decoder: C source text with the sizes in #define lines and the
// pixels in an array of numbers, parsed incrementally from whatever slices
// arrive.  Bits of 1 take the contrast colour of the page background.
#include <cstring>

#include "core/options.h"
#include "core/zivra.h"
#include "display/dither.h"
#include "display/image_processing.h"
#include "graphics/cached_image.h"
#include "graphics/image_decoders.h"
#include "graphics/image_object.h"

namespace {

constexpr int text_size = 1024;
// Numbers stop growing here, so that a run of digits cannot overflow; any
// size this large is refused with the picture.
constexpr int number_ceiling = 0x7ffffff;

// Parser state that outlives a slice. Sizes of -1 are still unknown, and text holds the unparsed
// bytes without a terminator, text_length of them. While number_pending is set, a number has
// reached the end of the buffered text and the next slice may continue it.
struct xbm_decoder {
    int xbm_width, xbm_height;
    int number_pending;
    // Where a size cut between slices goes once it is complete; it points at xbm_width or
    // xbm_height in this same record.
    int *pending_target;
    int data_started;
    int pixels_done, pixels_total;
    int comment_state;
    int bits;
    int column;
    unsigned char zero_colour[3], one_colour[3];
    int number_value;
    int number_base;
    int number_digits;
    int text_length;
    char text[text_size];
};

xbm_decoder *record(cached_image *image) { return static_cast<xbm_decoder *>(image->decoder); }

// The search is bounded by length because the buffer has no terminator; text shorter than the word
// gives null.
const char *find_keyword(const char *buffer, int length, const char *word, int word_length) {
    for (int i = 0; i + word_length <= length; i++)
        if (!memcmp(buffer + i, word, static_cast<size_t>(word_length))) return buffer + i;
    return nullptr;
}

int skip_blanks(const char *p, int length) {
    int i = 0;
    while (i < length && (p[i] == ' ' || p[i] == '\t')) i++;
    return i;
}

int skip_to_digit(const char *p, int length) {
    int i = 0;
    while (i < length && (p[i] < '0' || p[i] > '9')) i++;
    return i;
}

int digit_value(int c, int base) {
    c = ascii_upcase(static_cast<unsigned char>(c));
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void reset_number(xbm_decoder *d) {
    d->number_value = -1;
    d->number_base = 10;
    d->number_digits = 0;
    d->number_pending = 0;
}

// Reads a number at p; *used is how many bytes it took.
int parse_xbm_number(xbm_decoder *d, const char *p, int length, int *used, int *digits, int *base) {
    int i = 0;
    *used = 0;
    if (!d->number_pending) {
        if (!length || digit_value(p[0], 10) < 0) {
            int v = d->number_value;
            reset_number(d);
            return v;
        }
        d->number_value = 0;
    }
    for (;;) {
        int v;
        while (i < length && (v = digit_value(p[i], d->number_base)) >= 0) {
            // Below the ceiling the largest result is 134217726 * 16 + 15 = 2147483631, which
            // still fits an int. Later digits are consumed and counted but no longer change the
            // value.
            if (d->number_value < number_ceiling) d->number_value = d->number_value * d->number_base + v;
            d->number_digits++;
            i++;
        }
        // An x is accepted only while the value is 0 in base 10. "0x10" reads 0, switches to base
        // 16 with the digit count back at 0, then gives 16 with 2 digits. This also works when a
        // slice ends between 0 and x.
        if (i < length && d->number_base == 10 && d->number_value == 0 && (p[i] == 'x' || p[i] == 'X')) {
            d->number_base = 16;
            d->number_digits = 0;
            i++;
            continue;
        }
        break;
    }
    *used = i;
    if (i == length) {
        d->number_pending = 1;
        return d->number_value;
    }
    int v = d->number_value;
    *digits = d->number_digits;
    *base = d->number_base;
    reset_number(d);
    return v;
}

void drop_text(xbm_decoder *d, int n) {
    memmove(d->text, d->text + n, static_cast<size_t>(d->text_length - n));
    d->text_length -= n;
}

// The row the bits go to starts with the background: a number may end
// before the row does, and so may the file.  Each row is reported when it
// is complete, and the row a slice ends in at the end of the slice.
void emit_xbm_bits(cached_image *image, xbm_decoder *d, int count) {
    int row = image->width > 0 ? d->pixels_done / image->width : 0;
    if (d->pixels_done < d->pixels_total) image_rows_to_write(image, row, 1, false);
    for (int i = 0; i < count && d->pixels_done < d->pixels_total && d->column < image->width; i++) {
        memcpy(image->buffer + 3 * static_cast<size_t>(d->pixels_done), d->bits & 1 ? d->one_colour : d->zero_colour,
               3);
        d->bits >>= 1;
        d->pixels_done++;
        if (++d->column == image->width) {
            d->column = 0;
            // What is left of the number is padding and is dropped, so a new row starts with a new
            // number. At width 10 the first 8-bit number gives 8 pixels, the second gives 2 and
            // its other 6 bits are lost.
            d->bits = 0;
            image_rows_changed(image, row, 1);
            break;
        }
    }
    image->rows_added = 1;
}

// step_again means that the buffered text may allow another step, step_wait that more input is
// needed, and step_done that end has been called for the image.
enum step { step_again, step_wait, step_done };

// One step over the buffered text.
step parse_step(cached_image *image, xbm_decoder *d) {
    int used = 0, digits = 0, base = 10;
    // Comes before the size test, because an unfinished size already holds a partial value. With
    // "width 1" in one slice and "6" in the next, xbm_width is 1 at first and becomes 16 here.
    if (!d->data_started && d->number_pending) {
        int v = parse_xbm_number(d, d->text, d->text_length, &used, &digits, &base);
        *d->pending_target = v;
        drop_text(d, used);
        return d->number_pending ? step_wait : step_again;
    }
    if (d->xbm_width == -1 || d->xbm_height == -1) {
        const char *w = find_keyword(d->text, d->text_length, "width", 5);
        const char *h = find_keyword(d->text, d->text_length, "height", 6);
        // The keyword that stands first in the text is taken, so width and height may come in
        // either order.
        const char *k = !w ? h : !h ? w : w < h ? w : h;
        if (!k) {
            // A keyword cut between slices leaves at most 5 of its letters.
            if (d->text_length > 5) drop_text(d, d->text_length - 5);
            return step_wait;
        }
        drop_text(d, static_cast<int>(k - d->text));
        int *target = d->text[0] == 'w' ? &d->xbm_width : &d->xbm_height;
        int at = d->text[0] == 'w' ? 5 : 6;
        at += skip_blanks(d->text + at, d->text_length - at);
        // The keyword stays at the front of the buffer and is found again when its number arrives.
        if (at == d->text_length) return step_wait;
        *target = parse_xbm_number(d, d->text + at, d->text_length - at, &used, &digits, &base);
        if (d->number_pending) d->pending_target = target;
        drop_text(d, at + used);
        return step_again;
    }
    if (!d->data_started) {
        const char *brace = static_cast<const char *>(memchr(d->text, '{', static_cast<size_t>(d->text_length)));
        if (!brace) {
            // Text before the brace is thrown away, so digits in the array's declaration are not
            // read as pixels.
            d->text_length = 0;
            return step_wait;
        }
        if (d->xbm_width <= 0 || d->xbm_height <= 0) {
            end(image);
            return step_done;
        }
        image->width = d->xbm_width;
        image->height = d->xbm_height;
        image->bytes_per_pixel = 3;
        image->red_gamma = static_cast<float>(display_red_gamma);
        image->green_gamma = static_cast<float>(display_green_gamma);
        image->blue_gamma = static_cast<float>(display_blue_gamma);
        image->strip_optimized = 0;
        image->rows_tracked = 1;
        // A refused size ends the image here, before any pixel is written to its buffer.
        if (header_dimensions_known(image) < 0) {
            end(image);
            return step_done;
        }
        d->data_started = 1;
        drop_text(d, static_cast<int>(brace - d->text) + 1);
        d->pixels_done = 0;
        d->pixels_total = d->xbm_width * d->xbm_height;
        d->column = 0;
        return step_again;
    }
    if (!d->number_pending) {
        // Skips commas, blanks and everything else up to a digit. A pending number must not come
        // this way, since an x that continues its 0 would be skipped too.
        drop_text(d, skip_to_digit(d->text, d->text_length));
        if (!d->text_length) return step_wait;
    }
    d->bits = parse_xbm_number(d, d->text, d->text_length, &used, &digits, &base);
    drop_text(d, used);
    if (d->number_pending) return step_wait;
    // Decides whether a number holds 8 or 16 pixels: 0x0001 has four digits and gives 16, 0x01
    // gives 8, and a decimal number gives 16 only above 255.
    emit_xbm_bits(image, d, (base == 16 && digits > 2) || (base == 10 && d->bits > 255) ? 16 : 8);
    if (d->pixels_done >= d->pixels_total) {
        end(image);
        return step_done;
    }
    return step_again;
}

// 0 while the image goes on, 1 once it has ended.
int parse_xbm_text(cached_image *image, const char *text, int length) {
    xbm_decoder *d = record(image);
    for (;;) {
        // Input goes in by as much as the buffer can take, and is parsed until a step has to wait,
        // so a slice may be longer than text_size.
        int take = text_size - d->text_length;
        if (take > length) take = length;
        memcpy(d->text + d->text_length, text, static_cast<size_t>(take));
        d->text_length += take;
        text += take;
        length -= take;
        step s;
        while ((s = parse_step(image, d)) == step_again) {
        }
        if (s == step_done) return 1;
        if (!length) return 0;
        // Waiting with a full buffer: what it holds can never complete.
        if (d->text_length == text_size) d->text_length = 0;
    }
}

} // namespace

// The record starts zeroed, so only the fields whose idle value is not 0 are set. Both pixel
// colours are worked out once here, in the display gamma that parse_step also gives the image,
// which leaves only a 3-byte copy for each pixel.
void open_xbm_decoder(cached_image *image) {
    xbm_decoder *d = mem_calloc_record(xbm_decoder);
    d->xbm_width = d->xbm_height = -1;
    reset_number(d);
    uint16_t zero[3], one[3];
    srgb_to_display16(&zero[0], &zero[1], &zero[2], static_cast<int>(image->bg_color));
    srgb_to_display16(&one[0], &one[1], &one[2], static_cast<int>(contrast_color(image->bg_color)));
    const double g[3] = {display_red_gamma, display_green_gamma, display_blue_gamma};
    for (int c = 0; c < 3; c++) {
        d->zero_colour[c] = gamma_16_to_8(zero[c], static_cast<float>(g[c]));
        d->one_colour[c] = gamma_16_to_8(one[c], static_cast<float>(g[c]));
    }
    image->decoder = d;
}

// Removes C comments before the parser sees the text. comment_state lives in the record, so a
// comment or its opening pair may be split between slices. When the parser reports the end of the
// image, the function returns at once without using the record again.
void feed_xbm(cached_image *image, const unsigned char *bytes, int count) {
    const char *p = reinterpret_cast<const char *>(bytes);
    while (count > 0) {
        xbm_decoder *d = record(image);
        switch (d->comment_state) {
        case 0: {
            const char *slash = static_cast<const char *>(memchr(p, '/', static_cast<size_t>(count)));
            int n = slash ? static_cast<int>(slash - p) : count;
            if (n && parse_xbm_text(image, p, n)) return;
            p += n;
            count -= n;
            if (slash) {
                d->comment_state = 1;
                p++;
                count--;
            }
            break;
        }
        case 1:
            if (*p == '*') {
                d->comment_state = 2;
                p++;
                count--;
            } else {
                d->comment_state = 0;
                // The slash did not open a comment, so it is handed on as text. The current byte
                // is not consumed and is looked at again in state 0.
                if (parse_xbm_text(image, "/", 1)) return;
            }
            break;
        case 2: {
            const char *star = static_cast<const char *>(memchr(p, '*', static_cast<size_t>(count)));
            int n = star ? static_cast<int>(star - p) + 1 : count;
            if (star) d->comment_state = 3;
            p += n;
            count -= n;
            break;
        }
        case 3:
            d->comment_state = *p == '/' ? 0 : 2;
            p++;
            count--;
            break;
        }
    }
    xbm_decoder *d = record(image);
    // Reports the row the slice stopped in; a complete row has column 0 and was reported already.
    // At width 10 with 24 pixels done, that is row 2.
    if (d && d->data_started && d->column > 0) image_rows_changed(image, d->pixels_done / image->width, 1);
}
