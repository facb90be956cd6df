// The App's side of the layers panel: vector-mask point editing and the hidden active-layer
// highlight follow the panel's actions and the layers chosen afterwards.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/layers_panel_state.h"
#include "app/commands/app_commands.h"
#include "app/panels/layers_panel_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_mask_points.h"
#include "app/app_fixture.h"
#include "app/panels/vector_panel_commands.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/selection_channel.h"
#include "edit/undo_history.h"
#include "ui/layers/layer_actions.h"

namespace quoril {
namespace {

using T = ActionTag;

// The routes only ask whether a layer has a vector mask: a stand-in pointer, never read.
SharedRecord<VectorMask> stand_in_vector_mask() {
  static const int stand_in = 0;
  return SharedRecord<VectorMask>(reinterpret_cast<const VectorMask*>(&stand_in), [](const VectorMask*) {});
}

struct TwoLayers {
  test::FakeApp f;
  App& app = f.app;
  TwoLayers() {
    app.live = test::make_document(app, 64, 32, std::nullopt, false);
    run_app_action(app, make_action<T::NewLayer>());
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
};

TEST(LayersPanelRoutes, VectorMaskEditingNeedsAnUnlockedMaskAndEndsWithMaskPaintingOrAnotherLayer) {
  TwoLayers d;
  App& app = d.app;
  ASSERT_EQ(d.layers().layers.size(), 2u);
  ASSERT_EQ(d.layers().active_layer, 1u);
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  EXPECT_FALSE(editing_vector_mask_points(app)) << "the layer has no vector mask";

  d.layers().layers[1].vector_mask = stand_in_vector_mask();
  d.layers().layers[1].locked = true;
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  EXPECT_FALSE(editing_vector_mask_points(app)) << "a locked layer's points stay as they are";

  d.layers().layers[1].locked = false;
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  EXPECT_TRUE(editing_vector_mask_points(app));
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  EXPECT_FALSE(editing_vector_mask_points(app)) << "a second toggle ends it";

  // Painting on the raster mask ends point editing.
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  run_app_action(app, make_action<T::SetMaskEditing>(std::uint8_t{1}));
  EXPECT_FALSE(editing_vector_mask_points(app));
  run_app_action(app, make_action<T::SetMaskEditing>(std::uint8_t{0}));

  // Choosing the same layer keeps it; another layer ends it, also when it comes back.
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  run_app_action(app, make_action<T::SetActiveLayer>(std::uint64_t{1}));
  EXPECT_TRUE(editing_vector_mask_points(app));
  run_app_action(app, make_action<T::SetActiveLayer>(std::uint64_t{0}));
  run_app_action(app, make_action<T::SetActiveLayer>(std::uint64_t{1}));
  EXPECT_FALSE(editing_vector_mask_points(app));
}

// Entering takes Direct Selection and puts brushes back on pixels; leaving gives back the tool
// and the paint target the first entry found, unless the user has picked another tool.
TEST(LayersPanelRoutes, VectorMaskEditingTakesDirectSelectionAndGivesBackToolAndPaintTarget) {
  TwoLayers d;
  App& app = d.app;
  const auto tool = [&] { return app_active_tool(app); };
  const auto choose = [&](ToolId t) { run_app_action(app, make_action<T::SelectTool>(std::uint8_t{t})); };
  (void)app_tool_settings(app);  // the tool routes, as the program makes them at start
  d.layers().layers[1].vector_mask = stand_in_vector_mask();
  choose(tool::kBrush);

  // A locked layer says why and leaves tool and state as they were.
  d.layers().layers[1].locked = true;
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  ASSERT_TRUE(app.status.has_value());
  EXPECT_EQ(app.status->title, "Vector mask is locked");
  EXPECT_EQ(tool(), tool::kBrush);
  EXPECT_FALSE(vector_mask_editing_layer(app).has_value());
  d.layers().layers[1].locked = false;

  set_layer_mask_editing(app, true);
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  EXPECT_EQ(tool(), tool::kDirectSelect);
  EXPECT_FALSE(layer_mask_paint_switch(app)) << "brushes paint pixels while the points are edited";
  set_vector_mask_editing(app, true);  // a second entry keeps what the first one saved
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  EXPECT_FALSE(editing_vector_mask_points(app));
  EXPECT_EQ(tool(), tool::kBrush);
  EXPECT_TRUE(layer_mask_paint_switch(app));
  set_layer_mask_editing(app, false);

  // Locking the layer ends the editing; the tool in hand then was Direct Selection.
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  run_app_action(app, make_action<T::ToggleLayerLock>(std::uint64_t{1}));
  EXPECT_FALSE(vector_mask_editing_layer(app).has_value());
  EXPECT_EQ(tool(), tool::kBrush);
  run_app_action(app, make_action<T::ToggleLayerLock>(std::uint64_t{1}));

  // New Graphic Layer ends it the same way before adding the layer, which one undo removes.
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  run_app_action(app, make_action<T::VectorGraphicLayer>());
  EXPECT_FALSE(vector_mask_editing_layer(app).has_value());
  EXPECT_EQ(tool(), tool::kBrush);
  ASSERT_EQ(d.layers().layers.size(), 3u);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(d.layers().layers.size(), 2u);
  run_app_action(app, make_action<T::SetActiveLayer>(std::uint64_t{1}));

  // Deleting the layer mask ends it the same way.
  d.layers().layers[1].mask = LayerMask{TileGrid(d.layers().tile_count), true};
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  run_app_action(app, make_action<T::DeleteLayerMask>());
  EXPECT_FALSE(vector_mask_editing_layer(app).has_value());
  EXPECT_EQ(tool(), tool::kBrush);
  EXPECT_FALSE(d.layers().layers[1].vector_mask) << "the vector mask goes with it";
  d.layers().layers[1].vector_mask = stand_in_vector_mask();

  // A tool picked meanwhile stays when the editing ends; the toggle then enters again.
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  choose(tool::kEraser);
  EXPECT_FALSE(editing_vector_mask_points(app));
  run_app_action(app, make_action<T::ToggleVectorMaskEditing>());
  EXPECT_EQ(tool(), tool::kDirectSelect);
  choose(tool::kEraser);
  run_app_action(app, make_action<T::SetActiveLayer>(std::uint64_t{0}));
  EXPECT_FALSE(vector_mask_editing_layer(app).has_value());
  EXPECT_EQ(tool(), tool::kEraser);
}

TEST(LayersPanelRoutes, TheHiddenHighlightLastsUntilLayersAreChosenAgain) {
  TwoLayers d;
  App& app = d.app;
  EXPECT_FALSE(active_layer_highlight_hidden(app));
  // Each way of choosing layers shows the highlight again, the same layer included.
  for (const AppAction& choose : {make_action<T::SetActiveLayer>(std::uint64_t{1}),
                                  make_action<T::AddLayerToSelection>(std::uint64_t{0}),
                                  make_action<T::SelectLayerRange>(std::uint64_t{1})}) {
    run_app_action(app, make_action<T::HideActiveLayerHighlight>());
    EXPECT_TRUE(active_layer_highlight_hidden(app));
    run_app_action(app, clone_app_action(choose));
    EXPECT_FALSE(active_layer_highlight_hidden(app)) << action_name(choose.tag);
  }
  // A command that makes another layer active shows it too.
  run_app_action(app, make_action<T::HideActiveLayerHighlight>());
  run_app_action(app, make_action<T::NewLayer>());
  EXPECT_FALSE(active_layer_highlight_hidden(app));
}

// The layer actions that set a state run the panel's and menus' own commands: one undo step
// each where those record one, nothing when the state already holds.
TEST(LayersPanelRoutes, SetToAValueActionsRunTheLayerCommandsAndUndo) {
  test::TempFolder config{"quoril-layer-routes"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);  // the snapping switch saves the preferences
  TwoLayers d;
  App& app = d.app;
  UndoHistory& history = *app.live->content.undo_history;
  const auto steps = [&] { return history.undo.size(); };
  const std::uint64_t top_id = d.layers().layers[1].id;

  // A dragged opacity: one step for the run, ended by the drag's end.
  std::size_t start = steps();
  run_app_action(app, make_action<T::SetLayerOpacityLive>(0.5f));
  run_app_action(app, make_action<T::SetLayerOpacityLive>(0.25f));
  run_app_action(app, make_action<T::FinishLayerPropertyEdit>());
  EXPECT_FLOAT_EQ(d.layers().layers[1].opacity, 0.25f);
  EXPECT_EQ(steps(), start + 1);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_FLOAT_EQ(d.layers().layers[1].opacity, 1.0f);

  // The layer mask switched off and on again; the same state twice is no step.
  run_app_action(app, make_action<T::AddLayerMask>());
  ASSERT_TRUE(d.layers().layers[1].mask);
  start = steps();
  run_app_action(app, make_action<T::EnableLayerMask>(std::uint8_t{1}));
  EXPECT_EQ(steps(), start);
  run_app_action(app, make_action<T::EnableLayerMask>(std::uint8_t{0}));
  run_app_action(app, make_action<T::EnableLayerMask>(std::uint8_t{0}));
  EXPECT_FALSE(d.layers().layers[1].mask->enabled);
  EXPECT_EQ(steps(), start + 1);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_TRUE(d.layers().layers[1].mask->enabled);

  // A folder's mask the same way, and a layer taken out of its folder.
  run_app_action(app, make_action<T::GroupSelectedLayers>());
  ASSERT_TRUE(d.layers().layers[1].folder);
  const std::uint64_t folder = *d.layers().layers[1].folder;
  run_app_action(app, make_action<T::AddFolderMask>(folder));
  ASSERT_TRUE(d.layers().folder_masks.contains(folder));
  run_app_action(app, make_action<T::EnableFolderMask>(payload::U64U8{folder, 0}));
  run_app_action(app, make_action<T::EnableFolderMask>(payload::U64U8{folder, 0}));
  EXPECT_FALSE(d.layers().folder_masks.at(folder).enabled);
  run_app_action(app, make_action<T::EnableFolderMask>(payload::U64U8{folder + 99, 1}));  // no such folder
  start = steps();
  run_app_action(app, make_action<T::RemoveFromFolder>(top_id));
  const auto moved = layer_index_of(d.layers(), top_id);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(d.layers().layers[*moved].folder);
  EXPECT_EQ(steps(), start + 1);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(d.layers().layers[*layer_index_of(d.layers(), top_id)].folder, folder);

  // The page colour cleared as one step.
  ASSERT_TRUE(set_document_page_color(app, std::array<std::uint8_t, 3>{200, 10, 10}, false));
  const std::uint32_t page = d.layers().page_color;
  run_app_action(app, make_action<T::ClearPageColor>());
  EXPECT_EQ(d.layers().page_color, 0u);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(d.layers().page_color, page);

  // A saved channel renamed; a blank name keeps the old one.
  d.layers().selection_channels.push_back(SelectionChannel{"Alpha 1", {}, 7, 0, 0});
  run_app_action(app, make_action<T::RenameSelectionChannel>(RecordPayload::of(RenameRequest{7, "Sky"})));
  run_app_action(app, make_action<T::RenameSelectionChannel>(RecordPayload::of(RenameRequest{7, "  "})));
  EXPECT_EQ(d.layers().selection_channels.back().name, "Sky");

  // Vector mask points edited by an on/off switch.
  run_app_action(app, make_action<T::SetActiveLayer>(*layer_index_of(d.layers(), top_id)));
  d.layers().layers[d.layers().active_layer].vector_mask = stand_in_vector_mask();
  run_app_action(app, make_action<T::EditVectorMaskPoints>(std::uint8_t{1}));
  EXPECT_TRUE(editing_vector_mask_points(app));
  run_app_action(app, make_action<T::EditVectorMaskPoints>(std::uint8_t{0}));
  EXPECT_FALSE(editing_vector_mask_points(app));

  run_app_action(app, make_action<T::SetSnapToControlPoints>(std::uint8_t{0}));
  EXPECT_EQ(app.settings.vector_snap_to_control_points, false);
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "every one of them has a route";
}

}  // namespace
}  // namespace quoril
