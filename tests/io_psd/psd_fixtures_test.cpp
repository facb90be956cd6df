// PSD files written by GIMP and Krita (made by fixtures/make_fixtures.sh) open with their
// layers, folder, modes, opacities, visibility, mask, 16-bit samples and greyscale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/psd/psd_reader.h"

namespace quoril {
namespace {

std::vector<std::uint8_t> fixture(const char* name) {
  const char* root = std::getenv("QUORIL_SOURCE_DIR");
  const std::filesystem::path path =
      std::filesystem::path(root ? root : ".") / "tests" / "io_psd" / "fixtures" / name;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Rgba = std::array<int, 4>;

Rgba at(const PsdDocument& doc, std::size_t layer, std::uint32_t x, std::uint32_t y) {
  const auto& p = doc.tree.layers[layer].pixels;
  const std::size_t i = (std::size_t{y} * doc.header.width + x) * 4;
  return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

void expect_near(const Rgba& got, const Rgba& want, const char* what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1) << what << " sample " << k;
}

void expect_layers_fixture(const std::vector<std::uint8_t>& bytes) {
  auto doc = read_psd_document(bytes);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->header.width, 37u);
  EXPECT_EQ(doc->header.height, 23u);
  const auto& layers = doc->tree.layers;
  ASSERT_EQ(layers.size(), 5u);
  const char* names[] = {"Paper", "Shade", "Hidden", "Inner", "Masked"};
  const std::uint8_t modes[] = {0, 1, 0, 2, 0};
  const int opacities[] = {255, 153, 255, 255, 204};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(layers[i].name, names[i]);
    EXPECT_EQ(layers[i].blend_mode, modes[i]) << names[i];
    EXPECT_NEAR(layers[i].opacity * 255.0f, opacities[i], 0.5f) << names[i];
    EXPECT_EQ(layers[i].visible, i != 2) << names[i];
  }
  expect_near(at(*doc, 0, 0, 0), {230, 220, 200, 255}, "paper");
  expect_near(at(*doc, 1, 5, 4), {40, 120, 200, 255}, "shade inside");
  EXPECT_EQ(at(*doc, 1, 4, 4)[3], 0) << "shade outside its rectangle";
  expect_near(at(*doc, 3, 3, 3), {10, 200, 30, 255}, "inner");
  ASSERT_TRUE(layers[4].mask);
  const auto& mask = layers[4].mask->plane;
  EXPECT_EQ(mask[12 * 37 + 17], 0);
  EXPECT_EQ(mask[12 * 37 + 25], 255);
  ASSERT_EQ(doc->tree.folders.size(), 1u);
  EXPECT_EQ(doc->tree.folders[0].name, "Group");
  EXPECT_EQ(doc->tree.folders[0].layers, (std::vector<std::size_t>{3, 4}));
  EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
}

TEST(PsdFixtures, LayersModesGroupAndMaskFromGimpAndKrita) {
  for (const char* name : {"layers.psd", "krita_layers.psd"}) {
    SCOPED_TRACE(name);
    const auto bytes = fixture(name);
    ASSERT_FALSE(bytes.empty());
    expect_layers_fixture(bytes);
  }
}

TEST(PsdFixtures, SixteenBitsFromKrita) {
  auto deep = read_psd_document(fixture("krita_deep16.psd"));
  ASSERT_TRUE(deep) << deep.error();
  ASSERT_EQ(deep->tree.layers.size(), 2u);
  expect_near(at(*deep, 0, 0, 0), {20, 60, 180, 255}, "base");
  EXPECT_NEAR(at(*deep, 1, 4, 6)[3], 128, 1) << "glaze alpha";
}

TEST(PsdFixtures, GimpSixteenBitsAndGrey) {
  auto deep = read_psd_document(fixture("deep16.psd"));
  ASSERT_TRUE(deep) << deep.error();
  EXPECT_EQ(deep->header.word.depth(), 16);
  ASSERT_EQ(deep->tree.layers.size(), 2u);
  EXPECT_EQ(deep->tree.layers[1].name, "Glaze");
  expect_near(at(*deep, 0, 0, 0), {20, 60, 180, 255}, "base");
  const Rgba glaze = at(*deep, 1, 4, 6);
  expect_near({glaze[0], glaze[1], glaze[2], 255}, {250, 200, 0, 255}, "glaze colour");
  EXPECT_NEAR(glaze[3], 128, 1) << "glaze alpha";

  auto grey = read_psd_document(fixture("grey.psd"));
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(grey->header.word.color(), PsdColorCode::Grayscale);
  ASSERT_EQ(grey->tree.layers.size(), 2u);
  expect_near(at(*grey, 0, 0, 0), {60, 60, 60, 255}, "under");
  expect_near(at(*grey, 1, 3, 2), {200, 200, 200, 255}, "over");
  EXPECT_EQ(at(*grey, 1, 0, 0)[3], 0);
  EXPECT_EQ(grey->tree.layers[1].blend_mode, 2);
  EXPECT_NEAR(grey->tree.layers[1].opacity * 255.0f, 128, 0.5f);
}

}  // namespace
}  // namespace quoril
