// OpenRaster files in: stacks as other programs write them (offsets, nesting, isolation,
// opacity, visibility, composite ops, tiled backgrounds), the limits checked before any
// layer pixel is allocated, and the document built from the result.
#include "tiles/tile_store.h"
#include "document/canvas_raster.h"
#include "edit/undo_history.h"
#include "effects/effects_edit.h"
#include "document/layer_tree.h"
#include "io/native/container/zip_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/layered_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/openraster_import.h"
#include "io_raster/raster_fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <tuple>

namespace quoril {
namespace {

using test::Bytes;

// One member of a test archive. The name is the path that a src attribute in stack.xml refers to,
// so the two must agree letter for letter for a layer to find its picture.
struct Entry {
  std::string name;
  Bytes data;
};

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Entries go in uncompressed and in the order given, so a test controls the member order as well
// as the bytes. Nothing is added on its own: a test that leaves out mimetype or stack.xml gets an
// archive without it. The builder is moved into the finishing call and is spent after it.
Bytes archive(const std::vector<Entry>& entries) {
  StoredZipBuilder zip;
  for (const Entry& e : entries) append_stored_zip_entry(zip, e.name, e.data);
  return finish_zip_archive(std::move(zip));
}

// A w x h PNG of one colour.
Bytes solid_png(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  Bytes pixels;
  for (std::uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return test::encode_rgba_png(pixels, w, h);
}

// Reads one pixel as R, G, B, A. An imported layer holds a picture of the canvas's size, whatever
// the size of its source PNG, so width is the canvas width. On a 20 x 10 canvas pixel (19, 9)
// starts at byte (9 * 20 + 19) * 4 = 796, the last four of 800. There is no range check, so
// callers keep x and y inside the canvas.
std::array<std::uint8_t, 4> pixel(const ImportedLayer& layer, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t(y) * width + x) * 4;
  return {layer.pixels[at], layer.pixels[at + 1], layer.pixels[at + 2], layer.pixels[at + 3]};
}

constexpr std::array<std::uint8_t, 4> kClear{0, 0, 0, 0};
constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255};
// Half transparent on purpose: a reader that multiplied colour by alpha, or laid the layer over
// something, would not give back 255 blue with alpha 128.
constexpr std::array<std::uint8_t, 4> kBlue{0, 0, 255, 128};

// One stack holds many attribute forms at once: values in range, out of range and unreadable, a
// nested group, a missing picture and a cut one. The read must succeed all the same, with defaults
// where a value is unusable and a note where content was lost. The built document is checked last
// because building consumes the import.
TEST(OpenRasterImport, StackFromAnotherProgramArrivesInPlace) {
  // The XML lists the topmost item first, while the importer's layer list runs bottom first, so
  // the indices below count from the end of this text: "paper" is 0 and "shifted" is 4.
  const std::string stack = R"(<?xml version="1.0" encoding="UTF-8"?>
<image version="0.0.3" w="20" h="10" xres="72">
 <stack>
  <stack name="Inks &amp; more" x="4" y="2" opacity="0.5" composite-op="svg:multiply">
   <layer name="shifted" src="data/a.png" x="-10" y="1" composite-op="svg:screen" opacity="2" selected=" true"/>
   <stack name="through" isolation="AUTO" composite-op="svg:overlay" visibility="hidden">
    <layer name="odd" src="data/a.png" composite-op="svg:exclusion" selected="1" alpha-preserve="true"/>
   </stack>
  </stack>
  <layer name="gone" src="data/missing.png" composite-op="svg:exclusion" edit-locked="yes" selected="false"/>
  <layer name="broken" src="data/broken.png" visibility="Hidden" opacity="abc" edit-locked="true"/>
  <layer name="paper" src="data/paper.png" opacity="-1" visibility="hidden" edit-locked="1" alpha-preserve="0"/>
  <layer name="no source"/>
 </stack>
</image>)";
  const Bytes png = solid_png(8, 3, kRed);
  // Three faults are planted here: the mimetype names another format, data/missing.png is left
  // out, and data/broken.png stops after 40 bytes. The PNG signature and header chunk take 33
  // bytes, so the broken picture still tells its size but has no pixel data.
  const Bytes file = archive({{"mimetype", text_bytes("image/png\n")},
                              {"stack.xml", text_bytes(stack)},
                              {"data/a.png", png},
                              {"data/broken.png", Bytes(png.begin(), png.begin() + 40)},
                              {"data/paper.png", solid_png(20, 10, kBlue)}});
  auto imported = read_openraster_archive(file);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->width, 20u);
  EXPECT_EQ(imported->height, 10u);
  // The image element gives xres="72" with no yres beside it, and the expected result is still 96.
  EXPECT_EQ(imported->resolution, 96.0f);

  // Bottom first; a layer without src is dropped.
  const auto& layers = imported->layers;
  ASSERT_EQ(layers.size(), 5u);
  std::vector<std::string> names;
  for (const auto& l : layers) names.push_back(l.name);
  // Groups are flattened into the one list, so "odd" and "shifted" stand beside the top-level
  // layers; which folder they belong to is recorded on the folder side, as member indices.
  EXPECT_EQ(names, (std::vector<std::string>{"paper", "broken", "gone", "odd", "shifted"}));

  // Opacity is clamped to 0..1 when it is a number and falls back to 1 when it is not: "-1" gives
  // 0 here, "abc" gives 1 for "broken", and "2" gives 1 for "shifted".
  EXPECT_FLOAT_EQ(layers[0].opacity, 0.0f);
  EXPECT_FALSE(layers[0].visible);
  EXPECT_EQ(pixel(layers[0], 20, 19, 9), kBlue);
  EXPECT_FLOAT_EQ(layers[1].opacity, 1.0f);
  EXPECT_TRUE(layers[1].visible) << "only the exact word hides a layer";
  // A layer whose picture is missing still gets a full canvas of zero bytes, 20 * 10 * 4 = 800, so
  // code that indexes the pixels needs no special case for it.
  EXPECT_EQ(layers[2].pixels, Bytes(20 * 10 * 4, 0));
  EXPECT_EQ(layers[3].blend_mode, BlendMode::Normal);
  EXPECT_EQ(layers[4].blend_mode, BlendMode::Screen);
  EXPECT_FLOAT_EQ(layers[4].opacity, 1.0f);
  // The editor's state: xsd:boolean's true forms only.
  const auto flags = [&](std::size_t i) {
    // The order is locked, transparency locked, selected, from the attributes edit-locked,
    // alpha-preserve and selected.
    return std::array<bool, 3>{layers[i].locked, layers[i].transparency_locked, layers[i].selected};
  };
  EXPECT_EQ(flags(0), (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(flags(1), (std::array<bool, 3>{true, false, false}));
  // "yes" is not one of the true forms, so "gone" stays unlocked, while "1" on "paper" and "true"
  // on "broken" lock theirs.
  EXPECT_EQ(flags(2), (std::array<bool, 3>{false, false, false}));
  EXPECT_EQ(flags(3), (std::array<bool, 3>{false, true, true}));
  // The attribute reads " true" with a leading space and still counts, so surrounding white space
  // is dropped before the comparison.
  EXPECT_EQ(flags(4), (std::array<bool, 3>{false, false, true}));

  // "shifted" sits at x = 4 - 10 = -6, y = 2 + 1 = 3: its last two columns show.
  EXPECT_EQ(pixel(layers[4], 20, 0, 3), kRed);
  // The 8 x 3 picture covers columns -6 to 1 and rows 3 to 5. Column 2, row 2 and row 6 are the
  // first positions outside it, so an offset wrong by one pixel in either direction fails one of
  // these checks.
  EXPECT_EQ(pixel(layers[4], 20, 2, 3), kClear);
  EXPECT_EQ(pixel(layers[4], 20, 0, 2), kClear);
  EXPECT_EQ(pixel(layers[4], 20, 1, 5), kRed);
  EXPECT_EQ(pixel(layers[4], 20, 0, 6), kClear);
  // "odd" takes both enclosing offsets: (4, 2) to (11, 4).
  EXPECT_EQ(pixel(layers[3], 20, 4, 2), kRed);
  EXPECT_EQ(pixel(layers[3], 20, 11, 4), kRed);
  // Columns 12 and 3 are the neighbours just outside the picture's span of 4 to 11, which catches
  // an offset that was applied once too often or not at all.
  EXPECT_EQ(pixel(layers[3], 20, 12, 4), kClear);
  EXPECT_EQ(pixel(layers[3], 20, 3, 2), kClear);

  // Folders are listed with the outer one first. A parent is an index into this list, and members
  // are indices into the bottom-first layer list. A folder names just its direct members: "Inks &
  // more" holds layer 4 but not 3, which belongs to the folder inside it.
  const auto& folders = imported->folders;
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].name, "Inks & more");
  EXPECT_FALSE(folders[0].parent);
  EXPECT_EQ(folders[0].blend_mode, BlendMode::Multiply);
  EXPECT_FLOAT_EQ(folders[0].opacity, 0.5f);
  EXPECT_EQ(folders[0].members, (std::vector<std::size_t>{4}));
  EXPECT_EQ(folders[1].parent, std::optional<std::size_t>(0));
  // The value is written "AUTO", so the isolation word is matched without regard to case, unlike
  // the visibility word. The outer folder has no isolation attribute and keeps the Multiply of its
  // composite op.
  EXPECT_EQ(folders[1].blend_mode, BlendMode::PassThrough) << "isolation auto wins over the composite op";
  EXPECT_FALSE(folders[1].visible);
  EXPECT_EQ(folders[1].members, (std::vector<std::size_t>{3}));

  // The order is fixed: the archive's own note, then a note per layer from the bottom up ("broken"
  // lies under "gone"), then the blend modes. Both "gone" and "odd" ask for svg:exclusion, yet it
  // is named once, so the modes are gathered without duplicates.
  ASSERT_EQ(imported->notes.size(), 4u);
  EXPECT_EQ(imported->notes[0],
            "Its mimetype entry says \"image/png\\n\" instead of image/openraster; it was read as OpenRaster anyway.");
  EXPECT_TRUE(imported->notes[1].starts_with("The layer broken did not decode (")) << imported->notes[1];
  EXPECT_TRUE(imported->notes[1].ends_with("), so it arrived empty.")) << imported->notes[1];
  EXPECT_EQ(imported->notes[2], "The layer gone points at data/missing.png which is not in the file, so it arrived empty.");
  EXPECT_EQ(imported->notes[3], "Blend modes this program does not have came across as Normal: svg:exclusion.");

  // Both selected layers are selected in the document, the top one active.
  auto store = make_tile_store(nullptr, kMinCachePages);
  // The import is moved into the document here. The references layers and folders above point into
  // it, so no check that reads them may come after this line.
  auto built = build_layered_document(store, std::move(*imported), "other.ora");
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->layers_state.active_layer, 4u);
  // These are positions in the layer list, not layer ids: "odd" is at 3 and "shifted" at 4, while
  // ids in a built document start from 1.
  EXPECT_EQ(built->layers_state.selected_layers, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_TRUE(built->layers_state.layers[0].locked);
  EXPECT_TRUE(built->layers_state.layers[3].transparency_locked);
}

