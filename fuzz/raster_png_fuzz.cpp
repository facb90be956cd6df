// Fuzz target for PNG import: every colour type, interlacing, tRNS, gAMA and an iCCP
// profile (16-bit samples through it in strips), through the profile scan and libpng.
#include "color_icc/icc_test_profiles.h"
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

#include <png.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_raster_import(data, size);
  return fuzz_streamed_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  std::vector<std::vector<uint8_t>> seeds;
  PngSpec palette;
  palette.color_type = PNG_COLOR_TYPE_PALETTE;
  palette.bit_depth = 4;
  palette.trns = true;
  seeds.push_back(make_png(palette));
  PngSpec interlaced;
  interlaced.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  interlaced.bit_depth = 16;
  interlaced.interlace = true;
  seeds.push_back(make_png(interlaced));
  PngSpec gamma;
  gamma.color_type = PNG_COLOR_TYPE_GRAY;
  gamma.gamma = 1.0;
  seeds.push_back(make_png(gamma));
  seeds.push_back(encode_rgba_png(pattern_rgba(6, 4, true), 6, 4, display_p3_profile()));
  // 16-bit rows through a profile a strip at a time, and interlaced ones read whole for it.
  for (const bool interlace : {false, true}) {
    PngSpec deep;
    deep.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    deep.bit_depth = 16;
    deep.interlace = interlace;
    deep.icc = display_p3_profile();
    seeds.push_back(make_png(deep));
  }
  return seeds;
}
