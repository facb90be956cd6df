// The layers panel's ruler badges on the open document: which layers carry one, and what the
// badge's click and its menu do to the rulers, to the undo history and to the stored form.
#include <gtest/gtest.h>

#include "app/app_commands.h"
#include "app/layer_rulers_host.h"
#include "app_fixture.h"
#include "document/view_aids.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

using T = ActionTag;

struct ThreeLayers {
  test::FakeApp f;
  App& app = f.app;
  std::uint64_t bottom = 0, middle = 0, top = 0;
  ThreeLayers() {
    app.live = test::make_document(app, 200, 100, std::nullopt, false);
    run_app_action(app, make_action<T::NewLayer>());
    run_app_action(app, make_action<T::NewLayer>());
    const auto& l = app.live->content.layers_state.layers;
    bottom = l[0].id, middle = l[1].id, top = l[2].id;
    // As a loaded file holds them: a hidden ruler on the bottom layer, a shown one in the middle.
    app.live->content.rulers = {RulerData{bottom, 1, {10, 10}, {90, 10}, false, false},
                                RulerData{middle, 3, {50, 50}, {80, 50}, true, true}};
  }
  const std::vector<RulerData>& stored() const { return app.live->content.rulers; }
  std::size_t steps() const { return app.live->content.undo_history->undo.size(); }
  void activate(std::uint64_t index) { run_app_action(app, make_action<T::SetActiveLayer>(index)); }
};

TEST(LayerRulersHost, BadgesFollowTheStoredRulersAndTheClickHidesInPlace) {
  ThreeLayers d;
  EXPECT_EQ(layer_rulers_of(d.app), (LayerRulerList{{d.bottom, {false, false}}, {d.middle, {true, true}}}));
  const std::size_t start = d.steps();
  // The click on the bottom layer's badge (not the active one) and on the middle one's.
  run_app_action(d.app, ruler_badge_click(d.bottom, {false, false}));
  d.activate(1);
  run_app_action(d.app, ruler_badge_click(d.middle, {true, true}));
  EXPECT_TRUE(d.stored()[0].visible);
  EXPECT_FALSE(d.stored()[1].visible);
  EXPECT_EQ(layer_rulers_of(d.app), (LayerRulerList{{d.bottom, {true, false}}, {d.middle, {false, true}}}))
      << "the active layer's ruler is the live one";
  EXPECT_EQ(d.steps(), start) << "showing and hiding leaves no undo step";
  // A layer without a ruler and an id of no layer change nothing.
  run_app_action(d.app, make_action<T::SetRulerVisibility>(payload::U64U8{d.top, 0}));
  run_app_action(d.app, make_action<T::SetRulerVisibility>(payload::U64U8{999, 0}));
  EXPECT_EQ(layer_rulers_of(d.app).size(), 2u);
}

TEST(LayerRulersHost, ScopeMoveAndDeleteAreUndoSteps) {
  ThreeLayers d;
  d.activate(2);  // the top layer, which has no ruler
  const std::size_t start = d.steps();

  run_app_action(d.app, make_action<T::ShowRulerInAllLayers>(payload::U64U8{d.bottom, 1}));
  run_app_action(d.app, make_action<T::ShowRulerInAllLayers>(payload::U64U8{d.bottom, 1}));
  EXPECT_TRUE(d.stored()[0].all_layers);
  EXPECT_EQ(d.steps(), start + 1) << "the scope it already has records nothing";

  // The middle layer's ruler moves onto the top layer, points and all.
  run_app_action(d.app, make_action<T::MoveRulerToActiveLayer>(d.middle));
  EXPECT_EQ(layer_rulers_of(d.app), (LayerRulerList{{d.bottom, {false, true}}, {d.top, {true, true}}}));
  EXPECT_EQ(d.steps(), start + 2);
  // Refused: the active layer now has a ruler; the owner is the active layer; no ruler.
  run_app_action(d.app, make_action<T::MoveRulerToActiveLayer>(d.bottom));
  run_app_action(d.app, make_action<T::MoveRulerToActiveLayer>(d.top));
  run_app_action(d.app, make_action<T::MoveRulerToActiveLayer>(d.middle));
  EXPECT_EQ(d.steps(), start + 2);

  // Deleting the active layer's ruler and another layer's.
  run_app_action(d.app, make_action<T::DeleteRuler>(d.top));
  run_app_action(d.app, make_action<T::DeleteRuler>(d.bottom));
  EXPECT_TRUE(layer_rulers_of(d.app).empty());
  EXPECT_TRUE(d.stored().empty());
  run_app_action(d.app, make_action<T::DeleteRuler>(d.bottom));
  EXPECT_EQ(d.steps(), start + 4);

  // Each undo brings one change back, the move as one step.
  run_app_action(d.app, make_action<T::Undo>());
  run_app_action(d.app, make_action<T::Undo>());
  EXPECT_EQ(layer_rulers_of(d.app), (LayerRulerList{{d.bottom, {false, true}}, {d.top, {true, true}}}));
  run_app_action(d.app, make_action<T::Undo>());
  EXPECT_EQ(layer_rulers_of(d.app), (LayerRulerList{{d.bottom, {false, true}}, {d.middle, {true, true}}}));
  ASSERT_EQ(d.stored().size(), 2u);
  EXPECT_EQ(d.stored()[1], (RulerData{d.middle, 3, {50, 50}, {80, 50}, true, true}));
  run_app_action(d.app, make_action<T::Undo>());
  EXPECT_FALSE(d.stored()[0].all_layers);
  run_app_action(d.app, make_action<T::Redo>());
  run_app_action(d.app, make_action<T::Redo>());
  EXPECT_EQ(layer_rulers_of(d.app), (LayerRulerList{{d.bottom, {false, true}}, {d.top, {true, true}}}));
}

}  // namespace
}  // namespace quoril
