// The in-memory display driver.  Pixels are 32-bit words 0x00RRGGBB, which
// is also the pixel format 196 that bitmaps are filled in.
#include "display/memory_driver.h"

#include <algorithm>

#include "core/zivra.h"

namespace {

// Draws into heap blocks of pixel words through the function table at the end. A surface keeps its
// block behind driver_data; a bitmap's fill buffer becomes its pixel block at upload, without a
// copy, and stays behind driver_handle until the bitmap is freed. Blits and fills end in
// put_pixel, which clips, while scrolling and row updates copy memory directly and check their own
// bounds. memory_start zeroes the counts of surfaces and bitmaps, and memory_stop reports bitmaps
// that are still counted.
int next_width = 640;
int next_height = 480;
int bitmap_count;
int surface_count;

struct memory_surface {
    int width;
    int height;
    uint32_t *pixels;
};

// Rows are packed without padding, so row r starts at word r * width.
struct memory_bitmap {
    int width;
    int height;
    uint32_t *pixels;
};

memory_surface *of(drawing_surface *s) { return static_cast<memory_surface *>(s->driver_data); }

// Clip edges are half-open. The second test is needed because memory_clip_to does not limit the
// clip to the surface: with a clip up to 700 on a surface 640 wide, x = 650 passes the first test
// and stops at the second.
void put_pixel(drawing_surface *s, int x, int y, uint32_t c) {
    const gfx_rect &k = s->clip;
    if (x < k.x1 || x >= k.x2 || y < k.y1 || y >= k.y2) return;
    memory_surface *m = of(s);
    if (x < 0 || y < 0 || x >= m->width || y >= m->height) return;
    m->pixels[static_cast<long>(y) * m->width + x] = c;
}

char *memory_start(const char *, const char *) {
    bitmap_count = 0;
    surface_count = 0;
    memory_driver.pixel_format = 196;
    return nullptr;
}

drawing_surface *memory_open_surface(void) {
    if (next_width <= 0 || next_height <= 0) return nullptr;
    memory_surface *m = mem_calloc_record(memory_surface);
    m->width = next_width;
    m->height = next_height;
    m->pixels = static_cast<uint32_t *>(mem_calloc(4L * m->width * m->height));
    drawing_surface *s = mem_calloc_record(drawing_surface);
    // gfx_rect is ordered x1, x2, y1, y2, not as two corners.
    s->size = gfx_rect{0, m->width, 0, m->height};
    s->clip = s->size;
    s->driver = &memory_driver;
    s->driver_data = m;
    surface_count++;
    return s;
}

void memory_close_surface(drawing_surface *s) {
    memory_surface *m = of(s);
    mem_free(m->pixels);
    mem_free(m);
    mem_free(s);
    surface_count--;
}

void memory_stop(void) {
    if (bitmap_count) internal_error("memory driver: %d bitmaps leaked", bitmap_count);
}

const char *memory_current_settings(void) { return nullptr; }

int memory_new_bitmap_buffer(bitmap *b) {
    // The width is tested first so that 4 * width cannot overflow in the second test, and a height
    // of 0 skips the division. With 480 rows the widest bitmap let through is 1118481 pixels.
    if (b->width > 0x7fffffff / 4 || (b->height && 4 * b->width > 0x7fffffff / b->height))
        too_large_block(__FILE__, __LINE__);
    b->row_step = 4 * b->width;
    b->data = static_cast<unsigned char *>(mem_alloc(static_cast<long>(b->row_step) * b->height));
    return 1;
}

// Takes over the buffer in b->data and clears that pointer, which leaves the block with one owner.
// A bitmap counts from here on, not from the making of its buffer.
void memory_upload_bitmap(bitmap *b) {
    memory_bitmap *m = mem_calloc_record(memory_bitmap);
    m->width = b->width;
    m->height = b->height;
    m->pixels = reinterpret_cast<uint32_t *>(b->data);
    b->data = nullptr;
    b->driver_handle = reinterpret_cast<uintptr_t>(m);
    bitmap_count++;
}

// The buffer does not start with the bitmap's present pixels, so the caller has to fill each row
// in full before memory_end_rows copies it.
unsigned char *memory_begin_rows(bitmap *b, int, int lines) {
    b->data = static_cast<unsigned char *>(mem_alloc(static_cast<long>(b->row_step) * lines));
    return b->data;
}

void memory_end_rows(bitmap *b, int top, int lines) {
    memory_bitmap *m = reinterpret_cast<memory_bitmap *>(b->driver_handle);
    // Rows outside the bitmap are skipped: with height 10, top 8 and 4 lines, only rows 8 and 9
    // are copied.
    for (int r = 0; r < lines; r++)
        if (top + r >= 0 && top + r < m->height)
            memcpy(m->pixels + static_cast<long>(top + r) * m->width, b->data + static_cast<long>(r) * b->row_step,
                   4 * static_cast<size_t>(m->width));
    mem_free(b->data);
    b->data = nullptr;
}

void memory_free_bitmap(bitmap *b) {
    memory_bitmap *m = reinterpret_cast<memory_bitmap *>(b->driver_handle);
    mem_free(m->pixels);
    mem_free(m);
    bitmap_count--;
}

void memory_blit_bitmap(drawing_surface *s, bitmap *b, int x, int y) {
    memory_bitmap *m = reinterpret_cast<memory_bitmap *>(b->driver_handle);
    for (int r = 0; r < m->height; r++)
        for (int c = 0; c < m->width; c++) put_pixel(s, x + c, y + r, m->pixels[static_cast<long>(r) * m->width + c]);
}

void memory_blit_bitmap_row(drawing_surface *s, bitmap **b, int count, int x, int y) {
    for (int i = 0; i < count; i++) {
        memory_blit_bitmap(s, b[i], x, y);
        x += b[i]->width;
    }
}

device_color memory_map_color(int rgb) { return rgb & 0xffffff; }

// Clamping to the clip first keeps the loops short; an empty or reversed rectangle draws nothing.
void memory_fill_rect(drawing_surface *s, int x1, int y1, int x2, int y2, device_color c) {
    x1 = std::max(x1, s->clip.x1);
    y1 = std::max(y1, s->clip.y1);
    x2 = std::min(x2, s->clip.x2);
    y2 = std::min(y2, s->clip.y2);
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) put_pixel(s, x, y, static_cast<uint32_t>(c));
}

