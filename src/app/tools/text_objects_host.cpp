#include "app/tools/text_objects_host.h"

#include <set>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "app/documents/document_tabs.h"
#include "document/layer_tree.h"

namespace quoril {

namespace {

bool is_text(const VectorObject& o) { return o.live && std::holds_alternative<LiveText>(*o.live); }
bool is_clone(const VectorObject& o) { return o.live && std::holds_alternative<LiveClone>(*o.live); }

// Whether an editable leaf of the selection (inside selected groups too) is a linked clone.
bool selection_holds_clone(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids, bool selected_above) {
  for (const VectorNodeRef& n : nodes) {
    if (n->hidden() || n->locked()) continue;
    const bool selected = selected_above || ids.contains(n->id());
    if (const VectorGroup* g = n->group()) {
      if (selection_holds_clone(g->children, ids, selected)) return true;
    } else if (selected && is_clone(*n->object())) {
      return true;
    }
  }
  return false;
}

// Drops the text of the selected visible, unlocked text objects in `nodes`; true when any.
bool drop_selected_text(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, bool selected_above) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    if (slot->hidden() || slot->locked()) continue;
    const bool selected = selected_above || ids.contains(slot->id());
    if (const VectorGroup* g = slot->group()) {
      VectorNodeList children = g->children;
      if (!drop_selected_text(children, ids, selected)) continue;
      make_node_editable(slot).group()->children = std::move(children);
      changed = true;
    } else if (selected && is_text(*slot->object())) {
      make_node_editable(slot).object()->live.reset();
      changed = true;
    }
  }
  return changed;
}

// The layers an object command may change: unlocked, effectively visible, with a tree.
bool editable_graphic_layer(const DocumentLayers& doc, std::size_t index) {
  const Layer& layer = doc.layers[index];
  return !layer.locked && layer.graphic && layer_is_effectively_visible(doc, index);
}

}  // namespace

void convert_text_to_paths(App& app) {
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (editable_graphic_layer(doc, i) && selection_holds_clone(doc.layers[i].graphic->nodes, ids, false)) {
      show_notice(app, "Cannot edit linked appearance",
                  "Unlink the selected clones before editing their appearance. No selected objects were changed.");
      return;
    }
  }
  std::vector<SceneChange> changes;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!editable_graphic_layer(doc, i)) continue;
    VectorNodeList work = doc.layers[i].graphic->nodes;
    if (drop_selected_text(work, ids, false))
      changes.push_back({doc.layers[i].graphic->nodes, doc.layers[i].id, std::move(work)});
  }
  (void)commit_edited_objects(app, std::move(changes));
}

}  // namespace quoril
