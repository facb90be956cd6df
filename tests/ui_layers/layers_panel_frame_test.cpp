// The layers panel and the status bar in real toolkit frames (no window): a long list lays
// out only its visible rows and asks for their thumbnails only; the status bar's readout and
// view-control rules.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>

#include "document/layer_tree.h"
#include "records/doc_restore_records.h"
#include "ui/gui/ui_context.h"
#include "ui/layers/fill_layer_editor.h"
#include "ui/layers/layer_actions.h"
#include "ui/layers/layers_panel.h"
#include "ui/layers/status_bar.h"

namespace quoril {
namespace {

DocumentLayers long_document(std::size_t n) {
  std::vector<Layer> layers;
  for (std::size_t i = 0; i < n; ++i) layers.push_back(make_layer(i + 1, "Layer " + std::to_string(i + 1), 1));
  DocumentLayers doc = document_layers_from_layers(std::move(layers), n - 1, 1, 1);
  doc.change_stamp = draw_layer_change_stamp();
  return doc;
}

// A primary click at (x, y) over the frames `frame` draws: the move, the press, the release and
// one frame more for what the release opened.
template <typename Frame>
void click_in_frames(UiContext& context, Frame& frame, float x, float y) {
  context.input().push(gui_input::PointerMove{x, y});
  frame();
  context.input().push(gui_input::Button{0, true});
  frame();
  context.input().push(gui_input::Button{0, false});
  frame();
  frame();
}

struct PanelFrame {
  UiContext context;
  std::vector<AppAction> actions;
  PanelFrame() { context.install_fonts(FontDefinitions{}, false); }
  LayersPanelOutput run(const LayersPanelInput& in, float height = 600) {
    context.begin_frame({400, 800}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, height));
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    const LayersPanelOutput out = layers_panel(context, in, actions);
    ImGui::End();
    if (in.layers) fill_layer_window(context, *in.layers, actions);
    context.end_frame();
    return out;
  }
};

TEST(LayersPanelFrame, FiveHundredLayersLayOutOnlyTheVisibleRows) {
  const DocumentLayers doc = long_document(500);
  std::set<std::uint64_t> asked;
  LayersPanelInput in;
  in.layers = &doc;
  in.thumbnail = [&](std::uint64_t id) {
    asked.insert(id);
    return LayerThumb{};
  };
  PanelFrame f;
  LayersPanelOutput out;
  for (int i = 0; i < 3; ++i) out = f.run(in);
  EXPECT_EQ(out.rows_total, 500u);
  EXPECT_GT(out.rows_drawn, 5u);
  EXPECT_LT(out.rows_drawn, 40u);
  EXPECT_LT(asked.size(), 40u);
  EXPECT_TRUE(asked.contains(500)) << "the top layer is the first row";
  EXPECT_TRUE(f.actions.empty());
}

TEST(LayersPanelFrame, AGraphicLayersObjectRowsShowUnderItAndFold) {
  std::vector<Layer> layers;
  layers.push_back(make_layer(1, "Paper", 1));
  layers.push_back(make_layer(2, "Art", 1));
  layers[1].graphic = std::make_shared<const GraphicContent>();
  DocumentLayers doc = document_layers_from_layers(std::move(layers), 0, 1, 1);
  doc.change_stamp = draw_layer_change_stamp();
  struct Drawn {
    std::size_t row;
    float indent;
    ImVec2 at;
  };
  std::vector<Drawn> drawn;
  LayersPanelInput in;
  in.layers = &doc;
  in.objects.object_count = [](std::uint64_t layer_id) -> std::size_t { return layer_id == 2 ? 3 : 0; };
  in.objects.shown_rows = [](std::uint64_t layer_id) -> std::size_t { return layer_id == 2 ? 2 : 0; };
  in.objects.draw = [&](std::uint64_t layer_id, std::size_t row, float indent, std::vector<AppAction>&) {
    EXPECT_EQ(layer_id, 2u);
    drawn.push_back({row, indent, ImGui::GetCursorScreenPos()});
    ImGui::SmallButton("object");
  };
  PanelFrame f;
  LayersPanelOutput out;
  for (int i = 0; i < 2; ++i) {
    drawn.clear();
    out = f.run(in);
  }
  EXPECT_EQ(out.rows_total, 5u) << "Art, its toggle and two object rows, then Paper";
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].row, 0u);
  EXPECT_EQ(drawn[1].row, 1u);
  EXPECT_EQ(drawn[0].indent, 10.0f) << "10 points right of a top-level layer's row";
  // The toggle sits one row above the first object row; a click folds the list.
  const float step = drawn[1].at.y - drawn[0].at.y;
  ASSERT_GT(step, 0.0f);
  auto frame = [&] {
    drawn.clear();
    out = f.run(in);
  };
  click_in_frames(f.context, frame, drawn[0].at.x + 10 + 6, drawn[0].at.y - step + 6);
  EXPECT_EQ(out.rows_total, 2u + 1u) << "folded: only the toggle stays under the layer";
  EXPECT_TRUE(drawn.empty());
  // A press in the panel brackets a property gesture; the fold itself queues nothing.
  for (const AppAction& a : f.actions)
    if (a.tag != ActionTag::FinishLayerPropertyEdit) ADD_FAILURE() << "queued " << int(a.tag);
}

