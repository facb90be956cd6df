/* The peer of the PNG open benches: libpng alone decoding a file to RGBA8 rows, one reused row
   buffer, no conversion and nothing kept, the floor any open of the file stands on.
     png_decode_peer FILE   prints "OK WIDTHxHEIGHT" */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (!f) return 2;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  if (!png || !info) return 2;
  if (setjmp(png_jmpbuf(png))) return 1;
  png_init_io(png, f);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  png_bytep row = malloc(png_get_rowbytes(png, info));
  if (!row) return 2;
  for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, row, NULL);
  printf("OK %ux%u\n", (unsigned)w, (unsigned)h);
  free(row);
  fclose(f);
  return 0;
}
