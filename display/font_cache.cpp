// Letters of the built-in fonts: found through a style's font priority
// list, decoded from the program's PNG data, scaled, sharpened when small,
// coloured and converted to device bitmaps, which the font cache keeps per
// colour pair, height and mono metrics.
#include "display/font_cache.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/options.h"
#include "core/zivra.h"
#include "display/dither.h"
#include "display/font/font_data.h"
#include "display/image_processing.h"

// A 16.16 fixed-point factor on letter widths: 65536 stands for 1.0.
unsigned display_aspect = 65536;
lru_cache font_cache;

namespace {

// Heads of each letter's chain of cache entries; made by font_cache_init.
lru_item **letter_chains;

// Strength and gain of the sharpening for letter heights 1 to 32.
const float sharpen_table[32][2] = {
    {0.0f, 3.0f},   {0.1f, 3.0f},   {0.2f, 3.0f},   {0.3f, 2.9f},   {0.4f, 2.7f},   {0.4f, 2.5f},
    {0.4f, 2.0f},   {0.5f, 2.0f},   {0.4f, 2.0f},   {0.38f, 1.9f},  {0.36f, 1.8f},  {0.33f, 1.7f},
    {0.3f, 1.6f},   {0.25f, 1.5f},  {0.2f, 1.5f},   {0.15f, 1.5f},  {0.14f, 1.5f},  {0.13f, 1.5f},
    {0.12f, 1.5f},  {0.12f, 1.5f},  {0.12f, 1.5f},  {0.12f, 1.5f},  {0.11f, 1.5f},  {0.1f, 1.4f},
    {0.09f, 1.3f},  {0.08f, 1.3f},  {0.04f, 1.2f},  {0.04f, 1.2f},  {0.02f, 1.1f},  {0.02f, 1.1f},
    {0.01f, 1.0f},  {0.01f, 1.0f},
};

const uint32_t *letter_record(int i) { return font_letter_table[i]; }

// Returns 0 for a match. The letter itself is not compared, because lru_find is given the chain of
// one letter only.
int font_cache_compare(void *data, void *key) {
    const font_cache_entry *a = static_cast<font_cache_entry *>(data), *b = static_cast<font_cache_entry *>(key);
    if (a->background_red != b->background_red || a->background_green != b->background_green ||
        a->background_blue != b->background_blue || a->foreground_red != b->foreground_red ||
        a->foreground_green != b->foreground_green || a->foreground_blue != b->foreground_blue ||
        a->bmp.height != b->bmp.height || a->mono_width != b->mono_width)
        return 1;
    // A negative mono_width marks a proportional style, whose mono_height has no effect on the
    // picture and must not split the cache.
    if (a->mono_width >= 0 && a->mono_height != b->mono_height) return 1;
    return 0;
}

// Fills exactly the fields that font_cache_compare reads, both for the search key and for a new
// entry, so the two functions must change together.
void key_of(font_cache_entry *e, text_style *style) {
    e->background_red = style->background[0];
    e->background_green = style->background[1];
    e->background_blue = style->background[2];
    e->foreground_red = style->foreground[0];
    e->foreground_green = style->foreground[1];
    e->foreground_blue = style->foreground[2];
    e->bmp.height = style->height;
    e->mono_width = style->mono_width;
    e->mono_height = style->mono_height;
}

// Reading a letter's PNG from the program's data.
struct png_input {
    const unsigned char *data;
    size_t left;
    // Where letter_png_error returns to; it must be set by setjmp before a decoding error can be
    // raised.
    jmp_buf jump;
};

void letter_png_read(png_structp png, png_bytep out, png_size_t n) {
    png_input *in = static_cast<png_input *>(png_get_io_ptr(png));
    // libpng expects all n bytes or an error; png_error does not return, so the copy below stays
    // inside the data.
    if (n > in->left) png_error(png, "Ran out of input data");
    memcpy(out, in->data, n);
    in->data += n;
    in->left -= n;
}

// libpng requires that an error handler does not return, hence the jump back into
// decode_letter_png, which cleans up.
void letter_png_error(png_structp png, png_const_charp message) {
    print_error("Error when loading compiled-in font: %s.", message);
    png_input *in = static_cast<png_input *>(png_get_error_ptr(png));
    longjmp(in->jump, 1);
}

void letter_png_warning(png_structp, png_const_charp) {}

// Sharpens in place by subtracting the four neighbours' share from each pixel, then applying the
// gain. At height 7 the strength is 0.4 and the gain 2: a pixel of 100 among neighbours of 100
// gives 280 - 80 = 200. Heights outside the table leave the image as it is.
void sharpen(unsigned char *img, int w, int h, int height) {
    if (height < 1 || height > 32) return;
    const float s = sharpen_table[height - 1][0], g = sharpen_table[height - 1][1];
    const long bw = w + 2L;
    // A copy with a zeroed border one pixel wide: edge pixels need no special case, and pixels
    // already overwritten in img do not feed into later ones.
    unsigned char *b = static_cast<unsigned char *>(mem_calloc(checked_block_size(bw, h + 2L, 1)));
    for (long y = 0; y < h; y++) memcpy(b + (y + 1) * bw + 1, img + y * w, static_cast<size_t>(w));
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            const unsigned char *c = b + (y + 1) * bw + x + 1;
            float v = *c * (1 + s) * g - (c[-bw] + c[bw] + c[-1] + c[1]) * s * g / 4 + 0.5f;
            img[y * w + x] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<unsigned char>(v);
        }
    mem_free(b);
}