void memory_hline(drawing_surface *s, int x1, int y, int x2, device_color c) { memory_fill_rect(s, x1, y, x2, y + 1, c); }

void memory_vline(drawing_surface *s, int x, int y1, int y2, device_color c) { memory_fill_rect(s, x, y1, x + 1, y2, c); }

// Moves the clip rectangle's contents; the caller draws what was uncovered.
int memory_scroll(drawing_surface *s, int dx, int dy) {
    gfx_rect k = s->clip;
    gfx_rect all = s->size;
    // The copying below bypasses put_pixel, so the area has to lie inside the pixel block.
    gfx_rect_intersect(&k, &k, &all);
    if (!gfx_rect_nonempty(&k)) return 1;
    memory_surface *m = of(s);
    int w = k.x2 - k.x1, h = k.y2 - k.y1;
    // Source and target overlap, so the old contents are saved before the first write.
    uint32_t *copy = static_cast<uint32_t *>(mem_alloc(4L * w * h));
    for (int y = 0; y < h; y++)
        memcpy(copy + static_cast<long>(y) * w, m->pixels + static_cast<long>(k.y1 + y) * m->width + k.x1, 4L * w);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Each target looks back to its source: with dx = 10, column 12 takes column 2, while
            // columns 0 to 9 have no source and keep their old pixels.
            int sx = x - dx, sy = y - dy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            m->pixels[static_cast<long>(k.y1 + y) * m->width + k.x1 + x] = copy[static_cast<long>(sy) * w + sx];
        }
    mem_free(copy);
    return 1;
}

int memory_scroll_x(drawing_surface *s, gfx_rect_set **, int dx) { return memory_scroll(s, dx, 0); }
int memory_scroll_y(drawing_surface *s, gfx_rect_set **, int dy) { return memory_scroll(s, 0, dy); }

void memory_clip_to(drawing_surface *s, gfx_rect *r) {
    s->clip = *r;
    if (r->x1 >= r->x2 || r->y1 >= r->y2) s->clip = gfx_rect{0, 0, 0, 0};
}

void memory_set_caption(drawing_surface *, const char *) {}

} // namespace

// Entries are positional, and neighbours such as hline and vline share a signature, so swapping
// them would still compile.
display_driver memory_driver = {
    "memory",
    memory_start,
    memory_open_surface,
    memory_close_surface,
    memory_stop,
    memory_current_settings,
    memory_new_bitmap_buffer,
    memory_upload_bitmap,
    memory_begin_rows,
    memory_end_rows,
    memory_free_bitmap,
    memory_blit_bitmap,
    memory_blit_bitmap_row,
    memory_map_color,
    memory_fill_rect,
    memory_hline,
    memory_vline,
    memory_scroll_x,
    memory_scroll_y,
    memory_clip_to,
    default_suspend,
    default_resume,
    memory_set_caption,
    nullptr,
    196,
    0,
    0,
    DRIVER_NOT_DEFAULT,
    0,
    nullptr,
};

void memory_driver_set_surface_size(int width, int height) {
    next_width = width;
    next_height = height;
}

long memory_surface_pixel(drawing_surface *s, int x, int y) {
    memory_surface *m = of(s);
    if (x < 0 || y < 0 || x >= m->width || y >= m->height) return -1;
    return m->pixels[static_cast<long>(y) * m->width + x];
}

void memory_surface_resize(drawing_surface *s, int width, int height) {
    memory_surface *m = of(s);
    uint32_t *pixels = static_cast<uint32_t *>(mem_calloc(4L * width * height));
    // The row length changes, so rows move one by one: from 640 to 800 wide, row 1 goes from word
    // 640 to word 800.
    for (int y = 0; y < std::min(height, m->height); y++)
        memcpy(pixels + static_cast<long>(y) * width, m->pixels + static_cast<long>(y) * m->width,
               4L * std::min(width, m->width));
    mem_free(m->pixels);
    m->pixels = pixels;
    m->width = width;
    m->height = height;
    // The clip is left as it was; put_pixel's second test covers a clip larger than the new block.
    s->size.x2 = width;
    s->size.y2 = height;
    if (s->resize_handler) s->resize_handler(s);
}

int memory_driver_bitmap_count(void) { return bitmap_count; }
int memory_driver_surface_count(void) { return surface_count; }
