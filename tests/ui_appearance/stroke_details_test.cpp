// A stroke row's details in the Appearance panel: the Stroke panel's rows drawn on a scratch
// copy of the stroke, and what they record applied to that one stroke.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "support/panel_frame.h"
#include "ui/appearance/appearance_panel.h"
#include "vector/width_profiles.h"

namespace quoril {
namespace {

using T = ActionTag;

// Each call builds a new row with only the kind and width set, so a test can edit its own copy and
// call this again to get the untouched defaults for comparison.
AppearanceItem stroke() {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Stroke;
  row.width = 4;
  return row;
}

TEST(StrokeDetails, RecordedActionsEditThisStroke) {
  AppearanceItem row = stroke();
  // One call applies the whole list to the row in place. Each action carries a different payload
  // type, a byte, a float, a list or a pair, and must be built with the type its tag expects.
  apply_stroke_detail_actions(row, {make_action<T::SetStrokeCap>(std::uint8_t{1}), make_action<T::SetStrokeJoin>(std::uint8_t{2}),
                                    make_action<T::SetStrokeMiterLimit>(500.0f),
                                    AppAction{T::SetStrokeDash, RecordPayload::of(std::vector<float>{6, 4})},
                                    make_action<T::SetStrokeDashOffset>(3.0f),
                                    make_action<T::SetStrokeStartMarker>(payload::U8x2{1, 2}),
                                    make_action<T::SetStrokeEndMarker>(payload::U8x2{0, 0}),
                                    make_action<T::SetStrokeAlign>(std::uint8_t{2})});
  EXPECT_EQ(row.cap, 1);
  EXPECT_EQ(row.join, 2);
  // The recorded 500 lands as 100, so the miter limit is capped when it is applied.
  EXPECT_EQ(row.miter_limit, 100.0f);
  EXPECT_EQ(row.dash, (std::vector<float>{6, 4}));
  EXPECT_EQ(row.dash_offset, 3.0f);
  // The second number of the pair {1, 2} is what the row stores, while {0, 0} leaves the optional
  // empty.
  EXPECT_EQ(row.start_marker, std::optional<std::uint64_t>(2));
  EXPECT_FALSE(row.end_marker);
  EXPECT_EQ(row.align, stroke().align) << "an action this stroke has no field for is dropped";
}

TEST(StrokeDetails, ProfilesAndTheTaperAmount) {
  AppearanceItem row = stroke();
  apply_stroke_detail_actions(row, {make_action<T::SetWidthProfile>(std::uint8_t(WidthProfilePreset::TaperBoth))});
  ASSERT_TRUE(row.width_profile);
  // Stops are {position, width}. The tapered ends stop at 0.02 of the width instead of reaching 0.
  EXPECT_EQ(*row.width_profile, (WidthProfile{{0, 0.02f}, {0.5f, 1}, {1, 0.02f}}));
  // The stroke's rows go idle under a band; Uniform brings them back.
  EXPECT_TRUE(stroke_details_scratch(row).stroke.profile_preset == std::uint8_t(WidthProfilePreset::TaperBoth));
  // The value 255 leaves the row with no profile at all, not with a flat one, so the optional
  // itself is empty afterwards.
  apply_stroke_detail_actions(row, {make_action<T::SetWidthProfile>(std::uint8_t{255})});
  EXPECT_FALSE(row.width_profile);

  struct Case {
    const char* name;
    float taper;
    float end_width;
  };
  // The end width is 1 minus the taper with a floor of 0.02: 0.25 gives 0.75, and 1.0 would give 0
  // but stays at 0.02. NaN ends at that same floor instead of spreading into the profile.
  for (const Case& c : {Case{"a quarter", 0.25f, 0.75f}, Case{"all the way", 1.0f, 0.02f}, Case{"not a number", NAN, 0.02f}}) {
    SCOPED_TRACE(c.name);
    AppearanceItem tapered = stroke();
    // The starting amount, 0.5, is one that no case asks for, so an action that did nothing would
    // fail the check.
    tapered.width_profile = build_width_profile(WidthProfilePreset::TaperEnd, 0.5f);
    apply_stroke_detail_actions(tapered, {make_action<T::SetWidthProfileTaper>(c.taper)});
    // The assert guards the back() call below, and it also shows that a new amount adds no stops.
    ASSERT_EQ(tapered.width_profile->size(), 2u);
    EXPECT_FLOAT_EQ(tapered.width_profile->back()[1], c.end_width);
  }
  AppearanceItem by_hand = stroke();
  by_hand.width_profile = WidthProfile{{0, 1}, {0.4f, 0.3f}, {1, 0.8f}};
  // Copied before the call, because the action edits the row in place.
  const WidthProfile kept = *by_hand.width_profile;
  apply_stroke_detail_actions(by_hand, {make_action<T::SetWidthProfileTaper>(0.25f)});
  EXPECT_EQ(*by_hand.width_profile, kept) << "a hand-edited profile matches no preset: the amount changes nothing";
}

// Drawn, the details disable the Stroke panel's rows under a width profile, and nothing is
// recorded from pointing alone.
TEST(StrokeDetails, RowsAreIdleUnderABand) {
  AppearanceItem row = stroke();
  // The body captures the row by reference, so a profile set on it later shows up the next time
  // the panel's items are read.
  test::PanelFrame panel{[&](std::vector<AppAction>&) { stroke_details_body(row); }};
  const auto count_disabled = [&] {
    std::size_t disabled = 0, all = 0;
    // The items are requested again on each call, so the two counts describe the row before and
    // after the profile is set.
    for (const auto& [id, item] : panel.items(500)) {
      ++all;
      disabled += item.second ? 1 : 0;
    }
    return std::pair{disabled, all};
  };
  const auto [free_disabled, free_all] = count_disabled();
  EXPECT_EQ(free_disabled, 0u);
  EXPECT_GT(free_all, 10u) << "cap, join, miter, dashes, markers and profiles";
  row.width_profile = build_width_profile(WidthProfilePreset::Bulge, 1.0f);
  const AppearanceItem before = row;
  const auto [band_disabled, band_all] = count_disabled();
  // Three caps and three joins make six, which leaves at least three for the markers. A lower
  // bound lets other rows go idle too without breaking the test.
  EXPECT_GE(band_disabled, 9u) << "three caps, three joins and the markers at least";
  EXPECT_LT(band_disabled, band_all) << "the profile rows stay live";
  EXPECT_EQ(row.width_profile, before.width_profile);
}

}  // namespace
}  // namespace quoril
