#include <gtest/gtest.h>
#include <imgui.h>

#include "settings/app_settings.h"
#include "ui/dock/dock_record.h"
#include "ui/frame_rules.h"
#include "ui/main_ui.h"
#include "ui/tools/tool_strip_layout.h"
#include "ui/window_layout.h"
#include "ui/workspaces.h"

namespace quoril {
namespace {

using namespace tool;
using P = PanelTab;
using Names = StoredToolLayout;

TEST(ToolStrip, RestoreRules) {
  // Repeats, wrong case, foreign and unknown names are dropped.
  ToolStripLayout r = restore_tool_layout(Names{{"Brush", "Brush", "Eraser"}, {"brush", "Blur", "Transform", "Zoom", "Pen"}});
  EXPECT_EQ(r[0], (ToolSlot{kBrush, kEraser}));
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const ToolSlot& s) { return std::find(s.begin(), s.end(), kBrush) != s.end(); }), 1);
  for (const ToolSlot& s : r)
    for (ToolId t : s) EXPECT_TRUE(t != kBlur && t != kTransform && t != kZoom && t != kPen);

  // Missing tools come back in their default groups, at the end.
  Names without_operate = tool_strip_groups_to_names(default_tool_strip_groups());
  without_operate.erase(without_operate.begin() + 18);
  EXPECT_EQ(restore_tool_layout(without_operate).back(), (ToolSlot{kOperate, kLineEdit}));

  // The guide tools gather into one slot where the first of them was.
  r = restore_tool_layout(Names{{"RulerLinear"}, {"Symmetry", "Brush"}});
  EXPECT_EQ(r[0], (ToolSlot{kRulerLinear, kRulerParallel, kRulerRadial, kRulerConcentric, kSymmetry, kPerspective}));
  EXPECT_EQ(r[1], (ToolSlot{kBrush}));
  r = restore_tool_layout(Names{{"Perspective", "Symmetry", "RulerConcentric", "RulerRadial", "RulerParallel", "RulerLinear"}});
  EXPECT_EQ(r[0], (ToolSlot{kPerspective, kSymmetry, kRulerConcentric, kRulerRadial, kRulerParallel, kRulerLinear}));
  r = restore_tool_layout(Names{{"Brush"}, {"Symmetry", "RulerLinear"}});
  EXPECT_EQ(r[1], (ToolSlot{kRulerLinear, kRulerParallel, kRulerRadial, kRulerConcentric, kSymmetry, kPerspective}));
  int guide_slots = 0;
  for (const ToolSlot& s : r)
    if (std::find(s.begin(), s.end(), kSymmetry) != s.end()) ++guide_slots;
  EXPECT_EQ(guide_slots, 1);

  // Every allowed tool exactly once.
  std::vector<int> seen(kToolCount, 0);
  for (const ToolSlot& s : restore_tool_layout({})) for (ToolId t : s) ++seen[t];
  for (const ToolSlot& s : default_tool_strip_groups()) for (ToolId t : s) EXPECT_EQ(seen[t], 1);
  EXPECT_EQ(restore_vector_tool_layout({}), default_vector_tool_strip_groups());
  EXPECT_EQ(default_tool_strip_groups().size(), 20u);
  EXPECT_EQ(default_vector_tool_strip_groups().size(), 15u);
}

TEST(ToolStrip, StoredVersionDecides) {
  ToolStrips strips;
  restore_tool_strips(strips, Names{{"Eraser"}}, 3, std::nullopt, std::nullopt);
  EXPECT_EQ(strips.raster, default_tool_strip_groups());
  restore_tool_strips(strips, Names{{"Eraser"}}, 4, std::nullopt, std::nullopt);
  EXPECT_EQ(strips.raster[0], (ToolSlot{kEraser}));
}

