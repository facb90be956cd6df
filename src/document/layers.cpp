/*
 * Edits and queries the layer list, selection and folder links held in a DocumentLayers. Layers
 * are addressed by index, folders by id, so removing a layer shifts indices and the active index
 * and selection must be repaired in the same call, while folder links only need pruning. Lookups
 * are linear scans, and an out-of-range index makes the edits do nothing, except in
 * set_reference_layer, where it clears the flag. Caches compare a LayerListStamp, built from the
 * list's identity, revision and counts, to see whether their indices still hold.
 */
#include "document/layers.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "common/assert.h"

namespace quoril {

std::uint64_t draw_layer_change_stamp() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1);
}

namespace {

// Relaxed order is enough because only uniqueness matters, not ordering against other memory.
// Counting starts at 1, so a default LayerListStamp, with identity 0, matches no list.
std::uint64_t draw_layer_list_identity() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

LayerListIdentity::LayerListIdentity() : value_(draw_layer_list_identity()) {}
// The source is ignored on purpose: a copied document starts at the same revision as its source,
// and only the differing identity keeps a cache made for one from being accepted for the other.
LayerListIdentity::LayerListIdentity(const LayerListIdentity&) : value_(draw_layer_list_identity()) {}
LayerListIdentity::LayerListIdentity(LayerListIdentity&& other) noexcept
    : value_(std::exchange(other.value_, draw_layer_list_identity())) {}
LayerListIdentity& LayerListIdentity::operator=(const LayerListIdentity& other) {
  // The old number must go too, since the list now has other contents under it. Self-assignment
  // changes nothing and keeps its number.
  if (this != &other) value_ = draw_layer_list_identity();
  return *this;
}
LayerListIdentity& LayerListIdentity::operator=(LayerListIdentity&& other) noexcept {
  if (this != &other) value_ = std::exchange(other.value_, draw_layer_list_identity());
  return *this;
}

LayerListStamp layer_list_stamp(const DocumentLayers& doc) {
  return {doc.identity.value(), doc.revision, doc.layers.size(), doc.folders.size()};
}

void note_structure_changed(DocumentLayers& doc) {
  // The revision counts within this list, while the stamp comes from the process-wide counter, so
  // stamps of different documents never coincide.
  ++doc.revision;
  doc.change_stamp = draw_layer_change_stamp();
}

// The reference points into the layers vector, so adding or removing layers can invalidate it.
Layer& active_layer(DocumentLayers& doc) {
  QUORIL_ASSERT(doc.active_layer < doc.layers.size(), "active layer index out of range");
  return doc.layers[doc.active_layer];
}

const Layer& active_layer(const DocumentLayers& doc) {
  QUORIL_ASSERT(doc.active_layer < doc.layers.size(), "active layer index out of range");
  return doc.layers[doc.active_layer];
}

std::optional<std::uint64_t> layer_index_of(const DocumentLayers& doc, std::uint64_t id) {
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].id == id) return i;
  return std::nullopt;
}

const FolderNode* find_folder(const DocumentLayers& doc, std::uint64_t id) {
  for (const auto& f : doc.folders)
    if (f.id == id) return &f;
  return nullptr;
}

FolderNode* find_folder(DocumentLayers& doc, std::uint64_t id) {
  // as_const selects the const overload; without it this function would call itself forever.
  // Casting const away is sound because doc came in non-const.
  return const_cast<FolderNode*>(find_folder(std::as_const(doc), id));
}

void select_single_layer(DocumentLayers& doc, std::uint64_t index) {
  if (index >= doc.layers.size()) return;
  doc.active_layer = index;
  doc.selected_layers = {index};
  doc.selected_folder.reset();
  doc.new_layer_at_top_level = false;
}