// Two spellings of the background attribute are tried, one with a value and one empty, and both
// pictures carry an offset. The attribute's presence is enough to ask for tiling, but the picture
// is repeated just when it is smaller than the canvas: 64 against 100 repeats, 200 against 100
// does not.
TEST(OpenRasterImport, BackgroundTilesRepeatFromTheOriginOnlyWhenSmaller) {
  const std::string stack = R"(<image w="100" h="100"><stack>
    <layer name="big" src="big.png" x="5" y="5" background_tile="x"/>
    <layer name="tile" src="tile.png" x="30" y="30" mypaint:background-tile=""/>
  </stack></image>)";
  Bytes tile_pixels = test::pattern_rgba(64, 64, true);
  const Bytes file = archive({{"stack.xml", text_bytes(stack)},
                              {"tile.png", test::encode_rgba_png(tile_pixels, 64, 64)},
                              {"big.png", solid_png(200, 200, kRed)}});
  auto imported = read_openraster_archive(file);
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->layers.size(), 2u);
  const ImportedLayer& tiled = imported->layers[0];
  // The samples stand on both sides of the seam at 64, plus the last row and column, where the
  // repeat is cut off by the canvas edge.
  for (std::uint32_t y : {0u, 63u, 64u, 99u})
    for (std::uint32_t x : {0u, 1u, 64u, 70u, 99u}) {
      // Taking the remainder with no offset states that x="30" y="30" is ignored: canvas column 70
      // shows tile column 6. Had the offset been used, canvas pixel (0, 0) would show tile pixel
      // (34, 34) instead of (0, 0).
      const std::size_t src = (std::size_t(y % 64) * 64 + x % 64) * 4;
      const std::array<std::uint8_t, 4> want{tile_pixels[src], tile_pixels[src + 1], tile_pixels[src + 2],
                                             tile_pixels[src + 3]};
      EXPECT_EQ(pixel(tiled, 100, x, y), want) << x << "," << y;
    }
  const ImportedLayer& big = imported->layers[1];
  EXPECT_EQ(pixel(big, 100, 4, 50), kClear) << "placed like an ordinary layer at (5, 5)";
  EXPECT_EQ(pixel(big, 100, 5, 5), kRed);
  EXPECT_EQ(pixel(big, 100, 99, 99), kRed);
}