// Releases the bitmap and the record but leaves the list alone; callers follow it with
// lru_drop_oldest.
void free_entry(display_driver *d, font_cache_entry *e) {
    d->free_bitmap(&e->bmp);
    mem_free(e);
}

font_cache_entry *render_letter(display_driver *d, text_style *style, int letter) {
    int width;
    // With display_optimize on, this width counts sub-pixels and is three times the letter's final
    // width.
    unsigned char *grey = load_letter_image(style->height, letter, style, &width);
    font_cache_entry *e = mem_calloc_record(font_cache_entry);
    key_of(e, style);
    int height = style->height;
    // The limit times the 6 bytes of a pixel is 2147483646, just below 2^31, so the int product
    // passed to mix_mask_rgb48 cannot overflow either.
    if (static_cast<long>(width) * height > 0x15555555) too_large_block(__FILE__, __LINE__);
    uint16_t *rgb = static_cast<uint16_t *>(mem_alloc(checked_block_size(width, height, 6)));
    uint16_t br, bg, bb;
    int bg_rgb = style->background[0] << 16 | style->background[1] << 8 | style->background[2];
    srgb_to_display16(&br, &bg, &bb, bg_rgb);
    float ex = static_cast<float>(user_gamma / srgb_gamma);
    // The grey values serve as coverage: 0 gives the background, 255 the foreground. The whole
    // letter is handled as one row of width * height pixels.
    mix_mask_rgb48(rgb, grey, width * height, br, bg, bb, gamma_8_to_16(style->foreground[0], ex),
                   gamma_8_to_16(style->foreground[1], ex), gamma_8_to_16(style->foreground[2], ex));
    if (display_optimize) {
        // Exact, since load_letter_image multiplied the width by 3; the entry must get the final
        // width, which is also the advance.
        width /= 3;
        decimate_3(&rgb, width, height);
    }
    e->bmp.width = width;
    e->bmp.height = height;
    // The size must be in the bitmap before the driver is asked for its buffer.
    d->new_bitmap_buffer(&e->bmp);
    if (dither_letters)
        dither_to_bitmap(rgb, &e->bmp);
    else
        round_rows(rgb, &e->bmp);
    mem_free(rgb);
    d->upload_bitmap(&e->bmp);
    mem_free(grey);
    // The cost charged against the cache's byte limit: an 8 by 16 letter at 4 bytes a pixel counts
    // 512 + 84 = 596.
    long bytes = static_cast<long>(width) * height * pixel_format_bytes(d->pixel_format) + font_cache_entry_overhead;
    lru_add(&font_cache, e, &letter_chains[letter], static_cast<int>(bytes));
    return e;
}

} // namespace

