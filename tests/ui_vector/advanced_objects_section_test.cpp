// The Advanced Authoring tab's pure edits: the effect stack's requests, new effects, and
// resampling a mesh or envelope grid to a new size from the old one.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/panel_frame.h"
#include "ui/vector/advanced_objects_section.h"
#include "ui/timeline/rows/row_bodies.h"
#include "ui/vector/panel_text.h"

namespace quoril {
namespace {

std::vector<AdvEffect> three_effects() {
  std::vector<AdvEffect> effects;
  for (std::uint32_t kind = 0; kind < 3; ++kind) effects.push_back(new_live_effect(kind));
  return effects;
}

TEST(AdvancedObjectsSection, EffectRequestsRemoveOrSwap) {
  const AdvEffect wave = new_live_effect(0);
  EXPECT_EQ(wave.amount, 10.0f);
  EXPECT_EQ(wave.frequency, 2.0f);
  EXPECT_EQ(wave.angle, 30.0f);
  EXPECT_EQ(wave.seed, 1u);
  EXPECT_EQ(wave.copies, 3u);
  EXPECT_TRUE(wave.enabled);

  auto effects = three_effects();
  // Remove on the second of three leaves the first and third in order; a move asked in the
  // same frame is dropped.
  EXPECT_TRUE(apply_live_effect_requests(effects, 1, std::pair<std::size_t, std::size_t>{0, 1}));
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].kind, 0u);
  EXPECT_EQ(effects[1].kind, 2u);
  effects = three_effects();
  EXPECT_TRUE(apply_live_effect_requests(effects, std::nullopt, std::pair<std::size_t, std::size_t>{2, 1}));
  EXPECT_EQ(effects[1].kind, 2u);
  EXPECT_EQ(effects[2].kind, 1u);
  EXPECT_FALSE(apply_live_effect_requests(effects, std::nullopt, std::pair<std::size_t, std::size_t>{2, 3}))
      << "a move past the end changes nothing";
  EXPECT_FALSE(apply_live_effect_requests(effects, 7, std::nullopt));
  EXPECT_EQ(effects.size(), 3u);
}

TEST(AdvancedObjectsSection, AGridResamplesFromTheOldOne) {
  AdvMesh mesh{2, 2, {{{0, 0}, {0, 0, 0, 255}}, {{100, 0}, {200, 0, 0, 255}},
                      {{0, 50}, {0, 200, 0, 255}}, {{100, 50}, {0, 0, 200, 255}}}};
  const AdvMesh bigger = resample_mesh(mesh, 3, 3);
  ASSERT_EQ(bigger.points.size(), 9u);
  EXPECT_EQ(bigger.rows, 3);
  EXPECT_EQ(bigger.points[0], mesh.points[0]) << "the corners stay";
  EXPECT_EQ(bigger.points[8], mesh.points[3]);
  EXPECT_NEAR(bigger.points[4].position[0], 50.0f, 1e-3);
  EXPECT_NEAR(bigger.points[4].position[1], 25.0f, 1e-3);
  EXPECT_EQ(bigger.points[2].position, (std::array<float, 2>{100, 0})) << "row-major: the first row's end";

  AdvEnvelope envelope{2, 2, {{0, 0}, {100, 0}, {0, 50}, {100, 50}}, {0, 0, 100, 50}};
  const AdvEnvelope finer = resample_envelope(envelope, 2, 3);
  ASSERT_EQ(finer.points.size(), 6u);
  EXPECT_NEAR(finer.points[1][0], 50.0f, 1e-3);
  EXPECT_EQ(finer.bounds, envelope.bounds);
  // A grid whose nodes do not match its size is left as it is.
  AdvMesh broken = mesh;
  broken.points.pop_back();
  EXPECT_EQ(resample_mesh(broken, 3, 3), broken);
}

TEST(AdvancedObjectsSection, CreateButtonsFollowTheQualifyingPaths) {
  for (std::uint64_t paths : {0u, 1u, 2u, 3u})
    for (std::uint8_t kind = 0; kind < 5; ++kind)
      EXPECT_EQ(advanced_make_enabled(kind, paths), kind == 0 ? paths == 2 : paths == 1)
          << int(kind) << " with " << paths << " paths";
  // Points that all coincide still map into the editor, at its margin.
  const auto at = mesh_editor_position({5, 5}, {5, 5, 5, 5}, {100, 200}, 280, 180);
  EXPECT_EQ(at, (std::array<float, 2>{112, 212}));
  const auto far = mesh_editor_position({15, 5}, {5, 5, 15, 5}, {0, 0}, 280, 180);
  EXPECT_FLOAT_EQ(far[0], 12 + 10 * (256.0f / 10)) << "the wider axis sets the one scale";
}

