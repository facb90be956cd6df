// Fuzz target for JPEG import: baseline, progressive, gray, CMYK, an ICC profile split over
// APP2 segments and an EXIF thumbnail, through the marker scan and libjpeg-turbo, whole and as
// the open reads it (the EXIF thumbnail, a scaled first look, a progressive file's from its
// first scans, then its rows a strip at a time).
#include "color_icc/icc_test_profiles.h"
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

namespace {

// A picture's rows from its strips, or the decode's error.
std::expected<std::vector<uint8_t>, std::string> strip_rows(std::span<const uint8_t> bytes, std::uint32_t bands) {
  std::vector<uint8_t> rows;
  auto read = quoril::jpeg_decode_strips(bytes, {0, std::uint64_t{1} << 28, false}, 16,
                                         [&](std::uint32_t first, std::uint32_t n, std::vector<std::uint8_t>& strip) {
                                           const std::size_t row_bytes = strip.size() / 16;
                                           if (rows.size() < (std::size_t{first} + n) * row_bytes)
                                             rows.resize((std::size_t{first} + n) * row_bytes);
                                           std::copy_n(strip.begin(), n * row_bytes, rows.begin() + std::ptrdiff_t(first * row_bytes));
                                           return true;
                                         }, bands);
  if (!read) return std::unexpected(read.error());
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_raster_import(data, size);
  // Bands decoded on their own threads (at restarts where the file has them) give one stream's
  // rows, or fail with its error.
  const std::span<const uint8_t> bytes(data, size);
  if (auto header = quoril::jpeg_header(bytes); header && std::uint64_t{header->width} * header->height <= (1u << 22)) {
    const auto one = strip_rows(bytes, 1), banded = strip_rows(bytes, 3);
    if (one.has_value() != banded.has_value() || (one && *one != *banded) || (!one && one.error() != banded.error()))
      std::abort();
  }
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
  JpegSpec restarts;
  restarts.width = 40;
  restarts.height = 400;
  restarts.restart_rows = 1;
  seeds.push_back(make_jpeg(restarts, jpeg_samples(restarts)));
  // The same with restarts numbered on past the frame's last segment, before its end marker.
  std::vector<uint8_t> more_restarts = seeds.back();
  int last = 0;
  for (std::size_t at = 0; at + 1 < more_restarts.size(); ++at)
    if (more_restarts[at] == 0xFF && more_restarts[at + 1] >= 0xD0 && more_restarts[at + 1] <= 0xD7) last = more_restarts[at + 1] - 0xD0;
  more_restarts.resize(more_restarts.size() - 2);
  for (int n = 1; n <= 24; ++n) more_restarts.insert(more_restarts.end(), {0xFF, uint8_t(0xD0 + (last + n) % 8)});
  more_restarts.insert(more_restarts.end(), {0xFF, 0xD9});
  seeds.push_back(std::move(more_restarts));
  // A camera's file: its EXIF thumbnail in the second directory, the picture turned by the first.
  JpegSpec photo;
  photo.width = 48;
  photo.height = 32;
  JpegSpec thumbnail;
  thumbnail.width = 12;
  thumbnail.height = 8;
  seeds.push_back(with_exif_segment(make_jpeg(photo, jpeg_samples(photo)),
                                    exif_with_thumbnail(make_jpeg(thumbnail, jpeg_samples(thumbnail)), 6)));
  JpegSpec icc;
  icc.width = 8;
  icc.height = 8;
  icc.icc = adobe_rgb_profile();
  seeds.push_back(make_jpeg(icc, jpeg_samples(icc)));
  return seeds;
}
