// The load tail: a decoded document record becomes the open document.
//
// The steps run in a fixed order: the header, id and version checks (doc_repair.h); layers
// and tiles, the saved history, flags, folders and masks; the per-layer extras (fills,
// placements, adjustments, live effects, clone links, retained transforms) and Colorize
// links; the history settled; the animation lists pruned; selection channels; the next layer
// id raised above the history and the keys; the timeline. A step either repairs (drops what
// it cannot use; where the user would notice, it adds one line to `warnings`) or ends the
// load with one message, keeping nothing.
//
// Vector artwork, text and the vector side tables have no live model yet: they are checked
// for their layer as every side entry is and then carried unchanged (`carried`), so a save
// writes them back as they came.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation/timeline.h"
#include "document/layers.h"
#include "document/view_aids.h"
#include "io/native/load/doc_restore_census.h"
#include "records/layer_records.h"
#include "records/reference_board_records.h"
#include "records/scene_side_records.h"

namespace quoril {

struct DecodedDocument;
struct CarriedRecords;
struct TileStore;

struct LoadedDocument {
  DocumentLayers layers_state;
  OwnedUndoHistory undo_history;
  std::vector<SavedTlSegment> timelapse_segments;
  Timeline timeline;
  std::vector<PanelData> panels;  // as stored; the live list is `layers_state.panels`
  std::vector<RulerData> rulers;
  std::vector<GuideData> guides;
  std::optional<ReferenceBoardData> reference_board;
  // The symmetry and perspective setup the document was saved with (none: start fresh).
  std::optional<DrawingAidsSetup> drawing_aids;
  std::vector<std::string> warnings;
  std::pair<std::uint64_t, std::uint64_t> stats{};  // working milliseconds, edit count
  std::uint64_t next_object_id = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float dpi = 72.0f;
  // Records without a live owner yet, written back by the next save.
  std::shared_ptr<const CarriedRecords> carried;
};

// The comic panels as the file stores them (rectangle, rotation, border width, border and
// fill colours), and the stored records back as the document's live list.
std::vector<PanelData> panel_records(const std::vector<Panel>& panels);
std::vector<Panel> panels_from_records(const std::vector<PanelData>& records);

// `store` makes the tiles. The record is consumed.
std::expected<LoadedDocument, std::string> restore_document(DecodedDocument&& decoded,
                                                            const std::shared_ptr<TileStore>& store);

}  // namespace quoril
