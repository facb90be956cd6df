// An OpenRaster file exported by Quoril opens in the programs artists use beside it: Krita 5
// and GIMP 2.10 (batch mode; each skipped when absent, GIMP also when its OpenRaster plug-in
// is missing, as on distributions without its Python plug-ins) find the same layers, folder,
// modes and opacities, and their flattened picture lies within one level of ours. The document
// is the GIMP-made PSD fixture opened by our reader: several layers, Multiply and Screen,
// opacities, a hidden layer, a group and a layer mask (which the export takes into the pixels).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tiles/tile_store.h"
#include "diagnostics/outside_programs.h"
#include "diagnostics/temp_folder.h"
#include "io_psd/layers_fixture.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/openraster_import.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

using test::command_output;
using test::have_program;
using test::read_file_bytes;

// Steps on by one character after each hit, so overlapping matches count as well: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using test::Edges;

struct Exported {
  fs::path path;
  std::vector<std::uint8_t> merged;  // straight RGBA8
  // Counts only the layers that rendered; the tests require 5 before they start the other program.
  std::size_t layers = 0;
};

// The fixture (hard-edged for comparing pictures) exported as the export job exports
// OpenRaster.
Exported export_fixture(const fs::path& folder, Edges edges) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = test::open_layers_fixture(store, edges);
  EXPECT_TRUE(doc) << doc.error();
  // A function that returns a value cannot use ASSERT, so a failure is recorded and an empty
  // result returned. Its layer count of 0 then stops a caller that asserts on 5.
  if (!doc) return {};
  DocumentLayers& layers = doc->layers_state;
  const std::uint32_t w = doc->width, h = doc->height;
  std::vector<ExportLayerPixels> rendered;
  // An entry with a masked folder goes out as one picture of that whole folder; any other entry is
  // rendered as a single layer with its clipping baked into the pixels.
  for (const ExportEntry& entry : openraster_export_entries(layers)) {
    auto layer = entry.masked_folder ? render_masked_folder(layers, *entry.masked_folder, w, h)
                                     : render_export_layer(layers, entry.layer, w, h, ClipHandling::Bake);
    EXPECT_TRUE(layer) << layer.error();
    // A layer that fails to render is left out and the loop goes on, so further failures are
    // reported too.
    if (layer) rendered.push_back(std::move(*layer));
  }
  // The merged picture is composited from the document itself, not from the rendered layers. A
  // loss in rendering the layers therefore shows up when another program flattens them and the
  // result is compared with this.
  auto merged = composite_document_rgba(layers, w, h, 0);
  EXPECT_TRUE(merged);
  if (!merged) return {};
  // The name depends on the edges, so both exports can share one folder without the second
  // overwriting the first.
  Exported out{folder / (edges == Edges::Hard ? "hard.ora" : "quoril.ora"), *merged, rendered.size()};
  auto written = write_openraster_export(out.path, {*merged, w, h}, rendered);
  EXPECT_TRUE(written) << written.error();
  return out;
}

// A PNG as straight RGBA8 through ImageMagick.
std::string rgba_of(const fs::path& png) {
  // Gives four bytes per pixel with no header. Error text is dropped, so a failed conversion shows
  // up as a wrong length, which callers check before comparing.
  return command_output(fmt::format("convert '{}' -depth 8 rgba:- 2>/dev/null", png.string()));
}

// Returns the greatest distance between two bytes at the same place. It stops at the shorter
// input, so callers first assert that the sizes match; otherwise an empty picture would score 0.
int largest_difference(const std::string& theirs, const std::vector<std::uint8_t>& ours) {
  int worst = 0;
  // A plain char may be signed, where byte 255 would read as -1. The cast to an unsigned byte
  // keeps 255 against 254 a difference of 1.
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    worst = std::max(worst, std::abs(int(static_cast<std::uint8_t>(theirs[i])) - int(ours[i])));
  return worst;
}

