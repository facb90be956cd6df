// The base record of the document file: the 40 top-level fields that versions 3 to 28 build
// up one by one and that versions 29 and 30 hold whole. `DocFileV28` and `DocFile` both
// start with it; they differ only in the form of their text layers (`Text`) and the version
// a fresh record carries.
#pragma once

#include "records/brush_records.h"
#include "records/fill_adjustment_records.h"
#include "records/layer_records.h"
#include "records/reference_board_records.h"
#include "records/scene_side_records.h"
#include "records/vector_records.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quoril {

// In stream order; the comments name the version of 3 to 28 that first stores each field.
template <class Text, uint32_t kFreshVersion>
struct DocFileBase {
  uint32_t version = kFreshVersion;
  uint32_t width = 0;
  uint32_t height = 0;
  float dpi = 72.0f;
  uint32_t tile_size = 256;
  uint64_t active_layer = 0;
  std::vector<LayerData> layers;
  SavedHistory history;
  std::vector<GroupData> groups;                      // 4
  std::vector<SavedTlSegment> timelapse_segments;     // 5
  std::vector<Text> text_layers;                      // 6
  std::vector<MaskData> masks;                        // 8
  std::vector<VStrokeSet> vector_strokes;             // 9
  std::vector<BrushData> brushes;                     // 9
  std::pair<uint64_t, uint64_t> stats{};              // 11: working milliseconds, strokes
  std::vector<VectorTreeEntry> vector_trees;          // 12
  std::vector<GraphicCorner> corners;                 // 13
  IdList clips;                                       // 14
  IdList locked_layer_ids;                            // 15
  IdList reference_layer_ids;                         // 16
  std::vector<VectorHandleData> vector_handles;       // 16
  std::optional<AnimMeta> anim_meta;                  // 17
  std::vector<CelTrackEntry> cel_tracks;              // 17
  std::vector<CelData> cels;                          // 17
  std::optional<FramePair> frame_pair;                // 18
  std::vector<FrameTag> frame_tags;                   // 18
  std::vector<PanelData> panels;                      // 19
  std::vector<RulerData> rulers;                      // 20
  std::vector<GuideData> guides;                      // 20
  std::vector<CameraKeyData> camera_keys;             // 21
  std::vector<LayerKeyTrackData> layer_key_tracks;    // 22
  IdList alpha_locked_layer_ids;                      // 23
  IdList clipped_layer_ids;                           // 23
  IdByteList layer_color_labels;                      // 24
  IdByteList folder_color_labels;                     // 24
  IdPairList folder_parents;                          // 25
  std::vector<FillLayerEntry> fill_layers;            // 26
  std::vector<AdjustmentLayerEntry> adjustment_layers;  // 26
  std::vector<NamedSelectionData> selections;         // 27
  ReferenceBoards reference_boards;                   // 28
};

}  // namespace quoril