// The check works on the parsed stack alone, so canvases of many gigabytes can be tried here
// without memory for them. The last part then goes through the full read, to show that it asks the
// same check early enough.
TEST(OpenRasterImport, LimitsAreCheckedBeforeAnyLayerIsAllocated) {
  auto stack_of = [](std::uint32_t w, std::uint32_t h, std::size_t layers) {
    OraStack stack{{}, w, h};
    OraNode folder;
    folder.is_stack = true;
    folder.children.resize(layers);  // nested, so the count walks the tree
    // The folder itself must not be counted as a layer: the accepted cases expect exactly the
    // number of its children.
    stack.children.push_back(std::move(folder));
    return stack;
  };
  struct Case {
    std::uint32_t w, h;
    std::size_t layers;
    std::string error;  // empty: accepted
  };
  // Each limit is tried at its last accepted value and one past it. A layer of 16384 x 16384 takes
  // 2^14 * 2^14 * 4 = 2^30 bytes, so eight make 8192 MiB and pass, while a ninth makes 9216. The 1
  // x 1 canvases keep the pixel budget out of the way so that the layer count alone decides.
  const std::vector<Case> cases = {
      {16384, 16384, 8, ""},
      {16384, 16384, 9, "OpenRaster layers need 9216 MiB of pixel memory (9 layers of 16384x16384); this device allows 8192 MiB"},
      {16385, 1, 1, "OpenRaster canvas 16385x1 exceeds the supported 1..=16384 pixel range"},
      {0, 5, 1, "OpenRaster canvas 0x5 exceeds the supported 1..=16384 pixel range"},
      {1, 1, 4096, ""},
      {1, 1, 4097, "OpenRaster file has more than 4096 layers, which is where the importer stops"},
  };
  for (const Case& c : cases) {
    auto limits = check_openraster_limits(stack_of(c.w, c.h, c.layers));
    if (c.error.empty()) {
      ASSERT_TRUE(limits) << limits.error();
      EXPECT_EQ(limits->layer_count, c.layers);
      // layer_bytes is the size of one layer, not the sum over the stack: the case with eight
      // layers still expects 2^30.
      EXPECT_EQ(limits->layer_bytes, std::uint64_t{c.w} * c.h * 4);
    } else {
      ASSERT_FALSE(limits) << c.w << "x" << c.h << " " << c.layers;
      EXPECT_EQ(limits.error(), c.error);
    }
  }
  // Through the whole read: a huge canvas is refused by the budget before anything is allocated.
  std::string many = R"(<image w="16384" h="16384"><stack>)";
  // The archive has no a.png. A missing picture alone would give empty layers and a note, so an
  // error about memory shows that the budget was asked before the layers were made.
  for (int i = 0; i < 9; ++i) many += "<layer src='a.png'/>";
  many += "</stack></image>";
  auto refused = read_openraster_archive(archive({{"stack.xml", text_bytes(many)}}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("OpenRaster layers need 9216 MiB")) << refused.error();
}

TEST(OpenRasterImport, FileAndArchiveFaultsNameWhatWentWrong) {
  test::ScratchFolder dir;
  // The path is an existing folder, which has to be told apart from a file that cannot be opened:
  // the next line expects other words for a name that does not exist.
  EXPECT_EQ(read_openraster_file(dir.path).error(), "OpenRaster input must be a regular file");
  EXPECT_TRUE(read_openraster_file(dir.path / "none.ora").error().starts_with("could not read the file: "));
  const auto huge = dir.path / "huge.ora";
  { std::ofstream(huge) << ""; }
  std::filesystem::resize_file(huge, kOpenRasterFileMax + 1);  // sparse: nothing is written
  // One byte over the cap is refused. The size is reported in whole megabytes, so both numbers in
  // the message read 4096.
  EXPECT_EQ(read_openraster_file(huge).error(), "the file is 4096 MB; the OpenRaster importer caps at 4096 MB");

  // The mimetype entry is correct here and does not help: stack.xml is what makes the archive
  // readable, just as a wrong mimetype alone was no more than a note above.
  EXPECT_EQ(read_openraster_archive(archive({{"mimetype", text_bytes("image/openraster")}})).error(),
            "the archive has no stack.xml, so it is not an OpenRaster file");
  EXPECT_FALSE(read_openraster_archive(text_bytes("not a zip at all")));
  EXPECT_EQ(read_openraster_archive(archive({{"stack.xml", text_bytes("<picture w='1' h='1'/>")}})).error(),
            "stack.xml root is <picture>, expected <image>");
  // A value holding ">" ends the tag there.
  EXPECT_EQ(read_openraster_archive(
                archive({{"stack.xml", text_bytes("<image w='1' h='1'><stack><layer name='a>b' src='x'/></stack></image>")}}))
                .error(),
            "unterminated attribute value in <layer>");
}

// Export followed by import must give the same document in all that the format carries, and the
// same picture. The composite is taken before the export and compared byte for byte at the end,
// which covers opacity, blend modes and the pass-through folder together.
TEST(OpenRasterImport, OurOwnExportComesBackWithItsFoldersAndPixels) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  // The paper colour gives the new document a first layer, so the picture added next is at index
  // 1.
  DocumentLayers doc = build_new_document(store, 300, 200, PaperColor{});
  DecodedImage patch;
  patch.width = 40;
  patch.height = 20;
  patch.pixels = test::pattern_rgba(40, 20, false);
  add_image_layer_to_document(doc, store, 300, 200, patch, "Patch");
  FolderNode inks;
  // Layers refer to a folder by id, not by position. The value 3 differs from the folder's index
  // 0, so code that mixes the two up would show here.
  inks.id = 3;
  inks.name = "Inks";
  inks.opacity = 0.5f;
  inks.blend_mode = BlendMode::PassThrough;
  doc.folders.push_back(inks);
  doc.layers[1].folder = 3;
  doc.layers[1].blend_mode = BlendMode::Multiply;
  doc.layers[1].opacity = 0.75f;
  // The editor's state comes back too: the locks, and the layer being worked on.
  doc.layers[0].locked = true;
  doc.layers[1].transparency_locked = true;
  // Two layers are selected but one is active. What comes back below is a selection of the active
  // layer alone, {0}, so the wider selection is not expected to survive the trip.
  doc.active_layer = 0;
  doc.selected_layers = {0, 1};

  std::vector<ExportLayerPixels> layers;
  // The export takes its layers in the order exported_layer_indices gives, each rendered on its
  // own with its blend mode and opacity kept as properties, which is why they can be read back
  // below.
  for (std::size_t i : exported_layer_indices(doc)) layers.push_back(*render_export_layer(doc, i, 300, 200));
  auto merged = composite_document_rgba(doc, 300, 200, 0);
  ASSERT_TRUE(merged);
  const auto path = dir.path / "art.ora";
  ASSERT_TRUE(write_openraster_export(path, {*merged, 300, 200}, layers));

  auto imported = read_openraster_file(path);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(imported->notes.empty());
  auto built = build_layered_document(store, std::move(*imported), "art.ora");
  ASSERT_TRUE(built) << built.error();
  const DocumentLayers& back = built->layers_state;
  ASSERT_EQ(back.layers.size(), 2u);
  EXPECT_EQ(back.layers[1].name, "Patch");
  EXPECT_EQ(back.layers[1].blend_mode, BlendMode::Multiply);
  EXPECT_FLOAT_EQ(back.layers[1].opacity, 0.75f);
  // Each lock is checked on both layers, set on one and clear on the other, so that swapped
  // attributes or swapped layers cannot pass.
  EXPECT_TRUE(back.layers[0].locked);
  EXPECT_FALSE(back.layers[0].transparency_locked);
  EXPECT_FALSE(back.layers[1].locked);
  EXPECT_TRUE(back.layers[1].transparency_locked);
  EXPECT_EQ(back.active_layer, 0u);
  EXPECT_EQ(back.selected_layers, (std::vector<std::uint64_t>{0}));
  ASSERT_EQ(back.folders.size(), 1u);
  EXPECT_EQ(back.folders[0].name, "Inks");
  EXPECT_EQ(back.folders[0].blend_mode, BlendMode::PassThrough);
  // Ids are given anew on import, so the layer's folder is compared with the id the folder has now
  // and not with 3.
  EXPECT_EQ(back.layers[1].folder, std::optional<std::uint64_t>(back.folders[0].id));
  EXPECT_FALSE(back.layers[0].folder);
  auto again = composite_document_rgba(back, 300, 200, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *merged);
}

