#include "app/panels/workspace_host.h"
#include "app/workspace_state.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/live_document.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/animation/timeline_host.h"
#include "app/dialogs/dialogs_host.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/panel_tool_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_mask_points.h"
#include "settings/settings.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/color_panels/workspace_switcher.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/localisation.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/panel_rows.h"
#include "ui/main_ui.h"
#include "ui/tools/paint_target_chips.h"
#include "ui/tools/panel_tool_options.h"
#include "ui/tools/tool_settings.h"
#include "ui/tools/vector_tool_options.h"
#include "ui/tools/vector_panel_state.h"
#include "tools/tool_id.h"
#include "vector/selection_edits.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr std::uint64_t kClusterWidth = ui_id("top_bar_cluster_width");

// The starred commands of the command palette that the catalogue still knows, in order.
std::vector<StarredCommand> starred_commands(AppCore& app) {
  std::vector<StarredCommand> out;
  const auto specs = command_specs();
  for (const std::string& id : app.settings.command_favorites) {
    const CommandSpec* spec = find_command_spec(specs, id);
    if (spec == nullptr) continue;
    out.push_back(StarredCommand{std::string(spec->title), make_action<T::RunCommand>(std::string(id))});
  }
  return out;
}

WorkspaceSwitcherInput switcher_input(DocumentsPart& app) {
  WorkspaceSwitcherInput in;
  in.mode = static_cast<std::uint8_t>(current_mode(app));
  in.document_open = app.live != nullptr;
  in.book_open = app.book_open;
  in.home_screen = app.home_visible;
  in.compact = app.home_visible && !in.book_screen;
  in.starred = starred_commands(app);
  in.palette_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::open_command_palette));
  return in;
}

// The window's working mode set to `target` (from `from`), without asking: the tool the mode
// starts with, the docks, the saved preferences.
void enter_working_mode(ToolsPart& app, MainUi& main_ui, DocumentMode from, DocumentMode target) {
  MainUi* ui = &main_ui;
  const auto target_byte = static_cast<std::uint8_t>(target);
  set_vector_mask_editing(app, false);  // a mask drag lands before the tools change
  end_liquefy_session(app);  // a stroke does not carry over into another workspace
  WorkspaceState& w = app_workspace(app);
  ToolSettings& tools = app_tool_settings(app);
  w.remembered_tools[static_cast<std::size_t>(from)] = tools.active;
  change_dock_mode(ui->docks, static_cast<DockMode>(target));
  const std::uint8_t tool = mode_entry_tool(target_byte, w.remembered_tools);
  // A raster tool left over from Vector mode (or the reverse) is not one the strip shows.
  const bool vector_tool = tool >= 36 && tool <= 65;
  const std::uint8_t chosen = target == DocumentMode::Vector || !vector_tool ? tool : std::uint8_t{tool::kBrush};
  run_app_action(app, make_action<T::SelectTool>(chosen));
  capture_ui_host_settings(app);
  save_settings_or_notify(app);
  request_app_redraw(app);
}

void switch_mode(ToolsPart& app, std::uint8_t target_byte) {
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr || target_byte > 2) return;
  const auto target = static_cast<DocumentMode>(target_byte);
  const auto from = static_cast<DocumentMode>(ui->docks.mode);
  if (target == from) return;
  if (target == DocumentMode::Animation) {
    if (app.book_open) {
      show_status(app, std::string(tr("status.animation_in_book")), {}, true);
      return;
    }
    if (auto refusal = live_animation_refusal(app)) {
      show_notice(app, refusal->first, refusal->second);
      return;
    }
  }
  if (ask_before_mode_switch(app, target_byte)) return;
  // Animation frames key against the Paper layer: a page colour becomes one while the
  // document has no more than one frame (Add Paper Layer takes the colour off the page).
  if (target == DocumentMode::Animation && app.live && (app.live->content.layers_state.page_color & 1u) != 0 &&
      app.live->content.timeline.frame_count <= 1)
    run_app_action(app, make_action<T::AddPaperLayer>());
  enter_working_mode(app, *ui, from, target);
}

}  // namespace

bool leave_animation_mode(ToolsPart& app) {
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr || static_cast<DocumentMode>(ui->docks.mode) != DocumentMode::Animation) return false;
  enter_working_mode(app, *ui, DocumentMode::Animation, DocumentMode::Illustration);
  return true;
}

void follow_page_mode(ToolsPart& app, DocumentMode mode) {
  if (mode == DocumentMode::Animation) mode = DocumentMode::Illustration;
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr) return set_windowless_mode(app, mode);
  const auto from = static_cast<DocumentMode>(ui->docks.mode);
  if (from != mode) enter_working_mode(app, *ui, from, mode);
}

void capture_workspace_settings(ToolsPart& app) {
  if (!app.workspace) return;  // Vector mode was never visited: the stored name stands
  std::uint8_t tool = app.workspace->remembered_tools[static_cast<std::size_t>(DocumentMode::Vector)];
  if (current_mode(app) == DockMode::Vector && app.tool_host) tool = app_tool_settings(app).active;
  if (tool >= tool::kPen && tool <= tool::kZoom) app.settings.last_graphic_tool = std::string(tool_name(tool));
}

void follow_document_mode(ToolsPart& app) {
  if (!app.live || app.book_open || app.live->content.timeline.frame_count < 2) return;
  if (live_animation_refusal(app)) return;  // the opener says why it stays a still picture
  MainUi* ui = ui_host_main_ui(app);
  if (ui == nullptr) return set_windowless_mode(app, DocumentMode::Animation);
  const auto from = static_cast<DocumentMode>(ui->docks.mode);
  if (from != DocumentMode::Animation) enter_working_mode(app, *ui, from, DocumentMode::Animation);
}

