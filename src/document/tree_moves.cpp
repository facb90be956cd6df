// Moves of layers and folder blocks. They keep folder members contiguous, never move the
// bottom layer and never put a layer under it; moved layers keep their relative order.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "common/assert.h"
#include "document/layer_tree.h"

namespace quoril {

namespace {

using Signature = std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>;

// Lists id and folder of each layer from the bottom up; comparing two of these tells whether a
// move changed any place or folder.
Signature placement_of(const DocumentLayers& doc) {
  Signature s;
  s.reserve(doc.layers.size());
  for (const auto& l : doc.layers) s.emplace_back(l.id, l.folder);
  return s;
}

// Common end of a move: the layer at index becomes active and the sole selection. The list must
// not be empty, or size() - 1 would wrap.
void finish_move(DocumentLayers& doc, std::uint64_t index) {
  doc.active_layer = std::min<std::uint64_t>(index, doc.layers.size() - 1);
  doc.selected_layers = {doc.active_layer};
  note_structure_changed(doc);
  prune_folder_links(doc);
}

std::optional<std::uint64_t> highest_inside(const DocumentLayers& doc, std::uint64_t g) {
  return folder_run(doc, g).last;
}

std::uint64_t outermost_folder(const DocumentLayers& doc, std::uint64_t folder) {
  auto chain = folder_chain(doc.folders, folder);
  return chain.empty() ? folder : chain.back();
}

// Checks that every id names exactly one layer, none twice and none the bottom layer; then
// returns their indices in ascending order.
std::optional<std::vector<std::uint64_t>> movable_indices(const DocumentLayers& doc,
                                                          const std::vector<std::uint64_t>& ids) {
  std::set<std::uint64_t> seen;
  std::vector<std::uint64_t> out;
  for (std::uint64_t id : ids) {
    if (!seen.insert(id).second) return std::nullopt;
    std::optional<std::uint64_t> at;
    for (std::uint64_t i = 0; i < doc.layers.size(); ++i) {
      if (doc.layers[i].id != id) continue;
      if (at) return std::nullopt;
      at = i;
    }
    if (!at || *at == 0) return std::nullopt;
    out.push_back(*at);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Removes the layers at the ascending indices, highest first; returns them bottom first.
std::vector<Layer> take_block(DocumentLayers& doc, const std::vector<std::uint64_t>& indices) {
  std::vector<Layer> block(indices.size());
  // Going from the top keeps the lower indices valid: for {2, 4}, erasing 4 does not shift 2.
  // Writing to block[k] still leaves the layers in ascending order.
  for (std::size_t k = indices.size(); k-- > 0;) {
    block[k] = std::move(doc.layers[indices[k]]);
    doc.layers.erase(doc.layers.begin() + std::ptrdiff_t(indices[k]));
  }
  return block;
}

void insert_block(DocumentLayers& doc, std::uint64_t at, std::vector<Layer> block) {
  QUORIL_ASSERT(at <= doc.layers.size(), "block insertion past the end of the list");
  doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(at),
                    std::make_move_iterator(block.begin()),
                    std::make_move_iterator(block.end()));
}

bool folders_are_contiguous(const DocumentLayers& doc) {
  for (const auto& f : doc.folders)
    if (!folder_run(doc, f.id).contiguous()) return false;
  return true;
}

}  // namespace

// Puts layer i into folder f, or out of all folders when into is false. The layer is taken out
// first, so target counts positions in the shortened list.
void set_layer_folder(DocumentLayers& doc, std::uint64_t i, bool into, std::uint64_t f) {
  if (i == 0 || i >= doc.layers.size()) return;
  const auto& former = doc.layers[i].folder;
  if (into && former == f) return;
  if (!into && !former) return;
  // former refers into doc.layers, which the move and erase below change, so the value is copied.
  std::optional<std::uint64_t> former_folder = former;
  Layer layer = std::move(doc.layers[i]);
  doc.layers.erase(doc.layers.begin() + std::ptrdiff_t(i));
  layer.folder = into ? std::optional<std::uint64_t>(f) : std::nullopt;
  std::uint64_t target;
  if (into) {
    target = folder_end_index(doc, f);
  } else {
    // Goes above the outermost enclosing folder, since a place between its members would split it.
    // With a run of 1..3 and layer 2 leaving, the run shrinks to 1..2 and the target is 3. If no
    // member is left, the layer returns to i.
    auto h = highest_inside(doc, outermost_folder(doc, *former_folder));
    target = h ? *h + 1 : i;
  }
  target = std::min<std::uint64_t>(target, doc.layers.size());
  doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(target), std::move(layer));
  finish_move(doc, target);
}

// Puts layer i directly above (above = 1) or below (above = 0) layer j and gives it j's folder.
// The result says whether order or folders changed; with valid indices the active layer and
// selection are updated even when they did not.
bool move_layer_to(DocumentLayers& doc, std::uint64_t i, std::uint64_t j, std::uint8_t above) {
  if (i == 0 || i >= doc.layers.size() || j >= doc.layers.size() || i == j) return false;
  Signature before = placement_of(doc);
  Layer layer = std::move(doc.layers[i]);
  layer.folder = doc.layers[j].folder;
  doc.layers.erase(doc.layers.begin() + std::ptrdiff_t(i));
  // Removing i shifts a higher j down by one: i = 1, j = 3, above = 1 gives 3, right above the
  // anchor now at 2.
  std::uint64_t p = j + above - (i < j ? 1 : 0);
  // Index 0 belongs to the bottom layer.
  if (p == 0) p = 1;
  p = std::min<std::uint64_t>(p, doc.layers.size());
  doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(p), std::move(layer));
  finish_move(doc, p);
  return placement_of(doc) != before;
}

