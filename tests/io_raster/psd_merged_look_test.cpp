// The picture a PSD's writer stored after its layers, read from the file's end for a first look
// while the layers are read: the stored pixels exactly, none for a file whose writer says they
// are not real or whose mode the look does not take, and none (never a crash) for a file cut
// anywhere or with lengths that do not add up.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "color_icc/icc_test_profiles.h"
#include "io/psd/psd_writer.h"
#include "io/raster/psd_import.h"
#include "io_raster/raster_fixtures.h"

namespace quoril {
namespace {

constexpr std::uint32_t kLookW = 70, kLookH = 40;

std::vector<std::uint8_t> look_gradient() {
  std::vector<std::uint8_t> rgba(std::size_t{kLookW} * kLookH * 4);
  for (std::uint32_t y = 0; y < kLookH; ++y)
    for (std::uint32_t x = 0; x < kLookW; ++x) {
      std::uint8_t* p = rgba.data() + (std::size_t{y} * kLookW + x) * 4;
      p[0] = std::uint8_t(x * 3), p[1] = std::uint8_t(y * 5), p[2] = 90, p[3] = 255;
    }
  return rgba;
}

// A file of one blue layer whose stored merged picture is `merged`.
std::vector<std::uint8_t> look_psd_file(const std::vector<std::uint8_t>& merged) {
  PsdWriterLayer layer;
  layer.name = "Blue";
  layer.right = kLookW;
  layer.bottom = kLookH;
  layer.rgba.assign(std::size_t{kLookW} * kLookH * 4, 255);
  for (std::size_t i = 0; i < layer.rgba.size(); i += 4) layer.rgba[i] = layer.rgba[i + 1] = 20;
  const std::vector<PsdSectionRecord> records{layer};
  auto file = write_psd_document(kLookW, kLookH, 72.0f, {}, records, merged);
  EXPECT_TRUE(file) << file.error();
  return file.value_or(std::vector<std::uint8_t>{});
}

std::uint32_t look_be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void look_put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}

// The file with a version information resource (1057) saying whether its merged data is real.
std::vector<std::uint8_t> with_look_version_info(std::vector<std::uint8_t> file, bool real) {
  const std::size_t resources_at = 30 + look_be32(file, 26);
  const std::vector<std::uint8_t> resource{'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1,
                                           std::uint8_t(real ? 1 : 0), 0};
  look_put32(file, resources_at, look_be32(file, resources_at) + std::uint32_t(resource.size()));
  file.insert(file.begin() + std::ptrdiff_t(resources_at + 4), resource.begin(), resource.end());
  return file;
}

struct LookCase {
  const char* what;
  std::vector<std::uint8_t> file;
  bool shown;
};

TEST(PsdMergedLook, IsTheStoredPictureOnlyWhereTheFileSaysItIsReal) {
  const test::ScratchFolder folder;
  const auto merged = look_gradient();
  const auto plain = look_psd_file(merged);
  ASSERT_FALSE(plain.empty());
  std::vector<std::uint8_t> cmyk = plain;
  cmyk[24] = 0, cmyk[25] = 4;  // colour mode CMYK: not a look this takes
  const LookCase cases[] = {
      {"no version information", plain, true},
      {"merged data said real", with_look_version_info(plain, true), true},
      {"merged data said not real", with_look_version_info(plain, false), false},
      {"a CMYK file", cmyk, false},
      {"a blank stored picture", look_psd_file(std::vector<std::uint8_t>(merged.size(), 0)), false},
  };
  for (const LookCase& c : cases) {
    const auto path = folder.write("look.psd", c.file);
    const auto look = read_psd_merged_look(path);
    EXPECT_EQ(look.has_value(), c.shown) << c.what;
    if (!look || !c.shown) continue;
    EXPECT_EQ(look->width, kLookW) << c.what;
    EXPECT_EQ(look->height, kLookH) << c.what;
    EXPECT_EQ(look->rgba, merged) << c.what << ": not the stored picture";
  }
  EXPECT_FALSE(read_psd_merged_look(folder.path / "missing.psd"));
  EXPECT_FALSE(read_psd_merged_look(folder.path)) << "a folder";
}

// The file with a layer comps resource (1065): which arrangement the stored picture shows is
// not the layers' to say.
std::vector<std::uint8_t> with_look_layer_comps(std::vector<std::uint8_t> file) {
  const std::size_t resources_at = 30 + look_be32(file, 26);
  const std::vector<std::uint8_t> resource{'8', 'B', 'I', 'M', 0x04, 0x29, 0, 0, 0, 0, 0, 4, 0, 0, 0, 16};
  look_put32(file, resources_at, look_be32(file, resources_at) + std::uint32_t(resource.size()));
  file.insert(file.begin() + std::ptrdiff_t(resources_at + 4), resource.begin(), resource.end());
  return file;
}

PsdWriterLayer look_layer(const char* name) {
  PsdWriterLayer layer;
  layer.name = name;
  layer.right = kLookW;
  layer.bottom = kLookH;
  layer.rgba.assign(std::size_t{kLookW} * kLookH * 4, 200);
  return layer;
}

std::vector<std::uint8_t> look_psd_of(const std::vector<PsdSectionRecord>& records) {
  auto file = write_psd_document(kLookW, kLookH, 72.0f, {}, records, look_gradient());
  EXPECT_TRUE(file) << file.error();
  return file.value_or(std::vector<std::uint8_t>{});
}

// The stored picture stands for the document only where its layers open as it shows them:
// every record shown and none with effects, which the canvas draws its own way, and no layer
// comps. The records are looked through however far into the file they reach.
TEST(PsdMergedLook, IsShownOnlyWhereTheLayersOpenAsItShowsThem) {
  const test::ScratchFolder folder;
  PsdWriterLayer hidden = look_layer("Hidden");
  hidden.visible = false;
  PsdWriterLayer effects = look_layer("Shadowed");
  effects.effects_block = {0, 0, 0, 0};
  PsdWriterFolder shown_folder{.name = "Group"}, hidden_folder{.name = "Group", .visible = false};
  // Past the first megabyte the look reads: the layer above it is in the next read.
  PsdWriterLayer large = look_layer("Words");
  large.text_block.assign(3u << 20, 7);
  const std::vector<PsdSectionRecord> plain{look_layer("A"), look_layer("B")};
  const LookCase cases[] = {
      {"every layer shown", look_psd_of(plain), true},
      {"a hidden layer", look_psd_of({look_layer("A"), hidden}), false},
      {"a layer with effects", look_psd_of({effects, look_layer("B")}), false},
      {"a folder shown", look_psd_of({PsdDivider{}, look_layer("A"), shown_folder}), true},
      {"a folder hidden", look_psd_of({PsdDivider{}, look_layer("A"), hidden_folder}), false},
      {"layer comps", with_look_layer_comps(look_psd_of(plain)), false},
      {"a hidden layer past a large record", look_psd_of({large, hidden}), false},
      {"a shown layer past a large record", look_psd_of({large, look_layer("B")}), true},
  };
  for (const LookCase& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.what;
    EXPECT_EQ(read_psd_merged_look(folder.write("look.psd", c.file)).has_value(), c.shown) << c.what;
  }
}

// A file with an embedded profile: its layers are read through it into sRGB, and so is the
// stored picture shown before them, so the canvas keeps its colours when the layers land.
TEST(PsdMergedLook, ComesThroughTheFilesProfileAsItsLayersDo) {
  const test::ScratchFolder folder;
  const auto merged = look_gradient();
  PsdWriterLayer layer;
  layer.name = "Gradient";
  layer.right = kLookW;
  layer.bottom = kLookH;
  layer.rgba = merged;
  const std::vector<PsdSectionRecord> records{layer};
  const auto profile = test::adobe_rgb_profile();
  auto file = write_psd_document(kLookW, kLookH, 72.0f, profile, records, merged);
  ASSERT_TRUE(file) << file.error();
  const auto path = folder.write("profiled.psd", *file);
  const auto look = read_psd_merged_look(path);
  ASSERT_TRUE(look);
  const auto layers = read_psd_file(path);
  ASSERT_TRUE(layers) << layers.error();
  ASSERT_EQ(layers->layers.size(), 1u);
  const auto& landed = layers->layers[0].pixels;
  ASSERT_EQ(landed.size(), merged.size());
  ASSERT_NE(landed, merged) << "the profile changed nothing: the test cannot tell";
  EXPECT_EQ(look->rgba, landed) << "the first look's colours differ from the layers'";
}

// Cut at every length, or with the layer section's length grown past the file: no look and no
// crash, whatever part is missing.
TEST(PsdMergedLook, ACutOrInconsistentFileGivesNone) {
  const test::ScratchFolder folder;
  const auto file = look_psd_file(look_gradient());
  ASSERT_FALSE(file.empty());
  for (std::size_t n = 0; n + 1 < file.size(); n += n < 200 ? 1 : 97) {
    const auto path = folder.write("cut.psd", std::vector<std::uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(n)));
    EXPECT_FALSE(read_psd_merged_look(path)) << "cut at " << n << " of " << file.size();
  }
  std::vector<std::uint8_t> grown = file;
  const std::size_t section_at = 30 + look_be32(grown, 26);
  const std::size_t layers_at = section_at + 4 + look_be32(grown, section_at);
  look_put32(grown, layers_at, look_be32(grown, layers_at) + 1000000);
  EXPECT_FALSE(read_psd_merged_look(folder.write("grown.psd", grown))) << "a layer section longer than the file";
}

}  // namespace
}  // namespace quoril
