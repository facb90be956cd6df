// The bottom layer is the paper: a press of a painting tool there first adds an empty raster
// layer above it, as an undo step of its own, and paints there. Presses that would not paint
// the paper's pixels (its mask, the Quick Mask, a locked paper, a tool without pixels to lay)
// add nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/commands/app_commands.h"
#include "app/panels/layers_panel_host.h"
#include "app/selection/selection_host.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "ui/commands/app_action.h"
#include "app/tools/vector_mask_points.h"

namespace quoril {
namespace {

using T = ActionTag;

struct PaperBase : ::testing::Test {
  test::TempFolder config{"quoril-paper-base"};
  test::FakeApp fake;
  App& app = fake.app;
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    app.live = test::make_document(app, 64, 48, std::nullopt, false);
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  std::size_t undo_steps() { return app.live->content.undo_history->undo.size(); }
};

TEST_F(PaperBase, APaintingPressOnThePaperPaintsANewLayerAboveIt) {
  for (ToolApplier applier : {ToolApplier::Brush, ToolApplier::Eraser, ToolApplier::Smudge, ToolApplier::Blur}) {
    app.live = test::make_document(app, 64, 48, std::nullopt, false);
    ASSERT_EQ(layers().layers.size(), 1u);
    const std::uint64_t paper = layers().layers[0].id;
    paint_above_paper_base(app, applier);
    ASSERT_EQ(layers().layers.size(), 2u) << int(applier);
    EXPECT_EQ(layers().layers[0].id, paper) << "the paper stays at the bottom";
    EXPECT_EQ(layers().active_layer, 1u);
    EXPECT_EQ(layers().layers[1].name, "Layer 1");
    EXPECT_EQ(undo_steps(), 1u) << "the addition is its own step";
    // The new layer is not the paper: the next press paints it as it is.
    paint_above_paper_base(app, applier);
    EXPECT_EQ(layers().layers.size(), 2u);
    run_app_action(app, make_action<T::Undo>());
    EXPECT_EQ(layers().layers.size(), 1u);
    EXPECT_EQ(layers().active_layer, 0u);
  }
}

TEST_F(PaperBase, PressesThatWouldNotPaintThePaperAddNothing) {
  struct Case {
    const char* what;
    ToolApplier applier;
    std::function<void(App&)> prepare;
  };
  const auto none = [](App&) {};
  const Case cases[] = {
      {"a locked paper", ToolApplier::Brush, [](App& a) { a.live->content.layers_state.layers[0].locked = true; }},
      {"Clone without an aimed source only asks for one", ToolApplier::CloneHeal, none},
      {"the Fill tool has rules of its own", ToolApplier::Fill, none},
      {"a shape tool has rules of its own", ToolApplier::Shape, none},
      {"a selection tool paints nothing", ToolApplier::RectEllipseSelect, none},
      {"the paper's mask is the target",
       ToolApplier::Brush,
       [](App& a) {
         run_app_action(a, make_action<T::AddLayerMask>());
         set_layer_mask_editing(a, true);
       }},
      {"the Quick Mask is the target", ToolApplier::Smudge, [](App& a) { run_app_action(a, make_action<T::ToggleQuickMask>()); }},
  };
  for (const Case& c : cases) {
    app.live = test::make_document(app, 64, 48, std::nullopt, false);
    c.prepare(app);
    const std::size_t steps = undo_steps();
    paint_above_paper_base(app, c.applier);
    EXPECT_EQ(layers().layers.size(), 1u) << c.what;
    EXPECT_EQ(undo_steps(), steps) << c.what;
    set_layer_mask_editing(app, false);
    if (quick_mask_active(app)) run_app_action(app, make_action<T::ToggleQuickMask>());
  }
}

}  // namespace
}  // namespace quoril
