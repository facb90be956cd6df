#include <gtest/gtest.h>

#include "ui_dialogs/reference_fixtures.h"

#include <cmath>

#include "ui/dialogs/reference_panel.h"
#include "ui/gui/icons.h"

namespace quoril {
namespace {

ReferencePanelInput over(UiPoint p) {
  ReferencePanelInput in;
  in.area = UiRect::from_min_size(0, 0, 600, 600);
  in.document_open = true;
  in.pointer = p;
  in.hovered = true;
  return in;
}

TEST(ReferencePanel, ScrollZoomsAboutThePointerWithinItsRange) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 0, 0, 10, 10)};
  ReferenceDrag drag;
  std::vector<AppAction> actions;
  ReferencePanelInput in = over({100, 50});
  in.scroll_y = 100;
  reference_panel_step(b, drag, in, actions);
  EXPECT_NEAR(b.zoom, std::exp(0.3f), 1e-5);
  // The board point under the pointer stays there.
  EXPECT_NEAR((100 / 1.0f) - (100 / b.zoom), b.pan.x, 1e-4);
  in.scroll_y = -100;
  reference_panel_step(b, drag, in, actions);
  EXPECT_NEAR(b.zoom, 1.0f, 1e-5);
  b.zoom = 8;
  in.scroll_y = 100;
  reference_panel_step(b, drag, in, actions);
  EXPECT_EQ(b.zoom, 8);
}

TEST(ReferencePanel, TheZoomRowStepsAboutTheViewCentreWithinItsRange) {
  ReferenceBoard b;
  b.view_size = {400, 200};
  b.images = {reference_image_at(1, 0, 0, 10, 10)};
  std::vector<std::string> labels;
  for (int i = 0; i < 4; ++i) {
    step_reference_zoom(b, ReferenceZoomStep::Out);
    labels.push_back(reference_zoom_label(b.zoom));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"80%", "64%", "51%", "41%"}));
  EXPECT_TRUE(b.changed && b.modified) << "a board with images is redrawn and counts as modified";

  // Back to actual size from 2x: the board point under the view's centre stays there.
  b.zoom = 2.0f;
  b.pan = {30, -10};
  const UiPoint centre{b.pan.x + 200 / b.zoom, b.pan.y + 100 / b.zoom};
  step_reference_zoom(b, ReferenceZoomStep::Reset);
  EXPECT_EQ(b.zoom, 1.0f);
  EXPECT_FLOAT_EQ(b.pan.x + 200 / b.zoom, centre.x);
  EXPECT_FLOAT_EQ(b.pan.y + 100 / b.zoom, centre.y);

  // At either end the zoom and the pan stay.
  for (const auto& [zoom, step] : {std::pair{8.0f, ReferenceZoomStep::In}, std::pair{0.05f, ReferenceZoomStep::Out}}) {
    b.zoom = zoom;
    b.pan = {5, 6};
    step_reference_zoom(b, step);
    EXPECT_EQ(b.zoom, zoom);
    EXPECT_EQ(b.pan, (UiPoint{5, 6}));
  }

  ReferenceBoard empty;
  empty.view_size = {400, 200};
  step_reference_zoom(empty, ReferenceZoomStep::In);
  EXPECT_EQ(reference_zoom_label(empty.zoom), "125%");
  EXPECT_FALSE(empty.changed || empty.modified) << "an empty board is not modified by its zoom";
}

