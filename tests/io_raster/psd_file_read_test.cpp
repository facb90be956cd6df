// A PSD read from its file in place: its layers decoded as they are built, from the file itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "color_icc/icc_test_profiles.h"
#include "common/environment.h"
#include "io/psd/psd_writer.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "io_raster/raster_fixtures.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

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

// A layer's tiles made a band at a time as its rows decode are the tiles its whole decoded
// plane gives, blob for blob: layers woven from raw or PackBits channels, without
// transparency, past the canvas's edges, shorter than a band, of flat colour (run tiles) and
// empty cells, with and without a profile to convert through.
TEST(PsdFileRead, LayersMadeIntoTilesAsTheyDecodeHoldThePlanesTiles) {
  constexpr std::uint32_t kWidth = 600, kHeight = 530;
  const auto noise = [](std::uint32_t w, std::uint32_t h, std::uint32_t seed, bool opaque) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      rgba[i] = i % 4 == 3 ? std::uint8_t(opaque ? 255 : seed >> 24) : std::uint8_t(seed >> 24);
    }
    return rgba;
  };
  const auto layer = [](std::string name, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                        std::uint32_t bottom, std::vector<std::uint8_t> rgba) {
    PsdWriterLayer l;
    l.name = std::move(name);
    l.left = left;
    l.top = top;
    l.right = right;
    l.bottom = bottom;
    l.rgba = std::move(rgba);
    return l;
  };
  // Flat colour over the top left, clear elsewhere: PackBits channels, run tiles and empty cells.
  std::vector<std::uint8_t> flat(std::size_t{520} * 480 * 4, 0);
  for (std::uint32_t y = 0; y < 300; ++y)
    for (std::uint32_t x = 0; x < 300; ++x)
      for (std::uint32_t c = 0; c < 4; ++c) flat[(std::size_t{y} * 520 + x) * 4 + c] = std::uint8_t(c == 3 ? 255 : 40 * c + 30);
  std::vector<PsdSectionRecord> records;
  PsdWriterLayer bottom = layer("Background", 0, 0, kWidth, kHeight, noise(kWidth, kHeight, 7, true));
  bottom.background = true;  // no transparency channel
  records.push_back(std::move(bottom));
  records.push_back(layer("Noise", 0, 0, kWidth, kHeight, noise(kWidth, kHeight, 11, false)));
  records.push_back(layer("Flat", 40, 20, 560, 500, flat));
  records.push_back(layer("Strip", 3, 260, 597, 265, noise(594, 5, 13, false)));
  records.push_back(layer("Corner", 450, 400, kWidth + 40, kHeight + 30, noise(kWidth + 40 - 450, kHeight + 30 - 400, 17, false)));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> profile;
  };
  for (const Case& c : {Case{"sRGB", {}}, Case{"Adobe RGB", test::adobe_rgb_profile()}}) {
    SCOPED_TRACE(c.name);
    const test::ScratchFolder folder;
    auto file = write_psd_document(kWidth, kHeight, 72.0f, c.profile, records,
                                   std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 255));
    ASSERT_TRUE(file) << file.error();
    const auto path = folder.write("bands.psd", *file);
    auto banded = read_psd_file(path, PsdPixels::Later);
    auto whole = read_psd_file(path, PsdPixels::Later);
    ASSERT_TRUE(banded && whole);
    ASSERT_EQ(banded->layers.size(), records.size());
    for (ImportedLayer& l : whole->layers) {
      ASSERT_TRUE(l.later_rows && l.later_pixels) << l.name;
      l.later_rows = nullptr;  // the whole plane's way
    }
    const auto store = make_tile_store(nullptr, kMinCachePages);
    auto a = build_layered_document(store, std::move(*banded), "bands.psd");
    auto b = build_layered_document(store, std::move(*whole), "bands.psd");
    ASSERT_TRUE(a && b);
    const auto& la = a->layers_state.layers;
    const auto& lb = b->layers_state.layers;
    ASSERT_EQ(la.size(), lb.size());
    for (std::size_t i = 0; i < la.size(); ++i) {
      ASSERT_EQ(la[i].tiles.size(), lb[i].tiles.size());
      std::size_t shown = 0;
      for (std::size_t t = 0; t < la[i].tiles.size(); ++t) {
        const TileRef& ta = la[i].tiles[t];
        const TileRef& tb = lb[i].tiles[t];
        ASSERT_EQ(bool(ta), bool(tb)) << la[i].name << " cell " << t;
        if (!ta) continue;
        ++shown;
        EXPECT_TRUE(ta->state.packed.bytes() == tb->state.packed.bytes()) << la[i].name << " cell " << t;
      }
      EXPECT_GT(shown, 0u) << la[i].name;
    }
  }
}

