// The document records of stream versions 1 to 28, and their decoders and writer.
//
// From version 3 on every layout is the one before it with fields appended, so versions 3 to
// 28 share one in-memory record, `DocFileV28`, and a version's layout is the first
// `legacy_field_count(version)` fields of it (fields the version lacks stay empty). Two
// layouts differ in more than their length:
// - versions 1 and 2 store one square canvas edge and no resolution (`DocFileV1`, whose
//   `history` is read from version 2 on);
// - version 9 stores its strokes without the two end flags (read here as both flags set).
// Text layers are stored in the twelve-field form throughout.
//
// The decoders read exactly the version's fields under the reader's budget and check nothing
// beyond the encoding; bytes after the record are never read.
#pragma once

#include "records/doc_file_base.h"
#include "records/record_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quoril {

class RecordReader;
class RecordWriter;

inline constexpr uint32_t kOldestStreamVersion = 1;
inline constexpr uint32_t kNewestStreamVersion = 70;
inline constexpr uint32_t kLastLegacyStreamVersion = 28;

// Versions 1 and 2.
struct DocFileV1 {
  uint32_t version = 1;
  uint32_t canvas_size = 0;
  uint32_t tile_size = 256;
  uint64_t active_layer = 0;
  std::vector<LayerData> layers;
  SavedHistory history;  // stored from version 2 on
  bool operator==(const DocFileV1&) const = default;
};

// Versions 3 to 28, in stream order: the base record with text layers in their older form.
using DocFileV28 = DocFileBase<TextLayerEntryV28, kLastLegacyStreamVersion>;

// Calls `f(legacy_field, current_field)` for every field that `DocFileV28` and the current
// record `Doc` hold in the same form, by name: all but the version and header fields, the
// text layers (older form) and the reference boards.
template <class Doc, class F>
void for_each_shared_field(DocFileV28& legacy, Doc& doc, F&& f) {
  f(legacy.active_layer, doc.active_layer);
  f(legacy.layers, doc.layers);
  f(legacy.history, doc.history);
  f(legacy.groups, doc.groups);
  f(legacy.timelapse_segments, doc.timelapse_segments);
  f(legacy.masks, doc.masks);
  f(legacy.vector_strokes, doc.vector_strokes);
  f(legacy.brushes, doc.brushes);
  f(legacy.stats, doc.stats);
  f(legacy.vector_trees, doc.vector_trees);
  f(legacy.corners, doc.corners);
  f(legacy.clips, doc.clips);
  f(legacy.locked_layer_ids, doc.locked_layer_ids);
  f(legacy.reference_layer_ids, doc.reference_layer_ids);
  f(legacy.vector_handles, doc.vector_handles);
  f(legacy.anim_meta, doc.anim_meta);
  f(legacy.cel_tracks, doc.cel_tracks);
  f(legacy.cels, doc.cels);
  f(legacy.frame_pair, doc.frame_pair);
  f(legacy.frame_tags, doc.frame_tags);
  f(legacy.panels, doc.panels);
  f(legacy.rulers, doc.rulers);
  f(legacy.guides, doc.guides);
  f(legacy.camera_keys, doc.camera_keys);
  f(legacy.layer_key_tracks, doc.layer_key_tracks);
  f(legacy.alpha_locked_layer_ids, doc.alpha_locked_layer_ids);
  f(legacy.clipped_layer_ids, doc.clipped_layer_ids);
  f(legacy.layer_color_labels, doc.layer_color_labels);
  f(legacy.folder_color_labels, doc.folder_color_labels);
  f(legacy.folder_parents, doc.folder_parents);
  f(legacy.fill_layers, doc.fill_layers);
  f(legacy.adjustment_layers, doc.adjustment_layers);
  f(legacy.selections, doc.selections);
}

// A decoded record of versions 1 to 28.
using LegacyDocFile = std::variant<DocFileV1, DocFileV28>;

// The number of top-level fields the version stores (5 for version 1 ... 40 for version 28);
// 0 outside 1 to 28. Versions that share a count share a layout.
uint32_t legacy_field_count(uint32_t version);

// Reads the record of `version` (1 to 28) from `r`, starting at its version field. The
// error is the reader's (the caller words it "decode failed: {}").
std::expected<LegacyDocFile, RecordDecodeError> decode_legacy_doc_file(RecordReader& r,
                                                                       uint32_t version);

// Writes `doc` as the layout of `doc.version` (3 to 28): its first fields, cut where that
// version's record ends. Version 9 writes its strokes without the end flags.
void write_legacy_doc_file(RecordWriter& w, const DocFileV28& doc);
// Versions 1 and 2.
void write_legacy_doc_file(RecordWriter& w, const DocFileV1& doc);

}  // namespace quoril