void toggle_layer_selection(DocumentLayers& doc, std::uint64_t index) {
  if (index >= doc.layers.size()) return;
  doc.selected_folder.reset();
  auto& sel = doc.selected_layers;
  auto it = std::find(sel.begin(), sel.end(), index);
  if (it != sel.end()) {
    // The last selected layer can't be toggled off, which keeps the selection non-empty. The
    // folder selection has already been dropped by then.
    if (sel.size() == 1) return;
    sel.erase(it);
    // Removing a layer that isn't active leaves the active one alone. With {1, 3, 5} selected and
    // 3 active, toggling 3 leaves {1, 5} and makes 5 active, the highest remaining index.
    if (doc.active_layer == index) doc.active_layer = sel.back();
    return;
  }
  sel.push_back(index);
  std::sort(sel.begin(), sel.end());
  doc.active_layer = index;
}

void extend_layer_selection(DocumentLayers& doc, std::uint64_t index) {
  if (index >= doc.layers.size()) return;
  doc.selected_folder.reset();
  auto lo = std::min(doc.active_layer, index), hi = std::max(doc.active_layer, index);
  auto& sel = doc.selected_layers;
  // Adds the range to the existing selection instead of replacing it. The range starts at the
  // active layer, which then moves: from active 2, extending to 5 adds 2 to 5, and a following
  // call with 3 covers 3 to 5.
  for (auto i = lo; i <= hi; ++i)
    if (std::find(sel.begin(), sel.end(), i) == sel.end()) sel.push_back(i);
  std::sort(sel.begin(), sel.end());
  doc.active_layer = index;
}

std::optional<Layer> take_layer_at(DocumentLayers& doc, std::uint64_t index) {
  // Refusing when fewer than two layers exist keeps the list from becoming empty, and also keeps
  // size() - 1 below from wrapping.
  if (doc.layers.size() < 2 || index >= doc.layers.size()) return std::nullopt;
  note_structure_changed(doc);
  // Moved out before pruning, so the returned layer keeps its folder link as it was.
  Layer taken = std::move(doc.layers[index]);
  doc.layers.erase(doc.layers.begin() + std::ptrdiff_t(index));
  // Keeps the same layer active when one below it goes: active 3, removing 1, gives 2. If the
  // active layer itself goes, the index stays and names the layer that was above it, or is clamped
  // to the new top.
  if (index < doc.active_layer) --doc.active_layer;
  doc.active_layer = std::min<std::uint64_t>(doc.active_layer, doc.layers.size() - 1);
  doc.selected_layers = {doc.active_layer};
  prune_folder_links(doc);
  return taken;
}

// Drops links to folders that no longer exist, so run it after the folder list has changed. A
// folder whose parent is gone moves to the top level. The revision isn't advanced here;
// take_layer_at does that itself.
void prune_folder_links(DocumentLayers& doc) {
  std::set<std::uint64_t> ids;
  for (const auto& f : doc.folders) ids.insert(f.id);
  // With no folders left every link is stale; clearing them keeps a later folder that
  // happens to reuse an id from capturing layers that were never put into it.
  for (auto& layer : doc.layers)
    if (layer.folder && !ids.contains(*layer.folder)) layer.folder.reset();
  for (auto& f : doc.folders)
    if (f.parent && !ids.contains(*f.parent)) f.parent.reset();
  std::erase_if(doc.folder_masks, [&](const auto& kv) { return !ids.contains(kv.first); });
}

void set_layer_name(DocumentLayers& doc, std::uint64_t index, std::string name) {
  if (index < doc.layers.size()) doc.layers[index].name = std::move(name);
}

// Returns whether any flag changed. At most one layer holds the flag afterwards; turning it off
// clears it everywhere, whatever the index.
bool set_reference_layer(DocumentLayers& doc, std::uint64_t index, bool on) {
  if (doc.layers.empty()) return false;
  on = on && index < doc.layers.size();
  std::size_t holders = 0;
  for (const auto& l : doc.layers) holders += l.reference ? 1 : 0;
  // With several holders the call goes on even if this layer is one of them, so that the others
  // are cleared.
  if (on && doc.layers[index].reference && holders == 1) return false;
  if (!on && holders == 0) return false;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) doc.layers[i].reference = on && i == index;
  return true;
}