// Uses two exports of the fixture: the one with its edges as made is saved again by Krita to check
// the layer stack, the hard-edged one is flattened to compare pixels.
TEST(OpenRasterPeers, OurExportOpensInKritaWithTheSameLayersAndPicture) {
  if (!have_program("convert") || !have_program("unzip")) GTEST_SKIP() << "ImageMagick or unzip is not installed";
  if (!test::krita_can_run()) GTEST_SKIP() << "Krita (and a display for it) is not available";
  test::TempFolder folder;
  const Exported made = export_fixture(folder.path, Edges::AsMade);
  const Exported hard = export_fixture(folder.path, Edges::Hard);
  ASSERT_EQ(made.layers, 5u);
  const std::string home = (folder.path / "home").string();
  fs::create_directories(home);
  const auto krita_export = [&](const fs::path& from, const fs::path& to) { test::krita_export(home, from, to); };
  // Krita's own OpenRaster of what it read: the same stack.
  const fs::path again = folder.path / "krita.ora", flat = folder.path / "krita.png";
  krita_export(made.path, again);
  // Prints stack.xml straight from the archive without unpacking it to disk.
  const std::string stack = command_output(fmt::format("unzip -p '{}' stack.xml", again.string()));
  EXPECT_EQ(count_of(stack, "<layer "), 5u) << "Krita's layer count\n" << stack;
  // These are matched as text anywhere in stack.xml, so the check shows that each value survived
  // but not which layer carries it.
  for (const char* kept : {"opacity=\"0.6\"", "opacity=\"0.8\"", "svg:multiply", "svg:screen", "visibility=\"hidden\"",
                           "name=\"Group\""})
    EXPECT_NE(stack.find(kept), std::string::npos) << kept << "\n" << stack;
  krita_export(hard.path, flat);
  const std::string theirs = rgba_of(flat);
  // Has to hold before the comparison, which ignores whatever lies beyond the shorter picture.
  ASSERT_EQ(theirs.size(), hard.merged.size());
  EXPECT_LE(largest_difference(theirs, hard.merged), 1) << "Krita's flattened picture";
}

// Follows the same plan as the Krita test, except that a script run inside GIMP counts the layers
// and writes the flattened picture.
TEST(OpenRasterPeers, OurExportOpensInGimpWithTheSameLayersAndPicture) {
  if (!have_program("gimp-console") || !have_program("convert")) GTEST_SKIP() << "GIMP (with ImageMagick) is not installed";
  test::TempFolder folder;
  const std::string home = (folder.path / "home").string();
  // GIMP keeps its temporary files in the test's folder too, not in the process's TMPDIR.
  fs::create_directories(home + "/tmp");
  // Runs one Script-Fu text and returns everything GIMP prints, with stderr joined in so that
  // messages and errors are both caught. The added gimp-quit ends the process, which would
  // otherwise stay open after the batch. The script stands between single quotes in the shell
  // command, so it must not contain one.
  const auto gimp = [&](const std::string& script) {
    return command_output(
        fmt::format("HOME='{0}' TMPDIR='{0}/tmp' gimp-console -i -d -f -c -b '{1} (gimp-quit 0)' 2>&1", home, script));
  };
  // Asks GIMP's procedure database whether the loader is registered, before any export is made.
  // Output without "ora=yes" leads to a skip, also when GIMP itself fails to run the script.
  if (gimp("(gimp-message (if (= (car (gimp-procedural-db-proc-exists \"file-openraster-load\")) 1) \"ora=yes\" "
           "\"ora=no\"))")
          .find("ora=yes") == std::string::npos)
    GTEST_SKIP() << "GIMP's OpenRaster plug-in is not installed";
  const Exported made = export_fixture(folder.path, Edges::AsMade);
  const Exported hard = export_fixture(folder.path, Edges::Hard);
  ASSERT_EQ(made.layers, 5u);
  // GIMP's layer count (groups opened) and its flattened picture.
  const auto view = [&](const fs::path& ora, const fs::path& png) {
    // count-layers walks the tree: a group adds the count of its children and nothing for itself,
    // so a group of two beside one plain layer gives 3. The count is taken before
    // gimp-image-flatten, which leaves a single layer. Each path appears twice because the load
    // and save procedures take both a file name and the name as the user typed it.
    const std::string log = gimp(fmt::format(
        "(define (count-layers items) (if (null? items) 0 (+ (let ((i (car items))) (if (= (car (gimp-item-is-group i)) "
        "1) (count-layers (vector->list (cadr (gimp-item-get-children i)))) 1)) (count-layers (cdr items)))))"
        "(let* ((img (car (file-openraster-load RUN-NONINTERACTIVE \"{0}\" \"{0}\")))"
        "       (n (count-layers (vector->list (cadr (gimp-image-get-layers img))))))"
        "  (gimp-message (string-append \"layers=\" (number->string n)))"
        "  (let ((flat (car (gimp-image-flatten img))))"
        "    (file-png-save RUN-NONINTERACTIVE img flat \"{1}\" \"{1}\" 0 9 0 0 0 0 0)))",
        ora.string(), png.string()));
    std::smatch found;
    // Without a match the whole log is returned, so the failed comparison with "5" prints what
    // GIMP said.
    return std::regex_search(log, found, std::regex("layers=([0-9]+)")) ? found[1].str() : log;
  };
  // Only the count matters for this file; its PNG is written but not compared.
  EXPECT_EQ(view(made.path, folder.path / "gimp-made.png"), "5") << "GIMP's layer count";
  EXPECT_EQ(view(hard.path, folder.path / "gimp.png"), "5");
  const std::string theirs = rgba_of(folder.path / "gimp.png");
  ASSERT_EQ(theirs.size(), hard.merged.size());
  EXPECT_LE(largest_difference(theirs, hard.merged), 1) << "GIMP's flattened picture";
}

