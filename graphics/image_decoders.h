// The decoders behind the cached-image state machine: each has an open
// operation, a feed operation and a close operation that frees what its
// record owns (the record itself is freed by destroy_image_decoder).
#ifndef ZIVRA_GRAPHICS_IMAGE_DECODERS_H
#define ZIVRA_GRAPHICS_IMAGE_DECODERS_H

struct cached_image;

// Set when decoding must stop; shared by the GIF and PNG decoders.
extern int decoder_finished;

void open_gif_decoder(cached_image *image);
// Works on the current cached image.
void gif_restart(const unsigned char *bytes, int count);
void close_gif_decoder(cached_image *image);

void open_xbm_decoder(cached_image *image);
void feed_xbm(cached_image *image, const unsigned char *bytes, int count);

void open_png_decoder(cached_image *image);
void png_restart(cached_image *image, const unsigned char *bytes, int count);
void close_png_decoder(cached_image *image);

void open_jpeg_decoder(cached_image *image);
void jpeg_restart(cached_image *image, const unsigned char *bytes, int count);
void close_jpeg_decoder(cached_image *image);

void open_tiff_decoder(cached_image *image);
void collect_tiff_data(cached_image *image, const unsigned char *bytes, int count);
void decode_tiff_file(cached_image *image);
void close_tiff_decoder(cached_image *image);

#endif