TEST(LayersPanelFrame, ATallerPanelShowsMoreRows) {
  const DocumentLayers doc = long_document(500);
  LayersPanelInput in;
  in.layers = &doc;
  PanelFrame f;
  LayersPanelOutput small, tall;
  for (int i = 0; i < 2; ++i) small = f.run(in, 300);
  for (int i = 0; i < 2; ++i) tall = f.run(in, 780);
  EXPECT_GT(tall.rows_drawn, small.rows_drawn);
}

TEST(LayersPanelFrame, StripLinesAndTheFillEditorDrawForEveryKindWithoutQueueing) {
  // Each active layer kind brings its own strip line; the fill editor, once opened, draws the
  // rows of its fill's kind. Merely drawing them queues nothing.
  std::vector<Layer> layers;
  layers.push_back(make_layer(1, "Ink", 1));
  for (std::uint64_t id = 2; id <= 7; ++id) layers.push_back(make_layer(id, "L" + std::to_string(id), 1));
  FillGradient gradient;
  gradient.gradient.stops = {ToolGradientStop{0.0f, {0, 0, 0}, 255, false}, ToolGradientStop{1.0f, {9, 9, 9}, 0, true}};
  PatternFillData pattern;
  pattern.width = 64;
  pattern.height = 32;
  layers[1].fill = std::make_shared<const FillLayerRecord>(FillLayerRecord{Rgba8Bytes{10, 20, 30, 255}});
  layers[2].fill = std::make_shared<const FillLayerRecord>(FillLayerRecord{gradient});
  layers[3].fill = std::make_shared<const FillLayerRecord>(FillLayerRecord{pattern});
  layers[4].clone_source = CloneLink{1, 5, -3};
  layers[5].placed_image = std::make_shared<const PlacedImage>();
  layers[5].mask = LayerMask{TileGrid(1), true};
  // The strip only asks whether the layer is an adjustment layer: a stand-in, never read.
  static const int stand_in = 0;
  layers[6].adjustment = std::shared_ptr<const AdjustmentLayerRecord>(
      reinterpret_cast<const AdjustmentLayerRecord*>(&stand_in), [](const AdjustmentLayerRecord*) {});
  DocumentLayers doc = document_layers_from_layers(std::move(layers), 1, 1, 1);
  doc.change_stamp = draw_layer_change_stamp();
  LayersPanelInput in;
  in.layers = &doc;
  in.mask_editing = true;
  in.placed_source_name = "photo.png";
  in.adjustment_name = "Hue / Saturation";
  PanelFrame f;
  open_fill_layer_editor(f.context);
  for (std::uint64_t active = 1; active < doc.layers.size(); ++active) {
    doc.active_layer = active;
    for (int i = 0; i < 3; ++i) f.run(in);
  }
  EXPECT_TRUE(f.actions.empty());
}

