// The main window's frame:
//   1. the toolkit frame and the window layout
//   2. the bars, the tool strip, the left dock strip and the two docks (with their panels)
//   3. the canvas overlay layer (empty-canvas placeholder) and the drop zones
//   4. the modal dialogs
//   5. after the frame: the docking rules between the docks, and the action handlers
#include "ui/main_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/canvas_decor.h"
#include "ui/dock/dock_record.h"
#include "ui/dock/dock_view.h"
#include "ui/dock/tab_titles.h"
#include "ui/dock/timeline_height.h"
#include "ui/gui/icons.h"
#include "ui/gui/painter.h"
#include "ui/gui/panel_rows.h"
#include "ui/gui/widgets.h"
#include "ui/palette/palette_view.h"
#include "ui/panel_menus.h"
#include "ui/ui_text.h"
#include "ui/workspaces.h"

namespace quoril {

namespace {

// Builds one frame of the main window, then applies what that frame caused. run_main_frame
// computes a single layout and shares it with the palette and action lists through a FrameScope,
// from which the drawing helpers work. Most input becomes an AppAction that the routes registered
// below handle later, while panel widths, the timeline request and dock drags change MainUi
// directly and show in the next frame's layout. Settings pass through a restore and capture pair
// that must agree on each encoding. The pointer tests at the end rely on the viewport and layer
// orders that the latest frame recorded.
constexpr const char* kRootWindow = "##main_frame";
constexpr const char* kOverlayWindow = "##canvas_overlay";

ImVec2 v(UiPoint p) { return {p.x, p.y}; }
ImU32 col(Rgba8 c) { return straight_color(c); }

// What one run_main_frame call shares with its helpers. It holds references to the caller's state
// and input, so it must not outlive the call. It is initialised by position, so a new or moved
// field also needs a change there. Menu output stays apart from `actions` so that it can be
// appended after the frame's own.
struct FrameScope {
  MainUi& ui;
  const MainFrameInput& in;
  WindowLayout layout;
  UiPalette palette;
  std::vector<AppAction> actions;
  MenuOutputs menu;
  bool drag_in_progress = false;
  bool docks_changed = false;
};

// Paints into the current window's draw list, so it must run between that window's Begin and End.
// Later calls cover earlier ones, which is why callers fill a region before drawing its border and
// contents.
void fill(const UiRect& r, Rgba8 c) { ImGui::GetWindowDrawList()->AddRectFilled(v(r.min), v(r.max), col(c)); }

void line(UiPoint a, UiPoint b, Rgba8 c) { ImGui::GetWindowDrawList()->AddLine(v(a), v(b), col(c), 1.0f); }

// A drag handle on a panel's inner edge that changes its size.
void edge_handle(const char* id, UiPoint at, float height, float& size, float direction, float min_size, float max_size) {
  // The grip is 6 points wide and centred on the edge: an edge at x = 300 gives a strip from 297
  // to 303. The height is kept at 1 or more because the toolkit asserts on a zero-sized invisible
  // button.
  ImGui::SetCursorScreenPos(ImVec2(at.x - 3.0f, at.y));
  ImGui::InvisibleButton(id, ImVec2(6.0f, std::max(1.0f, height)));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The button stays active while it is held, even when the pointer runs ahead of the narrow
  // strip, so a fast drag is not lost.
  if (ImGui::IsItemActive()) {
    // `direction` is 1 for a handle on a panel's right edge and -1 for one on its left edge. With
    // -1, moving the pointer 10 points left gives dx = 10 and widens the panel.
    const float dx = ImGui::GetIO().MouseDelta.x * direction;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A strip of size 40 with no room to grow and a minimum of 52 is clamped to 52..52
    // and so ends at 52.
    if (dx != 0) size = std::clamp(size + dx, min_size, std::max(min_size, max_size));
  }
}

// What fills a panel tab: its header (in Vector mode) over the body the App draws.
void dock_panel_contents(FrameScope& f, PanelTab tab) {
  if (f.ui.docks.mode == DockMode::Vector) {
    ImGui::SetCursorPos(ImVec2(8, 2));
    panel_header_row(f.ui.ui, tab, f.actions);
    menu_separator(f.ui.ui);
  }
  // Both the table of bodies and its single entry may be absent; the tab then shows nothing beyond
  // the Vector header.
  if (f.in.bodies && f.in.bodies->panel) f.in.bodies->panel(tab, f.actions);
}

// A region's body in a child window of its own: clipped to the region, with its own ID
// scope, the cursor at the region's top left.
void region_body(FrameScope& f, const char* id, const UiRect& r,
                 const std::function<void(const UiRect&, std::vector<AppAction>&)>& body) {
  if (!body || r.is_empty()) return;
  ImGui::SetCursorScreenPos(v(r.min));
  // BeginChild returns false when the child is clipped away. Only the body may be skipped then:
  // EndChild has to run in either case, or the window stack goes out of balance.
  if (ImGui::BeginChild(id, ImVec2(r.width(), r.height()), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    body(r, f.actions);
  ImGui::EndChild();
}

void mode_bar(FrameScope& f, const UiRect& r) {
  fill(r, f.palette.bar_color);
  DrawListPainter painter(ImGui::GetWindowDrawList(), f.ui.ui);
  top_strip_frame(painter, r, f.palette.border_color, [&f, &r] {
    // The cluster is drawn before the menu bar because the width it returns decides how much room
    // the menu gets.
    const PanelMargins m = f.layout.mode_bar_margins;
    // The App's cluster takes the right end of the strip; the menu bar fills the rest.
    float cluster = 0;
    if (f.in.bodies && f.in.bodies->top_bar)
      cluster = f.in.bodies->top_bar(UiRect::from_min_max(r.min.x + m.left, r.min.y + m.top, r.max.x - m.right, r.max.y - m.bottom), f.actions);
    // Drawing the cluster may have moved the cursor, so it is put back at the left margin before
    // the menu starts.
    ImGui::SetCursorScreenPos(ImVec2(r.min.x + m.left, r.min.y + m.top));
    if (!f.in.menus) return;
    if (cluster <= 0) {
      draw_main_menu_bar(f.ui.menus, *f.in.menus, f.menu);
      return;
    }
    // A strip 1200 wide with margins of 8 on both sides and a cluster of 300 leaves 884 for the
    // menu. The floor of 1 matters because BeginChild reads a width of zero as all the remaining
    // room and a negative one as an offset from the right edge.
    const float w = std::max(1.0f, r.width() - m.left - m.right - cluster);
    if (ImGui::BeginChild("##menu_area", ImVec2(w, ImGui::GetFrameHeight()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
      draw_main_menu_bar(f.ui.menus, *f.in.menus, f.menu);
    ImGui::EndChild();
  });
}

void left_dock_strip(FrameScope& f, const UiRect& r) {
  fill(r, f.palette.panel_color);
  line({r.min.x + 0.5f, r.min.y}, {r.min.x + 0.5f, r.max.y}, f.palette.border_color);
  // The caret and the action follow what the layout shows, not the stored choice. That choice may
  // be 2, which is neither shown nor hidden, and a click still has to reverse what is on screen.
  const bool shown = f.layout.left_dock_shown;
  const std::string glyph = icon_utf8(shown ? icon::kCaretLeft : icon::kCaretRight);
  ImGui::SetCursorScreenPos(ImVec2(r.min.x + 1, r.min.y + 6));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 4));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  if (ImGui::Button(glyph.c_str(), ImVec2(r.width() - 2, 22))) {
    f.actions.push_back(make_action<ActionTag::ShowLeftPanels>(static_cast<std::uint8_t>(shown ? 0 : 1)));
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // The pops above submit no item, so this hover test still refers to the button.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(shown ? "panel.collapse_left_panels" : "menu.show_left_panels").c_str());
}

// Draws one dock area and connects its callbacks. Ejecting a tab edits the dock state at once and
// marks it changed; closing a tab or using its menu only queues actions. The callbacks capture `f`
// by reference and `in` points at the caller's titles, so neither may be kept past this call.
void dock_panel(FrameScope& f, DockSide side, const UiRect& r, const std::vector<DockTabTitle>& titles) {
  DockViewInput in;
  in.side = side;
  in.area = r;
  in.screen = UiRect::from_min_size(0, 0, ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y);
  in.titles = &titles;
  in.palette = f.palette;
  DockViewHost host;
  host.draw_body = [&f](PanelTab tab, DockSide) { dock_panel_contents(f, tab); };
  host.tab_menu = [&f](PanelTab tab, DockSide s) { move_panel_menu(f.ui.ui, tab, s, f.actions); };
  host.eject_tab = [&f](PanelTab tab, DockSide, UiPoint at) {
    float_panel_tab(f.ui.docks, tab, at);
    f.docks_changed = true;
  };
  // The second value is the open flag: the ShowPanel handler passes 0 on to set_panel_open as
  // false.
  host.close_tab = [&f](PanelTab tab, DockSide) {
    f.actions.push_back(make_action<ActionTag::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(tab), 0}));
  };
  if (show_dock_area(f.ui.ui, f.ui.docks, in, host)) f.docks_changed = true;
}

void paint_drop_zones(FrameScope& f) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool known = ImGui::IsMousePosValid();
  // The foreground list is drawn over every window, so the zones stay visible above docks and
  // floating panels during a drag.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  for (const UiRect& zone : {f.layout.left_drop_zone, f.layout.right_drop_zone}) {
    if (zone.is_empty()) continue;
    // The hit test uses the whole zone although the painted rectangle is inset by 3, so the
    // highlight already starts in the thin margin around it.
    const bool hovered = known && zone.contains({mouse.x, mouse.y});
    const UiRect r = zone.shrink(3);
    dl->AddRectFilled(v(r.min), v(r.max), col(scale_channels(f.palette.accent_color, hovered ? 0.28f : 0.10f)), 6.0f);
    dl->AddRect(v(r.min), v(r.max), col(scale_channels(f.palette.accent_color, hovered ? 0.95f : 0.55f)), 6.0f, 0,
                hovered ? 2.0f : 1.0f);
  }
}

// A right press over the canvas that nothing of the interface took opens the canvas context
// menu at the pointer; the menu is drawn every frame while it is open.
void canvas_context_menu_host(FrameScope& f) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.MouseClicked[ImGuiMouseButton_Right] && ImGui::IsMousePosValid() &&
      f.layout.canvas_viewport.contains({io.MousePos.x, io.MousePos.y})) {
    // The mouse position is in points while the layer test takes pixels. At 1.5 pixels per point,
    // x = 400 is tested as 600.
    const float ppp = f.ui.ui.pixels_per_point();
    if (!pointer_over_ui_layer(f.ui, io.MousePos.x * ppp, io.MousePos.y * ppp)) f.ui.menus.request_context_menu();
  }
  // Dereferences the menu input without a test; run_main_frame calls this host only when that
  // input is present.
  draw_canvas_context_menu(f.ui.menus, *f.in.menus, f.menu);
}

