/*
 * Pins down which record version a document is saved with: the lowest one that can hold what it
 * contains. The choice runs in two steps, and each has its own table here. record_version_facts
 * reduces a DocFile to a set of flags plus the highest version its adjustments need, and
 * choose_record_version turns those facts into a number. A plain raster document gives 24, and
 * features raise it from there, with the largest need deciding.
 */
#include "records/doc_file.h"
#include "io/native/save/save_record_version.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quoril {
namespace {

using Facts = RecordVersionFacts;

TEST(RecordVersion, AdjustmentTable) {
  // Most rows sit where the needed version steps up, such as kinds 7 to 8 (26 to 32) and 17 to 18
  // (41 to 65). Kind 21 has no version, which is reported as nullopt and not as the highest known
  // number.
  const struct {
    std::uint16_t kind;
    std::optional<std::uint32_t> version;
  } cases[] = {{0, 26}, {7, 26}, {8, 32}, {9, 32}, {10, 33}, {12, 33}, {13, 34}, {14, 35},
               {16, 35}, {17, 41}, {18, 65}, {20, 65}, {21, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(adjustment_min_version(c.kind), c.version) << c.kind;
  const std::vector<std::uint16_t> kinds{3, 13, 9};
  // Kinds 3, 13 and 9 need 26, 34 and 32, so the maximum comes from the middle entry, whatever the
  // order.
  EXPECT_EQ(max_adjustment_version(kinds), 34u);
  EXPECT_EQ(max_adjustment_version({}), std::nullopt);
}

TEST(RecordVersion, LowestVersionThatHoldsTheDocument) {
  const auto adjustments = [](std::vector<std::uint16_t> kinds) {
    // kinds is captured by value because the returned lambda outlives this call's parameter.
    return [kinds](Facts& f) {
      f.fill_or_adjustment_layers = true;
      f.max_adjustment_version = max_adjustment_version(kinds);
    };
  };
  const struct {
    const char* what;
    // Applied to default facts, which alone give 24, so a row shows what its own change costs.
    std::function<void(Facts&)> set;
    std::uint32_t version;
  } cases[] = {
      {"raster layers with their cells", [](Facts&) {}, 24},
      {"a layer with an empty cell list", [](Facts& f) { f.layer_without_cells_or_pairs = true; }, 25},
      {"a selection channel", [](Facts& f) { f.selection_channels = true; }, 27},
      {"a reference board", [](Facts& f) { f.reference_boards = true; }, 28},
      {"adjustments of kinds 0 to 7", adjustments({0, 7}), 26},
      {"kind 8", adjustments({8}), 32},
      {"kind 9", adjustments({2, 9}), 32},
      {"kind 13", adjustments({13}), 34},
      {"kind 16", adjustments({16}), 35},
      {"kind 17", adjustments({17}), 41},
      {"kind 18", adjustments({18, 1}), 65},
      {"a solid or gradient fill", [](Facts& f) { f.fill_or_adjustment_layers = true; }, 26},
      {"a pattern fill",
       [](Facts& f) {
         // Both flags are set because a pattern fill is also a fill: the first alone needs 26, the
         // second lifts that to 39.
         f.fill_or_adjustment_layers = true;
         f.pattern_fill_layer = true;
       },
       39},
      {"newer text layer fields", [](Facts& f) { f.text_layer_newer_fields = true; }, 29},
      {"a mask holding a tile", [](Facts& f) { f.layer_mask_with_tile = true; }, 30},
      {"auto spacing", [](Facts& f) { f.auto_spacing_or_layout_epochs = true; }, 31},
      {"symbols and a canvas background",
       [](Facts& f) {
         f.symbols_or_symbol_links = true;
         f.canvas_background = true;
       },
       63},
      {"artboards", [](Facts& f) { f.vector_document_lists = true; }, 61},
      {"a channel key track of type 9", [](Facts& f) { f.channel_keys = true; }, 44},
      {"a channel key track of type 10",
       [](Facts& f) {
         f.channel_keys = true;
         f.channel_key_type_10_to_24 = true;
       },
       45},
      {"an onion marker", [](Facts& f) { f.onion_markers = true; }, 43},
      {"an onion marker of the third kind",
       [](Facts& f) {
         f.onion_markers = true;
         f.onion_marker_of_third_kind = true;
       },
       64},
      {"a folder mask", [](Facts& f) { f.folder_masks = true; }, 42},
      {"Colorize beats everything",
       [](Facts& f) {
         // Colorize needs 70, above the 65 set below for adjustments, so the adjustment maximum
         // does not cap the result.
         f.colorize_layers = true;
         f.retained_transforms = true;
         f.max_adjustment_version = 65;
       },
       70},
      {"adjustment kind 18 beats a canvas background",
       [](Facts& f) {
         // The background needs no more than 65, so the adjustment's 65 stands.
         f.canvas_background = true;
         f.max_adjustment_version = 65;
       },
       65},
      {"layer effects beat kind 13", [](Facts& f) {
         // Effects need 37, which outranks the 34 that adjustment kind 13 asks for.
         f.layer_effects = true;
         f.max_adjustment_version = 34;
       },
       37},
  };
  for (const auto& c : cases) {
    Facts facts;
    c.set(facts);
    EXPECT_EQ(choose_record_version(facts), c.version) << c.what;
  }
}

TEST(RecordVersion, FactsOfADocumentRecord) {
  // The base layer must be given cells: a layer with an empty tile list needs 25 by itself and
  // would hide the rows that expect 24.
  const auto with_layer = [](StoredTileList tiles) {
    DocFile doc;
    LayerData layer;
    layer.id = 1;
    layer.tiles = std::move(tiles);
    doc.layers.push_back(std::move(layer));
    return doc;
  };
  // One stored cell and one empty cell. Used in a mask it needs 30, while a mask of two empty
  // cells stays at 24, so a stored tile decides and not the mask's presence.
  const StoredTileList one_tile{std::vector<uint8_t>{0}, std::nullopt};
  // Near pairs mark the boundaries: an onion marker on frame 5 needs 43 but one holding UINT64_MAX
  // counts as unpinned and needs 64, and showing outlines leaves 24 until an artboard exists,
  // which needs 61.
  const struct {
    const char* what;
    // In the adjustment rows the variant index serves as the kind number, so index 13 gives 34 and
    // index 18 gives 65, as in the table of kinds.
    std::function<void(DocFile&)> set;
    std::uint32_t version;
  } cases[] = {
      {"raster layers with their cells", [](DocFile&) {}, 24},
      {"a layer stored without cells", [](DocFile& d) { d.layers.push_back({}); }, 25},
      {"folder parents", [](DocFile& d) { d.folder_parents.push_back({1, 2}); }, 25},
      {"a mask with a tile", [&](DocFile& d) { d.masks.push_back({1, true, one_tile}); }, 30},
      {"a mask of empty cells",
       [](DocFile& d) { d.masks.push_back({1, true, StoredTileList(2)}); }, 24},
      {"a solid fill", [](DocFile& d) { d.fill_layers.push_back({1, Rgba8Bytes{}}); }, 26},
      {"a pattern fill", [](DocFile& d) { d.fill_layers.push_back({1, PatternFillData{}}); }, 39},
      {"adjustment kind 13",
       [](DocFile& d) { d.adjustment_layers.push_back({1, AdjustmentKind(std::in_place_index<13>)}); },
       34},
      {"adjustment kind 18",
       [](DocFile& d) { d.adjustment_layers.push_back({1, AdjustmentKind(std::in_place_index<18>)}); },
       65},
      {"a text layer with a wrap width",
       [](DocFile& d) {
         TextLayerEntry text;
         text.data.wrap_width = 100.0f;
         d.text_layers.push_back(text);
       },
       29},
      {"channel track of type 9", [](DocFile& d) { d.channel_key_tracks.push_back({1, 9, {}}); }, 44},
      {"channel track of type 24", [](DocFile& d) { d.channel_key_tracks.push_back({1, 24, {}}); }, 45},
      {"onion marker", [](DocFile& d) { d.onion_markers.push_back({true, 5, 0.5f}); }, 43},
      {"unpinned onion marker",
       [](DocFile& d) { d.onion_markers.push_back({true, UINT64_MAX, 0.5f}); }, 64},
      {"symbols and a page colour",
       [](DocFile& d) {
         // Symbols with page_color reach 63, the same number the facts table has for symbols with
         // a canvas background.
         d.symbols.push_back({});
         d.page_color = Rgb8{};
       },
       63},
      {"outlines shown without artboards",
       [](DocFile& d) { d.advanced.deliverables.show_outlines = true; }, 24},
      {"an artboard", [](DocFile& d) { d.advanced.deliverables.artboards.push_back({}); }, 61},
      {"a selection channel", [](DocFile& d) { d.selections.push_back({}); }, 27},
  };
  for (const auto& c : cases) {
    // Building the document anew for each row keeps one row's change out of the next.
    DocFile doc = with_layer(one_tile);
    c.set(doc);
    EXPECT_EQ(choose_record_version(record_version_facts(doc)), c.version) << c.what;
  }
}

}  // namespace
}  // namespace quoril