TEST(LayersPanelFrame, RulersVectorMasksAndDrawingAidsDrawWithoutQueueing) {
  std::vector<Layer> layers;
  for (std::uint64_t id = 1; id <= 3; ++id) layers.push_back(make_layer(id, "L" + std::to_string(id), 1));
  // The panel only asks whether a vector mask is there: a stand-in pointer, never read.
  static const int stand_in = 0;
  layers[1].vector_mask = std::shared_ptr<const VectorMask>(reinterpret_cast<const VectorMask*>(&stand_in),
                                                            [](const VectorMask*) {});
  layers[2].locked = true;
  layers[2].vector_mask = layers[1].vector_mask;
  DocumentLayers doc = document_layers_from_layers(std::move(layers), 2, 1, 1);
  doc.change_stamp = draw_layer_change_stamp();
  LayersPanelInput in;
  in.layers = &doc;
  in.rulers = {{1, {true, true}}, {3, {false, false}}};
  in.drawing_aids.perspective_mode = 3;
  in.drawing_aids.symmetry_mode = 1;
  in.drawing_aids.guides[4] = 1;
  in.vector_mask_editing = true;
  PanelFrame f;
  for (int size = 0; size <= 2; ++size) {
    in.row_size = static_cast<std::uint8_t>(size);
    for (int i = 0; i < 3; ++i) f.run(in);
  }
  EXPECT_TRUE(f.actions.empty());
}

TEST(LayersPanelFrame, AClickBelowTheRowsHidesTheActiveHighlightOnce) {
  const DocumentLayers doc = long_document(2);
  LayersPanelInput in;
  in.layers = &doc;
  PanelFrame f;
  auto click = [&](float x, float y) {
    f.context.input().push(gui_input::PointerMove{x, y});
    f.run(in);
    f.context.input().push(gui_input::Button{0, true});
    f.run(in);
    f.context.input().push(gui_input::Button{0, false});
    f.run(in);
    f.run(in);
  };
  // A press on the panel also brackets a property gesture; only the other actions count.
  auto hides = [&] {
    return std::count_if(f.actions.begin(), f.actions.end(),
                         [](const AppAction& a) { return a.tag == ActionTag::HideActiveLayerHighlight; });
  };
  f.run(in);
  click(150, 420);
  EXPECT_EQ(hides(), 1);
  EXPECT_EQ(f.actions.size(), 3u);
  // Already hidden: a further click there asks for nothing.
  f.actions.clear();
  in.active_hidden = true;
  click(150, 420);
  EXPECT_EQ(hides(), 0);
}

TEST(LayersListRows, AClickOnTheBadgesSelectsLikeTheThumbnailWithItsModifiers) {
  // Three layers, the top one active; the middle one is locked, so its row ends in the lock.
  DocumentLayers doc = long_document(3);
  doc.layers[1].locked = true;
  LayersPanelInput in;
  in.layers = &doc;
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppAction> actions;
  float first_top = 0, pitch = 0, right = 0;
  auto frame = [&] {
    context.begin_frame({400, 600}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 560));
    ImGui::Begin("##list", nullptr, ImGuiWindowFlags_NoDecoration);
    first_top = ImGui::GetCursorScreenPos().y;
    right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    pitch = std::max(26.0f, ImGui::GetFrameHeight()) + 2.0f + ImGui::GetStyle().ItemSpacing.y;
    layers_list(context, in, actions);
    ImGui::End();
    context.end_frame();
  };
  frame();
  const struct {
    gui_input::Modifiers mods;
    ActionTag expected;
  } cases[] = {{{}, ActionTag::SetActiveLayer},
               {{.ctrl = true}, ActionTag::AddLayerToSelection},
               {{.super = true}, ActionTag::AddLayerToSelection},
               {{.shift = true}, ActionTag::SelectLayerRange}};
  for (const auto& c : cases) {
    actions.clear();
    context.input().push(c.mods);
    click_in_frames(context, frame, right - 5.0f, first_top + pitch * 1.5f);
    context.input().push(gui_input::Modifiers{});
    frame();
    std::vector<AppAction> picks;
    for (const AppAction& a : actions)
      if (a.tag == ActionTag::SetActiveLayer || a.tag == ActionTag::AddLayerToSelection ||
          a.tag == ActionTag::SelectLayerRange)
        picks.push_back(a);
    ASSERT_EQ(picks.size(), 1u) << static_cast<int>(c.expected);
    EXPECT_EQ(picks[0].tag, c.expected);
    ASSERT_NE(picks[0].get<std::uint64_t>(), nullptr);
    EXPECT_EQ(*picks[0].get<std::uint64_t>(), 1u);
  }
}

