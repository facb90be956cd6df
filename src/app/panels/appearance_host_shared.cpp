// Shared gradients: the targeted gradient of the selection shared as a document resource, a
// shared gradient applied, renamed or deleted, and the ramp, kind and spread edits of a
// selection that all follow one shared gradient, which change the resource and every row
// linked to it. Each is one undo step holding the resource list and the changed layers.
#include "app/panels/appearance_host.h"

#include <algorithm>
#include <fmt/format.h>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "common/unicode_text.h"
#include "document/layers.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/localisation.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/leaf_walkers.h"
#include "vector/selection_edits.h"
#include "vector/tree_copies.h"
#include "app/workspace_state.h"

namespace quoril {

// Named, not anonymous: the room's unity batches share one anonymous namespace per batch.
namespace shared_gradients {

using T = ActionTag;
// share refuses a new gradient once the document's list has this many slots. The test uses the
// list's size, so a null slot counts too.
constexpr std::size_t kSharedGradientsMax = 4096;

TargetedRow targeted(PanelsPart& app) { return app_targeted_row(app); }
std::string text_of(std::string_view key) { return std::string(tr(key)); }

std::vector<const VectorObject*> selected(const DocumentsPart& app, std::span<const std::uint64_t> ids) {
  return selected_appearance_objects(app, ids);
}

// True when at least one object's live content is a LiveClone. share and apply ask this before
// they change anything and answer with a notice instead.
bool has_linked_clone(std::span<const VectorObject* const> objects) {
  return std::any_of(objects.begin(), objects.end(),
                     [](const VectorObject* o) { return o->live && std::holds_alternative<LiveClone>(*o->live); });
}

// The pointer belongs to the document's list and lasts only while some list still holds that
// record, so a caller about to replace the list copies the record first. Null slots are passed
// over, and an unknown id gives null.
const SharedGradient* find_shared(const DocumentLayers& doc, std::uint64_t id) {
  for (const auto& g : doc.shared_gradients)
    if (g && g->id == id) return g.get();
  return nullptr;
}

// The shared gradient the whole editable selection paints its targeted row with.
std::optional<std::uint64_t> selection_shared_gradient(PanelsPart& app, std::span<const std::uint64_t> ids) {
  const DocumentLayers& doc = app.live->content.layers_state;
  VectorNodeList nodes;
  // Layers that are not reachable are left out, so a selected id inside one has no say in the
  // answer. The reachability test also has to come before graphic is dereferenced.
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (object_layer_reachable(doc, i)) collect_nodes_by_id(doc.layers[i].graphic->nodes, ids, nodes);
  return targeted_shared_gradient(nodes, targeted(app), doc.shared_gradients);
}

// The new resource list and the layers' new trees as one undo step; the next free id never
// goes down. Layers whose tree did not change are left out.
void commit_resource_edit(DocumentsPart& app, std::vector<SharedRecord<SharedGradient>> gradients,
                          const std::function<void(VectorNodeList&)>& edit_layer) {
  // The open document and its undo history are dereferenced untested here.
  // run_shared_gradient_action returns early when either is missing, and another caller would have
  // to do the same.
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  UndoHistory& history = *doc.undo_history;
  // The group ties the old resource list to the layers changed below. Without it, one undo could
  // bring back a list that no longer matches the links held by the rows.
  begin_undo_group(history);
  // The entry copies the list, so it has to be pushed before the move below replaces it.
  push_undo_entry(history, SharedGradientsEntry{layers.shared_gradients});
  std::uint64_t largest = 0;
  for (const auto& g : gradients)
    if (g) largest = std::max(largest, g->id);
  layers.shared_gradients = std::move(gradients);
  // With a next id of 5, adding gradient 5 gives max(5, 5 + 1) = 6. Deleting it again, with 4 now
  // the largest, gives max(6, 4 + 1) = 6, so id 5 is not handed out twice.
  layers.next_shared_gradient_id = std::max(layers.next_shared_gradient_id, largest + 1);
  for (std::size_t i = 0; i < layers.layers.size(); ++i) {
    if (!layers.layers[i].graphic) continue;
    // edit_layer works on a copy, so the old tree is still there to compare with and a layer is
    // committed only when the two differ.
    VectorNodeList nodes = layers.layers[i].graphic->nodes;
    edit_layer(nodes);
    if (nodes != layers.layers[i].graphic->nodes)
      (void)commit_vector_artwork(layers, history, i, std::move(nodes), app.store, doc.width, doc.height);
  }
  end_undo_group(history);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

// The targeted row of the first selected object supplies the ramp, kind and spread of the new
// resource; the selection is then linked to it in the same undo step.
void share(PanelsPart& app) {
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  const std::vector<const VectorObject*> objects = selected(app, ids);
  if (objects.empty()) return;
  const TargetedRow target = targeted(app);
  const DocumentLayers& doc = app.live->content.layers_state;
  // A selection that already follows one shared gradient ends here, otherwise a second resource
  // with the same look would be added.
  if (selection_shared_gradient(app, ids)) return;
  const auto& rows = objects.front()->appearance.rows;
  const auto row = targeted_row_index(rows, target);
  // paint is null both when the object has no row for the target and when that row holds something
  // other than a gradient, so one test below covers both.
  const auto* paint = row ? std::get_if<GradientPaint>(&rows[*row].paint) : nullptr;
  if (paint == nullptr) return;
  if (has_linked_clone(objects))
    return show_notice(app, text_of("notice.share_gradient.title"), text_of("notice.share_gradient.clones"));
  const std::uint64_t id = doc.next_shared_gradient_id;
  // The largest 64-bit id is refused because commit_resource_edit computes the largest id plus
  // one, which would wrap to 0, the other refused value.
  if (id == 0 || id == ~std::uint64_t{0} || doc.shared_gradients.size() >= kSharedGradientsMax)
    return show_notice(app, text_of("notice.share_gradient.title"), text_of("notice.share_gradient.limit"));
  // The number in the name is the list's size plus one, not the id: with two gradients present the
  // new one is "Gradient 3". Names may therefore repeat after a deletion; the id is what rows link
  // by.
  SharedGradient shared{fmt::format("Gradient {}", doc.shared_gradients.size() + 1), paint->ramp, id,
                        std::uint8_t(paint->kind), std::uint8_t(paint->spread)};
  std::vector<SharedRecord<SharedGradient>> list = doc.shared_gradients;
  list.push_back(std::make_shared<const SharedGradient>(shared));
  commit_resource_edit(app, std::move(list), [&](VectorNodeList& nodes) {
    link_shared_gradient_selected(nodes, ids, target, shared);
  });
}

// Applying leaves the resource list as it is, so this commits before and after trees through
// commit_edited_objects and does not go through commit_resource_edit.
void apply(PanelsPart& app, std::uint64_t id) {
  const DocumentLayers& doc = app.live->content.layers_state;
  const SharedGradient* shared = find_shared(doc, id);
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  const std::vector<const VectorObject*> objects = selected(app, ids);
  if (shared == nullptr || objects.empty()) return;
  if (has_linked_clone(objects))
    return show_notice(app, text_of("notice.linked_appearance.title"), text_of("notice.linked_appearance.body"));
  const SharedGradient record = *shared;
  const TargetedRow target = targeted(app);
  const LocalBounds bounds = [](const VectorObject& o) { return object_bounds(o, kIdentityTransform); };
  std::vector<SceneChange> changes;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!object_layer_reachable(doc, i)) continue;
    const VectorNodeList& before = doc.layers[i].graphic->nodes;
    VectorNodeList after = before;
    apply_shared_gradient_selected(after, ids, target, record, bounds);
    // A layer whose tree comes out equal is not recorded, and with no recorded layer nothing is
    // committed at all.
    if (after != before) changes.push_back({before, doc.layers[i].id, std::move(after)});
  }
  if (!changes.empty()) (void)commit_edited_objects(app, std::move(changes));
}

void remove(DocumentsPart& app, std::uint64_t id) {
  const DocumentLayers& doc = app.live->content.layers_state;
  if (find_shared(doc, id) == nullptr) return;
  std::vector<SharedRecord<SharedGradient>> list;
  for (const auto& g : doc.shared_gradients)
    if (g && g->id != id) list.push_back(g);
  // Rows that followed it keep what they show, unlinked.
  commit_resource_edit(app, std::move(list),
                       [id](VectorNodeList& nodes) { nodes = apply_shared_gradient_to_leaves(nodes, nullptr, id); });
  // What new objects get keeps its look too.
  VectorPaintDefaults& d = app_paint_defaults(app);
  // The paint defaults are not part of any layer, so the commit above does not reach them. Only
  // the link is cleared; the gradient's own values stay, and new objects do not start out linked
  // to a deleted id.
  bool detached = false;
  for (VectorPaint* paint : {&d.fill, &d.stroke})
    if (auto* g = std::get_if<GradientPaint>(paint); g && g->link == id) {
      g->link.reset();
      detached = true;
    }
  if (detached)
    show_status(app, text_of("status.defaults_updated"), text_of("status.defaults_updated.detail"), false);
}

void rename(DocumentsPart& app, const SharedGradientRename& request) {
  DocumentLayers& doc = app.live->content.layers_state;
  const std::string name(trim_white_space(request.name));
  if (name.empty()) return;
  const auto it = std::find_if(doc.shared_gradients.begin(), doc.shared_gradients.end(),
                               [&](const SharedRecord<SharedGradient>& g) { return g && g->id == request.id; });
  // An unknown id or an unchanged name stops here, before an undo entry that would undo nothing is
  // pushed.
  if (it == doc.shared_gradients.end() || (*it)->name == name) return;
  push_undo_entry(*app.live->content.undo_history, SharedGradientsEntry{doc.shared_gradients});
  // Records are shared as const with the list copied into the undo entry. The slot therefore gets
  // a new record; changing the old one in place would rename it in the history too.
  SharedGradient renamed = **it;
  renamed.name = name;
  *it = std::make_shared<const SharedGradient>(std::move(renamed));
  ++doc.revision;
  request_app_redraw(app);
}

}  // namespace shared_gradients