// Gathers the selected layers into a new folder under their common parent. Layers from different
// folders are refused; the bottom layer and out-of-range indices are dropped beforehand.
std::optional<std::uint64_t> group_into_new_folder(DocumentLayers& doc) {
  std::vector<std::uint64_t> sel = doc.selected_layers;
  std::sort(sel.begin(), sel.end());
  sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
  std::erase_if(sel, [&](std::uint64_t i) { return i == 0 || i >= doc.layers.size(); });
  if (sel.empty()) return std::nullopt;
  std::optional<std::uint64_t> parent = doc.layers[sel.front()].folder;
  for (std::uint64_t i : sel)
    if (doc.layers[i].folder != parent) return std::nullopt;
  if (parent && (!find_folder(doc, *parent) || folder_depth(doc.folders, *parent) > 6))
    return std::nullopt;
  // Refused at the largest id, where the increment would wrap to 0.
  if (doc.next_folder_id == ~std::uint64_t{0}) return std::nullopt;
  std::uint64_t id = doc.next_folder_id++;

  std::uint64_t top = sel.back(), k = sel.size();
  // Keeps the block's top at the old top index. For a selection of 2 and 5, start is 4 and the
  // block fills 4..5. As the indices are distinct and at least 1, start is never 0.
  std::uint64_t start = top - k + 1;
  std::vector<Layer> block = take_block(doc, sel);
  for (auto& l : block) l.folder = id;
  insert_block(doc, start, std::move(block));

  FolderNode folder;
  folder.id = id;
  folder.parent = parent;
  folder.name = fmt::format("Group {}", doc.folders.size() + 1);
  // The grouped layers already carry this id, so the node is added before prune_folder_links looks
  // at the links.
  doc.folders.push_back(std::move(folder));

  doc.active_layer = top;
  doc.selected_layers.clear();
  for (std::uint64_t i = start; i <= top; ++i) doc.selected_layers.push_back(i);
  note_structure_changed(doc);
  prune_folder_links(doc);
  return id;
}

void move_folder_block(DocumentLayers& doc, std::uint64_t f, bool into, std::uint64_t g,
                       std::optional<std::uint64_t> anchor, std::uint8_t above) {
  FolderNode* folder = find_folder(doc, f);
  if (!folder) return;
  if (into) {
    auto chain = folder_chain(doc.folders, g);
    // Moving a folder into itself or into one of its descendants would close a loop of parents.
    if (g == f || std::find(chain.begin(), chain.end(), f) != chain.end()) return;
  }
  if (folder_move_too_deep(doc, f, into ? std::optional<std::uint64_t>(g) : std::nullopt)
          .too_deep)
    return;
  std::optional<std::uint64_t> new_parent = into ? std::optional<std::uint64_t>(g) : std::nullopt;
  FolderRun run = folder_run(doc, f);
  std::optional<std::uint64_t> first = run.first, last = run.last;
  if (!first) {
    if (folder->parent == new_parent) return;
    folder->parent = new_parent;
    note_structure_changed(doc);
    prune_folder_links(doc);
    return;
  }
  if (*first == 0) return;
  std::optional<std::uint64_t> x;
  if (anchor) {
    // An anchor id that is not found leaves x empty and the block is placed as if none was given;
    // one inside the block itself cancels the move.
    x = layer_index_of(doc, *anchor);
    if (x && *first <= *x && *x <= *last) return;
  }
  std::optional<std::uint64_t> old_parent = folder->parent;
  std::vector<std::uint64_t> range;
  for (std::uint64_t i = *first; i <= *last; ++i) range.push_back(i);
  std::vector<Layer> block = take_block(doc, range);
  std::uint64_t len = block.size();
  // Set while the block is out, so folder_end_index and the contiguity check below see the new
  // tree.
  find_folder(doc, f)->parent = new_parent;
  std::uint64_t target;
  // An anchor above the run has moved down by len. With run 2..3, anchor 5 and above = 1, the
  // target is 4, just over the anchor now at 3.
  if (x)
    target = *x - (*x > *last ? len : 0) + above;
  else if (into)
    target = folder_end_index(doc, g);
  else
    target = doc.layers.size();
  auto clamp_target = [&](std::uint64_t t) {
    return t == 0 ? std::uint64_t{1} : std::min<std::uint64_t>(t, doc.layers.size());
  };
  std::uint64_t w = clamp_target(target);
  insert_block(doc, w, std::move(block));
  if (x && !folders_are_contiguous(doc)) {
    // An anchor inside another folder's run would split that folder (or leave the block
    // outside its new parent); the block goes where it would without the anchor.
    std::vector<std::uint64_t> placed;
    for (std::uint64_t k = 0; k < len; ++k) placed.push_back(w + k);
    block = take_block(doc, placed);
    w = clamp_target(into ? folder_end_index(doc, g) : doc.layers.size());
    insert_block(doc, w, std::move(block));
  }
  // Same place and parent: returning before finish_move leaves the selection and active layer
  // alone.
  if (w == *first && old_parent == new_parent) return;
  finish_move(doc, std::min<std::uint64_t>(doc.layers.size() - 1, w + *last - *first));
}