// A soft round base with layers clipped to it: the export keeps them clipped in a stack of
// their own, and the file reopens as the canvas showed it, soft edge included.
// A disc with a soft edge eight pixels wide, in the middle of a w x h picture.
DecodedImage soft_disc(std::uint32_t w, std::uint32_t h) {
  DecodedImage disc;
  disc.width = w;
  disc.height = h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Distance is measured from the pixel's centre, hence the 0.5, which keeps the disc
      // symmetric on an even-sized picture.
      const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
      // Alpha is full up to a distance of 12, zero from 20 on, and falls in a straight line
      // between: at 16 it is 255 * 4 / 8 = 127.5, rounded to 128. At a height of 48 the centre is
      // 24 from the edge, so the disc fits with a clear margin.
      const auto a = static_cast<std::uint8_t>(std::lround(255.0 * std::clamp((20.0 - d) / 8.0, 0.0, 1.0)));
      disc.pixels.insert(disc.pixels.end(), {40, 90, 200, a});
    }
  return disc;
}

// The document through our own OpenRaster export and read back, with its composite before.
struct Reopened {
  // The composite of the document as it was before the export. It is the reference for the
  // reopened document, and also the merged picture that was written into the file.
  std::vector<std::uint8_t> merged;
  LayeredImport imported;
};
// Runs the same steps for both kinds of test below: plan each exported layer, composite the
// document, write, read. A failure at any step comes back as its error text, so the caller can
// print which one it was.
std::expected<Reopened, std::string> through_openraster(const DocumentLayers& doc, std::uint32_t w, std::uint32_t h,
                                                        const std::filesystem::path& path) {
  // Shared by all the layers of this export, so a base that several clipped layers lie on need not
  // be rendered for each. It refers to this document and size and must not be reused for another.
  ExportClipBases bases(doc, w, h);
  std::vector<ExportLayerPixels> layers;
  for (std::size_t i : exported_layer_indices(doc)) {
    auto layer = plan_openraster_layer(doc, i, w, h, &bases);
    if (!layer) return std::unexpected(layer.error());
    layers.push_back(std::move(*layer));
  }
  auto merged = composite_document_rgba(doc, w, h, 0);
  if (!merged) return std::unexpected(std::string("the composite failed"));
  // The document's mixing is passed along with the pixels. Blending the same layers in another
  // mixing gives other colours, so a file without it could not reopen as the canvas showed it.
  if (auto written = write_openraster_export(path, {*merged, w, h}, layers, ora_mixing_of(doc.color_mixing)); !written)
    return std::unexpected(written.error());
  auto imported = read_openraster_file(path);
  if (!imported) return std::unexpected(imported.error());
  return Reopened{std::move(*merged), std::move(*imported)};
}

