#include "color/panels/filter_panel_model.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TEST(FilterPanelModel, RowsBindToTheSettings) {
  FilterSettings s = new_filter_settings(13);  // Median
  auto rows = filter_panel_rows(s);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].param, "MedianRadius");
  EXPECT_EQ(rows[0].kind, FilterRowKind::Int);
  *rows[0].int_value = 9;
  *rows[1].value = 0;
  EXPECT_EQ(std::get<MedianFilter>(s), (MedianFilter{9, 0}));
  for (std::uint8_t k : {std::uint8_t{2}, std::uint8_t{4}, std::uint8_t{7}}) {
    FilterSettings none = new_filter_settings(k);
    EXPECT_TRUE(filter_panel_label_params(none).empty()) << int(k);
  }
  FilterSettings edges = new_filter_settings(17);
  EXPECT_TRUE(filter_panel_label_params(edges).empty());
  EXPECT_EQ(filter_panel_rows(edges).size(), 1u);  // the invert check box
  EXPECT_EQ(filter_panel_label_params(new_filter_settings(3)).size(), 3u);
  EXPECT_FALSE(filter_description(new_filter_settings(7)).empty());
  EXPECT_FALSE(filter_hint(new_filter_settings(2)).empty());
}

TEST(FilterPanelModel, RulesAfterTheRows) {
  FilterSettings post = PosterizeData{300};
  EXPECT_TRUE(apply_panel_rules(post, false));
  EXPECT_EQ(std::get<PosterizeData>(post).levels, 256u);
  FilterSettings median = MedianFilter{0, 50};
  apply_panel_rules(median, false);
  EXPECT_EQ(std::get<MedianFilter>(median).radius, 1u);
  FilterSettings motion = MotionBlurFilter{10, 1};
  apply_panel_rules(motion, false);
  EXPECT_EQ(std::get<MotionBlurFilter>(motion).distance, 2u);

  ChannelLevels lv;
  lv.master.input_black = 0.995f;
  lv.master.input_white = 0.99f;
  FilterSettings levels = lv;
  apply_panel_rules(levels, false);
  EXPECT_EQ(std::get<ChannelLevels>(levels).master.input_white, 1.0f);

  FilterSettings cta = ColorToAlphaFilter{0.7f, 0.4f, {255, 255, 255}};
  apply_panel_rules(cta, true);  // the opacity row moved: transparency follows it down
  EXPECT_EQ(std::get<ColorToAlphaFilter>(cta).transparency, 0.4f);
  cta = ColorToAlphaFilter{0.7f, 0.4f, {255, 255, 255}};
  apply_panel_rules(cta, false);  // the transparency row moved: opacity is pushed up
  EXPECT_EQ(std::get<ColorToAlphaFilter>(cta).opacity, 0.7f);

  FilterSettings threshold = ThresholdFilter{0.9f};
  EXPECT_TRUE(reset_filter_settings(threshold));
  EXPECT_EQ(std::get<ThresholdFilter>(threshold).level, 0.5f);
  FilterSettings blur = GaussianBlurFilter{9};
  EXPECT_FALSE(reset_filter_settings(blur));
  EXPECT_EQ(halftone_readout(300, 85), "About 3.5 px per dot at 300 DPI");
}

}  // namespace
}  // namespace quoril

#include "color/panels/option_rows_model.h"

namespace quoril {
namespace {

TEST(OptionRows, LevelsAutoClipsEachChannel) {
  LayerHistogram h{};
  for (int v = 0; v < 100; ++v) h[1][v] = 10;  // red: 1000 counts over 0..99
  h[2][77] = 500;                              // green: one value only
  ChannelLevels lv;                            // blue: empty
  lv.master.gamma = 2;
  levels_auto(lv, h);
  EXPECT_TRUE(lv.per_channel);
  EXPECT_EQ(lv.red, (LevelsData{0, 99 / 255.0f, 1, 0, 1}));
  EXPECT_EQ(lv.green, (LevelsData{0, 1, 1, 0, 1}));
  EXPECT_EQ(lv.blue, (LevelsData{0, 1, 1, 0, 1}));
  EXPECT_EQ(lv.master.gamma, 2);
  levels_reset(lv);
  EXPECT_FALSE(lv.per_channel);
  EXPECT_EQ(lv.master, LevelsData{});
}

TEST(OptionRows, GradientStopsAndPresets) {
  GradientMapData map = gradient_map_stops_from(gradient_map_presets()[3].stops);  // Heat
  EXPECT_EQ(map.stop_count, 4);
  map.selected_stop = 3;
  EXPECT_TRUE(remove_selected_stop(map));
  EXPECT_EQ(map.stop_count, 3);
  EXPECT_EQ(map.selected_stop, 2);
  EXPECT_TRUE(remove_selected_stop(map));
  EXPECT_FALSE(remove_selected_stop(map));  // two stops stay
  map.reverse = true;
  apply_gradient_preset(map, gradient_map_presets()[1]);
  EXPECT_TRUE(map.reverse);
  EXPECT_EQ(map.stops[1].position, 0.55f);
  const GradientPresetStop one[] = {{2.0f, {9, 9, 9}}};
  const GradientMapData single = gradient_map_stops_from(one);
  EXPECT_EQ(single.stop_count, 2);
  EXPECT_EQ(single.stops[0].position, 1.0f);
  EXPECT_EQ(single.stops[1].color, (Rgb8{255, 255, 255}));

  ColorBalanceData cb;
  cb.preserve_luminosity = false;
  cb.midtones[1] = 0.4f;
  color_balance_reset(cb);
  EXPECT_TRUE(cb.preserve_luminosity);
  EXPECT_EQ(cb.midtones[1], 0.0f);
}

}  // namespace
}  // namespace quoril