// The row reads how large the picture shows, not the view's zoom: a photo placed at 0.13 of
// its size and seen at a view zoom of 1.45 shows at about 19%. It speaks of the selected
// picture (the topmost without one), and Reset shows that picture's pixels one to a point.
TEST(ReferencePanel, TheZoomRowReadsHowLargeThePictureShows) {
  ReferenceBoard b;
  b.view_size = {400, 300};
  b.images = {reference_image_at(1, 0, 0, 100, 100), reference_image_at(2, 0, 0, 3000, 2000)};
  b.images[1].scale = 0.13f;
  b.zoom = 1.45f;
  EXPECT_EQ(reference_zoom_label(reference_shown_zoom(b)), "19%") << "the topmost, none selected";
  b.selected = 1;
  EXPECT_EQ(reference_zoom_label(reference_shown_zoom(b)), "145%");
  b.selected = 2;
  step_reference_zoom(b, ReferenceZoomStep::Reset);
  EXPECT_EQ(reference_zoom_label(reference_shown_zoom(b)), "100%");
  EXPECT_NEAR(b.zoom, 1 / 0.13f, 1e-3);
  ReferenceBoard empty;
  empty.zoom = 0.8f;
  EXPECT_EQ(reference_zoom_label(reference_shown_zoom(empty)), "80%");
}

TEST(ReferencePanel, DragsMoveResizeAndPan) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 0, 0, 300, 400)};
  b.selected = 1;
  ReferenceDrag drag;
  std::vector<AppAction> actions;
  // The resize handle at the bottom-right corner: 250 points from the top-left gives 0.5.
  ReferencePanelInput in = over({300, 400});
  in.drag_start = UiPoint{300, 400};
  in.dragging = true;
  reference_panel_step(b, drag, in, actions);
  in.drag_start.reset();
  in.pointer = UiPoint{150, 200};
  reference_panel_step(b, drag, in, actions);
  EXPECT_FLOAT_EQ(b.images[0].scale, 0.5f);
  // A drag starting on the delete button moves the image.
  in = over({150, 0});
  in.drag_start = UiPoint{150, 0};
  in.dragging = true;
  in.drag_delta = {10, 5};
  reference_panel_step(b, drag, in, actions);
  EXPECT_EQ(b.images.size(), 1u);
  EXPECT_EQ(b.images[0].position, (UiPoint{10, 5}));
  // Empty space pans without deselecting.
  in = over({500, 500});
  in.drag_start = UiPoint{500, 500};
  in.dragging = true;
  in.drag_delta = {-20, 0};
  reference_panel_step(b, drag, in, actions);
  EXPECT_EQ(b.pan.x, 20);
  EXPECT_EQ(b.selected, std::optional<std::uint64_t>(1));
}

TEST(ReferencePanel, ClicksSelectRemoveDeselectAndPick) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 0, 0, 100, 100), reference_image_at(2, 200, 0, 100, 100)};
  ReferenceDrag drag;
  std::vector<AppAction> actions;
  ReferencePanelInput in = over({50, 50});
  in.click = UiPoint{50, 50};
  reference_panel_step(b, drag, in, actions);
  EXPECT_EQ(b.selected, std::optional<std::uint64_t>(1));
  EXPECT_EQ(b.images.back().id, 1u);
  in.click = UiPoint{500, 500};
  reference_panel_step(b, drag, in, actions);
  EXPECT_FALSE(b.selected);
  b.selected = 2;
  in.click = UiPoint{300, 0};  // its delete button
  reference_panel_step(b, drag, in, actions);
  ASSERT_EQ(b.images.size(), 1u);
  EXPECT_FALSE(b.selected);
  // Alt-click on a flipped image picks the colour shown under the pointer.
  std::vector<std::uint8_t> px(2 * 1 * 4, 0);
  px[0] = 10;  // stored left pixel
  px[4] = 90;  // stored right pixel
  ReferenceImage flipped = reference_image_at(3, 400, 400, 2, 1);
  flipped.pixels = std::make_shared<const std::vector<std::uint8_t>>(px);
  flipped.scale = 50;
  flipped.flip_horizontal = true;
  b.images = {flipped};
  in = over({410, 410});
  in.click = UiPoint{410, 410};  // the left half as shown: the stored right pixel
  in.alt = true;
  reference_panel_step(b, drag, in, actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::PickReferenceColor);
  EXPECT_EQ(actions[0].get<payload::U8x3>()->a, 90);
  EXPECT_FALSE(b.selected);
  // Delete removes the selection; nothing without one.
  b.selected = 3;
  in = over({1, 1});
  in.delete_key = true;
  reference_panel_step(b, drag, in, actions);
  EXPECT_TRUE(b.images.empty());
}