// The largest difference in any one byte. Pictures of unequal size count as 255 apart from the
// start, so a wrong size fails a small tolerance instead of passing on the part they share.
int worst_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  int worst = a.size() == b.size() ? 0 : 255;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Each case builds paper, a soft disc and a patterned layer clipped to it, at indices 0, 1 and 2.
// The soft edge matters because partial coverage is where clipping applied twice, or left out,
// changes the colour; a hard edge would hide much of it.
TEST(OpenRasterImport, ClippedLayersOverASoftBaseReopenAsTheCanvasShowedThem) {
  struct Case {
    const char* name;
    BlendMode base_mode, clip_mode;
    float base_opacity;
    bool folder_base;
  };
  const Case cases[] = {
      {"normal over normal", BlendMode::Normal, BlendMode::Normal, 1.0f, false},
      {"multiply clip over a screen base at 70 %", BlendMode::Screen, BlendMode::Multiply, 0.7f, false},
      {"a folder base", BlendMode::Normal, BlendMode::Overlay, 0.8f, true},
  };
  constexpr std::uint32_t w = 64, h = 48;
  const DecodedImage disc = soft_disc(w, h);
  DecodedImage paint;
  paint.width = w;
  paint.height = h;
  paint.pixels = test::pattern_rgba(w, h, false);
  for (const Case& c : cases) {
    test::ScratchFolder dir;
    auto store = make_tile_store(nullptr, kMinCachePages);
    DocumentLayers doc = build_new_document(store, w, h, PaperColor{});
    add_image_layer_to_document(doc, store, w, h, disc, "base");
    doc.layers[1].blend_mode = c.base_mode;
    doc.layers[1].opacity = c.base_opacity;
    // Here the folder becomes the base. The base opacity moves to the folder and the disc goes
    // back to 1, since leaving it on both would apply 0.8 twice, 0.64 in all.
    if (c.folder_base) {
      FolderNode f;
      f.id = 5;
      f.name = "folder";
      f.opacity = c.base_opacity;
      doc.folders.push_back(f);
      doc.layers[1].folder = 5;
      doc.layers[1].opacity = 1.0f;
    }
    doc.active_layer = 1;
    add_image_layer_to_document(doc, store, w, h, paint, "clipped");
    // The clipped layer has to stand outside the folder. Inside it, its base would be the disc
    // next to it and the folder case would test the same thing as the plain ones.
    doc.layers[2].folder.reset();
    doc.layers[2].clipped = true;
    doc.layers[2].blend_mode = c.clip_mode;
    doc.layers[2].opacity = 0.9f;

    auto reopened = through_openraster(doc, w, h, dir.path / "clip.ora");
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_TRUE(reopened->imported.notes.empty()) << c.name;
    auto built = build_layered_document(store, std::move(reopened->imported), "clip.ora");
    ASSERT_TRUE(built) << built.error();
    const DocumentLayers& back = built->layers_state;
    // The picture alone could also match if the clip had been baked into the pixels. This asks
    // that a clipped layer is still a clipped layer after the trip.
    EXPECT_TRUE(std::ranges::any_of(back.layers, [](const Layer& l) { return l.clipped; })) << c.name;
    auto again = composite_document_rgba(back, w, h, 0);
    ASSERT_TRUE(again);
    // Two steps of 255 are allowed for rounding to eight bits on the way; equality, as in the
    // unclipped round trip, is not required here.
    EXPECT_LE(worst_difference(*again, reopened->merged), 2) << c.name;
  }
}

// A soft layer with effects, each kind that lies over its owner (and so is clipped to it) in a
// few modes, and one under it, in a document mixed in linear light, one mixed on its stored
// values and one with its modes on linear values: our own OpenRaster export reopens as the
// canvas showed it, mixing as it mixed.
TEST(OpenRasterImport, LayerEffectsReopenAsTheCanvasShowedThem) {
  const auto glow = [](BlendMode mode, float opacity, std::uint8_t source) {
    LayerEffects fx;
    // The effect stores its blend mode as a code, hence the conversion. The last value picks where
    // the glow starts: 1 from the edge and 0 from the centre, as the case names below say.
    fx.inner_glows = {EffectInnerGlowWire{{255, 230, 120}, effect_blend_code(mode), opacity, 0.2f, 6, source}};
    return fx;
  };
  LayerEffects overlay, shadow, stroke;
  overlay.color_overlays = {EffectColorOverlay{{0, 160, 90}, BlendMode::Multiply, 0.6f}};
  shadow.inner_shadows = {EffectShadow{{30, 0, 60}, BlendMode::Multiply, 0.7f, 120, 3, 0.1f, 4}};
  stroke.strokes = {EffectStroke{{200, 20, 20}, BlendMode::Normal, 0.8f, 3, 0}};
  const std::pair<const char*, LayerEffects> cases[] = {
      {"inner glow, screen, from the edge", glow(BlendMode::Screen, 0.75f, 1)},
      {"inner glow, normal, from the centre", glow(BlendMode::Normal, 0.5f, 0)},
      {"inner glow, full, from the edge", glow(BlendMode::Normal, 1.0f, 1)},
      {"inner glow, multiply, from the centre", glow(BlendMode::Multiply, 0.3f, 0)},
      {"inner glow, color dodge, from the edge", glow(BlendMode::ColorDodge, 0.6f, 1)},
      {"colour overlay, multiply", overlay},
      {"inner shadow", shadow},
      {"outside stroke", stroke},
  };
  constexpr std::uint32_t w = 64, h = 48;
  const DecodedImage disc = soft_disc(w, h);
  for (const auto& [name, fx] : cases) {
    // Eight effects in three mixings make 24 round trips, each with a store and folder of its own
    // so that none sees another's tiles or file.
    for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues, ColorMixing::LinearModes}) {
      SCOPED_TRACE(fmt::format("{}, mixing {}", name, int(mixing)));
      test::ScratchFolder dir;
      auto store = make_tile_store(nullptr, kMinCachePages);
      DocumentLayers doc = build_new_document(store, w, h, PaperColor{});
      doc.color_mixing = mixing;
      add_image_layer_to_document(doc, store, w, h, disc, "disc");
      auto history = make_empty_undo_history();
      const EffectsCanvas canvas{store, w, h, 1};
      // The edit is opened by layer id and applied through the undo history, the way these two
      // calls require. value() throws if either fails, which ends the test there instead of
      // exporting a document without effects.
      LayerEffectsEdit edit = open_layer_effects_edit(doc, canvas, doc.layers[1].id).value();
      ASSERT_TRUE(apply_layer_effects_edit(doc, *history, canvas, edit, fx, {}).value());
      // Applied effects become layers of their own beside the paper and the disc. Without this
      // check a document that gained none would make the round trip trivially and prove nothing.
      ASSERT_GT(doc.layers.size(), 2u);

      auto reopened = through_openraster(doc, w, h, dir.path / "effects.ora");
      ASSERT_TRUE(reopened) << reopened.error();
      auto built = build_layered_document(store, std::move(reopened->imported), "effects.ora");
      ASSERT_TRUE(built) << built.error();
      // Checked apart from the pixels, since the composite below uses the mixing read from the
      // file: a lost mixing is then reported by name and not just as a colour difference.
      EXPECT_EQ(built->layers_state.color_mixing, mixing);
      auto again = composite_document_rgba(built->layers_state, w, h, 0);
      ASSERT_TRUE(again);
      EXPECT_LE(worst_difference(*again, reopened->merged), 2);
    }
  }
}

