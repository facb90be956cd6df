// The guide actions on the open document: each is one undo step, undo and redo bring the
// guides back, and the document's stored guides (what a save writes) follow every change.
#include <gtest/gtest.h>

#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/canvas/view_aids_host.h"
#include "app/app_fixture.h"
#include "document/view_aids.h"
#include "edit/undo_history.h"
#include "tools/paint/stroke_snap.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(ViewAidsHost, GuideActionsAreUndoableAndReachTheStoredForm) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  app.live->content.guides = {GuideData{true, 30.0f, true}};  // as a loaded file holds it
  const auto stored = [&]() -> const std::vector<GuideData>& { return app.live->content.guides; };
  const auto steps = [&] { return app.live->content.undo_history->undo.size(); };
  const std::size_t start = steps();

  run_app_action(app, make_action<T::AddGuide>(std::uint8_t{0}));
  run_app_action(app, make_action<T::AddGuide>(std::uint8_t{1}));
  EXPECT_EQ(stored(), (std::vector<GuideData>{{true, 30, true}, {false, 50, true}, {true, 100, true}}))
      << "the loaded guide kept, the new ones through the middle of the canvas";
  // One guide's eye and remove button, as the layers panel's rows send them.
  run_app_action(app, make_action<T::ToggleGuideVisible>(std::uint64_t{1}));
  EXPECT_FALSE(stored()[1].visible);
  run_app_action(app, make_action<T::RemoveGuide>(std::uint64_t{0}));
  EXPECT_EQ(stored(), (std::vector<GuideData>{{false, 50, false}, {true, 100, true}}));
  run_app_action(app, make_action<T::RemoveGuide>(std::uint64_t{7}));
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(stored(), (std::vector<GuideData>{{true, 30, true}, {false, 50, true}, {true, 100, true}}));
  run_app_action(app, make_action<T::ToggleGuides>());
  EXPECT_TRUE(std::none_of(stored().begin(), stored().end(), [](const GuideData& g) { return g.visible; }));
  run_app_action(app, make_action<T::ClearGuides>());
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(steps(), start + 4);
  run_app_action(app, make_action<T::ClearGuides>());
  EXPECT_EQ(steps(), start + 4) << "clearing no guides records nothing";

  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(stored().size(), 3u);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_TRUE(stored()[0].visible);
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(stored(), (std::vector<GuideData>{{true, 30, true}}));
  run_app_action(app, make_action<T::Redo>());
  EXPECT_EQ(stored().size(), 2u);

  // A crop that moves the canvas origin carries the guides with the pixels.
  ASSERT_TRUE(crop_live_canvas(app, 150, 100, -20, 0));
  EXPECT_EQ(stored(), (std::vector<GuideData>{{true, 10, true}, {false, 50, true}}));
  // Its undo puts them back where they were; the redo moves them again.
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(app.live->content.width, 200u);
  EXPECT_EQ(stored(), (std::vector<GuideData>{{true, 30, true}, {false, 50, true}}));
  run_app_action(app, make_action<T::Redo>());
  EXPECT_EQ(stored(), (std::vector<GuideData>{{true, 10, true}, {false, 50, true}}));

  // A visible guide pulls a stroke that starts near it.
  SnapAids snap;
  snap.ruler_snapping = true;
  std::vector<SnapGuide> guides;
  add_view_aids_to_snap(app, snap, guides);
  StrokeSnapState state;
  const SnapPoint p = snap_stroke_point(state, snap, 0, {12, 70});
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 70);
}

}  // namespace
}  // namespace quoril