TEST(LayersListTouch, AStillHoldPicksTheRowUpAndAMoveFirstDoesNot) {
  // Three layers, the top one first; a finger on the top row's name.
  const DocumentLayers doc = long_document(3);
  LayersPanelInput in;
  in.layers = &doc;
  in.touch_contact = true;
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppAction> actions;
  double now = 1.0;
  float first_top = 0, pitch = 0;
  auto frame = [&] {
    now += 0.05;
    context.begin_frame({400, 600}, now, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 560));
    ImGui::Begin("##list", nullptr, ImGuiWindowFlags_NoDecoration);
    first_top = ImGui::GetCursorScreenPos().y;
    pitch = std::max(26.0f, ImGui::GetFrameHeight()) + 2.0f + ImGui::GetStyle().ItemSpacing.y;
    layers_list(context, in, actions);
    ImGui::End();
    context.end_frame();
  };
  auto row_y = [&](float row) { return first_top + pitch * row; };
  auto reorders = [&] {
    return std::count_if(actions.begin(), actions.end(), [](const AppAction& a) { return a.tag == ActionTag::ReorderLayer; });
  };
  // Down on the top row, then frames at `hold` seconds apart, then a slide to the lower part
  // of the second row and a release there. `interrupt` runs for one frame after the hold.
  auto gesture = [&](float first_move, int hold_frames, const std::function<void()>& interrupt = {}) {
    frame();
    context.input().push(gui_input::PointerMove{250, row_y(0.5f)});
    frame();
    context.input().push(gui_input::Button{0, true});
    frame();
    if (first_move > 0) {
      context.input().push(gui_input::PointerMove{250, row_y(0.5f) + first_move});
      frame();
    }
    for (int i = 0; i < hold_frames; ++i) frame();
    if (interrupt) {
      const LayersPanelInput before = in;
      interrupt();
      frame();
      in = before;
    }
    for (float y = row_y(0.5f) + first_move; y < row_y(1.8f); y += 6) {
      context.input().push(gui_input::PointerMove{250, y});
      frame();
    }
    context.input().push(gui_input::Button{0, false});
    frame();
    frame();
  };
  gesture(0, 12);
  ASSERT_EQ(reorders(), 1) << "held still for 0.6 s, then dragged";
  const AppAction* reorder = nullptr;
  for (const AppAction& a : actions) if (a.tag == ActionTag::ReorderLayer) reorder = &a;
  const auto* move = reorder->get<RecordPayload>()->get<LayerRelativeMove>();
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->dragged_id, 3u);
  EXPECT_EQ(move->target_id, 2u);
  EXPECT_FALSE(move->above);

  actions.clear();
  gesture(10, 12);
  EXPECT_EQ(reorders(), 0) << "moved 10 points at once: a scroll, never a drag";
  EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr);

  // Picked up, then a second finger lands or the system takes the touch back: the row is let
  // go and stays put until the finger lifts.
  gesture(0, 12, [&] { in.touch_fingers = 2; });
  EXPECT_EQ(reorders(), 0) << "a second finger";
  gesture(0, 12, [&] { in.touch_cancelled = true; });
  EXPECT_EQ(reorders(), 0) << "a cancelled touch";
  gesture(0, 12);
  EXPECT_EQ(reorders(), 1) << "the next hold picks the row up again";
}