int font_priority_count(void) { return font_count - 1; }

// The result has exactly four dashes, which the splitting in build_font_priority_list relies on. A
// pattern with three dashes, for instance, is replaced whole by the default rather than completed.
char *normalize_font_pattern(const char *p) {
    if (!strcmp(p, "monospaced") || !strcmp(p, "monospace")) return copy_text("courier-medium-roman-serif-mono");
    int dashes = 0;
    for (const char *c = p; *c; c++) dashes += *c == '-';
    if (!*p || dashes != 4) return copy_text("century_school-medium-roman-serif-vari");
    return copy_text(p);
}

// Returns 0 when field equals one of the dash-separated names in text, 1 otherwise. Lengths are
// compared first, so "cour" does not match "courier".
int font_field_matches(const char *field, const char *text) {
    size_t n = strlen(field);
    for (const char *a = text;;) {
        const char *end = strchr(a, '-');
        size_t len = end ? static_cast<size_t>(end - a) : strlen(a);
        if (len == n && !strncmp(a, field, n)) return 0;
        if (!end) return 1;
        a = end + 1;
    }
}

// Ranks the fonts by how they differ from the pattern. The list needs room for font_priority_count
// entries, and each font lands in it once, so a letter missing from the best font can still be
// found in a worse one.
int build_font_priority_list(int *list, const char *pattern) {
    char *p = normalize_font_pattern(pattern);
    char *field[5];
    char *c = p;
    for (int i = 0; i < 5; i++) {
        field[i] = c;
        c = strchr(c, '-');
        if (c) *c++ = 0;
        else c = p + strlen(p); // normalised patterns always have five fields
    }
    // Indexed by font number, as is taken below, so the font table may hold at most 16 fonts.
    int masks[16];
    for (int f = 1; f < font_count; f++) {
        const font_entry &e = font_table[f];
        // One bit per differing field: family 16, weight 8, slant 4, adstyl 2, spacing 1. A font
        // that differs in weight and slant gets 12.
        masks[f] = font_field_matches(field[0], e.family) << 4 | (strcmp(field[1], e.weight) != 0) << 3 |
                   (strcmp(field[2], e.slant) != 0) << 2 | (strcmp(field[3], e.adstyl) != 0) << 1 |
                   (strcmp(field[4], e.spacing) != 0);
    }
    // The lowest differing bit decides the pass, so spacing matters most and family least. Masks
    // 12 and 20 both belong to pass 4, where 20 goes first because its weight matches.
    auto pass = [](int pass_no, int m) {
        switch (pass_no) {
        case 1: return m == 0;
        case 2: return m == 16;
        case 3: return (m & 15) == 8;
        case 4: return (m & 7) == 4;
        case 5: return (m & 3) == 2;
        default: return (m & 1) == 1;
        }
    };
    int n = 0;
    bool taken[16] = {};
    // Within one pass a font of the asked weight goes first: with no italic
    // face in the table, italic text falls to the upright face of its own
    // weight instead of whichever face happens to come first.
    for (int pass_no = 1; pass_no <= 6; pass_no++)
        for (int weight_differs = 0; weight_differs <= 1; weight_differs++)
            for (int f = 1; f < font_count; f++)
                if (!taken[f] && pass(pass_no, masks[f]) && ((masks[f] >> 3 & 1) == weight_differs)) {
                    taken[f] = true;
                    list[n++] = f;
                }
    // The fields point into p, so this must be read before p is freed.
    int mono = !strcmp(field[4], "mono");
    mem_free(p);
    return mono;
}

// Tries the fonts in priority order with a binary search in each, so the letters of a font must be
// stored in ascending order of code.
int find_letter(const int *font_list, int code) {
    for (int i = 0; i < font_priority_count(); i++) {
        const font_entry &f = font_table[font_list[i]];
        int lo = f.first_letter, hi = f.first_letter + f.letter_count - 1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            // The wider signed type lets an unsigned table code be compared with an int without
            // wrapping.
            int64_t c = letter_record(mid)[LETTER_CODE];
            if (c == code) return mid;
            if (c < code)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
    }
    return 0;
}

