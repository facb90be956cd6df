// The App's side of the layers panel: vector-mask point editing and the hidden active-layer
// highlight follow the panel's actions and the layers chosen afterwards.
#include <gtest/gtest.h>

#include "app/commands/app_commands.h"
#include "app/panels/layers_panel_host.h"
#include "app/app_fixture.h"
#include "document/layers.h"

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

}  // namespace
}  // namespace quoril