// One layer and the folder F5 (first in the list, holding the layer when `member`), drawn by
// the layers list in a 360 x 560 panel; each frame is 0.05 s after the last. `before` and
// `after` run inside the panel around the list.
struct FolderListFrames {
  DocumentLayers doc;
  LayersPanelInput in;
  UiContext context;
  std::vector<AppAction> actions;
  double now = 1.0;
  explicit FolderListFrames(bool member) {
    std::vector<Layer> layers;
    layers.push_back(make_layer(1, "Layer 1", 1));
    if (member) layers.back().folder = 5;
    doc = document_layers_from_layers(std::move(layers), 0, 1, 1);
    FolderNode folder;
    folder.id = 5;
    folder.name = "F5";
    doc.folders.push_back(folder);
    doc.change_stamp = draw_layer_change_stamp();
    in.layers = &doc;
    context.install_fonts(FontDefinitions{}, false);
  }
  void frame(const std::function<void()>& before = {}, const std::function<void()>& after = {}) {
    now += 0.05;
    context.begin_frame({400, 600}, now, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 560));
    ImGui::Begin("##list", nullptr, ImGuiWindowFlags_NoDecoration);
    if (before) before();
    layers_list(context, in, actions);
    if (after) after();
    ImGui::End();
    context.end_frame();
  }
};

TEST(LayersListTouch, AStillHoldOnAFolderNameOpensItsMenu) {
  // One empty folder (its row comes first) above one layer.
  FolderListFrames f(false);
  LayersPanelInput& in = f.in;
  UiContext& context = f.context;
  float row_mid = 0;
  bool menu_open = false;
  auto frame = [&] {
    f.frame([&] { row_mid = ImGui::GetCursorScreenPos().y + std::max(26.0f, ImGui::GetFrameHeight()) / 2.0f; },
            [&] { menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); });
  };
  // Down at x for `hold_frames` frames of 0.05 s, then lifted; answers whether a menu opened
  // while the finger was down. A press outside the panel closes it (and any popup a tap
  // opened) again.
  auto hold = [&](float x, int hold_frames) {
    frame();
    EXPECT_FALSE(menu_open);
    context.input().push(gui_input::PointerMove{x, row_mid});
    frame();
    context.input().push(gui_input::Button{0, true});
    frame();
    bool opened = false;
    for (int i = 0; i < hold_frames; ++i) {
      frame();
      opened |= menu_open;
    }
    context.input().push(gui_input::Button{0, false});
    frame();
    context.input().push(gui_input::PointerMove{390, 590});
    frame();
    context.input().push(gui_input::Button{0, true});
    frame();
    context.input().push(gui_input::Button{0, false});
    frame();
    return opened;
  };
  in.touch_contact = true;
  std::optional<float> name_x;
  for (float x = 30; x < 200 && !name_x; x += 4)
    if (hold(x, 12)) name_x = x;
  ASSERT_TRUE(name_x) << "a 0.6 s hold somewhere on the row opens the folder menu";
  EXPECT_FALSE(hold(*name_x, 4)) << "0.2 s is a tap";
  in.touch_fingers = 2;
  EXPECT_FALSE(hold(*name_x, 12)) << "two fingers";
  in.touch_fingers = 0;
  in.touch_contact = false;
  EXPECT_FALSE(hold(*name_x, 12)) << "a mouse held still opens nothing";
}

// The folder holding the active layer shows its opacity as the shared Folder row: a drag
// along its track sends the folder's new opacity as a fraction.
TEST(LayersListFolder, TheFolderOpacityRowSendsFractions) {
  FolderListFrames f(true);
  f.doc.folders[0].opacity = 0.5f;
  UiContext& context = f.context;
  std::vector<AppAction>& actions = f.actions;
  auto frame = [&] { f.frame(); };
  frame();
  // Along the rows under the folder's own, a press and a drag to the right somewhere lands on
  // the opacity track.
  std::vector<float> sent;
  for (float y = 30; y < 120 && sent.empty(); y += 4) {
    for (float x = 200; x < 330 && sent.empty(); x += 20) {
      actions.clear();
      context.input().push(gui_input::PointerMove{x, y});
      frame();
      context.input().push(gui_input::Button{0, true});
      frame();
      context.input().push(gui_input::PointerMove{x + 15, y});
      frame();
      context.input().push(gui_input::Button{0, false});
      frame();
      for (const AppAction& a : actions) {
        if (a.tag != ActionTag::SetFolderOpacity) continue;
        const auto* record = a.get<RecordPayload>();
        const auto* request = record ? record->get<FolderOpacity>() : nullptr;
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->folder_id, 5u);
        sent.push_back(request->opacity);
      }
    }
  }
  ASSERT_FALSE(sent.empty()) << "the folder row has an opacity track";
  for (const float v : sent) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f) << "a fraction, not a percentage";
  }
}