TEST(ToolStrip, MoveAndMerge) {
  ToolStripLayout s = default_tool_strip_groups();
  EXPECT_FALSE(move_tool_to_own_slot(s, kRasterPencil, 2));
  EXPECT_FALSE(move_tool_to_own_slot(s, kRasterPencil, 3));
  EXPECT_TRUE(move_tool_to_own_slot(s, kRasterPencil, 0));
  EXPECT_EQ(s[0], (ToolSlot{kRasterPencil}));
  EXPECT_EQ(s[1], (ToolSlot{kBrush}));

  s = default_tool_strip_groups();
  EXPECT_TRUE(move_tool_to_own_slot(s, kHeal, 99));
  EXPECT_EQ(s.back(), (ToolSlot{kHeal}));
  EXPECT_EQ(s[6], (ToolSlot{kClone}));
  // Clone moves in with Smudge; merging Heal puts it after Clone, before Smudge.
  s[5] = {kClone, kSmudge};
  s.erase(s.begin() + 6);
  EXPECT_TRUE(merge_tool_into_group(s, kHeal));
  EXPECT_EQ(s[5], (ToolSlot{kClone, kHeal, kSmudge}));
  EXPECT_FALSE(merge_tool_into_group(s, kHeal));  // not alone any more
}

TEST(WindowLayout, LeftDockAtTheWideWindowEdge) {
  LayoutInput in;
  in.screen = {1181, 800};
  WindowLayout l = compute_window_layout(in);
  EXPECT_TRUE(l.left_dock_shown);
  EXPECT_FALSE(l.left_strip);
  EXPECT_EQ(l.left_drop_zone, *l.left_dock);
  in.screen = {1180, 800};
  l = compute_window_layout(in);
  EXPECT_FALSE(l.left_dock_shown);
  ASSERT_TRUE(l.left_strip);
  EXPECT_FLOAT_EQ(l.left_strip->width(), 24.0f);
  in.left_dock_visible = 1;  // shown on a narrow window: the strip and the dock
  l = compute_window_layout(in);
  EXPECT_TRUE(l.left_strip && l.left_dock);
  in.left_dock_visible = 0;
  in.screen = {1600, 800};
  l = compute_window_layout(in);
  EXPECT_FALSE(l.left_dock);
  EXPECT_TRUE(l.left_strip);
}

TEST(WindowLayout, EmptyDocksAndZones) {
  LayoutInput in;
  in.left_has_tab = false;
  in.main_has_tab = false;
  const WindowLayout l = compute_window_layout(in);
  EXPECT_FALSE(l.left_strip || l.left_dock);
  ASSERT_TRUE(l.tool_strip && l.right_dock);
  EXPECT_EQ(l.left_drop_zone, UiRect::from_min_max(l.tool_strip->max.x, l.tool_strip->min.y, l.tool_strip->max.x + 96,
                                                   l.tool_strip->max.y));
  EXPECT_FLOAT_EQ(l.right_dock->width(), 14.0f);
  EXPECT_FALSE(l.right_dock_resizable);
  EXPECT_FLOAT_EQ(l.right_drop_zone.min.x, l.right_dock->min.x - 82.0f);
}

TEST(WindowLayout, HomeScreenFocusScrollbarsAndTimeline) {
  LayoutInput in;
  in.home_visible = true;
  WindowLayout l = compute_window_layout(in);
  EXPECT_TRUE(l.mode_bar);
  EXPECT_FALSE(l.tool_strip || l.right_dock || l.status_bar || l.tool_options_bar);
  in = {};
  in.canvas_focus = true;
  l = compute_window_layout(in);
  EXPECT_FALSE(l.mode_bar);
  EXPECT_TRUE(l.tool_strip && l.status_bar);
  in = {};
  l = compute_window_layout(in);  // no document: the viewport keeps its size with scrollbars on
  EXPECT_EQ(l.canvas_viewport, l.central);
  in.document_open = true;
  l = compute_window_layout(in);
  EXPECT_FLOAT_EQ(l.central.max.x - l.canvas_viewport.max.x, 12.0f);
  in.mode = DockMode::Animation;
  in.timeline_request = 500;
  in.screen = {1280, 600};
  l = compute_window_layout(in);
  ASSERT_TRUE(l.timeline);
  EXPECT_FLOAT_EQ(l.timeline->height(), 500.0f);
  in.has_document_tabs = true;
  in.book_open = true;
  EXPECT_FALSE(compute_window_layout(in).document_tabs);
}

