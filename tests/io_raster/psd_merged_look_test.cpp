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

// A layer over the whole of a `width` x `height` canvas.
PsdWriterLayer look_layer(const char* name, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  PsdWriterLayer layer;
  layer.name = name;
  layer.right = width;
  layer.bottom = height;
  layer.rgba = std::move(rgba);
  return layer;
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
  const std::vector<PsdSectionRecord> records{look_layer("Gradient", kLookW, kLookH, merged)};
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

// A layer and a stored picture of many rows go through the profile in bands: every pixel as
// Little CMS's own transform gives it, decoded with the file or as the layer is built.
TEST(PsdMergedLook, ManyRowsComeThroughTheProfileAsLittleCmsTakesThem) {
  const test::ScratchFolder folder;
  constexpr std::uint32_t kW = 61, kH = 203;  // bands of rows, the last one short
  std::vector<std::uint8_t> noise(std::size_t{kW} * kH * 4);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    noise[i] = i % 4 == 3 ? 255 : std::uint8_t(seed >> 24);
  }
  const std::vector<PsdSectionRecord> records{look_layer("Noise", kW, kH, noise)};
  const auto profile = test::adobe_rgb_profile();
  auto file = write_psd_document(kW, kH, 72.0f, profile, records, noise);
  ASSERT_TRUE(file) << file.error();
  const auto path = folder.write("noise.psd", *file);
  const auto expected = test::lcms_reference_to_srgb(profile, noise);
  ASSERT_NE(expected, noise) << "the profile changed nothing: the test cannot tell";
  const auto now = read_psd_file(path);
  ASSERT_TRUE(now) << now.error();
  ASSERT_EQ(now->layers.size(), 1u);
  EXPECT_EQ(now->layers[0].pixels, expected) << "read with the file";
  auto later = read_psd_file(path, PsdPixels::Later);
  ASSERT_TRUE(later) << later.error();
  ASSERT_EQ(later->layers.size(), 1u);
  ASSERT_TRUE(later->layers[0].later_pixels);
  std::vector<std::uint8_t> plane;
  ASSERT_TRUE(later->layers[0].later_pixels(plane));
  EXPECT_EQ(plane, expected) << "decoded as the layer is built";
  const auto look = read_psd_merged_look(path);
  ASSERT_TRUE(look);
  EXPECT_EQ(look->rgba, expected) << "the stored picture";
}

// Whether the layers open as the stored picture shows them once the file is read: a profile
// note alone leaves them so (the picture comes through the same conversion); a layer mixed by
// opacity or a blend mode mixes other colours than the writer's, and says so.
TEST(PsdMergedLook, AProfilesNoteAloneKeepsTheStoredPictureTheDocuments) {
  const test::ScratchFolder folder;
  const auto merged = look_gradient();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> profile;
    float opacity;
    std::uint8_t blend_mode;
    bool noted, as_stored;
  };
  const Case cases[] = {
      {"no profile", {}, 1.0f, 0, false, true},
      {"an sRGB profile", test::lcms_srgb_profile(), 1.0f, 0, false, true},
      {"Adobe RGB", test::adobe_rgb_profile(), 1.0f, 0, true, true},
      {"Adobe RGB, a layer at half opacity", test::adobe_rgb_profile(), 0.5f, 0, true, false},
      {"Adobe RGB, a Multiply layer", test::adobe_rgb_profile(), 1.0f, 1, true, false},
  };
  for (const Case& c : cases) {
    const PsdWriterLayer under = look_layer("Under", kLookW, kLookH, std::vector<std::uint8_t>(merged.size(), 255));
    PsdWriterLayer layer = look_layer("Gradient", kLookW, kLookH, merged);
    layer.opacity = c.opacity;
    layer.blend_mode = c.blend_mode;
    const std::vector<PsdSectionRecord> records{under, layer};
    auto file = write_psd_document(kLookW, kLookH, 72.0f, c.profile, records, merged);
    ASSERT_TRUE(file) << c.what << ": " << file.error();
    const auto path = folder.write("case.psd", *file);
    const auto layers = read_psd_file(path);
    ASSERT_TRUE(layers) << c.what << ": " << layers.error();
    EXPECT_EQ(!layers->notes.empty(), c.noted) << c.what;
    EXPECT_EQ(layers->notes.empty() || layers->notes_keep_stored_picture, c.as_stored) << c.what;
    EXPECT_TRUE(read_psd_merged_look(path)) << c.what << ": the stored picture is shown while the layers are read";
  }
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