TEST(LayersListTouch, AFingerMovingUpTheRowsScrollsTheList) {
  const DocumentLayers doc = long_document(60);
  LayersPanelInput in;
  in.layers = &doc;
  in.touch_contact = true;
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppAction> actions;
  double now = 1.0;
  float scroll = 0;
  auto frame = [&] {
    now += 0.05;
    context.begin_frame({400, 600}, now, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 400));
    ImGui::Begin("##list", nullptr, ImGuiWindowFlags_NoDecoration);
    layers_list(context, in, actions);
    scroll = ImGui::GetScrollY();
    ImGui::End();
    context.end_frame();
  };
  // Down at `from`, up in steps of 10 points to `to`, lifted there.
  auto slide_up = [&](float from, float to) {
    context.input().push(gui_input::PointerMove{250, from});
    frame();
    context.input().push(gui_input::Button{0, true});
    frame();
    for (float y = from - 10; y >= to; y -= 10) {
      context.input().push(gui_input::PointerMove{250, y});
      frame();
    }
    context.input().push(gui_input::Button{0, false});
    frame();
  };
  frame();
  slide_up(310, 210);  // from a row's name
  EXPECT_NEAR(scroll, 100, 1) << "the rows follow the finger";
  slide_up(290, 240);  // from between two rows' names
  EXPECT_NEAR(scroll, 150, 1) << "a finger on no control scrolls too";
  EXPECT_TRUE(actions.empty()) << "a scroll neither selects nor moves a layer";
}

TEST(DrawingAidsSection, EyeDeleteAndClearGuidesQueueTheirRowsActions) {
  // Perspective and one guide in slot 3: the heading, then the perspective row, then "Guide 4".
  DrawingAidsView aids;
  aids.perspective_mode = 1;
  aids.guides[3] = 1;
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppAction> actions;
  ImVec2 start, line;
  float right = 0;
  auto frame = [&] {
    context.begin_frame({400, 400}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin("##aids", nullptr, ImGuiWindowFlags_NoDecoration);
    start = ImGui::GetCursorScreenPos();
    line = ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeightWithSpacing());
    right = ImGui::GetWindowContentRegionMax().x;
    drawing_aids_section(context, aids, actions);
    ImGui::End();
    context.end_frame();
  };
  auto click = [&](float x, float y) { click_in_frames(context, frame, x, y); };
  frame();
  // Row n's middle: below the separator and the heading line.
  const auto row_y = [&](int n) { return start.y + ImGui::GetStyle().ItemSpacing.y + 1 + line.y * (1 + n) + line.x / 2; };
  struct Case {
    float x, y;
    ActionTag tag;
  };
  for (const Case& c : {Case{start.x + 6, row_y(0), ActionTag::TogglePerspectiveVisible},
                        Case{right - 6, row_y(0), ActionTag::SetPerspectiveKind},
                        Case{start.x + 6, row_y(1), ActionTag::ToggleGuideVisible},
                        Case{right - 6, row_y(1), ActionTag::RemoveGuide},
                        Case{right - 10, row_y(-1), ActionTag::ClearGuides}}) {
    actions.clear();
    click(c.x, c.y);
    ASSERT_EQ(actions.size(), 1u) << action_name(c.tag);
    EXPECT_EQ(actions[0].tag, c.tag);
  }
  actions.clear();
  click(right - 6, row_y(1));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(*actions[0].get<std::uint64_t>(), 3u) << "the guide's own slot";
}

// A document with artboards gets its navigator in the bar, after the readout and clear of the
// view controls: a click on it reaches it.
TEST(StatusBarView, APaintedToolIconStandsInAFourteenPointSquareBeforeTheName) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppAction> actions;
  StatusBarInput in;
  in.tool_text = "Airbrush";
  std::vector<std::array<float, 3>> painted;
  in.tool_icon = [&](float x, float y, float side) { painted.push_back({x, y, side}); };
  float readout_left = 0, start = 0;
  context.begin_frame({1000, 100}, 0, InputBlocking::Open);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1000, 30));
  ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration);
  start = ImGui::GetCursorScreenPos().x;
  status_bar(context, in, actions);
  readout_left = ImGui::GetItemRectMin().x;  // the tool's name, the last item without a document
  ImGui::End();
  context.end_frame();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_FLOAT_EQ(painted[0][0], start);
  EXPECT_FLOAT_EQ(painted[0][2], 14.0f);
  EXPECT_GE(readout_left, start + 14.0f) << "the name follows the icon";
  EXPECT_TRUE(actions.empty());
}

