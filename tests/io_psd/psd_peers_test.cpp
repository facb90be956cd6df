// A PSD exported by Quoril opens in the programs artists use beside it: GIMP 2.10 and Krita 5
// (batch mode, both skipped when absent) find the same layers, and their flattened picture
// lies within one level of ours. The document is the GIMP-made fixture opened by our reader:
// several layers, Multiply and Screen, opacities, a hidden layer, a group and a layer mask.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tiles/tile_store.h"
#include "common/environment.h"
#include "diagnostics/outside_programs.h"
#include "diagnostics/temp_folder.h"
#include "io_psd/layers_fixture.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_text_export.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/openraster_import.h"
#include "io/raster/psd_import.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

using test::command_output;
using test::have_program;
using test::krita_can_run;
using test::read_file_bytes;

// A PNG as straight RGBA8 through ImageMagick.
std::string rgba_of(const fs::path& png) {
  return command_output(fmt::format("convert '{}' -depth 8 rgba:- 2>/dev/null", png.string()));
}

// The largest sample difference, and where it is.
struct Difference {
  int level = 0;
  std::size_t at = 0;
};
Difference largest_difference(const std::string& theirs, const std::vector<std::uint8_t>& ours) {
  Difference worst;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    if (const int d = std::abs(int(static_cast<std::uint8_t>(theirs[i])) - int(ours[i])); d > worst.level)
      worst = {d, i};
  return worst;
}

std::string describe(const Difference& d, const std::string& theirs, const std::vector<std::uint8_t>& ours,
                     std::uint32_t width) {
  const std::size_t p = d.at / 4 * 4;
  return fmt::format("pixel {},{}: theirs {} {} {} {}, ours {} {} {} {}", p / 4 % width, p / 4 / width,
                     std::uint8_t(theirs[p]), std::uint8_t(theirs[p + 1]), std::uint8_t(theirs[p + 2]),
                     std::uint8_t(theirs[p + 3]), ours[p], ours[p + 1], ours[p + 2], ours[p + 3]);
}

struct Exported {
  fs::path path;
  std::vector<std::uint8_t> merged;
  std::size_t layers = 0;
  std::uint32_t width = 0, height = 0;
};

using test::Edges;

// The fixture opened as a document and exported again as Quoril exports a PSD.
Exported export_fixture(const fs::path& folder, Edges edges) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = test::open_layers_fixture(store, edges);
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return {};
  DocumentLayers& layers = doc->layers_state;
  const std::uint32_t w = doc->width, h = doc->height;
  std::vector<ExportLayerPixels> rendered;
  for (std::size_t i : exported_layer_indices(layers, AdjustmentLayers::Keep)) {
    auto layer = render_psd_layer(layers, i, store, w, h);
    EXPECT_TRUE(layer) << layer.error();
    if (layer) rendered.push_back(std::move(*layer));
  }
  auto masks = read_export_folder_masks(layers, store, w, h);
  auto merged = composite_document_rgba(layers, w, h, 0);
  EXPECT_TRUE(masks && merged);
  Exported out{folder / (edges == Edges::Hard ? "hard.psd" : "quoril.psd"), *merged, rendered.size(), w, h};
  auto written = write_psd_export(out.path, {*merged, w, h}, 72.0f, rendered, *masks);
  EXPECT_TRUE(written) << written.error();
  return out;
}

