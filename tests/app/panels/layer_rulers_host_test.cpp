// What the layers panel reads of the open document's drawing aids: which layers carry a ruler
// badge, shown or hidden, in one layer or all, whichever layer is active; and the rows of the
// "Guides & Rulers" section.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands/app_commands.h"
#include "app/panels/layer_rulers_host.h"
#include "app/canvas/view_aids_host.h"
#include "app/app_fixture.h"
#include "document/view_aids.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(LayerRulersHost, BadgesFollowTheStoredRulersWhicheverLayerIsActive) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  run_app_action(app, make_action<T::NewLayer>());
  run_app_action(app, make_action<T::NewLayer>());
  const auto& l = app.live->content.layers_state.layers;
  const std::uint64_t bottom = l[0].id, middle = l[1].id, top = l[2].id;
  // As a loaded file holds them: a hidden ruler on the bottom layer, one in the middle shown in
  // every layer, and a stored entry of no kind, which is no ruler.
  app.live->content.rulers = {RulerData{bottom, 1, {10, 10}, {90, 10}, false, false},
                              RulerData{middle, 3, {50, 50}, {80, 50}, true, true},
                              RulerData{top, 0, {0, 0}, {0, 0}, true, false}};
  // In any order: the active layer's ruler is the live one.
  const auto badges = [&] {
    LayerRulerList list = layer_rulers_of(app);
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return list;
  };
  LayerRulerList expected{{bottom, {false, false}}, {middle, {true, true}}};
  std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (std::uint64_t active : {2u, 1u, 0u}) {
    run_app_action(app, make_action<T::SetActiveLayer>(active));
    EXPECT_EQ(badges(), expected) << "active layer " << active;
  }
  app.live.reset();
  EXPECT_TRUE(layer_rulers_of(app).empty());
}

TEST(LayerRulersHost, GuidesFillTheirSlots) {
  test::FakeApp f;
  App& app = f.app;
  EXPECT_FALSE(drawing_aids_shown(drawing_aids_of(app))) << "no document";
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  app.live->content.guides = {GuideData{true, 30.0f, true}, GuideData{false, 40.0f, false}};
  const DrawingAidsView view = drawing_aids_of(app);
  EXPECT_EQ(view.guides[0], 1);
  EXPECT_EQ(view.guides[1], 0);
  EXPECT_EQ(view.guides[2], kEmptyGuideSlot);
  EXPECT_EQ(view.symmetry_mode, 0);
  EXPECT_EQ(view.perspective_mode, 0);
}

TEST(LayerRulersHost, SymmetryAndPerspectiveRowsFollowTheirSetupAndTheRowsButtons) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  run_app_action(app, make_action<T::SetSymmetryMode>(std::uint8_t{3}));
  run_app_action(app, make_action<T::SetPerspectiveKind>(std::uint8_t{2}));
  DrawingAidsView view = drawing_aids_of(app);
  EXPECT_EQ(view.symmetry_mode, 3);
  EXPECT_EQ(view.perspective_mode, 2) << "the points in use, placed or not";
  // Each row's eye, then its remove button, as the section queues them.
  std::vector<DrawingAidRow> rows = drawing_aid_rows(view);
  ASSERT_EQ(rows.size(), 2u);
  run_app_action(app, std::move(rows[0].toggle));
  run_app_action(app, std::move(rows[1].toggle));
  view = drawing_aids_of(app);
  EXPECT_FALSE(view.perspective_visible);
  EXPECT_FALSE(view.symmetry_visible);
  rows = drawing_aid_rows(view);
  run_app_action(app, std::move(rows[0].remove));
  run_app_action(app, std::move(rows[1].remove));
  EXPECT_FALSE(drawing_aids_shown(drawing_aids_of(app)));
}

}  // namespace
}  // namespace quoril