struct DragFixture {
  Docks docks = default_docks();
  DragObservation seen;
  std::vector<AppAction> actions;
  DragFixture() {
    seen.left_drop_zone = UiRect::from_min_max(52, 60, 76, 770);  // the 24-point strip
    seen.right_drop_zone = UiRect::from_min_max(976, 60, 1280, 770);
    seen.canvas_viewport = UiRect::from_min_max(76, 60, 976, 770);
    seen.screen = UiRect::from_min_max(0, 0, 1280, 800);
    seen.left_dock_shown_previous = false;
  }
  // One frame with the window at x and the button held or not.
  void frame(float window_x, bool down, UiPoint pointer) {
    for (DockSurface& s : docks.main.surfaces)
      if (s.kind == DockSurface::Kind::Window) s.window.screen_rect = UiRect::from_min_size(window_x, 300, 300, 380);
    seen.any_button_down = down;
    seen.pointer = pointer;
    apply_panel_drag_rules(docks, seen, actions);
  }
};

TEST(DragRules, WindowMovedOverTheLeftZoneDocksOnlyPastEightPoints) {
  for (float moved : {7.0f, 9.0f}) {
    DragFixture f;
    float_panel_tab(f.docks, P::Navigator, {700, 400});
    f.frame(100, false, {100, 400});
    f.frame(100, true, {60, 400});
    f.frame(100 - moved, true, {60, 400});
    f.frame(100 - moved, false, {60, 400});
    if (moved < 8) {
      EXPECT_EQ(f.docks.main.surfaces.size(), 2u);
      EXPECT_TRUE(f.actions.empty());
    } else {
      EXPECT_EQ(f.docks.main.surfaces.size(), 1u);
      EXPECT_TRUE(dock_holds_tab(f.docks.left, P::Navigator));
      ASSERT_EQ(f.actions.size(), 1u);
      EXPECT_EQ(f.actions[0].tag, ActionTag::ShowLeftPanels);
      ASSERT_NE(f.actions[0].get<std::uint8_t>(), nullptr);
      EXPECT_EQ(*f.actions[0].get<std::uint8_t>(), 1);
    }
  }
}

TEST(DragRules, ResizingIsNotMoving) {
  DragFixture f;
  float_panel_tab(f.docks, P::Navigator, {700, 400});
  f.frame(100, false, {100, 400});
  f.frame(100, true, {60, 400});
  f.docks.main.surfaces[1].window.screen_rect = UiRect::from_min_size(90, 300, 320, 380);
  f.seen.any_button_down = true;
  apply_panel_drag_rules(f.docks, f.seen, f.actions);
  EXPECT_FALSE(f.docks.moved_window_tab);
}

TEST(DragRules, DroppedTabsFloatOverTheCanvasAndPopTheReferenceOut) {
  DragFixture f;
  f.docks.dragged_tab = P::Color;
  f.docks.dragged_from = DockSide::Main;
  f.seen.released_this_frame = true;
  f.seen.pointer = UiPoint{400, 300};
  EXPECT_TRUE(apply_panel_drag_rules(f.docks, f.seen, f.actions));
  ASSERT_EQ(f.docks.main.surfaces.size(), 2u);
  EXPECT_EQ(f.docks.main.surfaces[1].window.next_position, (UiPoint{352, 286}));
  EXPECT_FALSE(f.docks.dragged_from);

  for (float outside : {5.0f, 9.0f}) {
    DragFixture r;
    r.docks.dragged_tab = P::Reference;
    r.docks.dragged_from = DockSide::Main;
    r.seen.released_this_frame = true;
    r.seen.pointer = UiPoint{1280 + outside, 300};
    apply_panel_drag_rules(r.docks, r.seen, r.actions);
    ASSERT_EQ(r.actions.size(), outside > 8 ? 1u : 0u);
    if (r.actions.empty()) continue;
    // The board pops out where it was let go.
    EXPECT_EQ(r.actions[0].tag, ActionTag::PopOutReferenceBoard);
    const RecordPayload* at = r.actions[0].get<RecordPayload>();
    ASSERT_NE(at, nullptr);
    ASSERT_NE(at->get<UiPoint>(), nullptr);
    EXPECT_EQ(*at->get<UiPoint>(), (UiPoint{1280 + outside, 300}));
  }

  // A main-dock tab over the right zone is the dock's own business while the main area has tabs.
  DragFixture right;
  right.docks.dragged_tab = P::Color;
  right.docks.dragged_from = DockSide::Main;
  right.seen.released_this_frame = true;
  right.seen.pointer = UiPoint{1000, 300};
  EXPECT_FALSE(apply_panel_drag_rules(right.docks, right.seen, right.actions));
  // From the left dock it moves over.
  right.docks.dragged_tab = P::Brush;
  right.docks.dragged_from = DockSide::Left;
  EXPECT_TRUE(apply_panel_drag_rules(right.docks, right.seen, right.actions));
  EXPECT_TRUE(dock_holds_tab(right.docks.main, P::Brush));
  EXPECT_FALSE(dock_holds_tab(right.docks.left, P::Brush));
}

