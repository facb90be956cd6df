// Fuzz target for WebP import: lossy and lossless with alpha, and an animation whose first
// frame is found by the chunk walk, through the RIFF chunk scan and libwebp, whole and a strip
// at a time as the incremental decode makes a still's rows.
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_raster_import(data, size);
  return fuzz_streamed_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  const auto rgba = pattern_rgba(12, 7, true);
  const auto lossy = make_webp(rgba, 12, 7, false), lossless = make_webp(rgba, 12, 7, true);
  const auto animation = make_animated_webp(16, 12, {{Bytes{}, 0, 0}, {lossy, 2, 4}, {lossless, 0, 0}});
  return {lossless, lossy, animation};
}