// A drag of 10 points moves a labelled value by 2.5 and a point's coordinate by 5, held to
// their ranges; a row left alone reports nothing.
TEST(SharedNumberRows, DragSpeedsAndRanges) {
  float bias = 1.0f, steep = 9.5f;
  std::array<float, 2> point{0, 0};
  bool any = false;
  test::PanelFrame panel{[&](std::vector<AppAction>&) {
    any |= labelled_value_row("Spacing bias", bias, "", 0.1f, 10.0f);
    any |= labelled_value_row("Color bias", steep, "", 0.1f, 10.0f);
    any |= point_xy_row(point);
  }};
  const auto found = panel.items(100);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_FALSE(any);
  const auto drag = [&](ImGuiID id) {
    const ImVec2 at = found.at(id).first;
    panel.frame(at, false);
    panel.frame(at, true);
    panel.frame({at.x + 10, at.y}, true);
    panel.frame({at.x + 10, at.y}, false);
  };
  const ImGuiID host = ImHashStr("host", 0, 0);
  drag(ImHashStr("##value", 0, ImHashStr("Spacing bias", 0, host)));
  EXPECT_TRUE(any);
  EXPECT_FLOAT_EQ(bias, 3.5f);
  drag(ImHashStr("##value", 0, ImHashStr("Color bias", 0, host)));
  EXPECT_FLOAT_EQ(steep, 10.0f) << "held to the range";
  int axis = 1;
  drag(ImHashStr("##coordinate", 0, ImHashData(&axis, sizeof(axis), ImHashStr("point_xy", 0, host))));
  EXPECT_EQ(point, (std::array<float, 2>{0, 5}));
}

// The ids of the tab's buttons in the headless host.
ImGuiID panel_button(std::string_view key) {
  return ImHashStr(vpanel::text_of(key).c_str(), 0, ImHashStr("advanced_objects", 0, ImHashStr("host", 0, 0)));
}

TEST(AdvancedObjectsPanel, ReleaseAndExpandFollowTheKindAndTheEffectListStopsAtEight) {
  AdvancedObjectsView view;
  test::PanelFrame panel{[&](std::vector<AppAction>& out) { advanced_objects_panel(view, out); }, 2400};
  view.advanced = AdvMesh{2, 2, {{{0, 0}, {}}, {{10, 0}, {}}, {{0, 10}, {}}, {{10, 10}, {}}}};
  auto found = panel.items(700);
  EXPECT_TRUE(found.contains(panel_button("advanced.release")));
  EXPECT_FALSE(found.contains(panel_button("advanced.expand"))) << "a mesh gradient cannot be expanded";

  AdvEffects effects;
  for (std::uint32_t i = 0; i < kLiveEffectLimit - 1; ++i) effects.rows.push_back(new_live_effect(i % 4));
  view.advanced = effects;
  found = panel.items(2400);
  EXPECT_TRUE(found.contains(panel_button("advanced.expand")));
  EXPECT_TRUE(found.contains(panel_button("advanced.effect.add")));
  effects.rows.push_back(new_live_effect(0));
  view.advanced = effects;
  found = panel.items(2400);
  EXPECT_TRUE(found.contains(panel_button("advanced.release"))) << "the whole tab is in view";
  EXPECT_FALSE(found.contains(panel_button("advanced.effect.add")));
  EXPECT_TRUE(panel.actions.empty()) << "pointing alone changes nothing";
}

TEST(AdvancedObjectsPanel, TwoPathsMakeABlend) {
  AdvancedObjectsView view{2, std::nullopt};
  test::PanelFrame panel{[&](std::vector<AppAction>& out) { advanced_objects_panel(view, out); }};
  const auto found = panel.items(120);
  const auto blend = found.find(panel_button("advanced.make.blend"));
  ASSERT_NE(blend, found.end());
  EXPECT_FALSE(blend->second.second);
  const auto mesh = found.find(panel_button("advanced.make.mesh"));
  ASSERT_NE(mesh, found.end());
  EXPECT_TRUE(mesh->second.second) << "a mesh is made from one path";
  panel.click(blend->second.first);
  ASSERT_EQ(panel.actions.size(), 1u);
  EXPECT_EQ(panel.actions[0].tag, ActionTag::MakeAdvancedObject);
  EXPECT_EQ(*panel.actions[0].get<std::uint8_t>(), 0u);
}

}  // namespace
}  // namespace quoril
