#include "app/panels/artboards_host.h"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_tabs.h"
#include "app/ui_access.h"
#include "app/tools/artboard_tool_host.h"
#include "app/live_document.h"
#include "app/open_document.h"
#include "app/panels/export_sets_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/layer_bounds.h"
#include "app/tools/object_commands_host.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/appearance/artboards_panel.h"
#include "ui/tools/vector_panel_state.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/node_bounds.h"
#include "vector/selection_edits.h"

namespace quoril {

const Deliverables* document_deliverables(const DocumentsPart& app) {
  if (!app.live) return nullptr;
  // A new document shows its artboards' outlines, as an upgraded one does: a record that no
  // artboard edit has touched yet (its ids not yet counted) reads as that new set.
  static const Deliverables kNone{{}, {}, std::nullopt, true, 1};
  const auto& carried = app.live->content.carried;
  if (!carried || carried->record.advanced.deliverables == Deliverables{}) return &kNone;
  return &carried->record.advanced.deliverables;
}

namespace {

void install_deliverables(DocumentsPart& app, Deliverables d) {
  LoadedDocument& doc = app.live->content;
  auto carried = doc.carried ? std::make_shared<CarriedRecords>(*doc.carried) : std::make_shared<CarriedRecords>();
  carried->record.advanced.deliverables = std::move(d);
  doc.carried = std::move(carried);
}

// The history's copy: what an artboard undo step swaps.
void mirror_into_layers(DocumentLayers& layers, const Deliverables& d) {
  layers.artboards.clear();
  for (const Artboard& a : d.artboards) layers.artboards.push_back(std::make_shared<const Artboard>(a));
  layers.export_sets.clear();
  for (const ExportSet& s : d.sets) layers.export_sets.push_back(std::make_shared<const ExportSet>(s));
  layers.next_artboard_id = d.next_id;
  layers.next_export_set_id = d.next_id;
}

ArtboardsEntry entry_of(const Deliverables& d) {
  DocumentLayers scratch;
  mirror_into_layers(scratch, d);
  return ArtboardsEntry{std::move(scratch.artboards), d.next_id, std::move(scratch.export_sets), d.next_id};
}

DeliverableContext edit_context(ToolsPart& app, const DeliverableEdit& edit) {
  DeliverableContext c;
  const LoadedDocument& doc = app.live->content;
  c.canvas = {doc.width, doc.height};
  c.selected_ids = scoped_object_ids(app);
  // Only a set added from the selection takes the chosen layers: no other edit measures them.
  if (std::holds_alternative<AddExportSet>(edit) && !c.selected_ids.empty()) c.chosen_layers = chosen_raster_layer_ids(app);
  // Each selected node where it lies on the canvas: its own transform and its groups' taken
  // in (a text's letters are laid out about its own origin, and placed by its transform).
  const DocumentLayers& layers = doc.layers_state;
  std::vector<ArtboardRect> bounds;
  for (std::size_t i = 0; i < layers.layers.size(); ++i) {
    if (!layers.layers[i].graphic || layers.layers[i].locked || !layer_is_effectively_visible(layers, i)) continue;
    for (const std::uint64_t id : c.selected_ids)
      if (auto b = find_node_bounds(layers.layers[i].graphic->nodes, id, kIdentityTransform)) bounds.push_back(*b);
  }
  // With no object chosen, the raster layers chosen in the Layers panel (a Text tool layer by
  // its laid-out text, any other by its pixels) are the selection.
  if (c.selected_ids.empty())
    for (const std::uint64_t i : layers.selected_layers)
      if (i < layers.layers.size() && layer_is_effectively_visible(layers, i))
        if (auto b = raster_layer_bounds(app, i)) bounds.push_back(*b);
  c.selection_rect = artboard_rect_from_bounds(bounds, c.canvas);
  return c;
}

// Continuous updates of one entry with one key join the newest step.
std::optional<std::pair<std::uint64_t, std::uint64_t>> continuous_key(const DeliverableEdit& edit) {
  if (const auto* u = std::get_if<UpdateArtboard>(&edit); u && u->continuous) return std::pair{u->edit_key, u->artboard.id};
  if (const auto* u = std::get_if<UpdateExportSet>(&edit); u && u->continuous) return std::pair{u->edit_key, u->set.id};
  return std::nullopt;
}

void edit_artboards(ToolsPart& app, const DeliverableEdit& edit) {
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return;
  Deliverables now = *document_deliverables(app);
  // A record that never held an artboard or a set starts its ids at 1.
  if (now.next_id == 0 && now.artboards.empty() && now.sets.empty()) now.next_id = 1;
  auto edited = edit_deliverables(now, edit, edit_context(app, edit));
  if (!edited) {
    // The Artboard tool's drags name what they could not do.
    const auto* placed = std::get_if<PlaceArtboard>(&edit);
    const char* title = !placed ? "notice.artboards.title" : placed->id ? "notice.artboards.change_failed" : "notice.artboards.add_failed";
    show_notice(app, std::string(tr(title)), tr_error_text(edited.error()));
    return;
  }
  if (*edited == now) return;
  LoadedDocument& doc = app.live->content;
  UndoHistory& history = *doc.undo_history;
  const auto key = continuous_key(edit);
  const bool merge = key && history.artboard_merge_key == key && !history.open_group && history.redo.empty() &&
                     !history.undo.empty() && undo_entry_tag(history.undo.back()) == ArtboardsEntry::kTag;
  if (merge) {
    mark_document_changed_outside_undo(history);
  } else {
    push_undo_entry(history, entry_of(now));
  }
  history.artboard_merge_key = key;
  mirror_into_layers(doc.layers_state, *edited);
  install_deliverables(app, std::move(*edited));
  ++doc.layers_state.revision;
  request_app_redraw(app);
}

}  // namespace

void artboards_before_undo_step(DocumentsPart& app) {
  if (const Deliverables* d = document_deliverables(app)) mirror_into_layers(app.live->content.layers_state, *d);
}

void artboards_after_undo_step(DocumentsPart& app) {
  const Deliverables* now = document_deliverables(app);
  if (now == nullptr) return;
  const DocumentLayers& layers = app.live->content.layers_state;
  Deliverables d = *now;
  d.artboards.clear();
  for (const auto& a : layers.artboards)
    if (a) d.artboards.push_back(*a);
  d.sets.clear();
  for (const auto& s : layers.export_sets)
    if (s) d.sets.push_back(*s);
  // Ids handed out since never come back.
  d.next_id = std::max({d.next_id, layers.next_artboard_id, layers.next_export_set_id});
  if (d.active && std::none_of(d.artboards.begin(), d.artboards.end(), [&](const Artboard& a) { return a.id == *d.active; }))
    d.active = d.artboards.empty() ? std::nullopt : std::optional(d.artboards.front().id);
  if (d != *now) install_deliverables(app, std::move(d));
}

namespace {

// The view fitted to a canvas rectangle: the whole canvas fitted first, then panned so the
// rectangle's centre sits at the view's centre and zoomed about it until the rectangle fills
// the view as the canvas did.
void fit_view_to_rect(CanvasPart& app, const std::array<float, 4>& rect) {
  if (!app.canvas || !app.live || app.live->content.width == 0 || app.live->content.height == 0) return;
  const float w = rect[2] - rect[0], h = rect[3] - rect[1];
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  app.canvas->reset_view();
  const auto centre = app_canvas_to_window(app, float(app.live->content.width) * 0.5f, float(app.live->content.height) * 0.5f);
  const auto target = app_canvas_to_window(app, (rect[0] + rect[2]) * 0.5f, (rect[1] + rect[3]) * 0.5f);
  if (!centre || !target) return;
  app.canvas->pan_view_by((*centre)[0] - (*target)[0], (*centre)[1] - (*target)[1]);
  const double factor = std::min(double(app.live->content.width) / w, double(app.live->content.height) / h);
  app.canvas->zoom_view_about_point(factor, (*centre)[0], (*centre)[1]);
  app.view_changed = true;
  app.canvas_only_redraw = false;
  request_app_redraw(app);
}

}  // namespace

void register_artboard_routes(PanelsPart& app, ActionRoutes& routes) {
  PanelsPart* a = &app;
  routes.add(action_owner(ActionTag::EditArtboards), ActionTag::EditArtboards, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* edit = record ? record->get<DeliverableEdit>() : nullptr) edit_artboards(*a, *edit);
    if (record && record->get<ExportAllSetsRequest>() && a->live && finish_pending_edits(*a))
      export_export_sets(*a, document_deliverables(*a)->sets);
    if (record && record->get<CancelExportSetsRequest>()) cancel_export_sets(*a);
    if (const auto* now = record ? record->get<ExportNowRequest>() : nullptr; now && a->live && finish_pending_edits(*a))
      export_export_sets(*a, {now->set});
  });
  routes.add(action_owner(ActionTag::ActivateArtboard), ActionTag::ActivateArtboard, [a](AppAction&& action) {
    const auto* id = action.get<std::uint64_t>();
    if (id == nullptr) return;
    edit_artboards(*a, SetActiveArtboard{*id});
    const Deliverables* d = document_deliverables(*a);
    if (d == nullptr || d->active != *id) return;
    const auto board = std::find_if(d->artboards.begin(), d->artboards.end(), [&](const Artboard& b) { return b.id == *id; });
    if (board != d->artboards.end()) fit_view_to_rect(*a, board->rect);
  });
}