// GIMP's layer count (groups opened) and its flattened picture, through script-fu.
std::pair<std::string, std::string> gimp_view(const fs::path& psd, const fs::path& png, const std::string& home) {
  const std::string script = fmt::format(
      "(define (count-layers items) (if (null? items) 0 (+ (let ((i (car items))) (if (= (car (gimp-item-is-group i)) 1) "
      "(count-layers (vector->list (cadr (gimp-item-get-children i)))) 1)) (count-layers (cdr items)))))"
      "(let* ((img (car (file-psd-load RUN-NONINTERACTIVE \"{0}\" \"{0}\")))"
      "       (n (count-layers (vector->list (cadr (gimp-image-get-layers img))))))"
      "  (gimp-message (string-append \"layers=\" (number->string n)))"
      "  (let ((flat (car (gimp-image-flatten img))))"
      "    (file-png-save RUN-NONINTERACTIVE img flat \"{1}\" \"{1}\" 0 9 0 0 0 0 0)))"
      "(gimp-quit 0)",
      psd.string(), png.string());
  // GIMP keeps its temporary files in the test's folder too, not in the process's TMPDIR.
  fs::create_directories(home + "/tmp");
  const std::string log =
      command_output(fmt::format("HOME='{0}' TMPDIR='{0}/tmp' gimp-console -i -d -f -c -b '{1}' 2>&1", home, script));
  std::smatch found;
  return {std::regex_search(log, found, std::regex("layers=([0-9]+)")) ? found[1].str() : log, rgba_of(png)};
}

TEST(PsdPeers, OurExportOpensInGimpAndKritaWithTheSameLayersAndPicture) {
  const bool gimp = have_program("gimp-console"), krita = have_program("krita");
  if ((!gimp && !krita) || !have_program("convert")) GTEST_SKIP() << "neither GIMP nor Krita (with ImageMagick) is installed";
  test::TempFolder folder;
  const Exported made = export_fixture(folder.path, Edges::AsMade);
  const Exported hard = export_fixture(folder.path, Edges::Hard);
  ASSERT_EQ(made.layers, 5u);
  // Our own reader first: the same layers come back.
  auto ours = read_psd_document(read_file_bytes(made.path));
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_EQ(ours->tree.layers.size(), 5u);
  EXPECT_EQ(ours->tree.folders.size(), 1u);

  const std::string home = (folder.path / "home").string();
  fs::create_directories(home);
  if (gimp) {
    EXPECT_EQ(gimp_view(made.path, folder.path / "gimp-made.png", home).first, "5") << "GIMP's layer count";
    const auto [count, theirs] = gimp_view(hard.path, folder.path / "gimp.png", home);
    EXPECT_EQ(count, "5");
    ASSERT_EQ(theirs.size(), hard.merged.size());
    const Difference d = largest_difference(theirs, hard.merged);
    EXPECT_LE(d.level, 1) << "GIMP's flattened picture, " << describe(d, theirs, hard.merged, hard.width);
  }
  if (krita) {
    if (!krita_can_run()) GTEST_SKIP() << "Krita needs a display";
    const auto krita_export = [&](const fs::path& from, const fs::path& to) { test::krita_export(home, from, to); };
    const fs::path ora = folder.path / "krita.ora", flat = folder.path / "krita.png";
    krita_export(made.path, ora);
    krita_export(hard.path, flat);
    const std::string stack = command_output(fmt::format("unzip -p '{}' stack.xml", ora.string()));
    std::size_t layers = 0;
    for (std::size_t at = stack.find("<layer "); at != std::string::npos; at = stack.find("<layer ", at + 1)) ++layers;
    EXPECT_EQ(layers, 5u) << "Krita's layer count\n" << stack;
    for (const char* kept : {"opacity=\"0.6\"", "opacity=\"0.8\"", "svg:multiply", "svg:screen", "visibility=\"hidden\"",
                             "name=\"Group\""})
      EXPECT_NE(stack.find(kept), std::string::npos) << kept << "\n" << stack;
    const std::string theirs = rgba_of(flat);
    ASSERT_EQ(theirs.size(), hard.merged.size());
    const Difference d = largest_difference(theirs, hard.merged);
    EXPECT_LE(d.level, 1) << "Krita's flattened picture, " << describe(d, theirs, hard.merged, hard.width);
  }
}

// Krita's layer stack of a file, through an OpenRaster export.
std::string krita_stack(const fs::path& psd, const fs::path& folder, const std::string& home) {
  const fs::path ora = folder / (psd.stem().string() + ".ora");
  test::krita_export(home, psd, ora);
  return command_output(fmt::format("unzip -p '{}' stack.xml", ora.string()));
}

