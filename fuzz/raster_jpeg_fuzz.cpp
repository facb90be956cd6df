// Fuzz target for JPEG import: baseline, progressive, gray, CMYK and an ICC profile split
// over APP2 segments, through the marker scan and libjpeg-turbo, whole and as the open reads
// it (a scaled first look, a progressive file's from its first scans, then its rows a strip
// at a time).
#include "color_icc/icc_test_profiles.h"
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_raster_import(data, size);
  return fuzz_streamed_import(data, size);
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril::test;
  std::vector<std::vector<uint8_t>> seeds;
  for (int components : {1, 3, 4})
    for (bool progressive : {false, true}) {
      JpegSpec spec;
      spec.width = 16;
      spec.height = 9;
      spec.components = components;
      spec.progressive = progressive;
      seeds.push_back(make_jpeg(spec, jpeg_samples(spec)));
    }
  JpegSpec icc;
  icc.width = 8;
  icc.height = 8;
  icc.icc = adobe_rgb_profile();
  seeds.push_back(make_jpeg(icc, jpeg_samples(icc)));
  return seeds;
}
