// Fuzz target for BMP import: the colour-space probe and stb_image's reader.
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return fuzz_raster_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  std::vector<uint8_t> rgb(7 * 3 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 11);
  return {make_bmp24(rgb, 7, 3)};
}
