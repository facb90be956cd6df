#include "io/native/save_record_version.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quoril {
namespace {

using Facts = RecordVersionFacts;

TEST(RecordVersion, AdjustmentTable) {
  const struct {
    std::uint16_t kind;
    std::optional<std::uint32_t> version;
  } cases[] = {{0, 26}, {7, 26}, {8, 32}, {9, 32}, {10, 33}, {12, 33}, {13, 34}, {14, 35},
               {16, 35}, {17, 41}, {18, 65}, {20, 65}, {21, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(adjustment_min_version(c.kind), c.version) << c.kind;
  const std::vector<std::uint16_t> kinds{3, 13, 9};
  EXPECT_EQ(max_adjustment_version(kinds), 34u);
  EXPECT_EQ(max_adjustment_version({}), std::nullopt);
}

TEST(RecordVersion, LowestVersionThatHoldsTheDocument) {
  const auto adjustments = [](std::vector<std::uint16_t> kinds) {
    return [kinds](Facts& f) {
      f.fill_or_adjustment_layers = true;
      f.max_adjustment_version = max_adjustment_version(kinds);
    };
  };
  const struct {
    const char* what;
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
         f.colorize_layers = true;
         f.retained_transforms = true;
         f.max_adjustment_version = 65;
       },
       70},
      {"adjustment kind 18 beats a canvas background",
       [](Facts& f) {
         f.canvas_background = true;
         f.max_adjustment_version = 65;
       },
       65},
      {"layer effects beat kind 13", [](Facts& f) {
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

}  // namespace
}  // namespace quoril