TEST(OpenRasterExport, ClippedLayersTakeTheirBaseIntoThePixels) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  // Bottom first: A; B clipped; folder 1 {C clipped (first in its own level), D}; E clipped
  // (to the folder); folder 2 passing through {F clipped (to folder 1, through it)}.
  DocumentLayers doc = build_new_document(store, 8, 2, std::nullopt);
  FolderNode one;
  one.id = 1;
  FolderNode two;
  two.id = 2;
  two.blend_mode = BlendMode::PassThrough;
  doc.folders = {one, two};
  // Appends on top of the stack, so the calls below list the layers from the bottom up.
  // add_raster_layer hands back the new layer's position, which is used as an index directly.
  const auto add = [&](std::string name, bool clipped, std::optional<std::uint64_t> folder) {
    const std::uint64_t at = add_raster_layer(doc, doc.layers.size());
    doc.layers[at].name = std::move(name);
    doc.layers[at].clipped = clipped;
    doc.layers[at].folder = folder;
  };
  doc.layers[0].name = "A";
  add("B", true, std::nullopt);
  add("C", true, 1);
  add("D", false, 1);
  add("E", true, std::nullopt);
  add("F", true, 2);
  using K = ExportClipBase::Kind;
  // The number beside Layer is an index into the layers, the one beside Folder is a folder id. C
  // is clipped yet has no base, because nothing lies under it in folder 1. E finds the folder
  // below it, and F reaches the same folder since a pass-through folder has no level of its own.
  EXPECT_EQ(compute_clip_bases(doc), (std::vector<ExportClipBase>{{K::None, 0}, {K::Layer, 0}, {K::None, 0}, {K::None, 0},
                                                             {K::Folder, 1}, {K::Folder, 1}}));

  // A covers the left half; B is clipped to it.
  DecodedImage half;
  half.width = 4;
  half.height = 2;
  half.pixels.assign(4 * 2 * 4, 255);
  DocumentLayers two_layers = build_new_document(store, 8, 2, std::nullopt);
  add_image_layer_to_document(two_layers, store, 8, 2, half, "A");
  DecodedImage full = half;
  full.width = 8;
  full.pixels.assign(8 * 2 * 4, 255);
  add_image_layer_to_document(two_layers, store, 8, 2, full, "B");
  two_layers.layers[2].clipped = true;
  // The same layer is rendered both ways. The default keeps all its pixels and leaves clipping to
  // the reader as a flag; Bake multiplies the base's alpha in, crops to what remains and clears
  // the flag, so that the clip is not applied a second time.
  auto kept = render_export_layer(two_layers, 2, 8, 2);
  auto baked = render_export_layer(two_layers, 2, 8, 2, ClipHandling::Bake);
  ASSERT_TRUE(kept && baked);
  EXPECT_TRUE(kept->clipped);
  EXPECT_EQ(kept->width, 8u) << "PSD keeps the clip as a flag";
  EXPECT_FALSE(baked->clipped);
  // The four-wide picture A lies at (8 - 4) / 2 = 2 on the eight-wide canvas, so B is left with
  // columns 2 to 5.
  EXPECT_EQ(baked->x, 2);
  EXPECT_EQ(baked->width, 4u) << "only what lies over A";
}

// A layer clipped to a folder shows only where the folder does, its mask included.
TEST(OpenRasterExport, AClipToAMaskedFolderKeepsTheFoldersMask) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, 8, 2, std::nullopt);
  FolderNode folder;
  folder.id = 1;
  folder.blend_mode = BlendMode::Normal;  // a level of its own: the folder is the base
  doc.folders = {folder};
  DecodedImage full;
  full.width = 8;
  full.height = 2;
  full.pixels.assign(8 * 2 * 4, 255);
  // Returns a reference into the layer list, which is good until the next layer is added and the
  // list may move. Each result is therefore used up before another call.
  const auto add_on_top = [&](const char* name) -> Layer& {
    doc.active_layer = doc.layers.size() - 1;
    const std::uint64_t id = add_image_layer_to_document(doc, store, 8, 2, full, name);
    // Adding an image returns an id, not a position, so the layer is looked up before it is
    // touched.
    return doc.layers[*layer_index_of(doc, id)];
  };
  add_on_top("inside").folder = 1;
  Layer& over = add_on_top("clipped");  // above the folder, not in it
  over.folder.reset();
  over.clipped = true;
  std::vector<std::uint8_t> left(8 * 2, 0);
  // Three of the eight columns are opened in both rows. The layer inside the folder fills the
  // canvas, so a result three columns wide can come from the mask and from nothing else.
  for (std::size_t y = 0; y < 2; ++y) std::fill_n(left.begin() + std::ptrdiff_t(y * 8), 3, std::uint8_t{255});
  doc.folder_masks[1] = LayerMask{mask_grid_from_plane(store, left, 8, 2), true};
  const std::size_t clipped = doc.layers.size() - 1;
  ASSERT_EQ(doc.layers[clipped].name, "clipped");
  // Confirms the set-up first: if the clipped layer had another base, the width below would test
  // something else.
  ASSERT_EQ(compute_clip_bases(doc)[clipped], (ExportClipBase{ExportClipBase::Kind::Folder, 1}));
  auto baked = render_export_layer(doc, clipped, 8, 2, ClipHandling::Bake);
  ASSERT_TRUE(baked) << baked.error();
  EXPECT_EQ(baked->x, 0);
  EXPECT_EQ(baked->width, 3u) << "only over the folder's unmasked columns";
}