TEST(ReferencePanel, FitFillsTheViewWithAMargin) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 100, 100, 1000, 500)};
  b.view_size = {532, 532};
  fit_reference_view(b);
  EXPECT_FLOAT_EQ(b.zoom, 0.5f);
  EXPECT_FLOAT_EQ(b.pan.x, 600 - 532);
  EXPECT_FLOAT_EQ(b.pan.y, 350 - 532);
  b.view_size = {20, 532};
  fit_reference_view(b);
  EXPECT_FLOAT_EQ(b.zoom, 0.05f);  // 1 / 1000, held to the minimum
  // A pending fit waits for images and is taken by the first frame that has them.
  ReferenceBoard empty;
  empty.fit_request = true;
  ReferenceDrag drag;
  std::vector<AppAction> actions;
  reference_panel_step(empty, drag, over({1, 1}), actions);
  EXPECT_TRUE(empty.fit_request);
}

TEST(ReferencePanel, ToolbarButtonsAndTheirEffects) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 0, 0, 4, 2)};
  auto tools = [](const std::vector<ReferenceToolButton>& row) {
    std::vector<ReferenceTool> t;
    for (const auto& button : row) t.push_back(button.tool);
    return t;
  };
  EXPECT_EQ(tools(reference_toolbar(b, false, true)),
            (std::vector<ReferenceTool>{ReferenceTool::Placement, ReferenceTool::Add, ReferenceTool::Fit,
                                        ReferenceTool::Clear}));
  EXPECT_EQ(reference_toolbar(b, true, true)[0].label, icon_label(icon::kArrowSquareIn, "Dock"));
  EXPECT_EQ(reference_toolbar(b, false, true)[0].label, icon_utf8(icon::kLinkOut));
  b.selected = 1;
  EXPECT_EQ(reference_toolbar(b, false, false).size(), 8u);
  EXPECT_FALSE(reference_toolbar(b, false, false)[1].enabled);
  std::vector<AppAction> actions;
  apply_reference_tool(b, ReferenceTool::FlipH, false, actions);
  apply_reference_tool(b, ReferenceTool::FlipH, false, actions);
  EXPECT_FALSE(b.images[0].flip_horizontal);
  EXPECT_TRUE(b.modified);
  apply_reference_tool(b, ReferenceTool::RotateRight, false, actions);
  EXPECT_EQ(b.images[0].width, 2u);
  apply_reference_tool(b, ReferenceTool::Placement, false, actions);
  apply_reference_tool(b, ReferenceTool::Placement, true, actions);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].tag, ActionTag::OpenReferenceWindow);
  EXPECT_EQ(actions[1].tag, ActionTag::RestoreReferencePanel);
  EXPECT_TRUE(apply_reference_tool(b, ReferenceTool::Add, false, actions).add_images);
  EXPECT_TRUE(apply_reference_tool(b, ReferenceTool::Clear, false, actions).clear);
}

TEST(ReferencePanel, PaintingWithoutADocumentShowsOnlyTheHint) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 0, 0, 4, 2)};
  RecordingPainter p;
  const UiRect area = UiRect::from_min_size(0, 0, 200, 200);
  paint_reference_board(p, b, area, area, false, [](const ReferenceImage&) { return reinterpret_cast<void*>(1); },
                        dark_palette());
  ASSERT_EQ(p.shapes.size(), 2u);
  EXPECT_EQ(std::get<paint::Text>(p.shapes[1]).text, "Open or create a document to use reference images.");
  RecordingPainter q;
  b.images[0].flip_vertical = true;
  paint_reference_board(q, b, area, area, true, [](const ReferenceImage&) { return reinterpret_cast<void*>(1); },
                        dark_palette());
  const auto& drawn = std::get<paint::Image>(q.shapes[1]);
  EXPECT_EQ(drawn.uv0, (UiPoint{0, 1}));
  EXPECT_EQ(drawn.uv1, (UiPoint{1, 0}));
}

}  // namespace
}  // namespace quoril