TEST(StatusBarMessage, ShownForItsWholeSeconds) {
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  StatusBarMessage m{"Saved", "", 1, std::nullopt};
  std::optional<nanoseconds> repaint;
  EXPECT_EQ(advance_status_message(m, t0, repaint), StatusVerdict::Show);
  EXPECT_EQ(repaint, nanoseconds(seconds(9)));
  EXPECT_EQ(advance_status_message(m, t0 + milliseconds(8990), repaint), StatusVerdict::Show);
  EXPECT_EQ(advance_status_message(m, t0 + seconds(9), repaint), StatusVerdict::Remove);
  StatusBarMessage quick{"Copied", "", 0, std::nullopt};
  advance_status_message(quick, t0, repaint);
  EXPECT_EQ(advance_status_message(quick, t0 + seconds(4), repaint), StatusVerdict::Remove);
}

TEST(Workspaces, SaveApplyRenameDelete) {
  std::vector<WorkspaceSnapshot> ws;
  Docks docks = default_docks();
  ToolStrips strips;
  EXPECT_FALSE(save_workspace(ws, docks, strips, " \t "));
  EXPECT_TRUE(save_workspace(ws, docks, strips, "  Painting  "));
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].name, "Painting");
  EXPECT_EQ(ws[0].panels_open, (std::vector<std::string>{"panel_layers", "panel_brush", "panel_brush_settings",
                                                         "panel_color", "panel_timelapse", "panel_reference",
                                                         "panel_navigator"}));
  EXPECT_EQ(ws[0].dock_layout_version, 17u);
  EXPECT_EQ(ws[0].tool_layout_version, 4u);
  EXPECT_TRUE(save_workspace(ws, docks, strips, "Other"));
  set_panel_open(docks, P::Stats, true);
  EXPECT_TRUE(save_workspace(ws, docks, strips, "Painting"));  // replaced in place
  EXPECT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[0].name, "Painting");

  // Applying the first restores Stats; a workspace without a left layout empties the left dock.
  Docks fresh = default_docks();
  EXPECT_TRUE(apply_workspace(ws, fresh, strips, "Painting"));
  EXPECT_TRUE(dock_holds_tab(fresh.main, P::Stats));
  ws[1].dock_layout_left.reset();
  apply_workspace(ws, fresh, strips, "Other");
  EXPECT_FALSE(dock_has_any_tab(fresh.left));
  // An older dock version changes only the tool strip.
  ws[0].dock_layout_version = 16;
  ws[0].tool_layout = Names{{"Eraser"}};
  Docks before = fresh;
  apply_workspace(ws, fresh, strips, "Painting");
  EXPECT_EQ(fresh.main, before.main);
  EXPECT_EQ(strips.raster[0], (ToolSlot{kEraser}));
  EXPECT_FALSE(apply_workspace(ws, fresh, strips, "Missing"));

  EXPECT_FALSE(rename_workspace(ws, "Painting", "Other"));
  EXPECT_TRUE(rename_workspace(ws, "Painting", "Painting"));
  EXPECT_TRUE(rename_workspace(ws, "Painting", " Sketching "));
  EXPECT_EQ(ws[0].name, "Sketching");
  EXPECT_FALSE(rename_workspace(ws, "Nope", "X"));
  ws.push_back(ws[1]);
  EXPECT_TRUE(delete_workspace(ws, "Other"));
  EXPECT_EQ(ws.size(), 1u);
  EXPECT_FALSE(delete_workspace(ws, "Other"));
  EXPECT_EQ(trim_name("\xE3\x80\x80Name\xC2\xA0"), "Name");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The canvas takes a pointer inside its area, its edges included; outside that area, or over