// An export renders each clipping base once, keeping only its alpha, and writes the same
// pixels as rendering every base again for each layer; a budget too small to hold two bases
// renders one again and still writes the same pixels.
TEST(OpenRasterExport, EachClippingBaseIsRenderedOncePerExport) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, 8, 2, std::nullopt);
  FolderNode masked;
  masked.id = 1;
  FolderNode hidden;
  hidden.id = 2;
  hidden.visible = false;
  doc.folders = {masked, hidden};
  DecodedImage full;
  full.width = 8;
  full.height = 2;
  full.pixels.assign(8 * 2 * 4, 255);
  DecodedImage half = full;
  for (std::size_t y = 0; y < 2; ++y)
    std::fill_n(half.pixels.begin() + std::ptrdiff_t((y * 8 + 4) * 4), 16, std::uint8_t{0});
  const auto add_on_top = [&](const char* name, const DecodedImage& image, bool clipped,
                              std::optional<std::uint64_t> folder) {
    doc.active_layer = doc.layers.size() - 1;
    const std::uint64_t id = add_image_layer_to_document(doc, store, 8, 2, image, name);
    Layer& layer = doc.layers[*layer_index_of(doc, id)];
    layer.clipped = clipped;
    layer.folder = folder;
  };
  // Above the page layer: A; B clipped to A; hidden folder 2 {X; Y clipped to X}; C clipped
  // to A again (the hidden folder gives the level's base back); folder 1 {D}, masked to its
  // three left columns; E and F clipped to folder 1.
  add_on_top("A", half, false, std::nullopt);
  add_on_top("B", full, true, std::nullopt);
  add_on_top("X", full, false, 2);
  add_on_top("Y", full, true, 2);
  add_on_top("C", full, true, std::nullopt);
  add_on_top("D", full, false, 1);
  add_on_top("E", full, true, std::nullopt);
  add_on_top("F", full, true, std::nullopt);
  std::vector<std::uint8_t> left(8 * 2, 0);
  for (std::size_t y = 0; y < 2; ++y) std::fill_n(left.begin() + std::ptrdiff_t(y * 8), 3, std::uint8_t{255});
  doc.folder_masks[1] = LayerMask{mask_grid_from_plane(store, left, 8, 2), true};
  using K = ExportClipBase::Kind;
  // By position: page 0, A 1, B 2, X 3, Y 4, C 5, D 6, E 7, F 8. C at 5 names layer 1 again
  // although X and Y were visited in between, which is what makes a cache of one base render A
  // twice.
  ASSERT_EQ(compute_clip_bases(doc), (std::vector<ExportClipBase>{{K::None, 0}, {K::None, 0}, {K::Layer, 1}, {K::None, 0},
                                                               {K::Layer, 3}, {K::Layer, 1}, {K::None, 0}, {K::Folder, 1},
                                                               {K::Folder, 1}}));

  std::vector<ExportLayerPixels> uncached;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    auto layer = render_export_layer(doc, i, 8, 2, ClipHandling::Bake);
    ASSERT_TRUE(layer) << layer.error();
    uncached.push_back(std::move(*layer));
  }
  EXPECT_EQ(uncached[8].width, 3u) << "F keeps only what lies over the masked folder";
  struct Case {
    const char* what;
    std::uint64_t budget;
    std::size_t renders;
  };
  // A base's alpha takes a byte a pixel, 8 * 2 = 16, so the second budget holds exactly one. Going
  // up the stack, B needs A, Y needs X and pushes A out, C needs A again, E needs folder 1 and F
  // finds it still held: four renders. With room for all three bases it is three.
  for (const Case& c : {Case{"room for every base", kExportClipAlphaBudget, 3}, Case{"room for one base", 16, 4}}) {
    // A new cache for each budget, so its counter starts at zero. The expected counts also depend
    // on the layers being asked for from the bottom up.
    ExportClipBases bases(doc, 8, 2, c.budget);
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
      auto layer = render_export_layer(doc, i, 8, 2, ClipHandling::Bake, &bases);
      ASSERT_TRUE(layer) << c.what << ": " << layer.error();
      EXPECT_EQ(layer->rgba, uncached[i].rgba) << c.what << ", layer " << i;
      // The same bytes could belong to a rectangle of another shape or place, so position, size
      // and clip flag are compared beside the pixels.
      EXPECT_EQ(std::tie(layer->x, layer->y, layer->width, layer->height, layer->clipped),
                std::tie(uncached[i].x, uncached[i].y, uncached[i].width, uncached[i].height, uncached[i].clipped))
          << c.what << ", layer " << i;
    }
    EXPECT_EQ(bases.renders(), c.renders) << c.what << ": A, X and folder 1, each once";
  }
}

// A layer picture as large as the largest canvas is within the decode budget, as our own
// export writes it; one whose decode is past the budget names the layer and the limit. Both
// pictures are headers whose rows never come, so the note of the first is about its data; a
// small canvas keeps the layers themselves small.
TEST(OpenRasterImport, ALayerAtTheLargestCanvasDecodesAndOnePastTheBudgetNamesIt) {
  const std::string stack = R"(<image w="64" h="64"><stack>
   <layer name="deep" src="deep.png"/><layer name="largest" src="largest.png"/></stack></image>)";
  // At four bytes a pixel the largest canvas needs 16384 * 16384 * 4 bytes, 1024 MiB, which is
  // under the limit of 1152. Sixteen bits a channel double that to 2048 MiB and go over it.
  const Bytes file = archive({{"stack.xml", text_bytes(stack)},
                              {"largest.png", test::png_header_only(16384, 16384)},
                              {"deep.png", test::png_header_only(16384, 16384, 16)}});
  auto imported = read_openraster_archive(file);
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->notes.size(), 2u);
  const std::string& largest = imported->notes[0];
  EXPECT_TRUE(largest.starts_with("The layer largest did not decode (")) << largest;
  // This layer must fail for its missing rows. A message about a limit would mean that the budget
  // had turned away a picture of a size our own export can write.
  EXPECT_FALSE(largest.contains("limit") || largest.contains("budget") || largest.contains("Memory")) << largest;
  EXPECT_EQ(imported->notes[1],
            "The layer deep did not decode (the embedded image needs 2048 MiB to decode, over the 1152 MiB OpenRaster "
            "decode limit), so it arrived empty.");
}

// Tiles made a row at a time from pictures handed over as they go match the whole-picture
// conversion: a picture filling the canvas, one shifted past its edges, one mostly clear;
// the canvas ends in partial tiles both ways and spans several rows of them.
TEST(LayeredImport, TilesMadeFromTheCanvasInBandsMatchTheWholePicture) {
  constexpr std::uint32_t kW = 600, kH = 1100;
  std::mt19937 random(11);
  // The pictures draw from one generator in turn. Braced lists are evaluated from left to right,
  // so each run gets the same three pictures.
  auto noise = [&](std::uint32_t w, std::uint32_t h, bool sparse) {
    Bytes out(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t(random());
    // Steps over the alpha bytes, where i / 4 / w is the row. The sparse picture keeps rows 0 to
    // 7, 520 to 527 and 1040 to 1047 and is clear between them, with random colour left under the
    // zero alpha.
    for (std::size_t i = 3; i < out.size(); i += 4)
      if (sparse && (i / 4 / w) % 520 > 7) out[i] = 0;
    return out;
  };
  const std::string stack = R"(<image w="600" h="1100"><stack>
   <layer name="sparse" src="c.png"/><layer name="shifted" src="b.png" x="-30" y="270"/>
   <layer name="full" src="a.png"/></stack></image>)";
  const Bytes file = archive({{"stack.xml", text_bytes(stack)},
                              {"a.png", test::encode_rgba_png(noise(kW, kH, false), kW, kH)},
                              {"b.png", test::encode_rgba_png(noise(400, 700, false), 400, 700)},
                              {"c.png", test::encode_rgba_png(noise(kW, kH, true), kW, kH)}});
  auto imported = read_openraster_archive(file);
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->layers.size(), 3u);
  auto store = make_tile_store(nullptr, kMinCachePages);
  // The reference tiles are made now, while the import still owns its pixels; the build below
  // takes them away.
  std::vector<TileGrid> expected;
  for (const ImportedLayer& layer : imported->layers) {
    DecodedImage whole;
    whole.width = kW;
    whole.height = kH;
    whole.pixels = layer.pixels;
    expected.push_back(image_layer_tiles(store, kW, kH, whole));
  }
  auto built = build_layered_document(store, std::move(*imported), "bands.ora");
  ASSERT_TRUE(built) << built.error();
  const DocumentLayers& doc = built->layers_state;
  ASSERT_EQ(doc.layers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const TileGrid& tiles = doc.layers[i].tiles;
    ASSERT_EQ(tiles.size(), expected[i].size());
    for (std::size_t cell = 0; cell < tiles.size(); ++cell) {
      // A fully clear tile is not stored at all, so both conversions must leave out the same cells
      // before contents can be compared. The handles may differ, so the tiles are unpacked and
      // compared by their pixels.
      ASSERT_EQ(bool(tiles[cell]), bool(expected[i][cell])) << doc.layers[i].name << ", tile " << cell;
      if (!tiles[cell]) continue;
      const TileRef pair[] = {tiles[cell], expected[i][cell]};
      const auto unpacked = unpack_tiles_parallel(pair);
      EXPECT_TRUE(unpacked[0] == unpacked[1]) << doc.layers[i].name << ", tile " << cell;
    }
  }
  // The grid is three tiles wide and stored row by row, so 3 * 3 is the first tile of the fourth
  // row. The shifted picture covers rows 270 to 969, so the tile beside it in the same row must be
  // there for that layer.
  EXPECT_FALSE(doc.layers[2].tiles[3 * 3]) << "the sparse picture's fourth row of tiles is clear";
  EXPECT_TRUE(doc.layers[1].tiles[3 * 3 + 1]);
}

