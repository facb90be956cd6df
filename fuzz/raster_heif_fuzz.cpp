// Fuzz target for HEIF and AVIF import: the ftyp brand sniff, libheif and libavif.
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return fuzz_raster_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  const auto rgba = pattern_rgba(16, 16, false);
  std::vector<std::vector<uint8_t>> seeds = {make_avif(rgba, 16, 16)};
  if (auto heic = make_heic(rgba, 16, 16); !heic.empty()) seeds.push_back(std::move(heic));
  return seeds;
}