// The writer's extras open in both: a Background layer under the rest, a layer whose mask is
// a vector mask's rendering with its painted mask and feather beside it, and a layer with
// Photoshop effects; the masked picture is the same as ours where no effect reaches.
TEST(PsdPeers, BackgroundVectorMasksEffectsAndTextOpenInGimpAndKrita) {
  const bool gimp = have_program("gimp-console"), krita = krita_can_run();
  if ((!gimp && !krita) || !have_program("convert")) GTEST_SKIP() << "neither GIMP nor Krita (with ImageMagick) is installed";
  constexpr std::uint32_t w = 24, h = 16;
  PsdWriterLayer masked;
  masked.name = "Masked";
  masked.rgba.assign(w * h * 4, 0);
  for (std::size_t i = 0; i < masked.rgba.size(); i += 4) masked.rgba[i] = 200, masked.rgba[i + 3] = 255;
  masked.bottom = h;
  masked.right = w;
  masked.mask.assign(w * h, 0);
  for (std::uint32_t y = 4; y < 12; ++y)
    for (std::uint32_t x = 6; x < 18; ++x) masked.mask[y * w + x] = 255;
  masked.vector_mask = PsdVectorMask{};
  const auto corner = [](float x, float y) { return PsdPathAnchor{{x, y}, {x, y}, {x, y}, false}; };
  masked.vector_mask->subpaths = {{{corner(6, 4), corner(18, 4), corner(18, 12), corner(6, 12)}, true}};
  masked.vector_mask->component_ops = {1};
  masked.vector_mask->record_words = {1};
  masked.vector_mask->subpath_ids = {0};
  masked.painted_mask.assign(w * h, 255);
  PsdWriterLayer styled;
  styled.name = "Styled";
  styled.rgba.assign(4 * 4 * 4, 255);
  styled.top = styled.left = 2;
  styled.bottom = styled.right = 6;
  LayerEffects fx;
  fx.drop_shadows = {{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 2, 0, 1}};
  styled.effects_block = *write_psd_layer_effects(fx);
  // Photoshop's editable text beside the pixels a text layer always carries.
  PsdWriterLayer words;
  words.name = "Words";
  words.rgba.assign(2 * 2 * 4, 255);
  words.top = 14;
  words.bottom = 16;
  words.right = 2;
  PsdTextExportModel text;
  text.text = "Hi";
  text.font_name = "DejaVuSans";
  text.font_size = 10;
  text.x = text.y = 8;
  text.width = 12;
  text.height = 10;
  text.ascent = 8;
  words.text_block = write_psd_text_block(text, *psd_text_placement(text), *write_engine_data_document(text, 1 << 20));
  // Ours: white under the masked red, the styled square drawn plain.
  std::vector<std::uint8_t> merged(w * h * 4, 255);
  for (std::uint32_t y = 4; y < 12; ++y)
    for (std::uint32_t x = 6; x < 18; ++x) merged[(y * w + x) * 4 + 1] = merged[(y * w + x) * 4 + 2] = 0,
                                            merged[(y * w + x) * 4] = 200;
  const std::vector<PsdSectionRecord> records{masked, styled, words};
  auto bytes = write_psd_document(w, h, 72.0f, {}, records, merged, psd_background_word(255, 255, 255));
  ASSERT_TRUE(bytes);
  test::TempFolder folder;
  const fs::path psd = folder.path / "extras.psd";
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  const std::string home = (folder.path / "home").string();
  fs::create_directories(home);
  // Away from the styled square and its shadow, the pictures agree.
  const auto compare = [&](const std::string& theirs, const char* who) {
    ASSERT_EQ(theirs.size(), merged.size()) << who;
    int worst = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 10; x < w; ++x)
        for (int k = 0; k < 4; ++k) {
          const std::size_t i = (y * w + x) * 4 + k;
          worst = std::max(worst, std::abs(int(static_cast<std::uint8_t>(theirs[i])) - int(merged[i])));
        }
    EXPECT_LE(worst, 1) << who << "'s masked picture";
  };
  if (gimp) {
    const auto [count, theirs] = gimp_view(psd, folder.path / "gimp.png", home);
    EXPECT_EQ(count, "4") << "GIMP's layer count";
    compare(theirs, "GIMP");
  }
  if (krita) {
    const std::string stack = krita_stack(psd, folder.path, home);
    std::size_t layers = 0;
    for (std::size_t at = stack.find("<layer "); at != std::string::npos; at = stack.find("<layer ", at + 1)) ++layers;
    EXPECT_EQ(layers, 4u) << stack;
    EXPECT_NE(stack.find("name=\"Background\""), std::string::npos) << stack;
  }
}

