/* The inflate floor of the PNG open benches: a file's image data (its IDAT chunks joined) inflated
   once by libdeflate and once by zlib, each one whole call into rows made resident first, so the
   figures are the inflate alone on the core it is given.
     png_inflate_peer FILE   prints "OK WIDTHxHEIGHT libdeflate S zlib S" (CPU seconds) */
#include <libdeflate.h>
#include <zlib.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

static double cpu_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (!f || fseek(f, 0, SEEK_END) != 0) return 2;
  const long n = ftell(f);
  if (n < 33 || fseek(f, 0, SEEK_SET) != 0) return 2;
  uint8_t* file = malloc((size_t)n);
  if (!file || fread(file, 1, (size_t)n, f) != (size_t)n) return 2;
  fclose(f);
  const uint32_t w = be32(file + 16), h = be32(file + 20);
  const size_t channels = file[25] == 6 ? 4 : file[25] == 2 ? 3 : 0;
  if (file[24] != 8 || !channels || file[28] != 0) return 2; /* 8-bit RGB or RGBA, not interlaced */
  const size_t raw = ((size_t)w * channels + 1) * h;
  uint8_t* stream = malloc((size_t)n);
  uint8_t* rows = malloc(raw);
  if (!stream || !rows) return 2;
  size_t joined = 0;
  for (long at = 8; at + 12 <= n;) {
    const uint32_t length = be32(file + at);
    if (length > (uint32_t)(n - at - 12)) return 1;
    if (!memcmp(file + at + 4, "IDAT", 4)) {
      memcpy(stream + joined, file + at + 8, length);
      joined += length;
    }
    at += (long)length + 12;
  }
  free(file);
  memset(rows, 1, raw);
  struct libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  double t = cpu_seconds();
  size_t made = 0;
  if (!d || libdeflate_zlib_decompress(d, stream, joined, rows, raw, &made) != LIBDEFLATE_SUCCESS || made != raw) return 1;
  const double by_libdeflate = cpu_seconds() - t;
  libdeflate_free_decompressor(d);
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return 2;
  z.next_in = stream;
  z.avail_in = (uInt)joined; /* under 4 GiB: the open's own file limit is far below */
  z.next_out = rows;
  z.avail_out = (uInt)raw;
  t = cpu_seconds();
  if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != raw) return 1;
  const double by_zlib = cpu_seconds() - t;
  inflateEnd(&z);
  printf("OK %ux%u libdeflate %.2f zlib %.2f\n", (unsigned)w, (unsigned)h, by_libdeflate, by_zlib);
  return 0;
}