TEST(StatusBarView, TheArtboardNavigatorTakesItsClicks) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppAction> actions;
  ImVec2 nav_min, nav_max;
  StatusBarInput in;
  in.tool_text = "Selection";
  in.document_open = true;
  in.canvas_width = 512;
  in.canvas_height = 256;
  in.centre_x = 500;
  in.artboard_navigator = [&] {
    if (ImGui::Button("Artboard 1##nav")) actions.push_back(make_action<ActionTag::ActivateArtboard>(std::uint64_t{7}));
    nav_min = ImGui::GetItemRectMin();
    nav_max = ImGui::GetItemRectMax();
  };
  auto frame = [&] {
    context.begin_frame({1000, 100}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 30));
    ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration);
    status_bar(context, in, actions);
    ImGui::End();
    context.end_frame();
  };
  frame();
  ASSERT_GT(nav_max.x, nav_min.x) << "the navigator is drawn";
  click_in_frames(context, frame, (nav_min.x + nav_max.x) / 2, (nav_min.y + nav_max.y) / 2);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(*actions[0].get<std::uint64_t>(), 7u);
}

// A progress line in a bar as wide as a laptop's window: its room is what the notes always
// have, so the view controls stay where they are whether or not it shows (a zoom read-out that
// moved as a canvas first showed, or under a click aimed at it, would be a fault). Where the
// words do not fit, the bar shows the share done and the whole line shows on hover; a wide bar
// shows the line whole.
TEST(StatusBarView, AProgressLineKeepsTheViewControlsInPlaceAndShowsItsShareWhereItsWordsDoNotFit) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppAction> actions;
  StatusBarInput in;
  in.tool_text = "Brush";
  in.document_open = true;
  in.canvas_width = 2048;
  in.canvas_height = 2048;
  float width = 1280, row_y = 0;
  std::string drawn;  // the texts the last frame drew in the bar
  bool tip = false;   // whether the last frame showed a hover text
  auto frame = [&] {
    in.centre_x = width / 2;
    context.begin_frame({width, 100}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 30));
    ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration);
    row_y = ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeight() / 2;
    ImGui::LogToBuffer();
    status_bar(context, in, actions);
    drawn = GImGui->LogEnabled ? GImGui->LogBuffer.c_str() : "";
    ImGui::LogFinish();
    ImGui::End();
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    tip = tooltip && tooltip->Active;
    context.end_frame();
  };
  // Where along the row a click first lands on Cancel and on Zoom Out.
  const auto sweep = [&] {
    float cancel = 0, zoom = 0;
    for (float x = 200; x < width && zoom == 0; x += 3) {
      actions.clear();
      click_in_frames(context, frame, x, row_y);
      for (const AppAction& a : actions) {
        if (a.tag == ActionTag::CancelCanvasPreparation && cancel == 0) cancel = x;
        if (a.tag == ActionTag::ZoomOut) zoom = x;
      }
    }
    return std::pair(cancel, zoom);
  };
  frame();
  const float zoom_without = sweep().second;
  ASSERT_GT(zoom_without, 0);
  // The texts are read with the pointer off the bar: a hover text ends the capture.
  const auto texts = [&] {
    context.input().push(gui_input::PointerMove{5, 90});
    frame();
    frame();
    return drawn;
  };
  in.progress = StatusBarInput::Progress{"Solving colors… 42%", 0.42f, true};
  drawn = texts();
  EXPECT_NE(drawn.find("42%"), std::string::npos) << "the share done is not shown: [" << drawn << "]";
  EXPECT_EQ(drawn.find("Solving"), std::string::npos) << "the words fit after all: " << drawn;
  const auto [cancel, zoom_with] = sweep();
  EXPECT_EQ(zoom_with, zoom_without) << "the view controls moved for the line";
  ASSERT_GT(cancel, 0) << "no Cancel";
  EXPECT_LT(cancel, zoom_with);
  context.input().push(gui_input::PointerMove{cancel - 16, row_y});  // over the bar
  frame();
  frame();
  EXPECT_TRUE(tip) << "the bar does not tell the whole line";

  width = 1920;
  in.progress.reset();
  frame();
  const float wide_zoom = sweep().second;
  in.progress = StatusBarInput::Progress{"Solving colors… 42%", 0.42f, true};
  drawn = texts();
  EXPECT_NE(drawn.find("Solving colors… 42%"), std::string::npos) << "the line is not whole: " << drawn;
  EXPECT_EQ(sweep().second, wide_zoom);
}