void letter_size(int code, const int *font_list, int *width, int *height) {
    const uint32_t *l = letter_record(find_letter(font_list, code));
    *width = static_cast<int>(l[LETTER_WIDTH]);
    *height = static_cast<int>(l[LETTER_HEIGHT]);
}

// Computes w * height * aspect / h, rounded to nearest; h must not be 0. Width 11 and height 20
// scaled to height 16 at aspect 1.0 is 8.8 and gives 9. The first branch keeps 8 fraction bits of
// the scaled height; the second, from height 256 at that aspect, drops them to keep the product
// small.
int scaled_letter_width(uint32_t w, uint32_t h, uint32_t height) {
    uint32_t c = height * display_aspect;
    uint32_t r;
    if (c <= 0xffffff)
        r = (w * ((c + 128) >> 8) + (256 * h) / 2) / (256 * h);
    else
        r = (w * ((c + 0x8000) >> 16) + h / 2) / h;
    // A letter keeps at least one column, so later steps never meet a zero width from here.
    return r < 1 ? 1 : static_cast<int>(r);
}

int letter_width(text_style *style, int code) {
    // Tested before the mono metrics, so these codes take no room in a monospaced style either.
    if (code == 0 || code == 173) return 0;
    if (code == 1 || code == 160) code = 32;
    int w, h;
    if (style->mono_width >= 0) {
        w = style->mono_width;
        h = style->mono_height;
    } else {
        letter_size(code, style->font_list, &w, &h);
    }
    // Avoids the division by a zero height in scaled_letter_width.
    if (!w || !h) return 0;
    // The same formula and inputs as in load_letter_image, so the measured width agrees with the
    // advance that print_letter returns for the same letter.
    return scaled_letter_width(static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(style->height));
}

// Turns any PNG colour type into one linear 8-bit grey sample per pixel. On a decoding error it
// returns null and sets both sizes to 0.
unsigned char *decode_letter_png(const unsigned char *data, uint32_t length, int *width, int *height) {
    png_input in;
    in.data = data;
    in.left = length;
    // These change after setjmp; without volatile their values would be indeterminate after the
    // jump, and the cleanup could free the wrong thing.
    unsigned char *volatile image = nullptr;
    unsigned char **volatile row_pointers = nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, letter_png_error, letter_png_warning);
    if (!png) fatal_exit_out_of_memory();
    png_infop info = png_create_info_struct(png);
    if (!info) fatal_exit_out_of_memory();
    if (setjmp(in.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (row_pointers) mem_free(row_pointers);
        if (image) mem_free(image);
        *width = *height = 0;
        return nullptr;
    }
    png_set_read_fn(png, &in, letter_png_read);
    png_read_info(png, info);
    int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
    int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    double file_gamma;
    // A file without a gamma chunk is taken to be sRGB.
    if (!png_get_gAMA(png, info, &file_gamma)) file_gamma = srgb_gamma;
    // A screen gamma of 1.0 asks for linear samples, which is what mixing by coverage needs.
    png_set_gamma(png, 1.0, file_gamma);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16) png_set_strip_16(png);
    // Palette images count as colour, since they have been expanded to RGB above. Blue gets the
    // remaining weight, 0.07421875.
    if (type == PNG_COLOR_TYPE_PALETTE || (type & PNG_COLOR_MASK_COLOR))
        png_set_rgb_to_gray(png, 1, 0.2109375, 0.71484375);
    if (type & PNG_COLOR_MASK_ALPHA || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    // Makes the transformations take effect, so that a row is w bytes long, as the image allocated
    // below assumes.
    png_read_update_info(png, info);
    image = static_cast<unsigned char *>(mem_alloc(checked_block_size(w, h, 1)));
    row_pointers = static_cast<unsigned char **>(mem_alloc(checked_block_size(h, 1, sizeof(unsigned char *))));
    for (int y = 0; y < h; y++) row_pointers[y] = image + static_cast<long>(y) * w;
    png_read_image(png, row_pointers);
    png_read_end(png, nullptr);
    // After this no libpng call can jump back, so freeing the row pointers next cannot lead to a
    // second free.
    png_destroy_read_struct(&png, &info, nullptr);
    mem_free(row_pointers);
    *width = w;
    *height = h;
    return image;
}

