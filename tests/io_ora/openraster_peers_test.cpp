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
#include "io/raster/document_export.h"
#include "io/raster/layered_export.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

using test::command_output;
using test::have_program;
using test::read_file_bytes;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using test::Edges;

struct Exported {
  fs::path path;
  std::vector<std::uint8_t> merged;  // straight RGBA8
  std::size_t layers = 0;
};

// The fixture (hard-edged for comparing pictures) exported as the export job exports
// OpenRaster.
Exported export_fixture(const fs::path& folder, Edges edges) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = test::open_layers_fixture(store, edges);
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return {};
  DocumentLayers& layers = doc->layers_state;
  const std::uint32_t w = doc->width, h = doc->height;
  std::vector<ExportLayerPixels> rendered;
  for (const ExportEntry& entry : openraster_export_entries(layers)) {
    auto layer = entry.masked_folder ? render_masked_folder(layers, *entry.masked_folder, w, h)
                                     : render_export_layer(layers, entry.layer, w, h, ClipHandling::Bake);
    EXPECT_TRUE(layer) << layer.error();
    if (layer) rendered.push_back(std::move(*layer));
  }
  auto merged = composite_document_rgba(layers, w, h, 0);
  EXPECT_TRUE(merged);
  if (!merged) return {};
  Exported out{folder / (edges == Edges::Hard ? "hard.ora" : "quoril.ora"), *merged, rendered.size()};
  auto written = write_openraster_export(out.path, {*merged, w, h}, rendered);
  EXPECT_TRUE(written) << written.error();
  return out;
}

// A PNG as straight RGBA8 through ImageMagick.
std::string rgba_of(const fs::path& png) {
  return command_output(fmt::format("convert '{}' -depth 8 rgba:- 2>/dev/null", png.string()));
}

int largest_difference(const std::string& theirs, const std::vector<std::uint8_t>& ours) {
  int worst = 0;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    worst = std::max(worst, std::abs(int(static_cast<std::uint8_t>(theirs[i])) - int(ours[i])));
  return worst;
}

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
  const std::string stack = command_output(fmt::format("unzip -p '{}' stack.xml", again.string()));
  EXPECT_EQ(count_of(stack, "<layer "), 5u) << "Krita's layer count\n" << stack;
  for (const char* kept : {"opacity=\"0.6\"", "opacity=\"0.8\"", "svg:multiply", "svg:screen", "visibility=\"hidden\"",
                           "name=\"Group\""})
    EXPECT_NE(stack.find(kept), std::string::npos) << kept << "\n" << stack;
  krita_export(hard.path, flat);
  const std::string theirs = rgba_of(flat);
  ASSERT_EQ(theirs.size(), hard.merged.size());
  EXPECT_LE(largest_difference(theirs, hard.merged), 1) << "Krita's flattened picture";
}

TEST(OpenRasterPeers, OurExportOpensInGimpWithTheSameLayersAndPicture) {
  if (!have_program("gimp-console") || !have_program("convert")) GTEST_SKIP() << "GIMP (with ImageMagick) is not installed";
  test::TempFolder folder;
  const std::string home = (folder.path / "home").string();
  // GIMP keeps its temporary files in the test's folder too, not in the process's TMPDIR.
  fs::create_directories(home + "/tmp");
  const auto gimp = [&](const std::string& script) {
    return command_output(
        fmt::format("HOME='{0}' TMPDIR='{0}/tmp' gimp-console -i -d -f -c -b '{1} (gimp-quit 0)' 2>&1", home, script));
  };
  if (gimp("(gimp-message (if (= (car (gimp-procedural-db-proc-exists \"file-openraster-load\")) 1) \"ora=yes\" "
           "\"ora=no\"))")
          .find("ora=yes") == std::string::npos)
    GTEST_SKIP() << "GIMP's OpenRaster plug-in is not installed";
  const Exported made = export_fixture(folder.path, Edges::AsMade);
  const Exported hard = export_fixture(folder.path, Edges::Hard);
  ASSERT_EQ(made.layers, 5u);
  // GIMP's layer count (groups opened) and its flattened picture.
  const auto view = [&](const fs::path& ora, const fs::path& png) {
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
    return std::regex_search(log, found, std::regex("layers=([0-9]+)")) ? found[1].str() : log;
  };
  EXPECT_EQ(view(made.path, folder.path / "gimp-made.png"), "5") << "GIMP's layer count";
  EXPECT_EQ(view(hard.path, folder.path / "gimp.png"), "5");
  const std::string theirs = rgba_of(folder.path / "gimp.png");
  ASSERT_EQ(theirs.size(), hard.merged.size());
  EXPECT_LE(largest_difference(theirs, hard.merged), 1) << "GIMP's flattened picture";
}

}  // namespace
}  // namespace quoril