float top_bar_cluster(DocumentsPart& app, const UiRect& bar, std::vector<AppAction>& actions) {
  UiContext* context = ui_host_context(app);
  if (context == nullptr || bar.is_empty()) return 0;
  WorkspaceSwitcherInput in = switcher_input(app);
  if (in.compact) return 0;
  // Quick Access may take the room the menus leave; the cluster's width is measured in a
  // pass out of sight, then the cluster is drawn against the bar's right edge.
  in.available = std::max(0.0f, bar.width() * 0.55f);
  const float previous = context->memory().get_or<float>(kClusterWidth, *in.available);
  const float width = std::clamp(previous, 1.0f, std::max(1.0f, bar.width()));
  ImGui::SetCursorScreenPos(ImVec2(bar.max.x - width, bar.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  float measured = width;
  if (ImGui::BeginChild("##top_bar_cluster", ImVec2(width, bar.height()), false, flags)) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    std::vector<AppAction> scratch;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y - 2000.0f));
    ImGui::BeginGroup();
    ImGui::PushID("measure");
    workspace_switcher(in, scratch);
    ImGui::PopID();
    ImGui::EndGroup();
    measured = std::ceil(ImGui::GetItemRectSize().x) + 2.0f;
    ImGui::SetCursorScreenPos(ImVec2(std::max(origin.x, origin.x + width - measured), origin.y));
    workspace_switcher(in, actions);
  }
  ImGui::EndChild();
  if (measured != previous) {
    context->memory().set<float>(kClusterWidth, measured);
    context->repaint().request_now();
  }
  return width;
}

namespace {

}  // namespace

void register_workspace_routes(ToolsPart& app, ActionRoutes& r) {
  ToolsPart* a = &app;
  r.add(action_owner(T::SwitchMode), T::SwitchMode, [a](AppAction&& action) {
    if (const auto* mode = action.get<std::uint8_t>()) switch_mode(*a, *mode);
  });
  // The switch with the prompt's "don't ask again" answered: remembered first, so the switch
  // itself no longer asks.
  r.add(action_owner(T::SetDocumentMode), T::SetDocumentMode, [a](AppAction&& action) {
    const auto* v = action.get<payload::U8x2>();
    if (v == nullptr) return;
    if (v->b != 0 && !a->settings.dont_ask_mode_switch) {
      a->settings.dont_ask_mode_switch = true;
      save_settings_or_notify(*a);
    }
    switch_mode(*a, v->a);
  });
  // With no vector objects in the document yet, the paint actions set the defaults the next
  // object takes.
  for (ActionTag tag : {T::SetPaintTarget, T::VectorSwapPaintTarget, T::VectorSwapPaint, T::VectorDefaultPaint,
                        T::VectorNonePaint, T::SetFillColor, T::SetStrokeColor, T::ApplyGradient, T::SetStrokeWidth}) {
    if (r.has(tag)) continue;
    r.add(action_owner(tag), tag, [a](AppAction&& action) {
      if (apply_paint_default_action(app_workspace(*a).paint, action, a->main_color)) request_app_redraw(*a);
    });
  }
  r.add(action_owner(T::SetPathCloseDistance), T::SetPathCloseDistance, [a](AppAction&& action) {
    const auto* distance = action.get<float>();
    if (distance == nullptr) return;
    app_workspace(*a).path_close_distance = stored_path_close_distance(*distance);
    request_app_redraw(*a);
  });
  for (const auto& [tag, flag] : {std::pair{T::SetFillNewPencilStrokes, &WorkspaceState::fill_new_pencil_strokes},
                                  std::pair{T::SetReshapeSelectedPaths, &WorkspaceState::reshape_selected_paths}})
    r.add(action_owner(tag), tag, [a, flag](AppAction&& action) {
      if (const auto* on = action.get<std::uint8_t>()) app_workspace(*a).*flag = *on != 0;
      request_app_redraw(*a);
    });
  // The timeline's thumbnail size lives in the preferences; the same size changes nothing.
  r.add(action_owner(T::SetTimelineThumbnailSize), T::SetTimelineThumbnailSize, [a](AppAction&& action) {
    const auto* size = action.get<std::uint8_t>();
    if (size == nullptr || *size > 2) return;
    const auto chosen = static_cast<AnimThumbSize>(*size);
    if (a->settings.anim_thumb_size.value_or(AnimThumbSize::Medium) == chosen) return;
    a->settings.anim_thumb_size = chosen;
    save_settings_quietly(a->settings);
    // The old size's pictures go now, not at the timeline's next refresh: a hidden timeline
    // would hold them on the GPU until it shows again.
    clear_timeline_thumbnails(timeline_thumbnails(*a), false);
    request_app_redraw(*a);
  });
  // The Panel tool's options set the next panel's defaults and restyle the selected panel.
  for (ActionTag tag : {T::SetPanelBorderWidth, T::SetPanelBorderColor, T::SetPanelFill, T::SetPanelSnap}) {
    if (r.has(tag)) continue;
    r.add(action_owner(tag), tag, [a](AppAction&& action) {
      if (apply_panel_tool_action(app_workspace(*a).panel, action)) request_app_redraw(*a);
      apply_panel_style_action(*a, action);  // and to the selected panel
    });
  }
}

}  // namespace quoril
