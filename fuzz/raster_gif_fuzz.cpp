// Fuzz target for GIF import: composed frames with transparency and disposal, through the
// block scan and giflib, both the single-image road and the frames import.
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto frames = quoril::decode_gif_frame_bytes(std::span<const uint8_t>(data, size));
  if (!frames && frames.error().display().empty()) std::abort();
  return fuzz_raster_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  const std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  GifSpecFrame a{std::vector<uint8_t>(6 * 4, 1), 5, -1, 2};
  GifSpecFrame b{std::vector<uint8_t>(6 * 4, 2), 7, 2, 3};
  b.indices[3] = 0;
  return {make_gif(6, 4, palette, {a, b}), make_gif(3, 3, palette, {a})};
}
