// The save-side copy of an open document: everything the saved file holds, owned and already
// in stored-record form (the version 70 document record), built on the main thread and then
// handed to the container writer or the record converter.
//
// Building never changes the document and is all-or-nothing. Pixels are read back from the
// tile store in batches of at most 64 tiles. Layers whose id repeats are saved with their
// pixels but without any per-layer record; the undo history keeps its newest 16 saveable
// steps per side, and layers those steps removed contribute their per-layer records.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "animation/timeline.h"
#include "tiles/tile_store.h"
#include "document/layers.h"
#include "records/doc_file.h"

namespace quoril {

struct UndoHistory;
struct CarriedRecords;

inline constexpr std::size_t kSaveReadbackBatch = 64;

// The App-held data that travels with a document.
struct SaveModelInputs {
  std::shared_ptr<TileStore> store;
  bool allow_abandoned = false;  // read an abandoned store's packed copies
  const DocumentLayers* document = nullptr;
  const UndoHistory* history = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 72.0f;
  std::vector<SavedTlSegment> timelapse_segments;
  std::uint64_t drawing_time = 0;
  std::uint64_t edit_count = 0;
  const Timeline* timeline = nullptr;
  std::vector<PanelData> panels;
  std::vector<RulerData> rulers;
  std::vector<GuideData> guides;
  std::optional<ReferenceBoardData> reference_board;
  // Records without a live owner yet, as the document was loaded.
  std::shared_ptr<const CarriedRecords> carried;
};

using SaveModelError = std::variant<GpuTileError, std::string>;
std::string save_model_error_text(const SaveModelError& error);

// The packed cells of a grid, present tiles read back in batches of at most 64.
std::expected<StoredTileList, GpuTileError> pack_grid_cells(TileStore& store, const TileGrid& grid);

// One frame's drawings packed layer by layer, for a frame command that keeps them apart from
// the timeline. `cels` gives the frame's cel of each layer that has one; a layer without
// one gets a list of `tile_count` absent tiles, or none with `skip_missing`; a cel whose grid
// holds no cells (the history's only) is left out. The first failed read-back ends the walk.
struct FrameCelTiles {
  std::uint64_t layer_id = 0;
  const TileGrid* tiles = nullptr;
};
struct PackedLayerTiles {
  std::uint64_t layer_id = 0;
  StoredTileList tiles;
};
std::expected<std::vector<PackedLayerTiles>, GpuTileError> pack_frame_cels(TileStore& store,
                                                                         std::span<const std::uint64_t> layer_ids,
                                                                         std::span<const FrameCelTiles> cels,
                                                                         std::uint64_t tile_count, bool skip_missing);

std::expected<DocFile, SaveModelError> build_container_model(SaveModelInputs inputs);

}  // namespace quoril
