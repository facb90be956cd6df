// The main window's interface, built once per frame: the frame pass over the window layout,
// the two docks, the panel menus and the canvas decorations, and the handlers of the
// actions it appends for the docks, workspaces, theme and tool strips.
//
// Main thread only. The frame never changes the preferences itself; the handlers answer
// when the preferences must be captured and saved.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/palette_model.h"
#include "ui/dock/dock_layouts.h"
#include "ui/document_tab_strip.h"
#include "ui/frame_rules.h"
#include "ui/gui/canvas_scrollbars.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/menus/imgui_menus.h"
#include "ui/tools/tool_strip_layout.h"
#include "ui/window_layout.h"

struct ImDrawData;

namespace quoril {

// The workspace name dialog ("Save Workspace As…" or renaming one).
struct WorkspaceNameDialog {
  std::string edit_text;
  std::optional<std::string> renaming;
  bool focus_pending = true;
};

struct MainUi {
  UiContext ui;
  ThemeState theme;
  Docks docks = default_docks();
  ToolStrips strips;
  PanelSizes sizes;
  std::uint8_t left_dock_visible = 2;
  bool show_scrollbars = true;
  bool canvas_focus = false;  // the mode bar and its menus hidden; Escape shows them again
  std::optional<StatusBarMessage> status;
  std::optional<WorkspaceNameDialog> workspace_name_dialog;
  ImGuiMenuSink menus;  // the menu bar's and context menus' sink, for the window's lifetime
  // The timeline height a double click on its top edge asked for.
  std::optional<float> timeline_request;

  // Kept from the previous frame.
  bool input_blocked_previous = false;
  bool left_dock_shown_previous = false;
  UiRect left_drop_zone, right_drop_zone;
  std::optional<UiPoint> last_pointer;
  // This frame's from the moment its layout is known (the bodies read it), else the last one.
  UiRect canvas_viewport;
};

// What the App draws into the frame's regions, each with ImGui inside the region (the
// cursor at its top left) and appending the actions it raises. An unset body leaves its
// region empty.
struct FrameBodies {
  // A docked or floating panel's body, inside its child window.
  std::function<void(PanelTab, std::vector<AppAction>&)> panel;
  std::function<void(const UiRect&, std::vector<AppAction>&)> tool_options_bar, tool_strip, status_bar, timeline;
  // After every region: drawing over the canvas (frames, handles, overlays).
  std::function<void(const UiRect& canvas, std::vector<AppAction>&)> canvas_overlay;
  // Last: the App's own floating windows (tool dialogs such as the filter dialog).
  std::function<void(std::vector<AppAction>&)> windows;
  // The Home screen, in the area below the menu bar, while it is shown instead of the docks.
  std::function<void(const UiRect& area, std::vector<AppAction>&)> home;
  // The modal dialogs, notices and toasts, over everything but the command palette.
  std::function<void(std::vector<AppAction>&)> dialogs;
  // The right end of the top bar (inside its margins), drawn before the menu bar: returns
  // the width it took, which the menu bar leaves free.
  std::function<float(const UiRect& bar, std::vector<AppAction>&)> top_bar;
};

struct MainFrameInput {
  FrameSize size_px;
  double now_seconds = 0;
  std::chrono::steady_clock::time_point now;
  bool input_blocked = false;
  bool document_open = false;
  bool home_visible = false;
  // The New Document dialog or the welcome-back or recovery prompt is up: the empty canvas
  // shows no "No project open" behind it.
  bool start_prompt_up = false;
  bool fullscreen = false;
  const std::vector<WorkspaceSnapshot>* workspaces = nullptr;
  // What the menu bar and the canvas context menu show; none: no menus.
  const MenuInputs* menus = nullptr;
  // The command palette (shown while open) and its rows of this frame (null while closed).
  PaletteState* palette = nullptr;
  const std::vector<PaletteRow>* palette_rows = nullptr;
  const FrameBodies* bodies = nullptr;
  // Called once the frame's layout is known, before any region draws, with the canvas
  // viewport in physical pixels: the App fits its view to the viewport this frame shows (a
  // document that just arrived reserves its scrollbars, a second one its tab row), so the
  // zoom read-out and the overlays drawn now agree with the canvas. Returns the viewport's
  // corners in document pixels for the scrollbars (none: no scrollbars).
  std::function<std::optional<VisibleRegionQuad>(const UiRect& canvas_viewport_px)> canvas_viewport_laid_out;
  std::uint32_t doc_width = 1, doc_height = 1;
  // The open documents, in tab order, and the active one's index.
  std::vector<DocumentTabEntry> document_tabs;
  std::size_t active_document_tab = 0;
};

struct MainFrameOutput {
  // The actions for the App's dispatcher, in the order the frame raised them.
  std::vector<AppAction> actions;
  // What the menus asked for besides actions (dialogs to open); its actions are in `actions`.
  MenuOutputs menu_requests;
  // Web addresses the menus asked to open, after the frame.
  std::vector<std::string> urls;
  UiRect canvas_viewport_px;
  std::optional<std::chrono::nanoseconds> repaint_after;
  ImDrawData* draw_data = nullptr;
  bool escape_while_blocked = false;
  bool docks_changed = false;
  // A scrollbar thumb was dragged: centre the view on this document point.
  std::optional<UiPoint> centre_view_on;
};

// Runs one frame of the interface; the draw data stays valid until the next frame. The
// caller has brought the context's zoom and font atlas up to date first.
MainFrameOutput run_main_frame(MainUi& ui, const MainFrameInput& in);

// The routes of the window, dock, workspace, theme and tool strip actions; `save` keeps the
// interface's state in the preferences and writes them.
void register_main_ui_routes(ActionRoutes& routes, MainUi& ui, AppSettings& settings, std::function<void()> save);

// The Window menu's panel, left dock and workspace state of this interface.
WindowMenuState window_menu_state(const MainUi& ui, const std::vector<WorkspaceSnapshot>& workspaces);

// Start-up: theme, docks and tool strips from the preferences.
void restore_ui_from_settings(MainUi& ui, const AppSettings& settings);
// The live interface state into the preferences (docks, tool strips, theme, left dock).
void capture_ui_settings(const MainUi& ui, AppSettings& settings);

// A point in physical pixels lies over a floating layer of the interface (a floating
// window, an open menu or popup, a tooltip).
bool pointer_over_ui_layer(const MainUi& ui, float x_px, float y_px);
// The canvas must ignore a pointer at this position (physical pixels).
bool pointer_taken_by_interface(const MainUi& ui, float x_px, float y_px);

}  // namespace quoril