// Lays a transparent window over the canvas viewport for the placeholder and the App's overlay. It
// takes no input, so pointer events pass through it, and its layer order is recorded so that hit
// tests can tell it from floating windows.
void canvas_overlay(FrameScope& f) {
  const UiRect vp = f.layout.canvas_viewport;
  if (vp.is_empty()) return;
  ImGui::SetNextWindowPos(v(vp.min));
  ImGui::SetNextWindowSize(ImVec2(vp.width(), vp.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin(kOverlayWindow, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Begin has already read the border size, so popping here keeps the zero border from reaching
  // windows opened by the overlay body.
  ImGui::PopStyleVar();
  f.ui.ui.memory().set(ImGui::GetCurrentWindow()->ID, LayerOrder::CanvasOverlay);
  DrawListPainter painter(ImGui::GetWindowDrawList(), f.ui.ui);
  const bool dialog_up = f.ui.workspace_name_dialog.has_value() || f.in.start_prompt_up;
  if (!f.in.document_open && !f.in.home_visible && !dialog_up) paint_empty_canvas_placeholder(painter, vp, f.palette);
  if (f.in.bodies && f.in.bodies->canvas_overlay) f.in.bodies->canvas_overlay(vp, f.actions);
  ImGui::End();
}

}  // namespace

// Runs in a fixed order: input blocking, layout, the root window, the separate windows over it,
// the end of the toolkit frame, then the dock rules and the output. The layout is computed once,
// so changes made while drawing do not move anything until the next call.
MainFrameOutput run_main_frame(MainUi& ui, const MainFrameInput& in) {
  MainFrameOutput out;
  UiContext& ctx = ui.ui;

  // Input blocking: the first blocked frame resets the interaction state.
  const InputBlocking blocking = in.input_blocked ? InputBlocking::Blocked : InputBlocking::Open;
  // Acts only on the change from open to blocked. The dock drag fields are cleared as well because
  // the drag rules do not run while input is blocked; a drag left in them would keep the drop
  // zones painted the whole time.
  if (in.input_blocked && !ui.input_blocked_previous) {
    ctx.reset_interaction();
    ui.docks.moved_window_tab.reset();
    ui.docks.dragged_from.reset();
    ui.docks.dragged_tab.reset();
  }
  ui.input_blocked_previous = in.input_blocked;
  const InputBatchResult batch = ctx.begin_frame(in.size_px, in.now_seconds, blocking);
  out.escape_while_blocked = batch.escape_while_blocked;

  FrameScope f{ui, in, {}, ui_palette(ctx), {}, {}, false, false};
  const ImVec2 screen = ImGui::GetIO().DisplaySize;

  // Status message lifetime.
  if (ui.status) {
    std::optional<std::chrono::nanoseconds> repaint;
    if (advance_status_message(*ui.status, in.now, repaint) == StatusVerdict::Remove) {
      ui.status.reset();
    } else if (repaint) {
      ctx.repaint().request_after(*repaint);
    }
  }

  LayoutInput li;
  li.screen = {screen.x, screen.y};
  li.fullscreen = in.fullscreen;
  li.canvas_focus = ui.canvas_focus;
  li.home_visible = in.home_visible;
  li.document_open = in.document_open;
  // One document needs no switcher: the row appears with the second, so a lone document
  // keeps the whole height.
  li.has_document_tabs = in.document_tabs.size() >= 2;
  li.scrollbars = ui.show_scrollbars;
  li.mode = ui.docks.mode;
  // Only the first surface of the main dock counts here, while the left dock counts a tab in any
  // of its surfaces. A main dock whose tabs all sit in other surfaces therefore reports none.
  li.main_has_tab = tree_tab_count(ui.docks.main.surfaces[0].tree) > 0;
  li.left_has_tab = dock_has_any_tab(ui.docks.left);
  li.left_dock_visible = ui.left_dock_visible;
  li.sizes = ui.sizes;
  li.timeline_request = ui.timeline_request;
  f.layout = compute_window_layout(li);
  // The bodies drawn below read the canvas viewport (the status bar centres its controls on
  // it): this frame's, not the one before a document's scrollbars took their room.
  ui.canvas_viewport = f.layout.canvas_viewport;
  // The callback gets the viewport in pixels, while the layout is in points. It runs after the
  // layout so that the region it returns matches this frame's viewport; with no callback there is
  // no region and no scrollbars are drawn.
  const float ppp = ctx.pixels_per_point();
  const UiRect viewport_px{{f.layout.canvas_viewport.min.x * ppp, f.layout.canvas_viewport.min.y * ppp},
                           {f.layout.canvas_viewport.max.x * ppp, f.layout.canvas_viewport.max.y * ppp}};
  const std::optional<VisibleRegionQuad> visible_region =
      in.canvas_viewport_laid_out ? in.canvas_viewport_laid_out(viewport_px) : std::nullopt;
  // Sampled before the docks are drawn, so a drag that begins in this frame shows its drop zones
  // from the next one.
  f.drag_in_progress = ui.docks.moved_window_tab.has_value() || ui.docks.dragged_from.has_value();

  // The tab titles fitted to their leaves (from the last layout).
  const auto measure = [&ctx](std::string_view t) { return measure_text_width(ctx, t, {FontFamily::Proportional, kTextBody}); };
  const DockTabStyle tab_style{4, 4, 0};
  // Both title lists have to live until the docks are drawn, because dock_panel passes on a
  // pointer to them.
  const std::vector<DockTabTitle> main_titles = fit_dock_tab_titles(ui.docks.main, tab_style, measure);
  const std::vector<DockTabTitle> left_titles = fit_dock_tab_titles(ui.docks.left, tab_style, measure);

  // The background layer: bars, strips and docked panels.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin(kRootWindow, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoScrollWithMouse);
  // Both styles are read by Begin and popped at once, so the child windows and panels inside keep
  // the normal padding and borders.
  ImGui::PopStyleVar(2);
  ImGuiWindow* root = ImGui::GetCurrentWindow();
  ctx.memory().set(root->ID, LayerOrder::Background);
  // The root window covers the whole screen, so it is sent to the back each frame; otherwise it
  // could lie over the floating windows.
  ImGui::BringWindowToDisplayBack(root);
  // Greys out and disables the root window's widgets while input is blocked. EndDisabled below is
  // unconditional, since BeginDisabled pushes an entry even when it is passed false.
  ImGui::BeginDisabled(in.input_blocked);

  const WindowLayout& l = f.layout;
  // Each optional region of the layout is absent when the current view has no place for it, and
  // then neither its background nor its body is drawn.
  if (l.mode_bar) mode_bar(f, *l.mode_bar);
  if (l.tool_options_bar) {
    fill(*l.tool_options_bar, f.palette.bar_color);
    line({l.tool_options_bar->min.x, l.tool_options_bar->max.y - 0.5f},
         {l.tool_options_bar->max.x, l.tool_options_bar->max.y - 0.5f}, f.palette.border_color);
    if (f.in.bodies) region_body(f, "##tool_options_bar", *l.tool_options_bar, f.in.bodies->tool_options_bar);
  }
  if (l.document_tabs) {
    const UiRect& r = *l.document_tabs;
    fill(r, f.palette.bar_color);
    line({r.min.x, r.max.y - 0.5f}, {r.max.x, r.max.y - 0.5f}, f.palette.border_color);
    ImGui::SetCursorScreenPos(v(r.min));
    if (ImGui::BeginChild("##document_tabs", ImVec2(r.width(), r.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
      draw_document_tab_strip(ctx, r, in.document_tabs, in.active_document_tab, f.actions);
    ImGui::EndChild();
  }
  if (l.status_bar) {
    fill(*l.status_bar, f.palette.bar_color);
    line({l.status_bar->min.x, l.status_bar->min.y + 0.5f}, {l.status_bar->max.x, l.status_bar->min.y + 0.5f},
         f.palette.border_color);
    if (f.in.bodies) region_body(f, "##status_bar", *l.status_bar, f.in.bodies->status_bar);
    // A status bar body shows the message among its own items.
    if (ui.status && !(f.in.bodies && f.in.bodies->status_bar)) {
      // Fallback for a status bar without a body: only the title is shown.
      ImGui::SetCursorScreenPos(ImVec2(l.status_bar->min.x + 10, l.status_bar->min.y + 4));
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(ui.status->title.c_str());
    }
  }
  if (l.timeline) {
    fill(*l.timeline, f.palette.panel_color);
    line({l.timeline->min.x, l.timeline->min.y + 0.5f}, {l.timeline->max.x, l.timeline->min.y + 0.5f},
         f.palette.border_color);
    if (f.in.bodies) region_body(f, "##timeline", *l.timeline, f.in.bodies->timeline);
    // The timeline reports no extra content height yet, so a double click on its top edge
    // fits it to its own height within the screen's limits.
    const ImGuiIO& tio = ImGui::GetIO();
    // This reads the mouse state directly, which BeginDisabled does not affect, so the blocked
    // case needs its own test.
    if (!in.input_blocked && tio.MouseDoubleClicked[0]) {
      if (auto h = timeline_height_request(*l.timeline, {tio.MousePos.x, tio.MousePos.y}, screen.y, 0.0f)) {
        // The layout of this frame is already fixed. The new height is read on the next call, so a
        // repaint is requested at once.
        ui.timeline_request = h;
        ctx.repaint().request_now();
      }
    }
  }
  // How far a side panel may grow while 120 points stay for the central area. With a central width
  // of 500 this is 380, so a tool strip of 60 may reach 440. At 120 or less it is zero and the
  // panels can only shrink.
  const float central_room = std::max(0.0f, l.central.width() - 120.0f);
  if (l.tool_strip) {
    fill(*l.tool_strip, f.palette.panel_color);
    line({l.tool_strip->max.x - 0.5f, l.tool_strip->min.y}, {l.tool_strip->max.x - 0.5f, l.tool_strip->max.y},
         f.palette.border_color);
    edge_handle("##tool_strip_edge", {l.tool_strip->max.x, l.tool_strip->min.y}, l.tool_strip->height(), ui.sizes.tool_strip,
                1.0f, 52.0f, ui.sizes.tool_strip + central_room);
    if (f.in.bodies) region_body(f, "##tool_strip", *l.tool_strip, f.in.bodies->tool_strip);
  }
  if (l.left_strip) left_dock_strip(f, *l.left_strip);
  if (l.left_dock) {
    dock_panel(f, DockSide::Left, *l.left_dock, left_titles);
    edge_handle("##left_dock_edge", {l.left_dock->max.x, l.left_dock->min.y}, l.left_dock->height(), ui.sizes.left_dock,
                1.0f, 220.0f, ui.sizes.left_dock + central_room);
  }
  if (l.right_dock) {
    dock_panel(f, DockSide::Main, *l.right_dock, main_titles);
    // This handle sits on the dock's left edge, hence the direction of -1. It is left out when the
    // layout marks the dock as not resizable.
    if (l.right_dock_resizable)
      edge_handle("##right_dock_edge", {l.right_dock->min.x, l.right_dock->min.y}, l.right_dock->height(),
                  ui.sizes.right_dock, -1.0f, 220.0f, ui.sizes.right_dock + central_room);
  }
  // Set when the scrollbars ask for the view to move. The view is not changed here; the point goes
  // to the caller in the output.
  std::optional<UiPoint> centre_view_on;
  if (l.main_layout && visible_region) {
    CanvasScrollbarsInput bars;
    bars.scrollbars = ui.show_scrollbars;
    bars.document_open = in.document_open;
    bars.region = visible_region;
    bars.doc_width = in.doc_width;
    bars.doc_height = in.doc_height;
    bars.full_viewport = l.central;
    bars.viewport = l.canvas_viewport;
    bars.accent = f.palette.accent_color;
    DrawListPainter painter(ImGui::GetWindowDrawList(), ctx);
    centre_view_on = canvas_scrollbars(ctx, painter, bars);
  }
  ImGui::EndDisabled();
  ImGui::End();

  // These hosts run after the root window's End, outside its disabled scope. Their order here is
  // also the order in which their actions enter the list.
  if (!l.main_layout && in.bodies && in.bodies->home) in.bodies->home(l.central, f.actions);
  if (l.main_layout) canvas_overlay(f);
  if (f.drag_in_progress) paint_drop_zones(f);
  if (in.menus) canvas_context_menu_host(f);
  if (in.bodies && in.bodies->windows) in.bodies->windows(f.actions);
  workspace_name_dialog_host(ctx, ui.workspace_name_dialog, {screen.x, screen.y}, f.actions);
  if (in.bodies && in.bodies->dialogs) in.bodies->dialogs(f.actions);
  if (in.palette) command_palette_host(ctx, *in.palette, in.palette_rows, f.actions);

  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid();
  const bool any_down = io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
  const bool released = io.MouseReleased[0];
  // Drawing is finished here. Dock changes made below cannot appear in this draw data, which is
  // why they lead to a repaint request.
  out.draw_data = ctx.end_frame();

  // After the frame: the dock rules the views do not know.
  if (pointer_known) ui.last_pointer = UiPoint{io.MousePos.x, io.MousePos.y};
  ui.left_drop_zone = l.left_drop_zone;
  ui.right_drop_zone = l.right_drop_zone;
  // Runs even while input is blocked, unlike the drag rules after it.
  gather_floating_windows(ui.docks.main, ui.docks.left);
  if (!in.input_blocked) {
    DragObservation seen;
    seen.pointer = pointer_known ? ui.last_pointer : std::nullopt;
    seen.any_button_down = any_down;
    seen.released_this_frame = released;
    seen.left_drop_zone = l.left_drop_zone;
    seen.right_drop_zone = l.right_drop_zone;
    seen.canvas_viewport = l.canvas_viewport;
    seen.screen = UiRect::from_min_size(0, 0, screen.x, screen.y);
    // Still the value of the frame before, so the rules can compare it with the present layout. It
    // must not be updated until they have run.
    seen.left_dock_shown_previous = ui.left_dock_shown_previous;
    if (apply_panel_drag_rules(ui.docks, seen, f.actions)) f.docks_changed = true;
  }
  ui.left_dock_shown_previous = l.left_dock_shown;

  // The menus' actions follow the frame's own, in click order.
  out.actions = std::move(f.actions);
  for (AppAction& a : f.menu.actions) out.actions.push_back(std::move(a));
  // The actions were moved out one by one. Clearing the list keeps the moved-from entries out of
  // `menu_requests`, which takes over the rest of the menu output.
  f.menu.actions.clear();
  out.menu_requests = std::move(f.menu);
  out.urls = ui.menus.take_urls();
  out.docks_changed = f.docks_changed;
  out.centre_view_on = centre_view_on;
  out.canvas_viewport_px = viewport_px;
  // Has to come before take(), or the request would miss this frame's `repaint_after`.
  if (f.docks_changed || std::ranges::any_of(out.actions, [](const AppAction& a) { return action_changes_the_window(a.tag); }))
    ctx.repaint().request_now();
  out.repaint_after = ctx.repaint().take();
  return out;
}

// ---- handlers ---------------------------------------------------------------------------------

void register_main_ui_routes(ActionRoutes& routes, MainUi& ui, AppSettings& settings, std::function<void()> save) {
  using T = ActionTag;
  // The routes keep these pointers, so the MainUi and the settings must outlive them.
  MainUi* u = &ui;
  AppSettings* s = &settings;
  auto add = [&routes](ActionTag tag, ActionRoute route) { routes.add(action_owner(tag), tag, std::move(route)); };
  // Gives a null pointer when the payload is not a string; the handlers then ignore the action.
  auto text = [](const AppAction& a) { return a.get<std::string>(); };
  // The tab number is checked against the panel count before the cast, so an out-of-range value
  // never becomes a PanelTab.
  add(T::ShowPanel, [u](AppAction&& a) {
    if (const auto* p = a.get<payload::U8x2>(); p && p->a < kPanelTabCount)
      set_panel_open(u->docks, static_cast<PanelTab>(p->a), p->b != 0);
  });
  // The first value is the tab and the third the side: 1 means the left dock and anything else the
  // main dock. The second is passed through unchanged.
  add(T::SplitDock, [u](AppAction&& a) {
    if (const auto* p = a.get<payload::U8x3>(); p && p->a < kPanelTabCount)
      split_panel_tab_off(u->docks, static_cast<PanelTab>(p->a), p->c == 1 ? DockSide::Left : DockSide::Main, p->b);
  });
  add(T::ResetLayout, [u](AppAction&&) { reset_workspace_layout(u->docks); });
  add(T::ToggleCanvasFocus, [u](AppAction&&) { u->canvas_focus = !u->canvas_focus; });
  // Accepts 0 for hidden, 1 for shown and 2 for no explicit choice. A larger value changes nothing
  // and saves nothing.
  add(T::ShowLeftPanels, [u, save](AppAction&& a) {
    if (const auto* v = a.get<std::uint8_t>(); v && *v <= 2) {
      u->left_dock_visible = *v;
      save();
    }
  });
  add(T::SaveWorkspace, [u](AppAction&&) { u->workspace_name_dialog = WorkspaceNameDialog{}; });
  // SaveWorkspace above opens the dialog empty, whereas this one fills it with the present name.
  add(T::RenameWorkspace, [u, text](AppAction&& a) {
    if (const auto* name = text(a)) u->workspace_name_dialog = WorkspaceNameDialog{*name, *name, true};
  });
  // Settings are saved only when the workspace call reports success. The apply, rename and delete
  // handlers follow the same rule.
  add(T::SaveWorkspaceAs, [u, s, save, text](AppAction&& a) {
    if (const auto* name = text(a); name && save_workspace(s->workspaces, u->docks, u->strips, *name)) save();
  });
  add(T::ApplyWorkspace, [u, s, save, text](AppAction&& a) {
    if (const auto* name = text(a); name && apply_workspace(s->workspaces, u->docks, u->strips, *name)) save();
  });
  // Needs exactly two names; a list of any other length is dropped.
  add(T::CommitWorkspaceRename, [s, save](AppAction&& a) {
    const auto* names = a.get<payload::TextList>();
    if (names && names->size() == 2 && rename_workspace(s->workspaces, (*names)[0], (*names)[1])) save();
  });
  add(T::DeleteWorkspace, [s, save, text](AppAction&& a) {
    if (const auto* name = text(a); name && delete_workspace(s->workspaces, *name)) save();
  });
  add(T::ToggleTheme, [u, save](AppAction&&) {
    toggle_ui_theme(u->theme, u->ui);
    save();
  });
  // Resets only the strip of the mode in use, so the groups of the other mode survive.
  add(T::ResetToolLayout, [u, save](AppAction&&) {
    if (u->docks.mode == DockMode::Vector) {
      u->strips.vector = default_vector_tool_strip_groups();
    } else {
      u->strips.raster = default_tool_strip_groups();
    }
    save();
  });
}

// Gathers what the Window menu shows. For the left panels it carries both what the last frame
// displayed and the stored choice, since a choice of 2 alone does not tell whether they are
// visible.
WindowMenuState window_menu_state(const MainUi& ui, const std::vector<WorkspaceSnapshot>& workspaces) {
  WindowMenuState w;
  for (const auto& [tab, open] : panels_open_list(ui.docks))
    w.panels.push_back({static_cast<std::uint8_t>(tab), open});
  w.left_area_has_panels = dock_has_any_tab(ui.docks.left);
  w.left_panels_shown = ui.left_dock_shown_previous;
  w.left_panels_choice = ui.left_dock_visible;
  for (const WorkspaceSnapshot& ws : workspaces) w.workspaces.push_back(ws.name);
  const Rgba8 tint = ui_palette(ui.ui).accent_color;
  w.open_panel_tint = MenuRgb{tint.r, tint.g, tint.b};
  return w;
}

void restore_ui_from_settings(MainUi& ui, const AppSettings& s) {
  restore_tool_strips(ui.strips, s.tool_layout, s.tool_layout_version, s.vector_tool_layout, s.vector_tool_layout_version);
  // The light or dark mode is set first and the custom colours are applied over it, so stored
  // custom colours have the last word.
  if (s.theme) set_ui_theme_mode(ui.theme, ui.ui, *s.theme == ThemeMode::Light);
  if (s.custom_theme) {
    const CustomTheme& c = *s.custom_theme;
    apply_custom_theme(ui.theme, ui.ui, CustomThemeColors{c.base, c.accent, c.text, c.icon});
  }
  // Turns the optional setting into three states: absent becomes 2, true 1 and false 0.
  // capture_ui_settings does the reverse, so the two must change together.
  ui.left_dock_visible = s.left_dock_visible ? (*s.left_dock_visible ? 1 : 0) : 2;
  ui.show_scrollbars = s.show_scrollbars.value_or(true);
  DockSettings stored{s.dock_layout, s.dock_layout_left, s.dock_layout_version, s.last_active_mode};
  // The working mode is Illustration until a document says otherwise.
  restore_docks_at_startup(ui.docks, stored, DockMode::Illustration);
}

// Writes the present interface state into the settings, in the forms that restore_ui_from_settings
// reads. It leaves `ui` untouched and does not store anything on disk itself.
void capture_ui_settings(const MainUi& ui, AppSettings& s) {
  const DockSettings d = capture_dock_settings(ui.docks);
  s.dock_layout = d.dock_layout;
  s.dock_layout_left = d.dock_layout_left;
  s.dock_layout_version = d.dock_layout_version;
  s.last_active_mode = d.last_active_mode;
  s.tool_layout = tool_strip_groups_to_names(ui.strips.raster);
  s.tool_layout_version = kToolLayoutVersion;
  s.vector_tool_layout = tool_strip_groups_to_names(ui.strips.vector);
  s.vector_tool_layout_version = kToolLayoutVersion;
  s.theme = ui.theme.palette.light ? ThemeMode::Light : ThemeMode::Dark;
  if (ui.theme.custom) {
    const CustomThemeColors& c = *ui.theme.custom;
    s.custom_theme = CustomTheme{c.base, c.accent, c.text, c.icon};
  } else {
    // Without the reset, colours from an earlier custom theme would stay in the settings and
    // return at the next start.
    s.custom_theme.reset();
  }
  if (ui.left_dock_visible == 2) {
    s.left_dock_visible.reset();
  } else {
    s.left_dock_visible = ui.left_dock_visible == 1;
  }
}

// Takes pixels. Finding a layer is not enough, because the root window spans the whole screen; its
// order must also count as floating.
bool pointer_over_ui_layer(const MainUi& ui, float x_px, float y_px) {
  const auto layer = ui.ui.topmost_layer_at_px(x_px, y_px);
  return layer && is_floating_order(layer->order);
}

bool pointer_taken_by_interface(const MainUi& ui, float x_px, float y_px) {
  const float ppp = ui.ui.pixels_per_point();
  const UiPoint p{x_px / ppp, y_px / ppp};
  if (!ui.canvas_viewport.contains(p)) return true;
  // A modal holds every pointer until its own buttons or Escape close it: its backdrop
  // covers the canvas too.
  if (ui.ui.modals().any()) return true;
  if (pointer_over_ui_layer(ui, x_px, y_px)) return true;
  // An open popup takes the pointer wherever it is, so a press beside the popup that dismisses it
  // does not also act on the canvas.
  if (ui.ui.any_popup_open()) return true;
  return false;
}

}  // namespace quoril
