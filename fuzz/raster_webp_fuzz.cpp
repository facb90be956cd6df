// Fuzz target for WebP import: lossy and lossless with alpha, through the RIFF chunk scan
// and libwebp.
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return fuzz_raster_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  const auto rgba = pattern_rgba(12, 7, true);
  return {make_webp(rgba, 12, 7, true), make_webp(rgba, 12, 7, false)};
}