TEST(StatusReadout, TextsAndHoverPerChoice) {
  auto keep = [](std::string_view s) { return std::pair<std::string, bool>(std::string(s), false); };
  auto cut = [](std::string_view s) { return std::pair<std::string, bool>(std::string(s.substr(0, 3)) + "…", true); };
  const StatusReadoutText none = status_readout_text(2, 10, 10, 1, "a", keep);
  EXPECT_EQ(none.text, "\xEE\x84\xBC");  // the caret alone
  EXPECT_EQ(none.hover, "Click to choose the status readout");
  EXPECT_NE(status_readout_text(0, 640, 480, 1, "a", keep).text.find("640 × 480 px"), std::string::npos);
  const StatusReadoutText one = status_readout_text(1, 1, 1, 1, "Ink", keep);
  EXPECT_NE(one.text.find("1 layers (active: Ink)"), std::string::npos);
  EXPECT_EQ(one.hover, "Click to choose the status readout");
  const StatusReadoutText long_name = status_readout_text(1, 1, 1, 3, "Background sketch", cut);
  EXPECT_NE(long_name.text.find("(active: Bac…)"), std::string::npos);
  EXPECT_EQ(long_name.hover, "Background sketch\n\nClick to choose the status readout");
}

TEST(StatusViewControls, NarrowBarsDropButtonsInOrderAndWideOnesGrowTheSliders) {
  // Each switch and slider adds a fixed width.
  auto measure = [](const ViewControlsLayout& l) {
    return 60.0f + 56.0f + (l.rotation ? 56.0f + 10.0f : 0) + (l.fit ? 30 : 0) + (l.actual ? 30 : 0) +
           (l.rotate_cw ? 20 : 0) + (l.reset_rotation ? 20 : 0);
  };
  auto placed = [&](float width) { return place_view_controls(0, 0, width, 0, measure); };
  EXPECT_EQ(placed(1000)->layout.reset_rotation, true);
  EXPECT_EQ(placed(1000)->layout.slider_width, 110.0f);
  const float full = measure(view_controls_layout(1));
  EXPECT_TRUE(placed(full)->layout.reset_rotation);
  EXPECT_FALSE(placed(full - 1)->layout.reset_rotation);
  EXPECT_TRUE(placed(full - 1)->layout.actual);
  EXPECT_FALSE(placed(full - 21)->layout.actual);
  EXPECT_FALSE(placed(full - 51)->layout.fit);
  EXPECT_TRUE(placed(full - 51)->layout.rotate_cw);
  EXPECT_FALSE(placed(full - 81)->layout.rotate_cw);
  EXPECT_TRUE(placed(full - 81)->layout.rotation);
  EXPECT_FALSE(placed(full - 101)->layout.rotation);
  EXPECT_FALSE(placed(100));
  // Spare width is split between the two sliders.
  const auto p = placed(full + 20);
  EXPECT_FLOAT_EQ(p->layout.slider_width, 66);
  EXPECT_FLOAT_EQ(p->width, full + 20);
  // Centred on the given x, but never past the right edge.
  const auto c = place_view_controls(300, 0, 1000, 0, measure);
  EXPECT_LT(c->left + c->width, 1000.1f);
  EXPECT_GT(c->left, 0);
}

}  // namespace
}  // namespace quoril
