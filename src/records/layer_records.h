// Stored records of the raster layer stack: layers with their tiles, the saved undo history,
// folders, timelapse segments, masks and animation cels.
//
// A tile list holds one entry per cell of the document's tile grid, row-major; an absent
// entry is an empty cell, a present one the packed bytes of one tile, carried unchanged
// (the loader validates them). Layers store their blend mode through the layer table below;
// folders store the blend mode's own number so every mode, Pass Through included, survives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/shared_bytes.h"

namespace quoril {

class RecordWriter;
class RecordReader;

using StoredTile = std::optional<SharedBytes>;  // shared with the tiles it came from or goes to
using StoredTileList = std::vector<StoredTile>;

struct LayerData {
  uint64_t id = 0;
  std::string name;
  uint32_t blend = 0;  // stored layer blend index (layer_blend_index)
  float opacity = 1.0f;
  bool visible = true;
  StoredTileList tiles;
  bool operator==(const LayerData&) const = default;
};

// Saved history steps. Each carries what applying it puts back.
struct SavedTilesChanged {
  uint64_t layer_id = 0;
  std::vector<std::pair<uint64_t, StoredTile>> tiles;  // (cell index, content)
  bool operator==(const SavedTilesChanged&) const = default;
};
struct SavedLayerAdded {
  uint64_t index = 0;  // position of the added layer
  bool operator==(const SavedLayerAdded&) const = default;
};
struct SavedLayerRemoved {
  uint64_t index = 0;  // position the layer was removed from
  LayerData layer;
  bool operator==(const SavedLayerRemoved&) const = default;
};
using SavedEdit = std::variant<SavedTilesChanged, SavedLayerAdded, SavedLayerRemoved>;

struct SavedHistory {
  std::vector<SavedEdit> undo;
  std::vector<SavedEdit> redo;
  bool operator==(const SavedHistory&) const = default;
};

struct GroupData {
  uint64_t id = 0;
  std::string name;
  uint32_t blend = 0;  // the folder's BlendMode number, 0 to 30
  float opacity = 1.0f;
  bool visible = true;
  std::vector<uint64_t> members;
  bool operator==(const GroupData&) const = default;
};

struct SavedTlSegment {
  uint32_t frame_count = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> data;  // the whole segment file
  bool operator==(const SavedTlSegment&) const = default;
};

struct MaskData {
  uint64_t layer_id = 0;  // owning layer (or folder, in the folder-mask list)
  bool enabled = true;
  StoredTileList tiles;
  bool operator==(const MaskData&) const = default;
};

struct CelData {
  uint64_t id = 0;
  StoredTileList tiles;
  bool operator==(const CelData&) const = default;
};

// Layer blend table. `mode` is a BlendMode's position in the display list (0 Normal ...
// 25 Lighter Color, 26 Pass Through, 27 Dissolve, 28 Grain Merge, 29 Grain Extract, 30 Hard
// Mix (Soft)). Layers have no stored Pass Through: it is written as Normal, and the four
// modes after it move down by one. Reading maps 30 and above to Normal.
uint32_t layer_blend_index(uint32_t mode);
uint32_t layer_blend_mode(uint32_t stored_index);

void record_io(RecordWriter&, const LayerData&);
void record_io(RecordReader&, LayerData&);
void record_io(RecordWriter&, const SavedTilesChanged&);
void record_io(RecordReader&, SavedTilesChanged&);
void record_io(RecordWriter&, const SavedLayerAdded&);
void record_io(RecordReader&, SavedLayerAdded&);
void record_io(RecordWriter&, const SavedLayerRemoved&);
void record_io(RecordReader&, SavedLayerRemoved&);
void record_io(RecordWriter&, const SavedHistory&);
void record_io(RecordReader&, SavedHistory&);
void record_io(RecordWriter&, const GroupData&);
void record_io(RecordReader&, GroupData&);
void record_io(RecordWriter&, const SavedTlSegment&);
void record_io(RecordReader&, SavedTlSegment&);
void record_io(RecordWriter&, const MaskData&);
void record_io(RecordReader&, MaskData&);
void record_io(RecordWriter&, const CelData&);
void record_io(RecordReader&, CelData&);

// A knockout layer, kept beside the base record: 1 shallow or 2 deep, and its Fill.
struct LayerKnockoutEntry {
  std::uint64_t layer_id = 0;
  std::uint8_t knockout = 0;
  float fill = 1.0f;
  friend bool operator==(const LayerKnockoutEntry&, const LayerKnockoutEntry&) = default;
};

}  // namespace quoril
