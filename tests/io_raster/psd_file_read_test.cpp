// A PSD read from its file in place: its layers decoded as they are built, from the file itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "io/psd/psd_writer.h"
#include "io/raster/psd_import.h"
#include "io_raster/raster_fixtures.h"

namespace quoril {
namespace {

constexpr std::uint32_t kSide = 160;  // a layer's channels span many pages of the file

std::vector<std::uint8_t> noise_layer(std::uint32_t seed) {
  std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    rgba[i] = i % 4 == 3 ? std::uint8_t(128 + (seed >> 25)) : std::uint8_t(seed >> 24);
  }
  return rgba;
}

std::filesystem::path three_layer_file(const test::ScratchFolder& folder, std::vector<std::vector<std::uint8_t>>& planes) {
  std::vector<PsdSectionRecord> records;
  for (std::uint32_t k = 0; k < 3; ++k) {
    PsdWriterLayer layer;
    layer.name = "Noise " + std::to_string(k);
    layer.right = kSide;
    layer.bottom = kSide;
    layer.rgba = noise_layer(k + 1);
    planes.push_back(layer.rgba);
    records.push_back(std::move(layer));
  }
  auto file = write_psd_document(kSide, kSide, 72.0f, {}, records, std::vector<std::uint8_t>(kSide * kSide * 4, 255));
  EXPECT_TRUE(file) << file.error();
  return folder.write("three.psd", file ? *file : std::vector<std::uint8_t>{});
}

// Each layer decoded as it is built holds the pixels the whole file's bytes give.
TEST(PsdFileRead, LayersDecodedAsTheyAreBuiltHoldTheFilesPixels) {
  const test::ScratchFolder folder;
  std::vector<std::vector<std::uint8_t>> planes;
  const auto path = three_layer_file(folder, planes);
  auto kept = read_psd_file(path);
  ASSERT_TRUE(kept) << kept.error();
  auto later = read_psd_file(path, PsdPixels::Later);
  ASSERT_TRUE(later) << later.error();
  ASSERT_EQ(later->layers.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(later->layers[k].later_pixels) << k;
    std::vector<std::uint8_t> plane;
    ASSERT_TRUE(later->layers[k].later_pixels(plane)) << k;
    EXPECT_EQ(plane, kept->layers[k].pixels) << "layer " << k;
  }
}

// Another program cuts the file short after its records were read and before its layers are
// built: a layer whose channels were cut either holds the pixels the file had or fails with
// that error, and the program goes on.
TEST(PsdFileRead, AFileCutWhileItsLayersWaitFailsTheirDecode) {
  const test::ScratchFolder folder;
  std::vector<std::vector<std::uint8_t>> planes;
  const auto path = three_layer_file(folder, planes);
  const auto kept = read_psd_file(path);
  ASSERT_TRUE(kept) << kept.error();
  const std::vector<std::uint8_t> kept_pixels = kept->layers[2].pixels;
  auto later = read_psd_file(path, PsdPixels::Later);
  ASSERT_TRUE(later) << later.error();
  ASSERT_EQ(later->layers.size(), 3u);
  ASSERT_EQ(::truncate(path.c_str(), std::filesystem::file_size(path) / 3), 0);
  std::vector<std::uint8_t> plane;
  const auto last = later->layers[2].later_pixels(plane);
  if (last) {
    EXPECT_EQ(plane, kept_pixels) << "a layer past the cut decoded to other pixels than the file's";
  } else {
    EXPECT_NE(last.error().find("changed while it was read"), std::string::npos) << last.error();
  }
}

}  // namespace
}  // namespace quoril