bool layer_is_plain(const Layer& layer) {
  return !layer.text && !layer.vector_strokes && !layer.graphic && !layer.fill &&
         !layer.adjustment && !layer.clone_source && !layer.colorize;
}

bool bottom_layer_is_empty(const DocumentLayers& doc) {
  if (doc.layers.empty()) return false;
  const auto& tiles = doc.layers[0].tiles;
  // The grid may be shorter than tile_count, and cells past tile_count are ignored. A tile that is
  // present counts as content even if its pixels are blank.
  auto n = std::min<std::uint64_t>(doc.tile_count, tiles.size());
  for (std::uint64_t i = 0; i < n; ++i)
    if (tiles[i]) return false;
  return true;
}

bool bottom_layer_is_opaque(const DocumentLayers& doc) {
  if (doc.layers.empty()) return false;
  const auto& l = doc.layers[0];
  // Written as a negated comparison so that a NaN opacity also fails.
  if (!(l.opacity >= 0.999f) || l.blend_mode != BlendMode::Normal || l.clipped || l.folder)
    return false;
  if (l.tiles.size() < doc.tile_count) return false;
  for (std::uint64_t i = 0; i < doc.tile_count; ++i)
    if (!l.tiles[i]) return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> adjustment_channels(std::uint16_t kind_tag) {
  switch (kind_tag) {
    case 0: return std::vector<std::uint8_t>{18, 19, 20, 21, 22};
    case 2: return std::vector<std::uint8_t>{10, 11};
    case 4: return std::vector<std::uint8_t>{24};
    case 7: return std::vector<std::uint8_t>{23};
    case 8: return std::vector<std::uint8_t>{15, 16, 17};
    case 9: return std::vector<std::uint8_t>{12, 13, 14};
    default: return std::nullopt;
  }
}

std::vector<std::uint64_t> folder_chain(const std::vector<FolderNode>& folders,
                                        std::uint64_t f) {
  std::vector<std::uint64_t> chain;
  auto lookup = [&](std::uint64_t id) -> const FolderNode* {
    for (const auto& n : folders)
      if (n.id == id) return &n;
    return nullptr;
  };
  std::uint64_t current = f;
  while (chain.size() < kMaxFolderChain) {
    const FolderNode* node = lookup(current);
    if (!node || !node->parent) break;
    std::uint64_t p = *node->parent;
    // Stops on cyclic parent links. The start id isn't put in the chain at first, so with A and B
    // as each other's parent, starting at A gives B, A and then stops.
    if (p == current || std::find(chain.begin(), chain.end(), p) != chain.end()) break;
    chain.push_back(p);
    current = p;
  }
  return chain;
}

bool layer_in_folder(const DocumentLayers& doc, const Layer& layer, std::uint64_t g) {
  if (!layer.folder) return false;
  if (*layer.folder == g) return true;
  auto chain = folder_chain(doc.folders, *layer.folder);
  auto n = std::min<std::size_t>(chain.size(), kMaxFolderChain - 1);
  return std::find(chain.begin(), chain.begin() + std::ptrdiff_t(n), g) !=
         chain.begin() + std::ptrdiff_t(n);
}

// Tests every layer, so gaps show up: members at 2, 3 and 5 give first 2, last 5 and count 3,
// which contiguous() rejects because the span is 4.
FolderRun folder_run(const DocumentLayers& doc, std::uint64_t g) {
  FolderRun run;
  for (std::uint64_t i = 0; i < doc.layers.size(); ++i) {
    if (!layer_in_folder(doc, doc.layers[i], g)) continue;
    if (!run.first) run.first = i;
    run.last = i;
    ++run.count;
  }
  return run;
}

}  // namespace quoril
