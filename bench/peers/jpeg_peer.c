/* The JPEG open bench's peer, on libjpeg-turbo alone:
 *   jpeg_peer make FILE EDGE [progressive|restarts|thumbnail]  writes an EDGE x EDGE photo-like JPEG
 *                                           (EDGE as WIDTHxHEIGHT: that size, the ramps over the longer side)
 *                                           (smooth ramps with fine noise, quality 90, 4:2:0), a row
 *                                           at a time; "thumbnail" is a camera's: restarts, and an
 *                                           EXIF segment holding a 160x160 JPEG thumbnail of it
 *   jpeg_peer decode FILE                   decodes it to RGBA rows and prints "OK WxH": the
 *                                           floor under any open of the file
 *   jpeg_peer look FILE                     the same at 1/8 a side, the library's scaled decode
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

/* The picture's pixel (x, y), noise `n` at it. */
static void photo_pixel(unsigned char* p, int x, int y, int edge, int n) {
  p[0] = (unsigned char)(((x * 255 / edge) ^ n) & 0xff);
  p[1] = (unsigned char)((((x + 3 * y) * 3 / 7) % 256) ^ n);
  p[2] = (unsigned char)(((y * 255 / edge) ^ (n >> 1)) & 0xff);
}

/* An APP1 "Exif" segment's body as a camera writes it: a big-endian TIFF whose first directory
 * is empty and whose second holds JPEGInterchangeFormat and its length, the thumbnail after. */
static unsigned char* exif_with_thumbnail(int edge, unsigned* size) {
  enum { kThumb = 160 };
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* thumb = NULL;
  unsigned long thumb_size = 0;
  jpeg_mem_dest(&c, &thumb, &thumb_size);
  c.image_width = c.image_height = kThumb;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  unsigned char row[kThumb * 3];
  for (int y = 0; y < kThumb; ++y) {
    for (int x = 0; x < kThumb; ++x) photo_pixel(row + x * 3, x * edge / kThumb, y * edge / kThumb, edge, 3);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  static const unsigned char head[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                       /* the first directory: no entries, the second at 14 */
                                       0, 0, 0, 0, 0, 14,
                                       /* the second: two entries, then none after it */
                                       0, 2, 0x02, 0x01, 0, 4, 0, 0, 0, 1, 0, 0, 0, 44,
                                       0x02, 0x02, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  *size = (unsigned)(sizeof head + thumb_size);
  unsigned char* out = malloc(*size);
  memcpy(out, head, sizeof head);
  out[6 + 38] = (unsigned char)(thumb_size >> 8);
  out[6 + 39] = (unsigned char)thumb_size;
  memcpy(out + sizeof head, thumb, thumb_size);
  free(thumb);
  return out;
}

static int make(const char* path, const char* size, const char* kind) {
  int width = atoi(size), height = width;
  if (strchr(size, 'x')) height = atoi(strchr(size, 'x') + 1);
  const int edge = width > height ? width : height;
  const int progressive = strcmp(kind, "progressive") == 0;
  FILE* out = fopen(path, "wb");
  if (!out) return 1;
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = (JDIMENSION)width;
  c.image_height = (JDIMENSION)height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  /* A restart marker every row of MCUs, as many cameras write them. */
  const int thumbnail = strcmp(kind, "thumbnail") == 0;
  if (strcmp(kind, "restarts") == 0 || thumbnail) c.restart_in_rows = 1;
  jpeg_start_compress(&c, TRUE);
  if (thumbnail) {
    unsigned size = 0;
    unsigned char* exif = exif_with_thumbnail(edge, &size);
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, size);
    free(exif);
  }
  unsigned char* row = malloc((size_t)width * 3);
  unsigned seed = 11;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int n = (int)(seed >> 28) & 7;
      photo_pixel(row + x * 3, x, y, edge, n);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  free(row);
  return fclose(out) != 0;
}

static int decode(const char* path, int denominator) {
  FILE* in = fopen(path, "rb");
  if (!in) return 1;
  struct jpeg_decompress_struct d;
  struct jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, in);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_RGBA;
  d.scale_num = 1;
  d.scale_denom = (unsigned)denominator;
  jpeg_start_decompress(&d);
  unsigned char* strip = malloc((size_t)d.output_width * 4 * 16);
  JSAMPROW rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = strip + (size_t)i * d.output_width * 4;
  unsigned long sum = 0;
  while (d.output_scanline < d.output_height) {
    const JDIMENSION got = jpeg_read_scanlines(&d, rows, 16);
    for (JDIMENSION i = 0; i < got; ++i) sum += rows[i][0];
  }
  jpeg_finish_decompress(&d);
  printf("OK %ux%u (%lu)\n", d.output_width, d.output_height, sum % 7);
  jpeg_destroy_decompress(&d);
  free(strip);
  fclose(in);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "make") == 0) return make(argv[2], argv[3], argc > 4 ? argv[4] : "");
  if (argc == 3 && strcmp(argv[1], "decode") == 0) return decode(argv[2], 1);
  if (argc == 3 && strcmp(argv[1], "look") == 0) return decode(argv[2], 8);
  fprintf(stderr, "usage: jpeg_peer make FILE EDGE [progressive|restarts|thumbnail] | decode FILE | look FILE\n");
  return 2;
}