// A picture is spent as it decodes only when no other layer names it: both layers sharing a
// picture large enough to be handed back in steps arrive whole, as does the one of its own.
TEST(OpenRasterImport, APictureTwoLayersNameIsNotSpentByTheFirst) {
  constexpr std::uint32_t kEdge = 1400;  // several MiB of encoded noise
  std::mt19937 random(5);
  Bytes picture(std::size_t{kEdge} * kEdge * 4);
  for (auto& byte : picture) byte = std::uint8_t(random());
  // Constant alpha compresses away, but three random bytes a pixel do not: 1400 * 1400 * 3 is
  // about 5.9 million bytes, above the 5 MiB asked for below.
  for (std::size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  const Bytes png = test::encode_rgba_png(picture, kEdge, kEdge);
  ASSERT_GT(png.size(), std::size_t{5} << 20);
  // Layers are read from the bottom up, so "first" decodes a.png before "second" needs it. The
  // same bytes under the name b.png belong to "own" alone, which covers the case where the picture
  // may be spent.
  const std::string stack = R"(<image w="1400" h="1400"><stack>
   <layer name="own" src="b.png"/><layer name="second" src="a.png"/><layer name="first" src="a.png"/>
   </stack></image>)";
  const Bytes file = archive({{"stack.xml", text_bytes(stack)}, {"a.png", png}, {"b.png", png}});
  auto imported = read_openraster_archive(file);
  ASSERT_TRUE(imported) << imported.error();
  // front() is evaluated just when the check fails, and then there is a note to show.
  EXPECT_TRUE(imported->notes.empty()) << imported->notes.front();
  ASSERT_EQ(imported->layers.size(), 3u);
  for (const ImportedLayer& layer : imported->layers) EXPECT_TRUE(layer.pixels == picture) << layer.name;
}

TEST(LayeredImport, DocumentNamesFoldersAndRefusals) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  // Makes an import by hand with clear layers of the canvas's size, so that the document builder
  // is tested without an archive or a decoder.
  auto make = [](std::uint32_t w, std::uint32_t h, std::size_t count) {
    LayeredImport in;
    in.width = w;
    in.height = h;
    for (std::size_t i = 0; i < count; ++i) {
      ImportedLayer l;
      l.name = "L" + std::to_string(i);
      l.pixels.assign(std::size_t{w} * h * 4, 0);
      in.layers.push_back(std::move(l));
    }
    return in;
  };
  LayeredImport in = make(300, 10, 3);
  // A name of nothing but white space counts as missing and is replaced by one from the layer's
  // position, index 2 giving "Layer 3".
  in.layers[2].name = " \t ";
  in.layers[0].opacity = 7.0f;
  in.layers[0].pixels[(5 * 300 + 299) * 4 + 3] = 255;  // one pixel in the second tile column
  // Member 9 points past the three layers. It must be passed over, while 1 and 2 still land in the
  // folder.
  in.folders.push_back({std::nullopt, "", 1.0f, true, false, BlendMode::Normal, {1, 2, 9}, {}});
  auto built = build_layered_document(store, std::move(in), "f.ora");
  ASSERT_TRUE(built) << built.error();
  const DocumentLayers& doc = built->layers_state;
  ASSERT_EQ(doc.layers.size(), 3u);
  EXPECT_EQ(doc.layers[2].name, "Layer 3");
  EXPECT_EQ(doc.layers[0].id, 1u);
  EXPECT_EQ(doc.layers[2].id, 3u);
  EXPECT_FLOAT_EQ(doc.layers[0].opacity, 1.0f);
  EXPECT_FALSE(doc.layers[0].tiles[0]);
  EXPECT_TRUE(doc.layers[0].tiles[1]);
  ASSERT_EQ(doc.folders.size(), 1u);
  EXPECT_EQ(doc.folders[0].name, "") << "an unnamed folder stays unnamed";
  // Folder ids start at 0 and layer ids at 1. Zero is therefore a real folder, and code has to ask
  // whether a layer's folder is set, not whether it is nonzero.
  EXPECT_EQ(doc.folders[0].id, 0u);
  EXPECT_EQ(doc.layers[1].folder, std::optional<std::uint64_t>(0));
  EXPECT_EQ(doc.layers[2].folder, std::optional<std::uint64_t>(0));
  EXPECT_FALSE(doc.layers[0].folder);
  // The import was made without a resolution, so this is the default.
  EXPECT_EQ(built->dpi, 96.0f);

  // Refusals name the file by the title passed in, which is why each call has its own. The wide
  // canvas is one pixel over the largest side and is refused although its picture is small.
  EXPECT_EQ(build_layered_document(store, make(10, 10, 0), "e.ora").error(),
            "e.ora does not contain any importable layers.");
  EXPECT_EQ(build_layered_document(store, make(16385, 1, 1), "w.ora").error(),
            "w.ora has an unsupported 16385x1 canvas. The maximum is 16384x16384.");
}

}  // namespace
}  // namespace quoril
