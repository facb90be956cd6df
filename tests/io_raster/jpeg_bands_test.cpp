// A JPEG decoded in bands on several threads gives the one stream's rows to the byte, whatever
// the file's sampling, markers or damage, and the same error where the stream fails.
#include "io/raster/codecs.h"
#include "io_raster/raster_fixtures.h"
#include "records/allocation_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace quoril {
namespace {

using test::Bytes;

constexpr CodecLimits kLimits{0, std::uint64_t{1} << 30, false};

// The picture put together from the strips as they came; each row handed once, each strip
// starting on a strip boundary.
std::expected<Bytes, std::string> assembled(const Bytes& file, std::uint32_t strip_rows, std::uint32_t bands) {
  Bytes picture;
  std::vector<bool> seen;
  std::uint32_t width = 0;
  bool misplaced = false;
  auto read = jpeg_decode_strips(file, kLimits, strip_rows, [&](std::uint32_t first, std::uint32_t rows, std::vector<std::uint8_t>& strip) {
    if (width == 0) width = std::uint32_t(strip.size() / 4 / strip_rows);
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (first % strip_rows != 0 || rows == 0 || rows > strip_rows || strip.size() != row_bytes * strip_rows) misplaced = true;
    if (picture.size() < (std::size_t{first} + rows) * row_bytes) picture.resize((std::size_t{first} + rows) * row_bytes);
    if (seen.size() < first + rows) seen.resize(first + rows);
    for (std::uint32_t y = first; y < first + rows; ++y) {
      if (seen[y]) misplaced = true;
      seen[y] = true;
    }
    std::memcpy(picture.data() + first * row_bytes, strip.data(), rows * row_bytes);
    return true;
  }, bands);
  if (!read) return std::unexpected(read.error());
  EXPECT_TRUE(*read);
  EXPECT_FALSE(misplaced);
  EXPECT_TRUE(std::ranges::all_of(seen, [](bool row) { return row; })) << "a row never came";
  return picture;
}

// Noise over ramps: sharp detail for the codes, smooth areas for the chroma filters.
Bytes photo_samples(const test::JpegSpec& spec) {
  std::mt19937 random(5);
  Bytes out(std::size_t{spec.width} * spec.height * spec.components);
  for (std::uint32_t y = 0; y < spec.height; ++y)
    for (std::uint32_t x = 0; x < spec.width; ++x)
      for (int c = 0; c < spec.components; ++c)
        out[(std::size_t{y} * spec.width + x) * spec.components + c] =
            std::uint8_t((x * 3 + y * (c + 1) + c * 70) % 230 + random() % 24);
  return out;
}

TEST(JpegBands, BandsGiveTheOneStreamsRowsToTheByte) {
  struct Case {
    const char* name;
    test::JpegSpec spec;
    int orientation = 1;
    bool at_restarts = false;
    bool one_stream = false;  // read whole before its first row: bands would each hold it all
  };
  const auto rgb = [](std::uint32_t w, std::uint32_t h) { return test::JpegSpec{.width = w, .height = h}; };
  test::JpegSpec h422 = rgb(701, 613), h440 = rgb(613, 701), full = rgb(640, 480), gray = rgb(333, 777),
                 cmyk = rgb(400, 530), tiny = rgb(50, 90);
  h422.luma_h = 2, h422.luma_v = 1;
  h440.luma_h = 1, h440.luma_v = 2;
  full.full_chroma = true;
  gray.components = 1;
  cmyk.components = 4;
  test::JpegSpec restarts = rgb(997, 1611), every_third = rgb(480, 2000), across_rows = rgb(997, 2600),
                 restarts_440 = h440, restarts_gray = gray, restarts_cmyk = cmyk, progressive = rgb(600, 900);
  restarts.restart_rows = restarts_440.restart_rows = restarts_gray.restart_rows = restarts_cmyk.restart_rows = 1;
  every_third.restart_rows = 3;
  across_rows.restart_mcus = 5;  // 63 MCUs a row: a restart begins a row every 40 rows of MCUs
  restarts_440.height = restarts_gray.height = restarts_cmyk.height = 1500;
  progressive.progressive = true;
  test::JpegSpec component_scans = rgb(620, 910);
  component_scans.scan_per_component = true;
  const Case cases[] = {
      {"4:2:0 of odd sizes", rgb(1001, 1237)},
      {"4:2:2", h422},
      {"4:4:0", h440},
      {"4:4:4", full},
      {"gray", gray},
      {"CMYK by the ink model", cmyk},
      {"mirrored side to side", rgb(530, 700), 2},
      {"fewer strips than bands", tiny},
      {"progressive, in one stream", progressive, 1, false, true},
      {"a scan per component, in one stream", component_scans, 1, false, true},
      {"a restart marker every MCU row", restarts, 1, true},
      {"a restart marker every third MCU row", every_third, 1, true},
      {"restarts within MCU rows", across_rows, 1, true},
      {"4:4:0 with restarts", restarts_440, 1, true},
      {"gray with restarts", restarts_gray, 1, true},
      {"CMYK with restarts", restarts_cmyk, 2, true},
  };
  for (const Case& c : cases) {
    Bytes file = test::make_jpeg(c.spec, photo_samples(c.spec));
    if (c.orientation != 1) file = test::with_exif_orientation(file, c.orientation);
    // 40 rows: band starts inside an MCU row of 16.
    for (const std::uint32_t strip_rows : {40u, 64u}) {
      const auto one = assembled(file, strip_rows, 1);
      ASSERT_TRUE(one) << c.name << ": " << one.error();
      for (const std::uint32_t bands : {2u, 3u, 5u}) {
        const JpegBandPlan plan = jpeg_band_plan(file, kLimits, strip_rows, bands);
        if (c.at_restarts) EXPECT_TRUE(plan.at_restarts) << c.name << ", " << bands << " bands";
        if (c.one_stream) EXPECT_EQ(plan.starts.size(), 2u) << c.name << ", " << bands << " bands";
        const auto banded = assembled(file, strip_rows, bands);
        ASSERT_TRUE(banded) << c.name << ": " << banded.error();
        EXPECT_TRUE(*banded == *one) << c.name << ", " << bands << " bands of " << strip_rows << "-row strips";
      }
    }
  }
}

TEST(JpegBands, AHeaderOfMegabytesIsNotCopiedForEachBand) {
  test::JpegSpec spec{.width = 600, .height = 1100};
  spec.restart_rows = 1;
  const Bytes plain = test::make_jpeg(spec, photo_samples(spec));
  ASSERT_TRUE(jpeg_band_plan(plain, kLimits, 48, 4).at_restarts);
  // Twenty full comment segments after the start marker: 1.3 MB before the scan.
  Bytes commented(plain.begin(), plain.begin() + 2);
  for (int i = 0; i < 20; ++i) {
    commented.insert(commented.end(), {0xFF, 0xFE, 0xFF, 0xFF});
    commented.insert(commented.end(), 0xFFFD, std::uint8_t('a' + i));
  }
  commented.insert(commented.end(), plain.begin() + 2, plain.end());
  EXPECT_FALSE(jpeg_band_plan(commented, kLimits, 48, 4).at_restarts);
  const auto one = assembled(commented, 48, 1), banded = assembled(commented, 48, 4);
  ASSERT_TRUE(one && banded);
  EXPECT_TRUE(*banded == *one);
}

// Restart markers past the frame's last segment are not the layout the header gives: the
// bands skip instead, the rows are the one stream's, and the markers are never listed (a list
// of them would grow with the file).
TEST(JpegBands, RestartsPastTheFramesSegmentsAreNotListed) {
  test::JpegSpec spec{.width = 600, .height = 1100};
  spec.restart_rows = 1;
  const Bytes plain = test::make_jpeg(spec, photo_samples(spec));
  ASSERT_TRUE(jpeg_band_plan(plain, kLimits, 48, 4).at_restarts);
  const auto one = assembled(plain, 48, 1);
  ASSERT_TRUE(one) << one.error();
  int last = -1;  // the number of the frame's last restart
  for (std::size_t at = 0; at + 1 < plain.size(); ++at)
    if (plain[at] == 0xFF && plain[at + 1] >= 0xD0 && plain[at + 1] <= 0xD7) last = plain[at + 1] - 0xD0;
  ASSERT_GE(last, 0);
  // Four megabytes of restarts numbered on in turn before the end marker.
  Bytes padded(plain.begin(), plain.end() - 2);
  for (int n = 1; n <= (2 << 20); ++n) padded.insert(padded.end(), {0xFF, std::uint8_t(0xD0 + (last + n) % 8)});
  padded.insert(padded.end(), {0xFF, 0xD9});
  testing::AllocationProbe probe;
  const JpegBandPlan plan = jpeg_band_plan(padded, kLimits, 48, 4);
  EXPECT_LT(probe.largest(), std::size_t{64} << 10);
  EXPECT_FALSE(plan.at_restarts);
  const auto banded = assembled(padded, 48, 4);
  ASSERT_TRUE(banded) << banded.error();
  EXPECT_TRUE(*banded == *one);
}

TEST(JpegBands, ADamagedFileFailsOrDecodesAsTheOneStreamDoes) {
  const test::JpegSpec spec{.width = 600, .height = 1100};
  test::JpegSpec with_restarts = spec;
  with_restarts.restart_rows = 1;
  ASSERT_TRUE(jpeg_band_plan(test::make_jpeg(with_restarts, photo_samples(with_restarts)), kLimits, 48, 4).at_restarts);
  for (const auto& [name, plain] : {std::pair{"plain", test::make_jpeg(spec, photo_samples(spec))},
                                    std::pair{"with restarts", test::make_jpeg(with_restarts, photo_samples(with_restarts))}}) {
    std::vector<std::pair<std::string, Bytes>> damaged;
    for (const double kept : {0.05, 0.3, 0.55, 0.8, 0.99})
      damaged.emplace_back(fmt::format("cut at {}", kept), Bytes(plain.begin(), plain.begin() + std::ptrdiff_t(double(plain.size()) * kept)));
    damaged.emplace_back("no end marker", Bytes(plain.begin(), plain.end() - 2));
    // A restart marker that reads as data: the bands can no longer start at the ones after it.
    for (const double at : {0.3, 0.7}) {
      Bytes lost = plain;
      auto marker = std::size_t(double(lost.size()) * at);
      while (marker + 1 < lost.size() && !(lost[marker] == 0xFF && lost[marker + 1] >= 0xD0 && lost[marker + 1] <= 0xD7)) ++marker;
      if (marker + 1 >= lost.size()) continue;
      lost[marker + 1] = 0x00;
      EXPECT_FALSE(jpeg_band_plan(lost, kLimits, 48, 4).at_restarts) << name;
      damaged.emplace_back(fmt::format("a restart lost at {}", at), std::move(lost));
    }
    // Bytes of the scan data changed: mostly warnings the library recovers from, some faults
    // it stops at (a marker where none may be).
    std::mt19937 random(3);
    for (int n = 0; n < 12; ++n) {
      Bytes changed = plain;
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = 1000 + random() % (changed.size() - 1002);
        changed[at] = n % 3 == 0 ? 0xFF : std::uint8_t(random());
        if (n % 3 == 0) changed[at + 1] = std::uint8_t(0xC0 + random() % 0x3F);
      }
      damaged.emplace_back(fmt::format("scan bytes changed, #{}", n), std::move(changed));
    }
    for (const auto& [what, file] : damaged) {
      const auto one = assembled(file, 48, 1);
      const auto banded = assembled(file, 48, 4);
      ASSERT_EQ(one.has_value(), banded.has_value()) << name << ", " << what;
      if (one) {
        EXPECT_TRUE(*one == *banded) << name << ", " << what;
      } else {
        EXPECT_EQ(banded.error(), one.error()) << name << ", " << what;
        EXPECT_FALSE(one.error().empty()) << name << ", " << what;
      }
    }
  }
}

