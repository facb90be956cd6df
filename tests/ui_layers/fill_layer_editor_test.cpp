// The fill layer editor's rules and the actions it queues, and the active-layer strip's clone
// line: the texts it shows and when an offset edit is queued.
#include <gtest/gtest.h>

#include "document/fill_edit_records.h"
#include "document/layer_tree.h"
#include "records/doc_restore_records.h"
#include "ui/commands/localisation.h"
#include "ui/layers/fill_layer_editor.h"
#include "ui/layers/layer_list_model.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(FillEditor, KindNamesAndTileText) {
  // The kind follows from which type the record holds, so default contents are enough for the
  // gradient and the pattern.
  EXPECT_EQ(fill_kind_key(FillLayerRecord{Rgba8Bytes{1, 2, 3, 255}}), "layers.solid_color");
  EXPECT_EQ(fill_kind_key(FillLayerRecord{FillGradient{}}), "layers.gradient");
  EXPECT_EQ(fill_kind_key(FillLayerRecord{PatternFillData{}}), "layers.pattern");
  // A pattern without a name shows its tile size alone, in the translated wording. A named one
  // puts the name in front of the size.
  EXPECT_EQ(pattern_tile_text("", 64, 32), tr_args("layers.px_tile", {{"w", "64"}, {"h", "32"}}));
  EXPECT_EQ(pattern_tile_text("Bricks", 64, 32), "Bricks (64 × 32 px)");
}

// Alpha is percent × 255 / 100, rounded: 50 gives 127.5 and becomes 128, 0.2 gives 0.51 and
// becomes 1. 120 and -5 lie outside the range and end at 255 and 0.
TEST(FillEditor, StopEdits) {
  // Alpha from the percentage: halves away from zero, clamped.
  for (auto [percent, alpha] : {std::pair{50.0f, 128}, {0.0f, 0}, {100.0f, 255}, {120.0f, 255}, {-5.0f, 0}, {0.2f, 1}})
    EXPECT_EQ(stop_alpha_from_percent(percent), alpha) << percent;

  // A stop that followed the main colour gets its own.
  ToolGradientStop stop{0.5f, {1, 2, 3}, 255, true};
  set_stop_color(stop, {9, 8, 7});
  EXPECT_FALSE(stop.use_main);
  EXPECT_EQ(stop.color, (Rgb8{9, 8, 7}));

  // A gradient keeps two stops; a removal moves the later ones up.
  std::vector<ToolGradientStop> stops{{0.0f, {1, 1, 1}, 255, false}, {0.5f, {2, 2, 2}, 255, false},
                                      {1.0f, {3, 3, 3}, 255, false}};
  // Index 3 is one past the last of the three stops, so the removal is refused.
  EXPECT_FALSE(remove_fill_stop(stops, 3));
  EXPECT_TRUE(remove_fill_stop(stops, 1));
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[1].color, (Rgb8{3, 3, 3}));
  // Index 0 exists, but removing it would leave a single stop, so the call returns false and the
  // list keeps its size.
  EXPECT_FALSE(remove_fill_stop(stops, 0));
  EXPECT_EQ(stops.size(), 2u);

  EXPECT_EQ(fill_stop_slider_width(400, 8), 180.0f);
  EXPECT_EQ(fill_stop_slider_width(250, 8), 78.0f);
  EXPECT_EQ(fill_stop_slider_width(100, 8), 40.0f);
}

TEST(FillEditor, ActionsCarryTheEditedValues) {
  const AppAction color = fill_color_action({10, 20, 30});
  EXPECT_EQ(color.tag, T::SetFillLayerPaint);
  // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, packed from the low byte up with 0xFF on top.
  EXPECT_EQ(*color.get<std::uint32_t>(), 0xFF1E140Au) << "red in the low byte, always opaque";

  // Vertical is queued even when the gradient already runs that way: the buttons do not
  // know the current direction.
  const AppAction vertical = fill_direction_action(1);
  EXPECT_EQ(vertical.tag, T::SetFillLayerValue);
  EXPECT_EQ(*vertical.get<std::uint8_t>(), 1);

  // The second stop is fully transparent and follows the main colour, so comparing the lists also
  // shows that alpha and `use_main` reach the payload unchanged.
  std::vector<ToolGradientStop> stops{{0.0f, {1, 1, 1}, 255, false}, {1.0f, {3, 3, 3}, 0, true}};
  const AppAction gradient = fill_gradient_action(stops, true, ToolGradientShape::Diamond, false);
  // The style travels as a record inside the payload, so it takes two steps to reach: first the
  // record, then the type it holds. The null check has to come before the fields are read.
  const auto* style = gradient.get<RecordPayload>()->get<GradientFillStyle>();
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->stops, stops);
  EXPECT_TRUE(style->reverse);
  EXPECT_EQ(style->shape, ToolGradientShape::Diamond);
  EXPECT_FALSE(style->dither);

  const AppAction pattern = fill_pattern_action(250, 0, 0);
  EXPECT_EQ(pattern.tag, T::SetPatternFill);
  const auto* placement = pattern.get<RecordPayload>()->get<PatternFillPlacement>();
  ASSERT_NE(placement, nullptr);
  // The scale is passed on as the same whole number, with no conversion to a fraction.
  EXPECT_EQ(placement->scale, 250);
  EXPECT_EQ(placement->offset_x, 0);
}

TEST(CloneLine, SourceNameAndOffsetEdits) {
  std::vector<Layer> layers;
  layers.push_back(make_layer(7, "Ink", 1));
  layers.push_back(make_layer(8, "Copy", 1));
  const DocumentLayers doc = document_layers_from_layers(std::move(layers), 1, 1, 1);
  // The source is found by layer id, not by position in the list. Id 99 matches no layer, so the
  // translated text for a missing layer takes the place of the name.
  EXPECT_EQ(clone_source_text(doc, 7), tr_args("layers.clone_of", {{"source", "Ink"}}));
  EXPECT_EQ(clone_source_text(doc, 99), tr_args("layers.clone_of", {{"source", std::string(tr("layers.a_missing_layer"))}}));

  // The link holds the source id, 7, and the present offset, (5, -3). An action needs both a
  // changed field and an offset that differs from this one.
  const CloneLink link{7, 5, -3};
  EXPECT_FALSE(clone_offset_action(link, false, 9, 9)) << "no field changed";
  EXPECT_FALSE(clone_offset_action(link, true, 5, -3)) << "back to the layer's own offset";
  struct Case {
    int x, y;
    std::int32_t want_x, want_y;
  };
  // Offsets are held to 16384 either way, so 20000 and -20000 come back as the limits. The last
  // case has a negative x beside a positive y, to test the packing.
  for (const Case& c : {Case{6, -3, 6, -3}, Case{20000, -20000, 16384, -16384}, Case{-1, 1, -1, 1}}) {
    const auto action = clone_offset_action(link, true, c.x, c.y);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->tag, T::SetCloneOffset);
    // x is in the low 32 bits and y in the high 32. An x of -1 is stored as 0xFFFFFFFF, and with y
    // = 1 the whole value is 0x00000001FFFFFFFF. Sign bits of x spilling into the upper half would
    // spoil y, and this case would catch it.
    const std::uint64_t packed = *action->get<std::uint64_t>();
    EXPECT_EQ(static_cast<std::int32_t>(packed & 0xFFFFFFFFu), c.want_x);
    EXPECT_EQ(static_cast<std::int32_t>(packed >> 32), c.want_y);
  }
}

}  // namespace
}  // namespace quoril
