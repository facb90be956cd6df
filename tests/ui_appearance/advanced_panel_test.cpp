// The Advanced Authoring panel's rules: which create buttons a selection enables, how a mesh
// or envelope grid is resampled when its size changes, how the effect rows' move and remove
// requests edit the stack, and that a frame in which nothing was edited posts nothing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "support/headless_imgui.h"
#include "ui/appearance/advanced_panel.h"

namespace quoril {
namespace {

TEST(AdvancedPanel, CreateButtonsFollowTheSelectionCount) {
  struct Case {
    std::size_t selected;
    bool blend, others;
  };
  for (const Case c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, false, false}}) {
    EXPECT_EQ(advanced_kind_enabled(0, c.selected), c.blend) << c.selected;
    for (std::uint8_t kind = 1; kind < 5; ++kind) EXPECT_EQ(advanced_kind_enabled(kind, c.selected), c.others) << c.selected;
  }
}

// A 2 x 2 mesh grown to 3 x 3 keeps its corners and takes the new nodes from the old grid:
// the middle one is the old grid's centre in position and colour.
TEST(AdvancedPanel, AGrownMeshTakesItsNewNodesFromTheOldGrid) {
  const std::vector<MeshPoint> old{{{0, 0}, {255, 0, 0, 255}},
                                   {{100, 0}, {0, 255, 0, 255}},
                                   {{0, 50}, {0, 0, 255, 255}},
                                   {{100, 50}, {255, 255, 255, 255}}};
  const std::vector<MeshPoint> grown = resampled_mesh_nodes(2, 2, old, 3, 3);
  ASSERT_EQ(grown.size(), 9u);
  EXPECT_EQ(grown[0], old[0]);
  EXPECT_EQ(grown[2], old[1]);
  EXPECT_EQ(grown[6], old[2]);
  EXPECT_EQ(grown[8], old[3]);
  EXPECT_FLOAT_EQ(grown[4].position[0], 50.0f);
  EXPECT_FLOAT_EQ(grown[4].position[1], 25.0f);
  // The four corner colours averaged: (255+0+0+255)/4 and so on, within rounding.
  EXPECT_NEAR(grown[4].color[0], 128, 1);
  EXPECT_NEAR(grown[4].color[1], 128, 1);
  EXPECT_NEAR(grown[4].color[2], 128, 1);
  EXPECT_EQ(grown[4].color[3], 255);
  EXPECT_FLOAT_EQ(grown[1].position[0], 50.0f);  // the top edge's middle
  EXPECT_FLOAT_EQ(grown[1].position[1], 0.0f);

  // An envelope's control points follow the same rule, and shrinking keeps the corners.
  const std::vector<Vec2f> points{{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}, {0, 20}, {10, 20}, {20, 30}};
  const std::vector<Vec2f> shrunk = resampled_control_points(3, 3, points, 2, 2);
  EXPECT_EQ(shrunk, (std::vector<Vec2f>{{0, 0}, {20, 0}, {0, 20}, {20, 30}}));
  // A grid whose node list does not match its size gives nodes at the origin, never a read past it.
  EXPECT_EQ(resampled_control_points(3, 3, std::vector<Vec2f>{{5, 5}}, 2, 2), (std::vector<Vec2f>(4, Vec2f{0, 0})));
}

TEST(AdvancedPanel, EffectRequestsRemoveOrSwapWithinTheStack) {
  std::vector<AdvEffect> three{new_live_effect(0), new_live_effect(1), new_live_effect(2)};
  struct Case {
    EffectRequests requests;
    std::vector<std::uint32_t> kinds;  // the stack's kinds after
    bool changed;
  };
  const Case cases[] = {
      {{std::nullopt, 1}, {0, 2}, true},                          // Remove on the second of three
      {{std::pair<std::size_t, std::size_t>{0, 1}, 2}, {0, 1}, true},  // a remove drops a move of the same frame
      {{std::pair<std::size_t, std::size_t>{2, 1}, std::nullopt}, {0, 2, 1}, true},
      {{std::pair<std::size_t, std::size_t>{2, 3}, std::nullopt}, {0, 1, 2}, false},  // past the last
      {{std::nullopt, 3}, {0, 1, 2}, false},
      {{}, {0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    std::vector<AdvEffect> stack = three;
    EXPECT_EQ(apply_effect_requests(stack, c.requests), c.changed);
    std::vector<std::uint32_t> kinds;
    for (const AdvEffect& e : stack) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
  const AdvEffect added = new_live_effect(3);
  EXPECT_EQ(added.kind, 3u);
  EXPECT_TRUE(added.enabled);
  EXPECT_EQ(added.amount, 10.0f);
  EXPECT_EQ(added.frequency, 2.0f);
  EXPECT_EQ(added.angle, 30.0f);
  EXPECT_EQ(added.seed, 1u);
  EXPECT_EQ(added.copies, 3u);
}

TEST(AdvancedPanel, ARememberedNodeIsLimitedToTheLastNode) {
  EXPECT_EQ(clamped_node_index(15, 9), 8u);  // left from a larger mesh
  EXPECT_EQ(clamped_node_index(4, 9), 4u);
  EXPECT_EQ(clamped_node_index(3, 0), 0u);
  EXPECT_EQ(clamped_node_index(-2, 4), 0u);
}

// Every kind's rows drawn for a few frames with no input post nothing: an update goes out
// only when a row changed the copy.
TEST(AdvancedPanel, AFrameWithoutAnEditPostsNothing) {
  test::HeadlessImGui toolkit{ImVec2(600, 900)};
  AdvMesh mesh{2, 2, {{{0, 0}, {}}, {{10, 0}, {}}, {{0, 10}, {}}, {{10, 10}, {}}}};
  AdvBlend blend;
  blend.steps = 4;
  blend.spacing = blend.color_bias = 1.0f;
  blend.end_style.fill = Rgba8Bytes{1, 2, 3, 255};
  const std::vector<AdvParameters> kinds{blend, mesh, AdvEnvelope{2, 2, {{0, 0}, {5, 0}, {0, 5}, {5, 5}}, {}},
                                         AdvPerspective{}, AdvEffects{{new_live_effect(0), new_live_effect(3)}}};
  for (const AdvParameters& p : kinds) {
    std::vector<AppAction> actions;
    for (int frame = 0; frame < 3; ++frame) {
      ImGui::GetIO().MousePos = ImVec2(-100, -100);
      ImGui::NewFrame();
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({600, 900});
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      advanced_objects_panel({true, 1, p}, actions);
      ImGui::End();
      ImGui::Render();
    }
    EXPECT_TRUE(actions.empty()) << p.index();
  }
}

}  // namespace
}  // namespace quoril
