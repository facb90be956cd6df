#include "app/tools/object_advanced_host.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/app.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/widgets.h"
#include "vector/commands/advanced_commands.h"

namespace quoril {

namespace {

// Removed layers stay in the undo history and can come back with their advanced objects.
void add_removed_layers(const std::vector<UndoEntry>& entries, std::vector<VectorNodeList>& out) {
  for (const UndoEntry& e : entries) {
    if (const auto* removed = e.as<LayerRemovedEntry>(); removed && removed->layer && removed->layer->graphic)
      out.push_back(removed->layer->graphic->nodes);
    else if (const auto* group = e.as<GroupEntry>())
      add_removed_layers(group->entries, out);
  }
}

struct AdvancedScope {
  std::vector<SceneSnapshot> layers;  // the layers the command may change
  AdvancedSurroundings surroundings;
  std::set<std::uint64_t> ids;
};

AdvancedScope advanced_scope(const SelectionPart& app) {
  AdvancedScope scope;
  const LoadedDocument& doc = app.live->content;
  const DocumentLayers& layers = doc.layers_state;
  for (std::size_t i = 0; i < layers.layers.size(); ++i) {
    if (!layers.layers[i].graphic) continue;
    if (object_layer_reachable(layers, i))
      scope.layers.push_back({layers.layers[i].graphic->nodes, layers.layers[i].id});
    else
      scope.surroundings.lists.push_back(layers.layers[i].graphic->nodes);
  }
  // The layers the history holds come before the symbol definitions: the first limit met
  // decides what the user is told.
  add_removed_layers(doc.undo_history->undo, scope.surroundings.lists);
  add_removed_layers(doc.undo_history->redo, scope.surroundings.lists);
  for (const auto& symbol : layers.symbols)
    if (symbol) scope.surroundings.lists.push_back(symbol->roots);
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  scope.ids = {ids.begin(), ids.end()};
  return scope;
}

}  // namespace

std::optional<std::string> advanced_limit_refusal(const DocumentsPart& app, const std::vector<SceneChange>& changes) {
  if (!app.live || !app.live->content.undo_history) return std::nullopt;
  std::vector<SceneSnapshot> layers;
  AdvancedSurroundings surroundings;
  const LoadedDocument& doc = app.live->content;
  for (const Layer& l : doc.layers_state.layers)
    if (l.graphic) layers.push_back({l.graphic->nodes, l.id});
  add_removed_layers(doc.undo_history->undo, surroundings.lists);
  add_removed_layers(doc.undo_history->redo, surroundings.lists);
  for (const auto& symbol : doc.layers_state.symbols)
    if (symbol) surroundings.lists.push_back(symbol->roots);
  return check_commit_advanced_limits(layers, changes, surroundings);
}

struct AdvancedUpdateWindow {
  const UndoHistory* history = nullptr;
  std::uint64_t change_counter = 0;
  std::set<std::uint64_t> ids;
  std::chrono::steady_clock::time_point at;
  std::optional<std::uint64_t> gesture;  // the held control's gesture the update came in
  std::vector<std::uint32_t> shape;      // update_shape of what the update set
};

// What an update sets besides its values: the kind of object, an effect list's rows and their
// switches. Quick updates are repeats of one edit only while it stays the same: adding,
// removing or switching an effect is a step of its own however soon it follows the last (a
// grid's rows and columns are values: a drag of their field is one edit).
std::vector<std::uint32_t> update_shape(const AdvParameters& parameters) {
  std::vector<std::uint32_t> shape{std::uint32_t(parameters.index())};
  if (const auto* effects = std::get_if<AdvEffects>(&parameters))
    for (const AdvEffect& row : effects->rows) shape.insert(shape.end(), {row.kind, std::uint32_t(row.enabled)});
  return shape;
}

void make_advanced_from_selection(ToolsPart& app, std::uint8_t kind) {
  if (kind > std::uint8_t(AdvancedKind::LiveEffects) || !settle_object_edits(app)) return;
  const AdvancedScope scope = advanced_scope(app);
  auto outcome = make_advanced_object(scope.layers, scope.surroundings, scope.ids, AdvancedKind(kind));
  if (!outcome) return show_notice(app, tr_text("notice.advanced.make_failed"), object_reason_text(outcome.error()));
  if (!commit_edited_objects(app, std::move(outcome->changes), true)) return;
  select_objects_on_layer(app, std::nullopt, std::move(outcome->selected));
  run_app_action(app, make_action<ActionTag::ShowPanel>(payload::U8x2{std::uint8_t(PanelTab::GAdvanced), 1}));
}

void update_selected_advanced(ToolsPart& app, const AdvParameters& parameters) {
  if (!settle_object_edits(app)) return;
  const AdvancedScope scope = advanced_scope(app);
  auto outcome = update_advanced_object(scope.layers, scope.surroundings, scope.ids, parameters);
  if (!outcome) return show_notice(app, tr_text("notice.advanced.update_failed"), object_reason_text(outcome.error()));
  if (!*outcome) return;
  UndoHistory& history = *app.live->content.undo_history;
  if (!app.advanced_update) app.advanced_update = std::make_shared<AdvancedUpdateWindow>();
  AdvancedUpdateWindow& window = *app.advanced_update;
  const auto now = std::chrono::steady_clock::now();
  // Updates close together join, and so do all of one held control's (a number typed slowly
  // into a field applies with each character).
  const std::optional<std::uint64_t> gesture = held_control_gesture();
  const bool close = now - window.at < std::chrono::milliseconds(900) || (gesture && gesture == window.gesture);
  std::vector<std::uint32_t> shape = update_shape(parameters);
  const bool joins = window.history == &history && window.change_counter == history.change_counter &&
                     window.ids == scope.ids && window.shape == shape && close && !history.undo.empty() &&
                     !history.open_group;
  if (!commit_edited_objects(app, std::move((*outcome)->changes), true)) return;
  if (joins) {
    // The older step already restores what came before the first update of the run.
    history.undo_bytes -= std::min(history.undo_bytes, undo_entry_size(history.undo.back()));
    history.undo.pop_back();
    mark_document_changed_outside_undo(history);
  }
  window = {&history, history.change_counter, scope.ids, now, gesture, std::move(shape)};
}

void finish_selected_advanced(ToolsPart& app, bool expand) {
  if (!settle_object_edits(app)) return;
  const AdvancedScope scope = advanced_scope(app);
  LoadedDocument& doc = app.live->content;
  auto outcome = finish_advanced_objects(scope.layers, scope.surroundings, scope.ids, expand, doc.next_object_id);
  if (!outcome) return show_notice(app, tr_text("notice.advanced.finish_failed"), object_reason_text(outcome.error()));
  if (!commit_edited_objects(app, std::move(outcome->changes), true)) return;
  doc.next_object_id = outcome->next_object_id;
  select_objects_on_layer(app, std::nullopt, std::move(outcome->selected));
}

void register_advanced_object_routes(ToolsPart& app, ActionRoutes& routes) {
  ToolsPart* a = &app;
  routes.add(action_owner(ActionTag::MakeAdvancedObject), ActionTag::MakeAdvancedObject, [a](AppAction&& action) {
    if (const auto* kind = action.get<std::uint8_t>(); a->live && kind) make_advanced_from_selection(*a, *kind);
  });
  routes.add(action_owner(ActionTag::UpdateAdvancedObject), ActionTag::UpdateAdvancedObject, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* p = record ? record->get<AdvParameters>() : nullptr; a->live && p) update_selected_advanced(*a, *p);
  });
  routes.add(action_owner(ActionTag::ReleaseOrExpandAdvanced), ActionTag::ReleaseOrExpandAdvanced, [a](AppAction&& action) {
    const auto* flag = action.get<std::uint8_t>();
    if (a->live && flag && *flag <= 1) finish_selected_advanced(*a, *flag == 1);
  });
}

}  // namespace quoril
