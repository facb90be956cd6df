/*
 * Converts blend modes to and from the stored layer index and lists the fields of the layer-stack
 * records, where a single list drives both writing and reading, so its order is the byte order.
 */
#include "records/layer_records.h"

#include "records/record_io.h"

namespace quoril {

namespace {
constexpr uint32_t kModeCount = 32;
constexpr uint32_t kPassThrough = 26;
}  // namespace

uint32_t layer_blend_index(uint32_t mode) {
  if (mode < kPassThrough) return mode;
  if (mode == kPassThrough || mode >= kModeCount) return 0;
  // Closes the gap left by Pass Through: mode 27 is stored as 26.
  return mode - 1;
}

uint32_t layer_blend_mode(uint32_t stored_index) {
  if (stored_index < kPassThrough) return stored_index;
  // Reopens the gap: stored 26 becomes 27, so a layer never reads back as Pass Through.
  if (stored_index < kModeCount - 1) return stored_index + 1;
  return 0;
}

// The blend index passes through as held; no table conversion happens here.
QUORIL_RECORD_FIELDS(LayerData) {
  record_fields(io, v.id, v.name, v.blend, v.opacity, v.visible, v.tiles);
}

QUORIL_RECORD_FIELDS(SavedTilesChanged) { record_fields(io, v.layer_id, v.tiles); }

QUORIL_RECORD_FIELDS(SavedLayerAdded) { record_fields(io, v.index); }

QUORIL_RECORD_FIELDS(SavedLayerRemoved) { record_fields(io, v.index, v.layer); }

// Each edit is preceded by its u32 position in SavedEdit, so reordering that variant would change
// what stored steps mean.
QUORIL_RECORD_FIELDS(SavedHistory) { record_fields(io, v.undo, v.redo); }

QUORIL_RECORD_FIELDS(GroupData) {
  record_fields(io, v.id, v.name, v.blend, v.opacity, v.visible, v.members);
}

QUORIL_RECORD_FIELDS(SavedTlSegment) {
  record_fields(io, v.frame_count, v.width, v.height, v.data);
}

QUORIL_RECORD_FIELDS(MaskData) { record_fields(io, v.layer_id, v.enabled, v.tiles); }

QUORIL_RECORD_FIELDS(CelData) { record_fields(io, v.id, v.tiles); }

}  // namespace quoril
