// The GIF decoder: a byte machine over GIF87a and GIF89a, so that any slice
// of the download can be taken as it comes.  Only the first image of a file
// is shown; hostile data ends the picture, never the program.
#include <cstring>

#include "core/zivra.h"
#include "display/image_processing.h"
#include "graphics/cached_image.h"
#include "graphics/image_decoders.h"

int decoder_finished;

namespace {

constexpr int max_codes = 4096;

// One string of the LZW table, kept as its last character plus the code of the string before it.
// Following prefix back to a root therefore yields the characters last first. The stack field has
// nothing to do with the string of its slot: process_code borrows it across the array as scratch
// space to turn that order round.
struct lzw_entry {
    unsigned char character;
    unsigned char stack;
    int16_t prefix; // -1 root, -2 unused
};

struct gif_decoder {
    unsigned char *colour_table;
    // What the next byte means: 0 file header, 1 global colour table, 2 start of a block, 3 image
    // descriptor, 4 local colour table, 5 minimum code size, 6 image data, 7 extension label, 8
    // extension to skip, 9 graphic control extension.
    int phase;
    int image_width, image_height;
    int table_bits;
    int code_size;
    int min_code_size;
    int block_left;
    lzw_entry codes[max_codes];
    // Start of the row being written; put_pixel adds 3 * x to it.
    unsigned char *output;
    unsigned char *row_buffer; // the one-row buffer of the strip-optimized path
    unsigned char header[13];
    int header_count;
    int x, y;
    // 1 when rows come in order, else the current pass: 24, 8, 4, then 2. The low four bits are
    // the row step, so 24 steps by 8 as the second pass does but can still be told from it.
    int interlace;
    int bit_count;
    uint32_t bit_buffer;
    int old_code;
    int clear_code, end_code, next_code;
    int after_clear;
    int transparent;
    int table_read; // bytes of the colour table read so far
};

gif_decoder *record(cached_image *image) { return static_cast<gif_decoder *>(image->decoder); }

void gif_new_colour_table(gif_decoder *d, int entries) {
    if (d->colour_table) mem_free(d->colour_table);
    d->colour_table = static_cast<unsigned char *>(mem_alloc(static_cast<size_t>(entries) * 3));
    d->table_read = 0;
}

// Roots stand for themselves and everything above them is marked unused, the clear and end codes
// included. With a minimum code size of 2 the roots are 0 to 3, clear is 4, end is 5, the first
// free code is 6, and codes start 3 bits wide.
void gif_reset_table(gif_decoder *d) {
    d->code_size = d->min_code_size;
    d->after_clear = 1;
    int roots = 1 << d->min_code_size;
    for (int i = 0; i < roots; i++) d->codes[i] = {static_cast<unsigned char>(i), 0, -1};
    d->clear_code = roots;
    d->end_code = roots + 1;
    d->next_code = roots + 2;
    for (int i = roots; i < max_codes; i++) d->codes[i].prefix = -2;
    d->code_size++;
    d->old_code = 0;
}

void gif_header_known(cached_image *image, gif_decoder *d) {
    image->bytes_per_pixel = 3;
    image->width = d->image_width;
    image->height = d->image_height;
    image->red_gamma = image->green_gamma = image->blue_gamma = srgb_gamma;
    // Only rows that arrive in order can go through a one-row buffer; interlaced passes come back
    // between rows already written. A 256 x 256 picture (65536 pixels) takes this path, a 255 x
    // 257 one (65535) does not.
    image->strip_optimized = d->interlace == 1 && static_cast<int64_t>(d->image_width) * d->image_height > 0xffff;
    // The rows are reported as they are written (unless they go straight
    // into the bitmap): the bitmap then takes only those, and the rows
    // still to come show the background without being written.
    image->rows_tracked = 1;
    if (header_dimensions_known(image) < 0) decoder_finished = 1;
}

// Where the pixels of a row go: its place in the image's buffer, which
// starts with the background, or the one-row buffer on the strip-optimized
// path.
unsigned char *row_start(cached_image *image, gif_decoder *d, int row) {
    if (image->strip_optimized) return d->row_buffer;
    image_rows_to_write(image, row, 1, false);
    return image->buffer + static_cast<size_t>(row) * image->width * 3;
}

void put_pixel(cached_image *image, gif_decoder *d, int index) {
    // The code size may allow more values than the table has colours: 8-bit codes over a 4-colour
    // table can give index 200, which must not reach the table read below.
    if (index >= 1 << d->table_bits) {
        decoder_finished = 1;
        return;
    }
    memcpy(d->output + 3 * d->x, d->colour_table + 3 * index, 3);
    if (++d->x < d->image_width) return;
    d->x = 0;
    image->rows_added = 1;
    size_t row_bytes = static_cast<size_t>(d->image_width) * 3;
    if (d->interlace == 1) {
        if (image->strip_optimized)
            buffer_to_bitmap_incremental(image, d->output, 1, d->y, image->dither_error_row, 1);
        else
            image_rows_changed(image, d->y, 1);
        d->y++;
    } else {
        // An early pass fills the rows that later passes will replace, so a coarse picture shows
        // at once. The copies stop at the last row: in a picture 10 rows high, row 8 of the first
        // pass is copied once, not 7 times.
        int p = d->interlace;
        int copies = p == 24 ? 7 : p == 8 ? 3 : p == 4 ? 1 : 0;
        if (copies > d->image_height - 1 - d->y) copies = d->image_height - 1 - d->y;
        image_rows_to_write(image, d->y + 1, copies, true);
        int i = 1;
        for (; i <= copies; i++) memcpy(d->output + i * row_bytes, d->output, row_bytes);
        image_rows_changed(image, d->y, i);
        d->y += p & 15;
    }
    if (d->y < d->image_height) d->output = row_start(image, d, d->y);
    // A finished pass hands over to the next: 8 starts at row 4, 4 at row 2, 2 at row 1. This
    // loops because a low picture has no rows in some passes: with 2 rows, the starts 4 and 2 are
    // passed over and row 1 comes next.
    while (d->y >= d->image_height) {
        if (d->interlace <= 2) {
            decoder_finished = 1;
            return;
        }
        d->interlace = d->interlace == 24 ? 8 : d->interlace / 2;
        d->y = d->interlace / 2;
        d->output = row_start(image, d, d->y);
    }
}

// Walks the prefixes back to the root, whose character begins the string. The step limit ends the
// walk even if the prefixes formed a loop.
int first_character(gif_decoder *d, int code) {
    for (int steps = 0; steps < max_codes; steps++) {
        if (code < 0 || code >= max_codes || d->codes[code].prefix == -2) return 0;
        if (d->codes[code].prefix == -1) return d->codes[code].character;
        code = d->codes[code].prefix;
    }
    return 0;
}

// Each code first completes a table entry, the previous string plus the first character of this
// one, and is then written out as pixels. The entry has to come first because a code may name the
// very entry it completes.
void process_code(cached_image *image, gif_decoder *d, int code) {
    if (code == d->clear_code) {
        gif_reset_table(d);
        return;
    }
    if (code == d->end_code) {
        decoder_finished = 1;
        return;
    }
    // The first code after a clear has no previous string to extend, so it adds no entry.
    if (d->after_clear) {
        d->after_clear = 0;
    } else {
        if (d->next_code >= max_codes) {
            decoder_finished = 1;
            return;
        }
        lzw_entry &e = d->codes[d->next_code];
        e.prefix = static_cast<int16_t>(d->old_code);
        // A code equal to next_code names the entry being made here. Its string is the previous
        // one plus that string's own first character, so old_code gives the answer.
        e.character = static_cast<unsigned char>(first_character(d, code < d->next_code ? code : d->old_code));
        d->next_code++;
        // Codes widen as soon as the next free one no longer fits: when next_code reaches 8, width
        // goes from 3 to 4 bits. The width stops at 12, which covers all 4096 slots.
        if (d->next_code == 1 << d->code_size && d->code_size < 12) d->code_size++;
    }
    // A code beyond the table (after the entry just added) names no string.
    if (code >= d->next_code || d->codes[code].prefix == -2) {
        decoder_finished = 1;
        return;
    }
    // The string is collected last character first, then the loop below pops it in reading order.
    int length = 0, c = code;
    while (c >= 0) {
        if (length == max_codes) {
            decoder_finished = 1;
            return;
        }
        d->codes[length].stack = d->codes[c].character;
        length++;
        c = d->codes[c].prefix;
        if (c >= max_codes) {
            decoder_finished = 1;
            return;
        }
    }
    while (length-- > 0 && !decoder_finished) put_pixel(image, d, d->codes[length].stack);
    if (!decoder_finished) d->old_code = code;
}

// Codes are packed from the low bit up. Fewer than code_size bits, 11 at most, are left over
// between calls, so with the new byte the buffer never holds more than 19 of its 32 bits. The
// width is read again for each code, since process_code may change it.
void read_data_byte(cached_image *image, gif_decoder *d, int ch) {
    d->bit_buffer |= static_cast<uint32_t>(ch) << d->bit_count;
    d->bit_count += 8;
    while (d->bit_count >= d->code_size && !decoder_finished) {
        int code = static_cast<int>(d->bit_buffer & ((1u << d->code_size) - 1));
        d->bit_buffer >>= d->code_size;
        d->bit_count -= d->code_size;
        process_code(image, d, code);
    }
}

// Overwrites the transparent entry of the colour table with the background, so put_pixel needs no
// special case. It must run after the table is complete and before the first pixel.
void apply_transparency(cached_image *image, gif_decoder *d) {
    if (d->transparent >= 0 && d->transparent < 1 << d->table_bits)
        background_to_image_rgb8(d->colour_table + 3 * d->transparent, image);
}

// Takes one byte according to phase. All progress is kept in the record, so a slice may end
// anywhere, even inside a header or a code.
void gif_byte(cached_image *image, gif_decoder *d, int ch) {
    switch (d->phase) {
    case 0:
        d->header[d->header_count++] = static_cast<unsigned char>(ch);
        if (d->header_count < 13) return;
        if (memcmp(d->header, "GIF87a", 6) && memcmp(d->header, "GIF89a", 6)) {
            decoder_finished = 1;
            return;
        }
        d->table_bits = (d->header[10] & 7) + 1;
        d->header_count = 0;
        if (d->header[10] & 0x80) {
            gif_new_colour_table(d, 1 << d->table_bits);
            d->phase = 1;
        } else {
            d->phase = 2;
        }
        return;
    case 1:
    case 4:
        d->colour_table[d->table_read++] = static_cast<unsigned char>(ch);
        // Three bytes per colour: with table_bits 8 the table is complete after 768 bytes.
        if (d->table_read < 3 << d->table_bits) return;
        if (d->phase == 1) {
            d->phase = 2;
        } else {
            d->phase = 5;
            d->x = d->y = 0;
        }
        return;
    case 2:
        if (ch == 0x21) {
            d->phase = 7;
        } else if (ch == 0x2c) {
            if (d->image_width) {
                decoder_finished = 1;
                return;
            }
            d->phase = 3;
            d->header_count = 0;
        }
        return;
    case 3: {
        d->header[d->header_count++] = static_cast<unsigned char>(ch);
        if (d->header_count < 9) return;
        d->image_width = d->header[4] | d->header[5] << 8;
        d->image_height = d->header[6] | d->header[7] << 8;
        if (!d->image_width || !d->image_height) {
            decoder_finished = 1;
            return;
        }
        d->interlace = d->header[8] & 0x40 ? 24 : 1;
        int flags = d->header[8];
        gif_header_known(image, d);
        if (decoder_finished) return;
        if (image->strip_optimized) {
            d->row_buffer = static_cast<unsigned char *>(mem_alloc(static_cast<size_t>(d->image_width) * 3));
            d->output = d->row_buffer;
        } else {
            d->output = row_start(image, d, 0);
        }
        if (flags & 0x80) {
            // A local table replaces the global one, and its size with it.
            d->table_bits = (flags & 7) + 1;
            gif_new_colour_table(d, 1 << d->table_bits);
            d->phase = 4;
        } else {
            d->phase = 5;
            d->x = d->y = 0;
        }
        return;
    }
    case 5:
        // The upper limit of 8 keeps the roots within 256, so each fits the unsigned char of its
        // entry.
        if (ch < 2 || ch > 8 || !d->colour_table) {
            decoder_finished = 1;
            return;
        }
        d->min_code_size = ch;
        d->bit_count = 0;
        d->bit_buffer = 0;
        gif_reset_table(d);
        d->phase = 6;
        d->block_left = 0;
        apply_transparency(image, d);
        return;
    case 6:
        // Between blocks the byte is a length, and zero ends the picture. The bit buffer is left
        // alone here, so a code may run from one block into the next.
        if (!d->block_left) {
            if (!ch)
                decoder_finished = 1;
            else
                d->block_left = ch;
            return;
        }
        read_data_byte(image, d, ch);
        if (!decoder_finished) d->block_left--;
        return;
    case 7:
        d->phase = ch == 0xf9 ? 9 : 8;
        d->block_left = 0;
        d->header_count = 0;
        return;
    case 8:
    case 9:
        if (!d->block_left) {
            if (ch) {
                d->block_left = ch;
            } else {
                d->phase = 2;
                d->header_count = 0;
            }
            return;
        }
        // The low bit of the first byte says whether there is a transparent colour, and the fourth
        // byte is its index. Until that byte comes, transparent holds just the flag.
        if (d->phase == 9) {
            if (d->header_count == 0)
                d->transparent = ch & 1;
            else if (d->header_count == 3)
                d->transparent = d->transparent == 1 ? ch : -1;
        }
        d->block_left--;
        d->header_count++;
        return;
    }
}

} // namespace

// The decoder counts on a zeroed record to start in phase 0. Transparent is set apart because 0 is
// a valid colour index.
void open_gif_decoder(cached_image *image) {
    gif_decoder *d = mem_calloc_record(gif_decoder);
    d->transparent = -1;
    image->decoder = d;
}

void gif_restart(const unsigned char *bytes, int count) {
    cached_image *image = current_cached_image;
    if (!image || !image->decoder) internal_error("NULL decoder in gif_restart");
    gif_decoder *d = record(image);
    decoder_finished = 0;
    for (int i = 0; i < count && !decoder_finished; i++) gif_byte(image, d, bytes[i]);
    // A row the slice ended in shows what it has so far, also when the
    // file ends there.
    if (image->rows_tracked && d->phase == 6 && d->x > 0 && d->y < d->image_height) image_rows_changed(image, d->y, 1);
    // Comes last because the steps above still use the record.
    if (decoder_finished) end(image);
}

void close_gif_decoder(cached_image *image) {
    gif_decoder *d = record(image);
    if (d->row_buffer) mem_free(d->row_buffer);
    d->row_buffer = nullptr;
    if (d->colour_table) mem_free(d->colour_table);
    d->colour_table = nullptr;
}
