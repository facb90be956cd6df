// The Appearance panel's summaries of the selection: the objects grouped by graphic layer (one
// group per layer, in the order its first object comes) and the Fill and Stroke rows' state
// (the first object's row, mixed when another object's row paints or shows differently).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <tuple>

#include "support/panel_frame.h"
#include "ui/appearance/appearance_panel.h"

namespace quoril {
namespace {

TEST(AppearanceLayerGroups, EachLayerGetsOneGroupInTheOrderOfItsFirstObject) {
  const std::vector<AppearanceLayerRow> layers{{"A", 10, 1, true}, {"B", 20, 2, false}};
  // The four objects name layers 10, 20, 10 and 30, which gives three groups: "three" joins "one"
  // although "two" comes between them, and 30, which is not in `layers`, still gets a group so
  // that its object is not lost.
  const auto groups = group_objects_by_layer({{10, "one"}, {20, "two"}, {10, "three"}, {30, "stray"}}, layers);
  ASSERT_EQ(groups.size(), 3u);
  ASSERT_TRUE(groups[0].layer);
  EXPECT_EQ(groups[0].layer->name, "A");
  EXPECT_EQ(groups[0].objects, (std::vector<std::string>{"one", "three"}));
  ASSERT_TRUE(groups[1].layer);
  EXPECT_EQ(groups[1].layer->index, 2u);
  EXPECT_FALSE(groups[1].layer->editable) << "a locked layer keeps its header, with the note";
  EXPECT_FALSE(groups[2].layer) << "a layer the table does not hold has no header";
  EXPECT_EQ(groups[2].objects, (std::vector<std::string>{"stray"}));
  EXPECT_TRUE(group_objects_by_layer({}, layers).empty());
}

// A header's button in the headless host: the layer's name in its group's scope.
ImGuiID header_button(int group, const char* name) {
  // Rebuilds the ImGui id from the outside in: the window's name "host" hashed from seed 0, then
  // the group's index as the raw bytes of an int, then the label. The hashes are chained as seeds,
  // so renaming the window, or pushing the index as another type, gives a different id and the
  // lookup by id misses.
  return ImHashStr(name, 0, ImHashData(&group, sizeof(group), ImHashStr("host", 0, 0)));
}

TEST(AppearanceLayerGroups, AHeaderActivatesItsLayerLockedOrNot) {
  const std::vector<AppearanceLayerRow> layers{{"A", 10, 1, true}, {"B", 20, 2, false}};
  const auto groups = group_objects_by_layer({{10, "one"}, {20, "two"}, {10, "three"}, {30, "stray"}}, layers);
  // The lambda holds `groups` by reference, so `groups` has to outlive the panel that draws it.
  test::PanelFrame panel{[&](std::vector<AppAction>& out) { appearance_layer_groups(groups, out); }};
  const auto found = panel.items(200);
  EXPECT_EQ(found.size(), 2u) << "two headers; the third group has none and object names are not buttons";
  // The locked layer B is clicked first. The group numbers 1 and 0 only find the button; the
  // action must carry the layer's own index from the table, 2 and 1, not the group's position or
  // the layer ids 20 and 10.
  for (const auto& [group, name, index] : {std::tuple{1, "B", 2u}, std::tuple{0, "A", 1u}}) {
    const auto button = found.find(header_button(group, name));
    ASSERT_NE(button, found.end()) << name;
    EXPECT_FALSE(button->second.second) << "a locked layer's header still works";
    // Emptied before the click so that the size check counts this click's actions alone.
    panel.actions.clear();
    panel.click(button->second.first);
    ASSERT_EQ(panel.actions.size(), 1u) << name;
    EXPECT_EQ(panel.actions[0].tag, ActionTag::SetActiveLayer);
    EXPECT_EQ(*panel.actions[0].get<std::uint64_t>(), index);
  }
  test::PanelFrame empty{[&](std::vector<AppAction>& out) { appearance_layer_groups({}, out); }};
  EXPECT_TRUE(empty.items(100).empty());
}

// Fields other than these three keep their defaults, so two rows made here can differ only in
// kind, paint and visibility.
AppearanceItem paint_row(AppearanceRowKind kind, VectorPaint paint, bool visible = true) {
  AppearanceItem row;
  row.kind = kind;
  row.paint = std::move(paint);
  row.visible = visible;
  return row;
}

TEST(AppearancePaintRows, TheFirstRowOfAKindShowsAndDifferencesReadAsMixed) {
  const SolidPaint red{{220, 0, 0, 255}, std::nullopt, 1.0f};
  // The blue second fill is there to be ignored: if later rows counted, this stack beside another
  // could read as mixed for the wrong reason.
  const std::vector<AppearanceItem> red_fill{paint_row(AppearanceRowKind::Fill, red),
                                             paint_row(AppearanceRowKind::Fill, SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f})};
  const std::vector<AppearanceItem> hidden_red{paint_row(AppearanceRowKind::Fill, red, false)};
  const std::vector<AppearanceItem> gradient{paint_row(AppearanceRowKind::Fill, GradientPaint{})};
  const std::vector<AppearanceItem> stroke_only{paint_row(AppearanceRowKind::Stroke, red)};
  struct Case {
    const char* name;
    // Pointers to the stacks declared above, one per selected object; their order matters, since
    // the first one supplies the state that is shown.
    std::vector<const std::vector<AppearanceItem>*> stacks;
    bool mixed, gradient;
  };
  const Case cases[] = {
      {"one object", {&red_fill}, false, false},
      {"the same first fill twice", {&red_fill, &red_fill}, false, false},
      {"one fill hidden", {&red_fill, &hidden_red}, true, false},
      {"a gradient beside a colour", {&gradient, &red_fill}, true, true},
      {"an object without a fill", {&red_fill, &stroke_only}, true, false},
  };
  // The hidden fill has the same red as the first object's, so visibility alone makes that case
  // mixed. With the gradient stack first, the state is both a gradient and mixed.
  for (const Case& c : cases) {
    const PaintRowState state = paint_row_state(c.stacks, AppearanceRowKind::Fill);
    EXPECT_EQ(state.mixed, c.mixed) << c.name;
    EXPECT_EQ(state.gradient, c.gradient) << c.name;
  }
  const PaintRowState first = paint_row_state(std::vector<const std::vector<AppearanceItem>*>{&red_fill},
                                              AppearanceRowKind::Fill);
  EXPECT_EQ(first.rgba, (Rgba8Bytes{220, 0, 0, 255})) << "the first fill row's colour, not the second";
  // Rows missing from both objects agree with each other, unlike the case above where only one
  // object lacks the fill.
  const PaintRowState no_stroke = paint_row_state(std::vector<const std::vector<AppearanceItem>*>{&red_fill, &red_fill},
                                                  AppearanceRowKind::Stroke);
  EXPECT_FALSE(no_stroke.mixed) << "no stroke in either";
  EXPECT_FALSE(no_stroke.visible) << "a missing stroke does not read as shown";
}

}  // namespace
}  // namespace quoril
