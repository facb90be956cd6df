// The page between its two forms: a page colour turns into a Paper layer of that colour
// (Add Paper Layer), a colour chosen while the layer exists refills it, the layer folds back
// into the same colour, the Paper layer's eye hides it, and each change is one undo step.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/live_document.h"
#include "app/panels/vector_panel_commands.h"
#include "app/panels/vector_panels_host.h"
#include "document/layers.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

using T = ActionTag;

// What the Document section's Paper row is told about the paper: pixels, and their colour.
std::pair<bool, std::array<std::uint8_t, 3>> shown_paper(App& app) {
  const PageState page = page_state_of(*app.live);
  if (!page.paper_present) return {false, {0, 0, 0}};
  return {page.paper_has_pixels, page.paper_rgb};
}

TEST(PaperPageColour, APageColourBecomesAPaperLayerAndFoldsBackUnchanged) {
  test::FakeApp fake;
  App& app = fake.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  run_app_action(app, make_action<T::VectorGraphicLayer>());
  DocumentLayers& doc = app.live->content.layers_state;
  doc.layers[0].name = "Sketch";  // a new document's empty bottom layer would count as the paper
  const std::size_t count = doc.layers.size();
  const std::uint32_t green = 1u | 30u << 8 | 200u << 16 | 100u << 24;
  ASSERT_TRUE(set_document_page_color(app, std::array<std::uint8_t, 3>{30, 200, 100}, false));
  ASSERT_EQ(doc.page_color, green);

  run_app_action(app, make_action<T::AddPaperLayer>());
  ASSERT_EQ(doc.layers.size(), count + 1);
  EXPECT_TRUE(is_paper_layer(doc.layers[0]));
  EXPECT_EQ(doc.page_color, 0u) << "the colour moved into the layer";
  EXPECT_EQ(shown_paper(app), std::pair(true, std::array<std::uint8_t, 3>{30, 200, 100}))
      << "the row shows the colour the page gave the layer";
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(doc.layers.size(), count) << "one undo takes the layer away";
  EXPECT_EQ(doc.page_color, green) << "and gives the page its colour back";
  run_app_action(app, make_action<T::Redo>());
  ASSERT_EQ(doc.layers.size(), count + 1);
  EXPECT_EQ(doc.page_color, 0u);

  // With the Paper layer there, a chosen colour refills the layer, one step.
  ASSERT_TRUE(set_document_page_color(app, std::array<std::uint8_t, 3>{10, 20, 30}, false));
  EXPECT_EQ(doc.page_color, 0u) << "the colour went into the layer, not under it";
  EXPECT_EQ(shown_paper(app), std::pair(true, std::array<std::uint8_t, 3>{10, 20, 30}));
  // No colour empties the layer: the row shows no paper colour, and the empty layer folds
  // into no page colour rather than being refused as not one solid colour.
  ASSERT_TRUE(set_document_page_color(app, std::nullopt, false));
  EXPECT_FALSE(shown_paper(app).first);
  ASSERT_TRUE(fold_paper_layer(app));
  EXPECT_EQ(doc.page_color & 1u, 0u);
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(is_paper_layer(doc.layers[0]));
  EXPECT_TRUE(shown_paper(app).first);
  run_app_action(app, make_action<T::FoldPaperLayer>());
  EXPECT_EQ(doc.page_color, 1u | 10u << 8 | 20u << 16 | 30u << 24);
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(is_paper_layer(doc.layers[0]));

  // Folding forgets the recorded colour: a layer brought back by undo shows white.
  EXPECT_EQ(shown_paper(app), std::pair(true, std::array<std::uint8_t, 3>{255, 255, 255}));

  // The layer holds the colour itself: folding it gives the same bytes back.
  run_app_action(app, make_action<T::FoldPaperLayer>());
  EXPECT_EQ(doc.layers.size(), count);
  EXPECT_EQ(doc.page_color, green) << "undo gave the layer its colour back";

  // Hidden by its eye (one step), a folded Paper layer leaves the page without a colour.
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(is_paper_layer(doc.layers[0]));
  run_app_action(app, make_action<T::ToggleLayerVisibility>(std::uint64_t{0}));
  EXPECT_FALSE(doc.layers[0].visible);
  run_app_action(app, make_action<T::FoldPaperLayer>());
  EXPECT_EQ(doc.page_color & 1u, 0u) << "a hidden paper gives no page colour";
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  ASSERT_TRUE(is_paper_layer(doc.layers[0]));
  EXPECT_TRUE(doc.layers[0].visible) << "the eye's change is a step of its own";
}

}  // namespace
}  // namespace quoril
