// JPEG through libjpeg in buffered-image mode, fed from a suspending memory
// source: a progressive picture is shown again after every scan.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "core/zivra.h"
#include "display/image_processing.h"
#include "graphics/cached_image.h"
#include "graphics/image_decoders.h"

namespace {

// Decodes a JPEG picture as its bytes arrive. open_jpeg_decoder sets up libjpeg with a source that
// never waits for input; jpeg_restart joins each new block to the unread bytes and lets run_states
// go on from the step kept in jpeg_state. That function returns 0 when libjpeg wants more bytes
// and 1 when the picture is over, complete or refused. Fatal library errors leave by longjmp to
// the setjmp of the running entry function. The manager comes first in the error record, so
// libjpeg's pointer to it can be cast back to reach the jump buffer.
struct jpeg_error_record {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

struct jpeg_decoder {
    jpeg_decompress_struct *decompressor;
    jpeg_error_record *errors;
    jpeg_source_mgr source;
    // The next step for run_states: 0 header, 1 start, 2 begin a scan, 3 rows, 4 end of scan, 5
    // finish. It changes only after a step succeeds, so a suspended step is tried again.
    int jpeg_state;
    // Bytes still to be dropped from blocks that have not arrived yet.
    int skip_bytes;
    unsigned char *input;
    // Row pointers for libjpeg. The first one also tells whether a read is under way, so it must
    // be null again after each read, including one left by longjmp.
    unsigned char *scanlines[16];
};

bool components_message_printed;

jpeg_decoder *record(cached_image *image) { return static_cast<jpeg_decoder *>(image->decoder); }

// libjpeg requires that this handler does not return; the jump abandons the library call and lands
// in the entry function.
[[noreturn]] void jpeg_error_exit(j_common_ptr info) {
    longjmp(reinterpret_cast<jpeg_error_record *>(info->err)->jump, 2);
}

void jpeg_no_message(j_common_ptr) {}

void source_nothing(j_decompress_ptr) {}

// FALSE tells libjpeg to suspend: it backs up to its last restart point and the current call
// reports that it needs more input.
boolean source_suspend(j_decompress_ptr) { return FALSE; }

// Skips what the buffer holds and leaves the remainder to jpeg_restart. With 100 bytes held and
// 250 to skip, the buffer becomes empty and skip_bytes becomes 150.
void source_skip(j_decompress_ptr info, long n) {
    if (n <= 0) return;
    jpeg_decoder *d = record(current_cached_image);
    jpeg_source_mgr *s = info->src;
    if (static_cast<size_t>(n) <= s->bytes_in_buffer) {
        s->next_input_byte += n;
        s->bytes_in_buffer -= static_cast<size_t>(n);
        return;
    }
    long rest = n - static_cast<long>(s->bytes_in_buffer);
    s->next_input_byte += s->bytes_in_buffer;
    s->bytes_in_buffer = 0;
    d->skip_bytes = rest > 0x7fffffff ? 0x7fffffff : static_cast<int>(rest);
}

void free_records(jpeg_decoder *d) {
    // The decompressor is destroyed before the error manager it points to is freed. The nulled
    // fields make a second call harmless.
    if (d->decompressor) {
        jpeg_destroy_decompress(d->decompressor);
        mem_free(d->decompressor);
    }
    if (d->errors) mem_free(d->errors);
    if (d->input) mem_free(d->input);
    d->decompressor = nullptr;
    d->errors = nullptr;
    d->input = nullptr;
}

// Spreads the library's rows into the image's pixel layout, in place.
void convert_rows(cached_image *image, jpeg_decompress_struct *c, int first, int count) {
    for (int r = first; r < first + count; r++) {
        unsigned char *row = image->buffer + static_cast<size_t>(r) * image->width * image->bytes_per_pixel;
        switch (c->output_components) {
        case 1:
            // Grey samples lie packed at the start of the row, so the spreading runs from the
            // right. Going forward, pixel 0 would fill bytes 0 to 2 and destroy the samples of
            // pixels 1 and 2.
            for (int x = image->width - 1; x >= 0; x--) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = row[x];
            break;
        case 3: break;
        case 4:
            for (int x = 0; x < image->width; x++) {
                unsigned char *p = row + 4 * x;
                // The fourth component scales the other three, and 127 rounds to nearest: 200 with
                // k = 128 gives 25727 / 255 = 100. The pixel is then marked opaque.
                unsigned k = p[3];
                p[0] = static_cast<unsigned char>((p[0] * k + 127) / 255);
                p[1] = static_cast<unsigned char>((p[1] * k + 127) / 255);
                p[2] = static_cast<unsigned char>((p[2] * k + 127) / 255);
                p[3] = 255;
            }
            break;
        default: internal_error("Invalid output_components");
        }
    }
}

// Runs the library's steps until it suspends or the picture is done; 1 when
// the image must end.
int run_states(cached_image *image, jpeg_decoder *d) {
    jpeg_decompress_struct *c = d->decompressor;
    // A break leaves only the switch, so the loop goes straight on to the new state. Only a return
    // ends the run.
    for (;;) switch (d->jpeg_state) {
        case 0:
            if (jpeg_read_header(c, TRUE) == JPEG_SUSPENDED) return 0;
            // Starting the decompressor makes buffers for the whole picture,
            // so a declared size beyond the limit is refused first.
            if (!image_pixels_allowed(c->image_width, c->image_height)) return 1;
            // Buffered-image mode has to be chosen after the header is read and before
            // decompression starts.
            c->buffered_image = TRUE;
            d->jpeg_state = 1;
            break;
        case 1:
            if (!jpeg_start_decompress(c)) return 0;
            image->width = static_cast<int>(c->output_width);
            image->height = static_cast<int>(c->output_height);
            if (c->output_components == 1 || c->output_components == 3) {
                image->bytes_per_pixel = 3;
            } else if (c->output_components == 4) {
                image->bytes_per_pixel = 4;
            } else {
                // The flag is shared by all pictures, so the message appears once per run of the
                // program.
                if (!components_message_printed)
                    fprintf(stderr, "Unsupported JPEG output components number: %d.\n", c->output_components);
                components_message_printed = true;
                return 1;
            }
            image->red_gamma = image->green_gamma = image->blue_gamma = srgb_gamma;
            image->strip_optimized = 0;
            // Rows come with their numbers and whole: the bitmap takes only
            // the new ones, and the rows still to come are never written.
            image->rows_tracked = 1;
            if (image->width <= 0 || image->height <= 0 || header_dimensions_known(image) < 0) return 1;
            d->jpeg_state = 2;
            break;
        case 2:
            // Asks for the scan that the input has reached, so scans that came in together need
            // not be shown one by one.
            if (!jpeg_start_output(c, c->input_scan_number)) return 0;
            d->jpeg_state = 3;
            break;
        case 3:
            while (c->output_scanline < c->output_height) {
                if (d->scanlines[0]) internal_error("Prebouchavam dec->scanlines v barevne sekci");
                int row = static_cast<int>(c->output_scanline);
                for (int i = 0; i < 16; i++) {
                    // Pointers past the bottom repeat the last row, so all sixteen stay inside the
                    // buffer. The call below asks for a single row.
                    int r = row + i < image->height ? row + i : image->height - 1;
                    d->scanlines[i] = image->buffer + static_cast<size_t>(r) * image->width * image->bytes_per_pixel;
                }
                JDIMENSION got = jpeg_read_scanlines(c, d->scanlines, 1);
                if (!got) {
                    // No row came because input ran out. output_scanline has not moved, so the
                    // next block resumes at this same row.
                    d->scanlines[0] = nullptr;
                    return 0;
                }
                image_rows_to_write(image, row, static_cast<int>(got), true);
                image_rows_changed(image, row, static_cast<int>(got));
                convert_rows(image, c, row, static_cast<int>(got));
                d->scanlines[0] = nullptr;
            }
            d->jpeg_state = 4;
            break;
        case 4:
            if (!jpeg_finish_output(c)) return 0;
            // If the file holds more scans, the rows are written again from the top with finer
            // data; otherwise the decompressor can finish.
            d->jpeg_state = jpeg_input_complete(c) ? 5 : 2;
            break;
        case 5:
            if (!jpeg_finish_decompress(c)) return 0;
            return 1;
        default: return 1;
        }
}

} // namespace

void open_jpeg_decoder(cached_image *image) {
    jpeg_decoder *d = mem_calloc_record(jpeg_decoder);
    d->decompressor = mem_calloc_record(jpeg_decompress_struct);
    d->errors = mem_calloc_record(jpeg_error_record);
    d->decompressor->err = jpeg_std_error(&d->errors->manager);
    d->errors->manager.error_exit = jpeg_error_exit;
    d->errors->manager.output_message = jpeg_no_message;
    // Catches an error raised while the decompressor is created. image->decoder is still unset
    // then, so the records are freed here.
    if (setjmp(d->errors->jump)) {
        // Nothing was created when the very first call failed.
        mem_free(d->decompressor);
        mem_free(d->errors);
        mem_free(d);
        end(image);
        return;
    }
    jpeg_create_decompress(d->decompressor);
    d->source.init_source = source_nothing;
    d->source.fill_input_buffer = source_suspend;
    d->source.skip_input_data = source_skip;
    d->source.resync_to_restart = jpeg_resync_to_restart;
    d->source.term_source = source_nothing;
    d->source.next_input_byte = nullptr;
    d->source.bytes_in_buffer = 0;
    d->decompressor->src = &d->source;
    image->decoder = d;
}

void jpeg_restart(cached_image *image, const unsigned char *bytes, int count) {
    jpeg_decoder *d = record(image);
    if (!d) internal_error("NULL decoder in jpeg_restart");
    // A block that lies wholly in the skipped range is dropped. With 1000 to skip and blocks of
    // 600, the first leaves 400, and the second loses 400 bytes and delivers 200.
    if (d->skip_bytes >= count) {
        d->skip_bytes -= count;
        return;
    }
    bytes += d->skip_bytes;
    count -= d->skip_bytes;
    d->skip_bytes = 0;
    size_t held = d->source.bytes_in_buffer;
    if (held > static_cast<size_t>(0x7fffffff - count)) too_large_block(__FILE__, __LINE__);
    // Unread bytes go in front of the new block, since libjpeg after suspending expects to read
    // them again. They lie inside the old input buffer, which therefore is freed only after the
    // copy.
    unsigned char *input = static_cast<unsigned char *>(mem_alloc(held + static_cast<size_t>(count)));
    if (held) memcpy(input, d->source.next_input_byte, held);
    memcpy(input + held, bytes, static_cast<size_t>(count));
    if (d->input) mem_free(d->input);
    d->input = input;
    d->source.next_input_byte = input;
    d->source.bytes_in_buffer = held + static_cast<size_t>(count);
    // source_skip finds its decoder through this global.
    current_cached_image = image;
    // The jump target is set anew on each call, because the one from an earlier call belongs to a
    // function that has returned.
    if (setjmp(d->errors->jump)) {
        d->scanlines[0] = nullptr;
        end(image);
        return;
    }
    if (run_states(image, d)) end(image);
}

void close_jpeg_decoder(cached_image *image) { free_records(record(image)); }