// A sink that stops, or throws, ends the decode there: no more strips, every band's thread done
// with the bytes (they are freed at once after), and the throw reaches the caller.
TEST(JpegBands, ASinkThatStopsOrThrowsEndsEveryBand) {
  const test::JpegSpec spec{.width = 800, .height = 2000};
  for (const int at : {1, 3, 9}) {
    for (const bool throws : {false, true}) {
      auto file = std::make_unique<Bytes>(test::make_jpeg(spec, photo_samples(spec)));
      int strips = 0;
      const auto take = [&](std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&) {
        if (++strips < at) return true;
        if (throws) throw std::runtime_error("sink");
        return false;
      };
      if (throws) {
        EXPECT_THROW((void)jpeg_decode_strips(*file, kLimits, 64, take, 4), std::runtime_error) << at;
      } else {
        const auto read = jpeg_decode_strips(*file, kLimits, 64, take, 4);
        ASSERT_FALSE(read) << at;
        EXPECT_EQ(read.error(), "") << at;
      }
      std::fill(file->begin(), file->end(), 0);
      file.reset();
      EXPECT_EQ(strips, at) << at << (throws ? " throwing" : " stopping");
    }
  }
}

TEST(JpegBands, BandsAreWholeStripsShorterFurtherDown) {
  struct Case {
    std::uint32_t height, strip_rows, bands;
    std::size_t expected_bands;
  };
  for (const Case& c : {Case{16384, 256, 4, 4}, Case{1000, 256, 4, 4}, Case{700, 256, 4, 3}, Case{100, 256, 3, 1},
                        Case{4096, 256, 1, 1}, Case{5000, 64, 7, 7}}) {
    const auto starts = jpeg_band_starts(c.height, c.strip_rows, c.bands, 0.5);
    ASSERT_EQ(starts.size(), c.expected_bands + 1) << c.height << " " << c.bands;
    EXPECT_EQ(starts.front(), 0u);
    EXPECT_EQ(starts.back(), c.height);
    for (std::size_t k = 1; k + 1 < starts.size(); ++k) {
      EXPECT_EQ(starts[k] % c.strip_rows, 0u) << c.height << ": band " << k;
      EXPECT_GT(starts[k], starts[k - 1]) << c.height << ": band " << k;
      // Never longer than the band above, but for rounding to whole strips.
      if (k + 1 < starts.size())
        EXPECT_LE(starts[k + 1] - starts[k], starts[k] - starts[k - 1] + c.strip_rows) << c.height << ": band " << k;
    }
  }
}

}  // namespace
}  // namespace quoril