// Krita's OpenRaster of a Photoshop file with a band per mode (each a gradient source over a
// gradient backdrop, some translucent, some in folders that pass through or isolate, one
// hidden) opens in the modes Krita drew each band in and draws Krita's own picture of it.
TEST(OpenRasterPeers, KritasOpenRasterOpensInTheModesItDrewAndDrawsItsPicture) {
  if (!have_program("convert") || !have_program("unzip")) GTEST_SKIP() << "ImageMagick or unzip is not installed";
  if (!test::krita_can_run()) GTEST_SKIP() << "Krita (and a display for it) is not available";
  // Where a band's layer sits: directly in the stack, in a folder that passes through, or in a
  // folder that blends with Screen as a unit.
  enum class In : std::uint8_t { Stack, PassThrough, IsolatedScreen };
  // `opacity` is the layer's setting and `alpha` is stored in its pixels, so the two ways of being
  // translucent are tried apart.
  struct Band {
    BlendMode mode;
    float opacity = 1.0f;
    std::uint8_t alpha = 255;
    In in = In::Stack;
    bool visible = true;
  };
  // There are 36 bands of 16 rows, which makes the picture 16 by 576. A band's index fixes its
  // rows, its layer's name and its place in the opened document.
  const std::vector<Band> bands{
      {BlendMode::Normal},      {BlendMode::Multiply},     {BlendMode::Screen},       {BlendMode::Overlay},
      {BlendMode::Darken},      {BlendMode::Lighten},      {BlendMode::ColorDodge},   {BlendMode::ColorBurn},
      {BlendMode::LinearDodge}, {BlendMode::LinearBurn},   {BlendMode::HardLight},    {BlendMode::SoftLightPhotoshop},
      {BlendMode::Difference},  {BlendMode::Exclusion},    {BlendMode::Hue},          {BlendMode::Saturation},
      {BlendMode::Color},       {BlendMode::Luminosity},   {BlendMode::Subtract},     {BlendMode::Divide},
      {BlendMode::VividLight},  {BlendMode::LinearLight},  {BlendMode::PinLight},     {BlendMode::HardMix},
      {BlendMode::DarkerColor}, {BlendMode::LighterColor}, {BlendMode::Dissolve},
      {BlendMode::Normal, 0.5f},   {BlendMode::Multiply, 0.5f}, {BlendMode::VividLight, 0.5f},
      {BlendMode::Normal, 1.0f, 128}, {BlendMode::Screen, 1.0f, 128},
      {BlendMode::Multiply, 1.0f, 255, In::PassThrough}, {BlendMode::VividLight, 0.5f, 255, In::PassThrough},
      {BlendMode::Normal, 1.0f, 255, In::IsolatedScreen}, {BlendMode::Multiply, 1.0f, 255, In::Stack, false},
  };
  constexpr std::uint32_t w = 16, band = 16;
  const std::uint32_t h = band * std::uint32_t(bands.size());
  // Fills a layer of full width by asking `level` for each channel. The row passed in is counted
  // within the band, so the tall backdrop repeats its ramp every 16 rows.
  const auto layer = [&](std::string name, std::uint32_t top, std::uint32_t rows, auto level) {
    PsdWriterLayer l;
    l.name = std::move(name);
    l.top = top;
    l.bottom = top + rows;
    l.right = w;
    l.rgba.resize(std::size_t{w} * (l.bottom - l.top) * 4);
    for (std::uint32_t y = 0; y < l.bottom - l.top; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint32_t k = 0; k < 4; ++k) l.rgba[(y * w + x) * 4 + k] = std::uint8_t(level(x, y % band, k));
    return l;
  };
  // Over a band's rows red climbs from 0 to 255 in steps of 17, green from 0 to 60, and blue falls
  // from 255 to 0. The pixel loop further down repeats these formulas, so both must change
  // together.
  std::vector<PsdSectionRecord> records{layer("Backdrop", 0, h, [](std::uint32_t, std::uint32_t y, std::uint32_t k) {
    return k == 0 ? y * 17 : k == 1 ? y * 4 : k == 2 ? 255 - y * 17 : 255u;
  })};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const Band& b = bands[i];
    // The source varies by column while the backdrop varies by row, so the 256 pixels of a band
    // meet 256 different pairs of colours. Red and blue climb from 0 to 255, green falls from 255
    // to 135.
    PsdWriterLayer l = layer(fmt::format("Band {}", i), std::uint32_t(i) * band, band,
                             [&](std::uint32_t x, std::uint32_t, std::uint32_t k) {
                               return k == 3 ? std::uint32_t{b.alpha} : k == 1 ? 255 - x * 8 : x * 17;
                             });
    l.blend_mode = static_cast<std::uint8_t>(b.mode);
    l.opacity = b.opacity;
    l.visible = b.visible;
    if (b.in == In::Stack) {
      records.emplace_back(std::move(l));
      continue;
    }
    PsdWriterFolder folder;
    folder.name = fmt::format("Folder {}", i);
    // In the isolated case the band's own mode is Normal, and Screen is applied by the folder as a
    // whole.
    folder.blend_mode = static_cast<std::uint8_t>(b.in == In::PassThrough ? BlendMode::PassThrough : BlendMode::Screen);
    // Records run from bottom to top, so a folder is written as its lower divider, then its
    // content, then the record with its name and mode.
    records.emplace_back(PsdDivider{});
    records.emplace_back(std::move(l));
    records.emplace_back(std::move(folder));
  }
  // The flattened picture is plain white while the bands are coloured, so what is compared has to
  // come from the layers.
  auto psd = write_psd_document(w, h, 72.0f, {}, records, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255));
  ASSERT_TRUE(psd) << psd.error();

  test::TempFolder folder;
  const fs::path from = folder.path / "bands.psd", ora = folder.path / "krita.ora";
  // The temporary stream closes at the end of this statement, so Krita finds a complete file.
  std::ofstream(from, std::ios::binary).write(reinterpret_cast<const char*>(psd->data()), std::streamsize(psd->size()));
  const fs::path home = folder.path / "home";
  fs::create_directories(home);
  test::krita_export(home, from, ora);
  // mergedimage.png is Krita's own flattening of the document, stored in its archive. It is the
  // reference that our compositing of the same archive's layers is held against.
  const std::string theirs =
      command_output(fmt::format("unzip -p '{}' mergedimage.png | convert png:- -depth 8 rgba:- 2>/dev/null", ora.string()));
  ASSERT_EQ(theirs.size(), std::size_t{w} * h * 4) << "Krita's picture";

  auto import = read_openraster_file(ora);
  ASSERT_TRUE(import) << import.error();
  // The notes are copied here because the next statement moves the import away.
  const std::vector<std::string> notes = import->notes;
  auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "krita.ora");
  ASSERT_TRUE(doc) << doc.error();
  const DocumentLayers& layers = doc->layers_state;
  // The backdrop adds one to the bands, and folders are not part of this list. The indexing below
  // relies on this, so a mismatch ends the test.
  ASSERT_EQ(layers.layers.size(), bands.size() + 1);
  auto ours = composite_document_rgba(layers, w, h, 0);
  ASSERT_TRUE(ours) << ours.error();
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const Band& b = bands[i];
    // Layers are listed from the bottom, with the backdrop at 0, so band i is at i + 1.
    const Layer& opened = layers.layers[i + 1];
    EXPECT_EQ(opened.blend_mode, b.mode) << opened.name;
    EXPECT_EQ(opened.visible, b.visible) << opened.name;
    // PSD keeps opacity in a byte, so 0.5 may come back as 128/255, about 0.502.
    EXPECT_NEAR(opened.opacity, b.opacity, 0.01f) << opened.name;
    int worst = 0;
    std::size_t at = 0;
    // Goes through the bytes of this band alone, 16 * 16 * 4 = 1024 of them: band 2 covers bytes
    // 2048 to 3071.
    for (std::size_t p = i * band * w * 4; p < (i + 1) * band * w * 4; ++p) {
      // Krita's Hard Mix leaves a channel empty where the two add up to exactly full (the
      // note says so); its Dissolve speckles with a pattern of its own.
      const std::uint32_t x = p / 4 % w, y = p / 4 / w % band, k = p % 4;
      // Works out the backdrop and source values again from the position. In red at x = 5, y = 10
      // they are 170 and 85, which add up to 255, so a Hard Mix band skips that byte. Alpha has no
      // meaningful value here and is kept out by k < 3.
      const std::uint32_t d = k == 0 ? y * 17 : k == 1 ? y * 4 : 255 - y * 17, s = k == 1 ? 255 - x * 8 : x * 17;
      if (b.mode == BlendMode::HardMix && k < 3 && d + s == 255) continue;
      // Remembers where the worst byte lies, so that the message can name it.
      if (const int diff = std::abs(int(static_cast<std::uint8_t>(theirs[p])) - int((*ours)[p])); diff > worst)
        worst = diff, at = p;
    }
    // `at` is a byte index: 1030 is pixel 257, hence x = 1, y = 16, channel 2.
    EXPECT_LE(worst, 2) << opened.name << " in " << blend_mode_name(b.mode) << ": pixel " << at / 4 % w << ","
                        << at / 4 / w << " channel " << at % 4 << " theirs "
                        << int(static_cast<std::uint8_t>(theirs[at])) << " ours " << int((*ours)[at]);
  }
  const auto noted = [&](std::string_view what) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.find(what) != n.npos; });
  };
  EXPECT_TRUE(noted("krita:hard_mix_photoshop")) << fmt::format("{}", fmt::join(notes, "\n"));
  // Such a note would mean that a mode was not recognised and replaced. The mode checks could miss
  // that for the bands that are Normal anyway.
  EXPECT_FALSE(noted("came across as Normal")) << fmt::format("{}", fmt::join(notes, "\n"));
}

}  // namespace
}  // namespace quoril
