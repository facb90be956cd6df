/* The picture-format open bench's peer, on libtiff and libwebp alone:
 *   picture_peer make FILE WIDTH HEIGHT KIND   writes a photo-like RGB picture (smooth ramps with
 *                                           fine noise, as the JPEG peer's), a row at a time where
 *                                           the format allows; KIND is one of
 *                                             tiff-none tiff-lzw tiff-deflate   strips of 64 rows
 *                                             tiff-lzw-tiles tiff-deflate-tiles  256x256 tiles
 *                                             ...-16 (tiff-deflate-16, tiff-lzw-tiles-16)  the
 *                                             same at 16 bits a sample (each byte's noise below)
 *                                             webp-lossy webp-lossless
 *   picture_peer decode FILE                   decodes it to RGBA by the library's own reader and
 *                                           prints "OK WxH": the floor under any open of the file
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

static void photo_row(unsigned char* row, int y, int width, int height, unsigned* seed) {
  const int edge = width > height ? width : height;
  for (int x = 0; x < width; ++x) {
    *seed = *seed * 1103515245u + 12345u;
    const int n = (int)(*seed >> 28) & 7;
    unsigned char* p = row + (size_t)x * 3;
    p[0] = (unsigned char)(((x * 255 / edge) ^ n) & 0xff);
    p[1] = (unsigned char)((((x + 3 * y) * 3 / 7) % 256) ^ n);
    p[2] = (unsigned char)(((y * 255 / edge) ^ (n >> 1)) & 0xff);
  }
}

/* The same picture at 16 bits: each sample's byte on top, fresh noise below it. */
static void photo_row16(unsigned char* row, int y, int width, int height, unsigned* seed) {
  photo_row(row, y, width, height, seed);
  uint16_t* out = (uint16_t*)row;
  for (int i = width * 3 - 1; i >= 0; --i) {
    *seed = *seed * 1103515245u + 12345u;
    out[i] = (uint16_t)(row[i] << 8 | (*seed >> 24));
  }
}

static int make_tiff(const char* path, int width, int height, const char* kind) {
  TIFF* t = TIFFOpen(path, "w8"); /* BigTIFF: an uncompressed 16384^2 RGB file is near 4 GiB's reach */
  if (!t) return 1;
  const int tiles = strstr(kind, "tiles") != NULL;
  const int deep = strstr(kind, "-16") != NULL;
  const int compression = strstr(kind, "lzw") ? COMPRESSION_LZW : strstr(kind, "deflate") ? COMPRESSION_ADOBE_DEFLATE
                                                                                           : COMPRESSION_NONE;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, deep ? 16 : 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression != COMPRESSION_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
  const size_t row_bytes = (size_t)width * 3 * (deep ? 2 : 1);
  unsigned seed = 11;
  int failed = 0;
  if (!tiles) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    unsigned char* row = malloc(row_bytes);
    for (int y = 0; y < height && !failed; ++y) {
      deep ? photo_row16(row, y, width, height, &seed) : photo_row(row, y, width, height, &seed);
      failed = TIFFWriteScanline(t, row, (uint32_t)y, 0) < 0;
    }
    free(row);
  } else {
    enum { kTile = 256 };
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    unsigned char* band = malloc(row_bytes * kTile);
    const size_t px = deep ? 6 : 3;
    unsigned char* tile = malloc((size_t)kTile * kTile * px);
    for (int top = 0; top < height && !failed; top += kTile) {
      const int rows = height - top < kTile ? height - top : kTile;
      memset(band, 0, row_bytes * kTile);
      for (int y = 0; y < rows; ++y)
        deep ? photo_row16(band + (size_t)y * row_bytes, top + y, width, height, &seed)
             : photo_row(band + (size_t)y * row_bytes, top + y, width, height, &seed);
      for (int left = 0; left < width && !failed; left += kTile) {
        memset(tile, 0, (size_t)kTile * kTile * px);
        const int cols = width - left < kTile ? width - left : kTile;
        for (int y = 0; y < rows; ++y)
          memcpy(tile + (size_t)y * kTile * px, band + (size_t)y * row_bytes + (size_t)left * px, (size_t)cols * px);
        failed = TIFFWriteTile(t, tile, (uint32_t)left, (uint32_t)top, 0, 0) < 0;
      }
    }
    free(band);
    free(tile);
  }
  TIFFClose(t);
  return failed;
}

static int make_webp(const char* path, int width, int height, int lossless) {
  const size_t row_bytes = (size_t)width * 3;
  unsigned char* rgb = malloc(row_bytes * (size_t)height);
  if (!rgb) return 1;
  unsigned seed = 11;
  for (int y = 0; y < height; ++y) photo_row(rgb + row_bytes * (size_t)y, y, width, height, &seed);
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return 1;
  config.lossless = lossless;
  config.method = 0; /* the fastest: the bench's reader, not its writer, is timed */
  config.quality = lossless ? 0 : 90;
  config.thread_level = 1;
  /* The largest lossy pictures' prediction modes outgrow the format's 512 KiB first partition
   * unless they may be coded coarser; the rest in eight partitions. */
  config.partition_limit = 100;
  config.partitions = 3;
  config.segments = 1;
  if (!lossless) config.method = 2;
  picture.use_argb = lossless;
  picture.width = width;
  picture.height = height;
  if (!WebPPictureImportRGB(&picture, rgb, (int)row_bytes)) return 1;
  free(rgb);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const int ok = WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  if (!ok) {
    fprintf(stderr, "WebP encode failed: %d\n", picture.error_code);
    return 1;
  }
  FILE* out = fopen(path, "wb");
  const int failed = !out || fwrite(writer.mem, 1, writer.size, out) != writer.size;
  if (out) fclose(out);
  WebPMemoryWriterClear(&writer);
  return failed;
}

static int decode(const char* path) {
  const size_t n = strlen(path);
  if (n > 5 && strcmp(path + n - 5, ".webp") == 0) {
    FILE* in = fopen(path, "rb");
    if (!in) return 1;
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char* data = malloc((size_t)size);
    if (fread(data, 1, (size_t)size, in) != (size_t)size) return 1;
    fclose(in);
    int w = 0, h = 0;
    unsigned char* rgba = WebPDecodeRGBA(data, (size_t)size, &w, &h);
    if (!rgba) return 1;
    printf("OK %dx%d (%d)\n", w, h, rgba[(size_t)w * h * 2] % 7);
    WebPFree(rgba);
    free(data);
    return 0;
  }
  TIFF* t = TIFFOpen(path, "r");
  if (!t) return 1;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  uint32_t* raster = malloc((size_t)w * h * 4);
  if (!raster || !TIFFReadRGBAImageOriented(t, w, h, raster, ORIENTATION_TOPLEFT, 1)) return 1;
  printf("OK %ux%u (%u)\n", w, h, raster[(size_t)w * h / 2] % 7);
  free(raster);
  TIFFClose(t);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "make") == 0) {
    const int w = atoi(argv[3]), h = atoi(argv[4]);
    const char* kind = argv[5];
    if (strncmp(kind, "tiff-", 5) == 0) return make_tiff(argv[2], w, h, kind);
    if (strcmp(kind, "webp-lossy") == 0) return make_webp(argv[2], w, h, 0);
    if (strcmp(kind, "webp-lossless") == 0) return make_webp(argv[2], w, h, 1);
  }
  if (argc == 3 && strcmp(argv[1], "decode") == 0) return decode(argv[2]);
  fprintf(stderr, "usage: picture_peer make FILE WIDTH HEIGHT KIND | decode FILE\n");
  return 2;
}
