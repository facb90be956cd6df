// Fuzz target for TIFF import: 8 and 16 bits, LZW and Deflate, alpha and CMYK, strips and
// tiles, through the directory scan and libtiff, whole and a strip at a time.
#include "fuzz_driver.h"
#include "color_icc/icc_test_profiles.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

#include <tiffio.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_raster_import(data, size);
  return fuzz_streamed_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  std::vector<std::vector<uint8_t>> seeds;
  TiffSpec rgb;
  rgb.width = 9;
  rgb.height = 5;
  rgb.compression = COMPRESSION_LZW;
  seeds.push_back(make_tiff(rgb).first);
  TiffSpec deep = rgb;
  deep.bits = 16;
  deep.compression = COMPRESSION_ADOBE_DEFLATE;
  deep.alpha = true;
  seeds.push_back(make_tiff(deep).first);
  TiffSpec cmyk = rgb;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.compression = COMPRESSION_NONE;
  seeds.push_back(make_tiff(cmyk).first);
  // Deep inks under their own CMYK profile: the path that reads inks rather than RGBA.
  TiffSpec deep_inks = cmyk;
  deep_inks.bits = 16;
  deep_inks.icc = cmyk_press_profile();
  seeds.push_back(make_tiff(deep_inks).first);
  // Strips and tiles read a strip at a time: strips that fall evenly into the import's strips of
  // seven rows, tiles that do not.
  TiffSpec banded = rgb;
  banded.height = 20;
  banded.rows_per_strip = 7;
  banded.alpha = true;
  seeds.push_back(make_tiff(banded).first);
  TiffSpec tiled = rgb;
  tiled.width = 40;
  tiled.height = 20;
  tiled.tile = 16;
  seeds.push_back(make_tiff(tiled).first);
  // Enough strips for a first look of a row from each.
  TiffSpec looked = rgb;
  looked.height = 24;
  looked.rows_per_strip = 1;
  seeds.push_back(make_tiff(looked).first);
  // Plain samples decoded straight from the file: one row of tiles no taller than a strip of
  // the import's, and grey strips.
  TiffSpec plain_tiles = tiled;
  plain_tiles.height = 6;
  seeds.push_back(make_tiff(plain_tiles).first);
  // Enough rows of tiles for a look of the first row of each.
  TiffSpec tile_look = tiled;
  tile_look.height = 256;
  seeds.push_back(make_tiff(tile_look).first);
  TiffSpec grey = looked;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  seeds.push_back(make_tiff(grey).first);
  // 16-bit samples decoded straight too: tiles with a look, and grey strips.
  TiffSpec deep_tiles = tile_look;
  deep_tiles.bits = 16;
  deep_tiles.compression = COMPRESSION_ADOBE_DEFLATE;
  seeds.push_back(make_tiff(deep_tiles).first);
  TiffSpec deep_grey = grey;
  deep_grey.bits = 16;
  seeds.push_back(make_tiff(deep_grey).first);
  return seeds;
}
