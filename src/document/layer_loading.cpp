// Loaded layers and folder trees, whole-list replacement and the layer-tree snapshot.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "document/layer_tree.h"
#include "document/tile_grid.h"

namespace quoril {

// The ids are checked before any document is built, so the next-id counter derived from the
// largest one cannot wrap.
std::expected<DocumentLayers, std::string> build_loaded_layers(std::vector<Layer> layers,
                                                               std::uint64_t active,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  for (const auto& l : layers)
    if (l.id > kMaxLoadedLayerId)
      return std::unexpected(fmt::format(
          "file has a layer id of {}, above the largest allowed id {}", l.id, kMaxLoadedLayerId));
  GridSize g = grid_size_for_canvas(width, height);
  return document_layers_from_layers(std::move(layers), active, g.tile_count, g.tiles_across);
}

// Attaches the recorded folders to layers already in the document, then repairs the tree. The
// order matters: loops are cut before the runs are examined, since membership of nested folders
// follows the parent links.
std::expected<void, std::string> install_loaded_folder_tree(DocumentLayers& doc,
                                                            std::vector<LoadedFolder> records) {
  for (const auto& r : records)
    if (r.id > kMaxLoadedFolderId)
      return std::unexpected(
          fmt::format("file has a folder id of {}, above the largest allowed id {}", r.id,
                      kMaxLoadedFolderId));
  std::unordered_map<std::uint64_t, std::size_t> by_id;
  // emplace keeps the first entry, so if two layers share an id the lower one receives the folder.
  for (std::size_t i = 0; i < doc.layers.size(); ++i) by_id.emplace(doc.layers[i].id, i);
  std::vector<FolderNode> folders;
  folders.reserve(records.size());
  for (auto& r : records) {
    // Member ids without a layer are skipped. A layer listed by several folders ends up in the
    // last of them.
    for (std::uint64_t member : r.member_layers)
      if (auto it = by_id.find(member); it != by_id.end()) doc.layers[it->second].folder = r.id;
    // The counter only moves up, past each loaded id. The check above guarantees that adding one
    // does not wrap.
    doc.next_folder_id = std::max(doc.next_folder_id, r.id + 1);
    folders.push_back(FolderNode{r.id, r.parent, std::move(r.name), r.opacity, r.blend_mode,
                                 r.visible, r.color_label, r.collapsed, r.fill});
  }
  doc.folders = std::move(folders);

  // Loops: a folder found in its own chain (its own parent included) becomes top-level;
  // later folders see the fix.
  for (auto& f : doc.folders) {
    auto chain = folder_chain(doc.folders, f.id);
    if (f.parent == f.id || std::find(chain.begin(), chain.end(), f.id) != chain.end()) f.parent.reset();
  }

  // Split folders: members that do not form one run dissolve the folder.
  std::set<std::uint64_t> split;
  // All split folders are found before any layer is released, so dissolving one cannot change the
  // verdict on another. A folder holding layers 1, 2 and 4 with layer 3 outside it is split, and
  // its direct layers go to the top level, not to its parent.
  for (const auto& f : doc.folders)
    if (!folder_run(doc, f.id).contiguous()) split.insert(f.id);
  for (auto& l : doc.layers)
    if (l.folder && split.contains(*l.folder)) l.folder.reset();
  std::erase_if(doc.folders, [&](const FolderNode& f) { return split.contains(f.id); });

  prune_folder_links(doc);
  note_structure_changed(doc);
  return {};
}

// Hands back the old layers and the old active index. Passing them in again with the old canvas
// size reverses the replacement. The folder list is not replaced here, and the layer id counter
// stays as it is.
std::pair<std::vector<Layer>, std::uint64_t> replace_all_layers(DocumentLayers& doc,
                                                                std::vector<Layer> layers,
                                                                std::uint64_t active,
                                                                std::uint32_t width,
                                                                std::uint32_t height) {
  note_structure_changed(doc);
  GridSize g = grid_size_for_canvas(width, height);
  doc.tile_count = g.tile_count;
  doc.tiles_across = g.tiles_across;
  // The occupancy needs the new row width, so the grid size is stored first.
  for (auto& l : layers) l.occupancy = tile_occupancy(l.tiles, doc.tiles_across);
  // After the swap the parameter holds the old layers, which the return statement moves out.
  std::swap(doc.layers, layers);
  std::uint64_t old_active = doc.active_layer;
  doc.active_layer = doc.layers.empty() ? 0 : std::min<std::uint64_t>(active, doc.layers.size() - 1);
  doc.selected_layers = {doc.active_layer};
  prune_folder_links(doc);
  return {std::move(layers), old_active};
}

// Records where each layer sits, not its pixels: only folder masks have their tiles copied. Any
// failed copy returns the error and drops the partial snapshot.
std::expected<LayerTreeSnapshot, GpuTileError> snapshot_layer_tree(const DocumentLayers& doc,
                                                                   const std::shared_ptr<TileStore>& store,
                                                                   bool allow_abandoned) {
  // The fault check is skipped only when the caller allows an abandoned store and the store is in
  // fact abandoned.
  if (!(allow_abandoned && store->abandoned.load()))
    if (auto fault = tile_store_fault(*store)) return std::unexpected(*fault);
  LayerTreeSnapshot snap;
  snap.placement.reserve(doc.layers.size());
  for (const auto& l : doc.layers) snap.placement.emplace_back(l.id, l.folder);
  snap.folders = doc.folders;
  snap.selected_layers = doc.selected_layers;
  snap.active_layer = doc.active_layer;
  snap.next_folder_id = doc.next_folder_id;
  for (const auto& [id, mask] : doc.folder_masks) {
    auto tiles = copy_grid_through_packed(store, mask.tiles, allow_abandoned);
    if (!tiles) return std::unexpected(tiles.error());
    snap.folder_masks.push_back(FolderMaskSnapshot{id, std::move(*tiles), mask.enabled});
  }
  return snap;
}

// Puts the present layers back in the recorded order, matched by id, so their contents stay as
// they are now. With a recorded order of A, B, C and a present list of C, D, A the result is A, C,
// D: B no longer exists, and D, unknown to the snapshot, follows at the end with its present
// folder.
void restore_layer_tree(DocumentLayers& doc, LayerTreeSnapshot snap) {
  std::vector<Layer> current = std::move(doc.layers);
  doc.layers.clear();
  std::unordered_map<std::uint64_t, std::size_t> by_id;
  for (std::size_t i = 0; i < current.size(); ++i) by_id.emplace(current[i].id, i);
  std::vector<bool> used(current.size(), false);
  for (auto& [id, folder] : snap.placement) {
    auto it = by_id.find(id);
    // The used flag also stops a repeated id from moving the same layer out twice.
    if (it == by_id.end() || used[it->second]) continue;
    used[it->second] = true;
    current[it->second].folder = folder;
    doc.layers.push_back(std::move(current[it->second]));
  }
  for (std::size_t i = 0; i < current.size(); ++i)
    if (!used[i]) doc.layers.push_back(std::move(current[i]));

  // Colour labels and the collapsed state are not part of undo.
  for (auto& f : snap.folders) {
    // Must run before the folder list is replaced below, because the values are read from the
    // present nodes.
    if (const FolderNode* now = find_folder(doc, f.id)) {
      f.color_label = now->color_label;
      f.collapsed = now->collapsed;
    }
  }
  doc.folders = std::move(snap.folders);
  doc.next_folder_id = snap.next_folder_id;
  doc.folder_masks.clear();
  for (auto& m : snap.folder_masks)
    doc.folder_masks[m.folder_id] = LayerMask{std::move(m.tiles), m.enabled};

  std::uint64_t last = doc.layers.empty() ? 0 : doc.layers.size() - 1;
  // Missing layers can make the list shorter than when it was recorded: active 5 with 3 layers
  // left becomes 2. Selected indices past the end are dropped instead.
  doc.active_layer = std::min(snap.active_layer, last);
  doc.selected_layers.clear();
  for (std::uint64_t s : snap.selected_layers)
    if (s <= last) doc.selected_layers.push_back(s);
  // The active layer is always part of the selection; if the restored one lacks it, the selection
  // shrinks to the active layer alone.
  if (std::find(doc.selected_layers.begin(), doc.selected_layers.end(), doc.active_layer) ==
      doc.selected_layers.end())
    doc.selected_layers = {doc.active_layer};
  note_structure_changed(doc);
}

// Returns the position along with the channel, so that a caller can put it back in the same place.
// An unknown id gives none and leaves the list unchanged.
std::optional<std::pair<std::uint64_t, SelectionChannel>> take_selection_channel(
    DocumentLayers& doc, std::uint64_t channel_id) {
  auto& list = doc.selection_channels;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id != channel_id) continue;
    SelectionChannel ch = std::move(list[i]);
    list.erase(list.begin() + std::ptrdiff_t(i));
    return std::pair<std::uint64_t, SelectionChannel>{i, std::move(ch)};
  }
  return std::nullopt;
}

}  // namespace quoril