// Returns true when the action ends here and false when the caller should go on with it: an
// unrelated tag, no open document, or a gradient edit on a selection that follows no shared
// gradient. The four resource actions return true even when their payload is missing or pending
// edits could not be finished.
bool run_shared_gradient_action(PanelsPart& app, const AppAction& action) {
  using namespace shared_gradients;
  if (!app.live || !app.live->content.undo_history) return false;
  const auto* record = action.get<RecordPayload>();
  switch (action.tag) {
    case T::ShareGradient:
      if (finish_pending_edits(app)) share(app);
      return true;
    case T::LinkSharedGradient:
      if (const auto* id = action.get<std::uint64_t>(); id && finish_pending_edits(app)) apply(app, *id);
      return true;
    case T::DeleteSharedGradient:
      if (const auto* id = action.get<std::uint64_t>(); id && finish_pending_edits(app)) remove(app, *id);
      return true;
    case T::RenameSharedGradient:
      if (const auto* r = record ? record->get<SharedGradientRename>() : nullptr; r && finish_pending_edits(app))
        rename(app, *r);
      return true;
    default: break;
  }
  if (action.tag != T::SetGradientKind && action.tag != T::SetGradientSpread && action.tag != T::SetGradientRamp)
    return false;
  // A selection that follows one shared gradient edits the resource and every row linked to it.
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  const auto linked = selection_shared_gradient(app, ids);
  const SharedGradient* shared = linked ? find_shared(app.live->content.layers_state, *linked) : nullptr;
  if (shared == nullptr) return false;
  SharedGradient edited = *shared;
  const auto* byte = action.get<std::uint8_t>();
  // Bytes out of range are ignored (kind takes 0 and 1, spread 0 to 2). The edited copy then
  // equals the resource, and the comparison below ends the action without an undo step.
  if (action.tag == T::SetGradientKind && byte && *byte <= 1) edited.kind = *byte;
  if (action.tag == T::SetGradientSpread && byte && *byte <= 2) edited.spread = *byte;
  if (action.tag == T::SetGradientRamp && record && record->get<ToolGradient>()) edited.ramp = *record->get<ToolGradient>();
  if (edited.kind == shared->kind && edited.spread == shared->spread && edited.ramp == shared->ramp) return true;
  // Every row linked to the resource follows it, selected or not, so a selected clone's row
  // changes as an unselected one's would.
  if (!finish_pending_edits(app)) return true;
  // The list is read only after finish_pending_edits, which may itself have changed the document.
  // For the same reason the code from here on uses the copy in edited and no longer the shared
  // pointer.
  std::vector<SharedRecord<SharedGradient>> list = app.live->content.layers_state.shared_gradients;
  for (auto& g : list)
    if (g && g->id == edited.id) g = std::make_shared<const SharedGradient>(edited);
  commit_resource_edit(app, std::move(list), [&](VectorNodeList& nodes) {
    nodes = apply_shared_gradient_to_leaves(nodes, &edited, edited.id);
  });
  return true;
}

}  // namespace quoril
