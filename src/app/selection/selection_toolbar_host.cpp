// The App's side of the selection's windows: the action bar under the current edit (the
// selection, an open transform or mesh warp) and the Modify Selection dialog. The document's
// headers stay out of this unit (the interface's and the stored records' colour types share
// a name).
#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/live_document.h"
#include "document/layers.h"
#include "document/selection_channel.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/ui_access.h"
#include "ui/dialogs/modal_host.h"
#include "ui/gui/ui_context.h"
#include "ui/main_ui.h"
#include "ui/selection/selection_toolbar.h"

namespace quoril {

bool vector_workspace_shown(AppCore& app) {
  const MainUi* main = ui_host_main_ui(app);
  return main && main->docks.mode == DockMode::Vector;
}

void draw_selection_action_bar(App& app, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  MainUi* main = ui_host_main_ui(app);
  SelectionHost* h = live_host(app);
  if (!ui || !main || !h || app.home_visible || ui->modals().any()) return;
  SelectionBarInputs in;
  in.vector_mode = main->docks.mode == DockMode::Vector;
  const auto session = app.canvas_asks.open_transform_session(app);
  in.transform_pending = session == tool::kTransform;
  in.mesh_pending = session == tool::kMesh;
  in.selection_exists = h->session.mask.non_empty && !h->quick_mask.on;
  in.layer_above_bottom = active_layer_above_bottom(app);
  in.aspect_locked = app.canvas_asks.transform_aspect_locked(app);
  in.paste_available = h->clipboard.has_value() || (h->system && h->system->offers_image());
  // Under the transform box, else under the selection; a mesh warp has no anchor (the bar
  // hangs at the top), and the selection's hides while a gesture is drawn so the bar never
  // covers it.
  std::optional<std::array<float, 2>> anchor = app.canvas_asks.transform_box_anchor(app);
  if (!session && h->session.anchor && !h->gesture.busy())
    anchor = std::array<float, 2>{h->session.anchor->first, h->session.anchor->second};
  if (const auto m = view_mapping(app); anchor && m)
    in.anchor_px = [&] {
      const auto w = m->to_window((*anchor)[0], (*anchor)[1]);
      return UiPoint{float(w[0]), float(w[1])};
    }();
  in.pixels_per_point = ui->pixels_per_point();
  in.bindings = &app_bindings(app);
  in.routed = [&app](ActionTag tag) { return app.asks.app_action_routed(app, tag); };
  (void)selection_action_bar(*ui, in, h->canvas_area, actions);
}

void open_modify_selection_dialog(SelectionPart& app, std::uint8_t kind, float amount) {
  SelectionHost* h = live_host(app);
  if (!h || kind > 3) return;
  commit_selection_gesture(app);
  if (!h->session.mask.non_empty) return;  // nothing to modify
  h->modify_dialog = ModifySelectionDialog{kind, clamp_modify_selection_amount(amount)};
  request_app_redraw(app);
}

void draw_modify_selection_dialog(SelectionPart& app, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (!ui || !app.selection || !app.selection->modify_dialog) return;
  ImGuiModalPresenter presenter(*ui);
  host_simple_modal<ModifySelectionDialog>(
      presenter, kModifySelectionModalId, modal_min_width(presenter.screen_width(), 260.0f),
      app.selection->modify_dialog,
      [&](ModifySelectionDialog& dialog) { return modify_selection_dialog(*ui, dialog, actions); });
}

void open_rename_channel_dialog(SelectionPart& app, std::uint64_t channel, std::string name) {
  SelectionHost* h = live_host(app);
  if (!h) return;
  const auto& channels = app.live->content.layers_state.selection_channels;
  if (std::ranges::none_of(channels, [&](const SelectionChannel& c) { return c.id == channel; })) return;
  h->rename_channel_dialog = RenameChannelDialogState{channel, std::move(name)};
  request_app_redraw(app);
}

void close_rename_channel_dialog(SelectionPart& app) {
  if (app.selection) app.selection->rename_channel_dialog.reset();
}

bool rename_channel_dialog_open(const SelectionPart& app) { return app.selection && app.selection->rename_channel_dialog; }

void draw_rename_channel_dialog(SelectionPart& app, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (!ui || !app.selection || !app.selection->rename_channel_dialog) return;
  ImGuiModalPresenter presenter(*ui);
  host_simple_modal<RenameChannelDialogState>(
      presenter, kRenameChannelModalId, modal_min_width(presenter.screen_width(), 280.0f),
      app.selection->rename_channel_dialog,
      [&](RenameChannelDialogState& dialog) { return rename_channel_dialog(*ui, dialog, actions); });
}

}  // namespace quoril
