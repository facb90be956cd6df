// Fuzz target for PNG import: every colour type, interlacing, tRNS, gAMA and an iCCP
// profile (16-bit samples through it in strips), through the profile scan and libpng.
#include "color_icc/icc_test_profiles.h"
#include "fuzz_driver.h"
#include "io_raster/raster_fixtures.h"
#include "raster_fuzz_common.h"

#include "io/raster/codecs.h"

#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <expected>
#include <string>
#include <vector>

namespace {

// A picture's rows from its strips, or the decode's error; from a copy of the bytes when the
// decoder may spend them.
std::expected<std::vector<uint8_t>, std::string> strip_rows(std::span<const uint8_t> bytes, quoril::PngInflate inflate,
                                                            bool consume, const quoril::ByteRefill* refill = nullptr) {
  std::vector<uint8_t> file(bytes.begin(), bytes.end()), rows;
  auto read = quoril::png_decode_strips(file, {0, std::uint64_t{1} << 28, consume, refill}, true, 5,
                                        [&](std::uint32_t, std::uint32_t n, std::vector<std::uint8_t>& strip) {
                                          rows.insert(rows.end(), strip.begin(), strip.begin() + std::ptrdiff_t(strip.size() / 5 * n));
                                          return true;
                                        }, inflate);
  if (!read) return std::unexpected(read.error());
  return rows;
}

// The whole-stream inflate, fed its image data as it reads or from the data held whole, gives
// libpng's rows, or fails with its error, from the bytes as they came or spent in place.
void expect_inflates_agree(std::span<const uint8_t> bytes) {
  const auto header = quoril::png_header(bytes);
  if (!header || std::uint64_t{header->width} * header->height > (1u << 22)) return;
  const auto libpng = strip_rows(bytes, quoril::PngInflate::Libpng, false);
  for (const auto inflate : {quoril::PngInflate::Whole, quoril::PngInflate::WholeHeld})
    for (const bool consume : {false, true}) {
      const auto whole = strip_rows(bytes, inflate, consume);
      if (libpng.has_value() != whole.has_value() || (libpng && *libpng != *whole) ||
          (!libpng && libpng.error() != whole.error()))
        std::abort();
    }
  // The feed cut to a page a fault, its pages and the file's handed back right behind the
  // inflate and read again from the bytes as they came where the stream fails: what only very
  // large files reach at the feed's own sizes.
  const quoril::ByteRefill refill = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
    std::copy_n(bytes.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
    return true;
  };
  const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
  const quoril::PngFeedSpans was = quoril::set_png_feed_spans({page, page});
  const auto fed = strip_rows(bytes, quoril::PngInflate::Whole, true, &refill);
  quoril::set_png_feed_spans(was);
  if (libpng.has_value() != fed.has_value() || (libpng && *libpng != *fed) || (!libpng && libpng.error() != fed.error()))
    std::abort();
}

// The file with every chunk's check made right again, so a change inside the image data reaches
// the inflate instead of stopping both readers at the chunk's check.
std::vector<uint8_t> with_chunk_checks_remade(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> file(bytes.begin(), bytes.end());
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                 std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    if (length > file.size() - at - 12) break;
    const uLong crc = ::crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) file[at + 8 + length + std::size_t(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += std::size_t{length} + 12;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_raster_import(data, size);
  const std::span<const uint8_t> bytes(data, size);
  expect_inflates_agree(bytes);
  expect_inflates_agree(with_chunk_checks_remade(bytes));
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
  // 8-bit RGB and RGBA over several IDATs, which the whole-stream inflate reads.
  for (const int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    PngSpec plain;
    plain.color_type = type;
    plain.width = 200;
    plain.height = 90;
    seeds.push_back(make_png(plain));
  }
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