void draw_artboard_outlines(const VectorPanelState& vector, const UiRect& canvas) {
  if (!vector.deliverables.show_outlines || vector.artboard_overlay.empty()) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  for (const PanelArtboardOverlay& a : vector.artboard_overlay) {
    ImVec2 points[4];
    for (std::size_t i = 0; i < 4; ++i) points[i] = ImVec2(a.screen_corners[i][0], a.screen_corners[i][1]);
    const ImU32 colour = a.active ? IM_COL32(0, 170, 255, 255) : IM_COL32(120, 120, 120, 220);
    // Each artboard is named inside its first corner; an empty name leaves the outline alone.
    if (!a.name.empty())
      list->AddText(ImGui::GetFont(), 11.0f, ImVec2(points[0].x + 4, points[0].y + 4), colour, a.name.c_str());
    list->AddPolyline(points, 4, colour, ImDrawFlags_Closed, a.active ? 2.0f : 1.0f);
  }
  list->PopClipRect();
}

void artboards_panel_body(PanelsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions) {
  UiContext* context = ui_host_context(app);
  if (context == nullptr) return;
  // New from Selection takes the chosen objects, else the chosen raster layers.
  const bool selection = vector.object_count > 0 || raster_layer_content_chosen(app);
  artboards_panel(*context, app.live ? &vector.deliverables : nullptr, export_sets_progress(app), selection, actions);
}

std::uint64_t document_artboard_count(const DocumentsPart& app) {
  const Deliverables* d = document_deliverables(app);
  return d ? d->artboards.size() : 0;
}

std::optional<std::array<float, 4>> active_artboard_rect(const DocumentsPart& app) {
  const Deliverables* d = document_deliverables(app);
  if (d == nullptr || !d->active) return std::nullopt;
  for (const Artboard& a : d->artboards)
    if (a.id == *d->active) return a.rect;
  return std::nullopt;
}

void artboards_picker_body(DocumentsPart& app, std::vector<AppAction>& actions) {
  if (const Deliverables* d = document_deliverables(app); d && !d->artboards.empty())
    artboards_navigator(d->artboards, d->active, actions);
}

}  // namespace quoril