// a bare canvas while a popup menu is open, the interface takes it.
TEST(PointerTakenByInterface, CanvasAreaEdgesAndAnOpenPopup) {
  MainUi ui;
  ui.ui.install_fonts(FontDefinitions{}, false);
  ui.canvas_viewport = UiRect::from_min_size(100, 50, 400, 300);
  auto frame = [&](bool popup) {
    ui.ui.begin_frame({800, 600}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(700, 500));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    if (popup && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      ImGui::TextUnformatted("entry");
      ImGui::EndPopup();
    }
    ImGui::End();
    ui.ui.end_frame();
  };
  frame(false);
  const float ppp = ui.ui.pixels_per_point();
  ASSERT_GT(ppp, 0.0f);
  struct Case {
    float x, y;
    bool taken;
  };
  for (const Case c : {Case{100, 50, false}, Case{500, 350, false}, Case{300, 200, false}, Case{99.5f, 200, true},
                       Case{300, 350.5f, true}})
    EXPECT_EQ(pointer_taken_by_interface(ui, c.x * ppp, c.y * ppp), c.taken) << c.x << ", " << c.y;
  frame(true);
  frame(true);
  ASSERT_TRUE(ui.ui.any_popup_open());
  EXPECT_TRUE(pointer_taken_by_interface(ui, 300 * ppp, 200 * ppp));
}

// A press or a key is answered over its own frame and the two after it (a menu shows a frame
// after its title is pressed); a frame whose input waits for the next also answers. Pointer
// moves alone and idle frames do not: the canvas goes on filling in under a moving pointer.
TEST(AnsweringInput, APressAndTheFramesItsAnswerTakes) {
  using gui_input::Button;
  using gui_input::Key;
  using gui_input::PointerMove;
  struct Case {
    const char* name;
    std::vector<GuiInputEvent> events;
    std::vector<bool> frames;  // answering_input after each frame's start
  };
  const Case cases[] = {
      {"idle", {}, {false, false}},
      {"moves", {PointerMove{10, 10}, PointerMove{20, 12}}, {false, false}},
      {"a click", {Button{0, true}, Button{0, false}}, {true, true, true, true, false}},
      {"a move then a click", {PointerMove{5, 5}, Button{0, true}, Button{0, false}}, {true, true, true, true, true, false}},
      {"a key", {Key{ImGuiKey_A, true}}, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    MainUi ui;
    ui.ui.install_fonts(FontDefinitions{}, false);
    for (const GuiInputEvent& e : c.events) ui.ui.input().push(e);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      ui.ui.begin_frame({800, 600}, double(i + 1) / 60, InputBlocking::Open);
      EXPECT_EQ(ui.ui.answering_input(), c.frames[i]) << c.name << ", frame " << i;
      ui.ui.end_frame();
    }
  }
}

// The theme, the docks, the tool strips and the left dock setting come back from the
// preferences as they were captured.
TEST(UiSettings, RoundTripThroughThePreferences) {
  MainUi first;
  set_panel_open(first.docks, PanelTab::Stats, true);
  apply_custom_theme(first.theme, first.ui, CustomThemeColors{{230, 230, 230}, {200, 60, 40}, Rgb8{10, 20, 30}, {}});
  move_tool_to_own_slot(first.strips.raster, tool::kHeal, 0);
  first.left_dock_visible = 0;
  AppSettings settings;
  capture_ui_settings(first, settings);
  EXPECT_EQ(settings.theme, ThemeMode::Light);
  ASSERT_TRUE(settings.custom_theme);
  EXPECT_EQ(settings.left_dock_visible, false);

  MainUi second;
  restore_ui_from_settings(second, settings);
  EXPECT_EQ(second.docks.main, first.docks.main);
  EXPECT_EQ(second.strips.raster, first.strips.raster);
  EXPECT_EQ(second.theme.palette, first.theme.palette);
  EXPECT_EQ(second.theme.custom, first.theme.custom);
  EXPECT_EQ(second.left_dock_visible, 0);

  // Toggling drops the custom theme: the next capture stores none.
  toggle_ui_theme(second.theme, second.ui);
  capture_ui_settings(second, settings);
  EXPECT_FALSE(settings.custom_theme);
  EXPECT_EQ(settings.theme, ThemeMode::Dark);
}

}  // namespace
}  // namespace quoril