// Photoshop's Soft Light written by us opens in Krita (whose soft light is Photoshop's) as we
// draw it, over a grid of backdrops and sources that takes in the dark backdrops below a
// quarter, where the compositing standard's Soft Light differs.
TEST(PsdPeers, PhotoshopsSoftLightOpensInKritaAsWeDrawIt) {
  if (!krita_can_run() || !have_program("convert")) GTEST_SKIP() << "Krita (with ImageMagick) is not installed";
  constexpr std::uint32_t w = 16, h = 16;
  const auto layer = [&](const char* name, auto level) {
    PsdWriterLayer l;
    l.name = name;
    l.bottom = h;
    l.right = w;
    l.rgba.resize(w * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint32_t k = 0; k < 4; ++k) l.rgba[(y * w + x) * 4 + k] = k == 3 ? 255 : level(x, y, k);
    return l;
  };
  const PsdWriterLayer below = layer("Below", [](std::uint32_t, std::uint32_t y, std::uint32_t k) {
    return std::uint8_t(k == 0 ? y * 17 : k == 1 ? y * 4 : 255 - y * 17);
  });
  PsdWriterLayer soft = layer("Soft", [](std::uint32_t x, std::uint32_t, std::uint32_t k) {
    return std::uint8_t(k == 1 ? 255 - x * 8 : x * 17);
  });
  soft.blend_mode = static_cast<std::uint8_t>(BlendMode::SoftLightPhotoshop);
  const std::vector<PsdSectionRecord> records{below, soft};
  auto bytes = write_psd_document(w, h, 72.0f, {}, records, std::vector<std::uint8_t>(w * h * 4, 255));
  ASSERT_TRUE(bytes);
  auto import = read_psd_bytes(*bytes);
  ASSERT_TRUE(import) << import.error();
  auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "soft.psd");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->layers_state.layers.size(), 2u);
  EXPECT_EQ(doc->layers_state.layers[1].blend_mode, BlendMode::SoftLightPhotoshop);
  auto ours = composite_document_rgba(doc->layers_state, w, h, 0);
  ASSERT_TRUE(ours) << ours.error();

  test::TempFolder folder;
  const fs::path psd = folder.path / "soft.psd", png = folder.path / "krita.png";
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  const fs::path home = folder.path / "home";
  fs::create_directories(home);
  test::krita_export(home, psd, png);
  const std::string theirs = rgba_of(png);
  ASSERT_EQ(theirs.size(), ours->size());
  const Difference d = largest_difference(theirs, *ours);
  EXPECT_LE(d.level, 1) << "Krita's picture, " << describe(d, theirs, *ours, w);

  // Krita's OpenRaster of the same file names the mode its own way; it opens in the mode
  // again and draws the same picture.
  const fs::path ora = folder.path / "krita.ora";
  test::krita_export(home, psd, ora);
  auto again = read_openraster_file(ora);
  ASSERT_TRUE(again) << again.error();
  auto reopened = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*again), "krita.ora");
  ASSERT_TRUE(reopened) << reopened.error();
  ASSERT_EQ(reopened->layers_state.layers.size(), 2u);
  EXPECT_EQ(reopened->layers_state.layers[1].blend_mode, BlendMode::SoftLightPhotoshop);
  auto drawn = composite_document_rgba(reopened->layers_state, w, h, 0);
  ASSERT_TRUE(drawn) << drawn.error();
  const Difference o = largest_difference(theirs, *drawn);
  EXPECT_LE(o.level, 1) << "Krita's OpenRaster, " << describe(o, theirs, *drawn, w);
}

}  // namespace
}  // namespace quoril
