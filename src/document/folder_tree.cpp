// Folder visibility, folder masks, folder removal and the depth helpers. Every walk up the
// tree stops after eight steps, at a missing folder or at a repeated id.
#include <algorithm>
#include <set>

#include "document/layer_tree.h"

namespace quoril {

FolderProps folder_props_of(const FolderNode& f) {
  return FolderProps{f.name, f.opacity, f.visible, f.blend_mode, f.id, f.fill};
}

// A layer whose folder id has no node counts as loose and depends on its own flag alone. An index
// past the end gives false.
bool layer_is_effectively_visible(const DocumentLayers& doc, std::uint64_t index) {
  if (index >= doc.layers.size() || !doc.layers[index].visible) return false;
  const Layer& layer = doc.layers[index];
  if (!layer.folder) return true;
  const FolderNode* folder = find_folder(doc, *layer.folder);
  if (!folder) return true;
  if (!folder->visible) return false;
  for (std::uint64_t id : folder_chain(doc.folders, folder->id)) {
    const FolderNode* f = find_folder(doc, id);
    if (!f || !f->visible) return false;
  }
  return true;
}

// The old mask is handed back, so passing the result in again undoes the swap. None comes back
// both for an unknown folder, where the revision stays put, and for a folder that had no mask.
std::optional<LayerMask> replace_folder_mask(DocumentLayers& doc, std::uint64_t folder_id,
                                             std::optional<LayerMask> mask) {
  if (!find_folder(doc, folder_id)) return std::nullopt;
  ++doc.revision;
  std::optional<LayerMask> previous;
  if (auto it = doc.folder_masks.find(folder_id); it != doc.folder_masks.end()) {
    previous = std::move(it->second);
    doc.folder_masks.erase(it);
  }
  if (mask) doc.folder_masks.emplace(folder_id, std::move(*mask));
  return previous;
}

void remove_folder_nodes(DocumentLayers& doc, std::uint64_t folder_id) {
  std::set<std::uint64_t> gone;
  std::optional<std::uint64_t> parent;
  if (const FolderNode* f = find_folder(doc, folder_id)) {
    gone.insert(folder_id);
    parent = f->parent;
  }
  // Collected before the folders are erased below, because the search follows the parent links of
  // nodes still in the list.
  for (std::uint64_t d : descendant_folders(doc, folder_id)) gone.insert(d);
  // Only a loop of parents can put the parent in the removed set. The layers then go to the top
  // level, not to a folder about to vanish.
  if (parent && gone.contains(*parent)) parent.reset();
  // The released layers go to the removed folder's parent: at the top level they would
  // split the parent's run of layers, which a reload then dissolves.
  for (auto& layer : doc.layers)
    if (layer.folder && gone.contains(*layer.folder)) layer.folder = parent;
  std::erase_if(doc.folders, [&](const FolderNode& f) { return gone.contains(f.id); });
  doc.selected_folder.reset();
  note_structure_changed(doc);
  prune_folder_links(doc);
}

void restore_folder_properties(DocumentLayers& doc, const FolderProps& props) {
  FolderNode* f = find_folder(doc, props.id);
  if (!f) return;
  f->name = props.name;
  f->opacity = props.opacity;
  f->visible = props.visible;
  f->blend_mode = props.blend_mode;
  f->fill = props.fill;
  ++doc.revision;
}

std::uint8_t folder_depth(const std::vector<FolderNode>& folders, std::uint64_t id) {
  return static_cast<std::uint8_t>(folder_chain(folders, id).size());
}

// Gives the index just past the folder's topmost layer: a run ending at 4 gives 5. A folder
// without layers borrows the end of an ancestor that has some, or else the end of the list.
std::uint64_t folder_end_index(const DocumentLayers& doc, std::uint64_t id) {
  if (auto h = folder_run(doc, id).last) return *h + 1;
  for (std::uint64_t ancestor : folder_chain(doc.folders, id))
    if (auto h = folder_run(doc, ancestor).last) return *h + 1;
  return doc.layers.size();
}

std::vector<std::uint64_t> descendant_folders(const DocumentLayers& doc, std::uint64_t id) {
  std::vector<std::uint64_t> out;
  for (const auto& f : doc.folders) {
    if (f.id == id) continue;
    auto chain = folder_chain(doc.folders, f.id);
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) out.push_back(f.id);
  }
  return out;
}

// The deepest folder of the moved subtree decides. Under a parent at depth 4 the folder lands at
// 5; with sub-folders reaching 3 levels below it the total is 8, above the limit of 7. The
// returned depth is the moved folder's own, here 5.
FolderMoveDepth folder_move_too_deep(const DocumentLayers& doc, std::uint64_t id,
                                     std::optional<std::uint64_t> new_parent) {
  unsigned d = new_parent ? folder_depth(doc.folders, *new_parent) + 1u : 0u;
  auto descendants = descendant_folders(doc, id);
  unsigned own = folder_depth(doc.folders, id);
  if (!descendants.empty()) {
    unsigned h = 0;
    for (std::uint64_t desc : descendants) {
      unsigned dd = folder_depth(doc.folders, desc);
      // Walks that were cut short can make a descendant look no deeper than the folder; the test
      // keeps the unsigned subtraction from wrapping.
      h = std::max(h, dd > own ? dd - own : 0u);
    }
    return {std::min(d + h, 255u) > kMaxFolderDepth, std::uint8_t(d)};
  }
  return {d > kMaxFolderDepth, std::uint8_t(d)};
}

void merge_tile_lists(QueuedTiles& queued, QueuedTiles incoming, std::uint64_t limit) {
  if (!queued) return;
  if (!incoming) {
    queued.reset();
    return;
  }
  // Duplicates stay and count towards the limit: with a limit of 4, {1, 2, 3} plus {3, 4} makes
  // five entries and becomes the whole layer.
  queued->insert(queued->end(), incoming->begin(), incoming->end());
  if (queued->size() > limit) queued.reset();
}

}  // namespace quoril