bool move_layers_into_folder(DocumentLayers& doc, const std::vector<std::uint64_t>& ids,
                             std::uint64_t active_id, bool into, std::uint64_t f) {
  if (ids.empty() || doc.layers.empty()) return false;
  auto indices = movable_indices(doc, ids);
  auto active_at = layer_index_of(doc, active_id);
  if (!indices || !active_at) return false;
  bool all_in_f = true, any_in_folder = false;
  for (std::uint64_t i : *indices) {
    all_in_f = all_in_f && doc.layers[i].folder == f;
    any_in_folder = any_in_folder || doc.layers[i].folder.has_value();
  }
  if (into ? all_in_f : !any_in_folder) return false;
  // Remembered by id, since take_block shifts indices. It is the layer just above the active
  // layer's outermost folder; without one the block goes to the top of the list.
  std::optional<std::uint64_t> above_id;
  if (!into && doc.layers[*active_at].folder) {
    auto h = highest_inside(doc, outermost_folder(doc, *doc.layers[*active_at].folder));
    if (h && *h + 1 < doc.layers.size()) above_id = doc.layers[*h + 1].id;
  }
  std::vector<Layer> block = take_block(doc, *indices);
  for (auto& l : block) l.folder = into ? std::optional<std::uint64_t>(f) : std::nullopt;
  std::uint64_t at = doc.layers.size();
  if (into) {
    at = std::min<std::uint64_t>(folder_end_index(doc, f), doc.layers.size());
  } else if (above_id) {
    if (auto found = layer_index_of(doc, *above_id)) at = *found;
  }
  insert_block(doc, at, std::move(block));
  finish_move(doc, *layer_index_of(doc, active_id));
  return true;
}

bool move_layers_next_to(DocumentLayers& doc, const std::vector<std::uint64_t>& ids,
                         std::uint64_t active_id, std::uint64_t anchor, std::uint8_t above) {
  if (ids.empty() || doc.layers.empty()) return false;
  if (std::find(ids.begin(), ids.end(), anchor) != ids.end()) return false;
  auto indices = movable_indices(doc, ids);
  auto anchor_at = layer_index_of(doc, anchor);
  if (!indices || !anchor_at) return false;
  Signature before = placement_of(doc);
  std::optional<std::uint64_t> anchor_folder = doc.layers[*anchor_at].folder;
  std::vector<Layer> block = take_block(doc, *indices);
  for (auto& l : block) l.folder = anchor_folder;
  auto m = layer_index_of(doc, anchor);
  QUORIL_ASSERT(m.has_value(), "anchor layer vanished during a move");
  // The lower limit of 1 keeps the block above the bottom layer when that is the anchor and above
  // is 0.
  std::uint64_t at = std::clamp<std::uint64_t>(*m + above, 1, doc.layers.size());
  // Fallback for an active_id that names no layer: a block of 2 put at 3 has its top at 4.
  std::uint64_t block_top = at + block.size() - 1;
  insert_block(doc, at, std::move(block));
  auto active_at = layer_index_of(doc, active_id);
  finish_move(doc, active_at ? *active_at : block_top);
  return placement_of(doc) != before;
}

}  // namespace quoril