// A band that fails fails the layer's open in the words the whole plane's decode gives, and no
// document is made.
TEST(PsdFileRead, ABandThatFailsFailsTheOpenInTheDecodesOwnWords) {
  LayeredImport import;
  import.width = 300;
  import.height = 600;
  ImportedLayer l;
  l.name = "Broken";
  l.bounds = ImportedBounds{0, 0, 300, 600};
  bool done = false;
  l.later_rows = [](std::uint64_t first, std::span<std::uint8_t> rows) -> std::expected<void, std::string> {
    std::fill(rows.begin(), rows.end(), std::uint8_t{200});
    if (first + rows.size() / (300 * 4) > 400) return std::unexpected(std::string("a band's own words"));
    return {};
  };
  l.later_pixels = [](std::vector<std::uint8_t>&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("PSD layer PackBits row 401: the row runs past its end"));
  };
  l.later_done = [&done]() -> std::expected<void, std::string> {
    done = true;
    return {};
  };
  import.layers.push_back(std::move(l));
  auto built = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(import), "broken.psd");
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "PSD layer PackBits row 401: the row runs past its end");
  EXPECT_FALSE(done) << "a layer that failed was finished as if whole";
}

// A damaged row of a layer past the canvas's edge fails the open as it did when the whole layer
// was decoded, though no band asks for it: the file is not reported as read whole.
TEST(PsdFileRead, ADamagedRowPastTheCanvasFailsTheOpen) {
  constexpr std::uint32_t kWidth = 256, kHeight = 200, kTall = 300;
  // Flat rows, so the channels are PackBits; red is 0x5a only on the rows below the canvas.
  PsdWriterLayer tall;
  tall.name = "Tall";
  tall.right = kWidth;
  tall.bottom = kTall;
  tall.rgba.resize(std::size_t{kWidth} * kTall * 4);
  for (std::size_t i = 0; i < tall.rgba.size(); ++i)
    tall.rgba[i] = i % 4 == 3 ? 255 : i % 4 == 0 && i / 4 / kWidth >= kHeight ? 0x5a : 0x10;
  std::vector<PsdSectionRecord> records;
  records.push_back(std::move(tall));
  auto file = write_psd_document(kWidth, kHeight, 72.0f, {}, records,
                                 std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 255));
  ASSERT_TRUE(file) << file.error();
  const test::ScratchFolder folder;
  const auto intact = folder.write("intact.psd", *file);
  // The first run of that red shortened to one byte: its row decodes short.
  const std::uint8_t run[] = {0x81, 0x5a};
  const auto at = std::search(file->begin(), file->end(), std::begin(run), std::end(run));
  ASSERT_NE(at, file->end()) << "no PackBits run of the rows below the canvas";
  *at = 0x00;
  const auto damaged = folder.write("damaged.psd", *file);

  for (const auto& [path, fails] : {std::pair{intact, false}, std::pair{damaged, true}}) {
    SCOPED_TRACE(path.filename().string());
    auto read = read_psd_file(path, PsdPixels::Later);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->layers.at(0).later_rows);
    auto built = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*read), "tall.psd");
    EXPECT_EQ(!built, fails);
    if (!built) {
      EXPECT_NE(built.error().find("PackBits row 201"), std::string::npos) << built.error();
    }
  }
}

}  // namespace
}  // namespace quoril
