// Applying one undo entry: its recorded state goes back into the document and the state it
// replaces comes back as the inverse entry, so one routine serves undo and redo. Targets
// are found by id; a missing target (or a missing part of it) yields nothing and leaves the
// document as it was.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "edit/undo_entry.h"

namespace quoril {

struct UndoHistory;
struct SelectionMask;
struct ViewAids;

struct LayerRegion {
  std::uint64_t layer_id = 0;
  std::array<float, 4> rect{};  // x0, y0, x1, y1
  // When the step exchanged the layer's artwork: the list it held before and the one after,
  // so only what differs between them is drawn again.
  std::optional<std::pair<std::vector<std::shared_ptr<const VectorNode>>, std::vector<std::shared_ptr<const VectorNode>>>>
      artwork;
  friend bool operator==(const LayerRegion&, const LayerRegion&) = default;
};

struct UndoRefresh {
  std::vector<std::uint64_t> dirty_tiles;
  std::vector<LayerRegion> layer_regions;
};

struct UndoApplyContext {
  std::uint64_t tile_count = 0;
  SharedRecord<Timeline>* timeline = nullptr;
  // The unpacked masks of the channels an entry puts back, from plan_channel_restore.
  std::deque<std::vector<std::uint8_t>>* channel_masks = nullptr;
  // The live selection that selection-mask entries restore; none: they are refused.
  SelectionMask* selection = nullptr;
  // The live drawing aids that view-aid entries restore; none: they are refused.
  ViewAids* aids = nullptr;
  // The document's recorded brush strokes that recorded-stroke entries restore; none: they
  // are refused.
  std::vector<VStrokeSet>* recorded_strokes = nullptr;
};

struct UndoApplied {
  UndoEntry inverse;
  UndoRefresh refresh;
};

// None: the entry was consumed without an inverse.
std::optional<UndoApplied> apply_undo_entry(DocumentLayers& doc, UndoHistory& history,
                                            const std::shared_ptr<TileStore>& store,
                                            UndoEntry entry, const UndoApplyContext& ctx);

// Re-inserts a removed layer at min(index, count); it keeps the reference flag only when no
// other layer holds it. Returns the position it went to.
std::uint64_t reinsert_layer(DocumentLayers& doc, Layer layer, std::uint64_t index);

}  // namespace quoril