unsigned char *load_letter_image(int height, int letter, text_style *style, int *width) {
    const uint32_t *l = letter_record(letter);
    int w0, h0;
    unsigned char *grey = decode_letter_png(font_blob + l[LETTER_OFFSET], l[LETTER_LENGTH], &w0, &h0);
    if (!grey) w0 = h0 = 0; // a broken letter comes out blank at its size
    int w;
    // In a monospaced style every letter is stretched to the common cell instead of its own
    // proportions.
    if (style->mono_width >= 0)
        w = scaled_letter_width(static_cast<uint32_t>(style->mono_width), static_cast<uint32_t>(style->mono_height),
                                static_cast<uint32_t>(height));
    else
        w = scaled_letter_width(l[LETTER_WIDTH], l[LETTER_HEIGHT], static_cast<uint32_t>(height));
    // Three samples per pixel for decimate_3, which render_letter runs after colouring.
    if (display_optimize) w *= 3;
    unsigned char *out;
    // Takes over grey and frees it or hands it on; with sizes of 0 it returns a zeroed image.
    resample_gray8(grey, w0, h0, &out, w, height);
    // Comes after scaling, because the strength depends on the final height.
    sharpen(out, w, height, height);
    *width = w;
    return out;
}

// Draws a letter from the cache, making it first if needed, and returns its advance in pixels.
int print_letter(display_driver *d, drawing_surface *s, int x, int y, text_style *style, int code) {
    if (!letter_chains) font_cache_init();
    int letter = find_letter(style->font_list, code);
    font_cache_entry key;
    key_of(&key, style);
    font_cache_entry *e = static_cast<font_cache_entry *>(lru_find(&font_cache, &key, letter_chains[letter]));
    if (!e) e = render_letter(d, style, letter);
    d->blit_bitmap(s, &e->bmp, x, y);
    // Read before trimming, which may free this very entry.
    int advance = e->bmp.width;
    font_cache_trim(d);
    return advance;
}

// Drops the least recently used letters until the total is within the limit.
void font_cache_trim(display_driver *d) {
    while (font_cache.bytes > font_cache.byte_limit) {
        font_cache_entry *e = static_cast<font_cache_entry *>(lru_oldest(&font_cache));
        if (!e) internal_error("font cache is empty and containssome items or bytes at the same time.\n");
        free_entry(d, e);
        lru_drop_oldest(&font_cache);
    }
}

// Frees through the current driver, so it must run while the driver that made the bitmaps is still
// current.
void font_cache_flush(void) {
    while (font_cache_entry *e = static_cast<font_cache_entry *>(lru_oldest(&font_cache))) {
        free_entry(current_display_driver, e);
        lru_drop_oldest(&font_cache);
    }
    if (font_cache.bytes || font_cache.items)
        internal_error("font cache is empty and containssome items or bytes at the same time.\n");
}

// The cache key does not include the aspect: letters already made keep their old width until
// font_cache_flush is called. A bfu_aspect of 1.25 gives 81920.
void compute_display_aspect(void) {
    display_aspect = aspect_on ? static_cast<unsigned>(65536.0 * bfu_aspect + 0.5) : 65536;
}

void font_cache_init(void) {
    compute_display_aspect();
    // A repeated call refreshes the aspect but keeps the cache and its chains.
    if (letter_chains) return;
    lru_setup(&font_cache, font_cache_compare, font_cache_limit);
    letter_chains = mem_calloc_array(lru_item *, font_letter_count);
}

void font_cache_shutdown(void) {
    if (!letter_chains) return;
    // The entries hang on the chains, so they must go before the array does.
    font_cache_flush();
    mem_free(letter_chains);
    // Lets print_letter set the cache up again on its next call.
    letter_chains = nullptr;
}
