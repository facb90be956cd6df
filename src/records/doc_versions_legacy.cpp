/*
 * Reads and writes the records of versions 1 to 28 through templates shared by both directions, so
 * a field's place is stated once for reader and writer. Versions 1 and 2 take a short fixed list;
 * later ones walk one long list that is cut at the version's field count. The decoder and both
 * writers assert the version range before they walk the fields. The decoder looks at the reader's
 * error state once, after the last field.
 */
#include "records/doc_versions_legacy.h"

#include "common/assert.h"
#include "records/record_io.h"

#include <array>
#include <concepts>

namespace quoril {

namespace {

// Top-level fields stored by each version from 1 to 28 (index = version).
constexpr std::array<uint32_t, 29> kFieldCount = {
    0,                                   // no version 0
    5,  6,                               // 1, 2: square canvas
    8,  9,  10, 11, 11, 12, 14,          // 3 to 9
    14, 15, 16, 17,                      // 10 to 13
    18, 19, 21, 24, 26,                  // 14 to 18
    27, 29, 30, 31,                      // 19 to 22
    33, 35, 36,                          // 23 to 25
    38, 39, 40,                          // 26 to 28
};

// The strokes of `doc` as `version` stores them: version 9 without the two end flags.
template <class Io, class Doc>
void stroke_field(Io& io, Doc& doc, uint32_t version) {
  // Versions below 9 never get here: version 8 has 12 fields, and the strokes sit at position 12,
  // counted from 0.
  if (version != 9) {
    record_io(io, doc.vector_strokes);
    return;
  }
  std::vector<VStrokeSetV9> sets;
  if constexpr (std::same_as<Io, RecordWriter>) {
    sets.reserve(doc.vector_strokes.size());
    for (const VStrokeSet& s : doc.vector_strokes) {
      VStrokeSetV9& out = sets.emplace_back(VStrokeSetV9{s.layer_id, s.next_stroke_id, {}});
      out.strokes.reserve(s.strokes.size());
      for (const VStrokeData& stroke : s.strokes) out.strokes.push_back({stroke});
    }
  }
  record_io(io, sets);
  if constexpr (std::same_as<Io, RecordReader>) {
    // The list is rebuilt from the version 9 sets, so strokes held before the read do not stay in
    // it.
    doc.vector_strokes.clear();
    doc.vector_strokes.reserve(sets.size());
    for (VStrokeSetV9& s : sets) {
      VStrokeSet& out = doc.vector_strokes.emplace_back(VStrokeSet{s.layer_id, s.next_stroke_id, {}});
      out.strokes.reserve(s.strokes.size());
      // A version 9 stroke has no end flags: it keeps both ends (the record's defaults).
      for (VStrokeDataV9& stroke : s.strokes) out.strokes.push_back(std::move(stroke.stroke));
    }
  }
}

// The one field list of versions 3 to 28, cut after `count` fields.
template <class Io, class Doc>
void legacy_fields(Io& io, Doc& d, uint32_t version) {
  // The layout follows the `version` argument; the version value read into the record does not
  // change it.
  const uint32_t count = kFieldCount[version];
  uint32_t pos = 0;
  const auto field = [&](auto& value) {
    // The position advances for skipped fields too, which keeps later ones in step with the table.
    // Version 4 has 9 fields: `groups` at position 8 is stored, `timelapse_segments` at position 9
    // is not.
    if (pos++ < count) record_io(io, value);
  };
  field(d.version);
  field(d.width);
  field(d.height);
  field(d.dpi);
  field(d.tile_size);
  field(d.active_layer);
  field(d.layers);
  field(d.history);
  field(d.groups);
  field(d.timelapse_segments);
  field(d.text_layers);
  field(d.masks);
  if (pos++ < count) stroke_field(io, d, version);
  field(d.brushes);
  field(d.stats);
  field(d.vector_trees);
  field(d.corners);
  field(d.clips);
  field(d.locked_layer_ids);
  field(d.reference_layer_ids);
  field(d.vector_handles);
  field(d.anim_meta);
  field(d.cel_tracks);
  field(d.cels);
  field(d.frame_pair);
  field(d.frame_tags);
  field(d.panels);
  field(d.rulers);
  field(d.guides);
  field(d.camera_keys);
  field(d.layer_key_tracks);
  field(d.alpha_locked_layer_ids);
  field(d.clipped_layer_ids);
  field(d.layer_color_labels);
  field(d.folder_color_labels);
  field(d.folder_parents);
  field(d.fill_layers);
  field(d.adjustment_layers);
  field(d.selections);
  // This is position 39, so only version 28 with its 40 fields reaches it.
  if (pos++ < count) {
    if constexpr (std::same_as<Io, RecordReader>)
      read_reference_boards_keeping_first(io, d.reference_boards);
    else
      record_io(io, d.reference_boards);
  }
}

template <class Io, class Doc>
void square_fields(Io& io, Doc& d, uint32_t version) {
  record_fields(io, d.version, d.canvas_size, d.tile_size, d.active_layer, d.layers);
  // This test repeats what the table says (5 and 6 fields), so the two have to change together.
  if (version >= 2) record_io(io, d.history);
}

}  // namespace

uint32_t legacy_field_count(uint32_t version) {
  // Version 0 gets 0 from the table's first slot; 29 and above fall outside its 29 entries.
  return version < kFieldCount.size() ? kFieldCount[version] : 0;
}

std::expected<LegacyDocFile, RecordDecodeError> decode_legacy_doc_file(RecordReader& r,
                                                                       uint32_t version) {
  QUORIL_ASSERT(version >= kOldestStreamVersion && version <= kLastLegacyStreamVersion,
                "legacy decoder called for a later version");
  LegacyDocFile doc;
  if (version <= 2) {
    square_fields(r, doc.emplace<DocFileV1>(), version);
  } else {
    legacy_fields(r, doc.emplace<DocFileV28>(), version);
  }
  // A failure drops the partly filled record and hands back only the error.
  if (r.failed()) return std::unexpected(r.error());
  return doc;
}

void write_legacy_doc_file(RecordWriter& w, const DocFileV28& doc) {
  QUORIL_ASSERT(doc.version >= 3 && doc.version <= kLastLegacyStreamVersion,
                "not a version 3 to 28 layout");
  // The record's own version picks the cut: at version 9, 14 fields are written and whatever the
  // later ones hold is left out.
  legacy_fields(w, const_cast<DocFileV28&>(doc), doc.version);
}

void write_legacy_doc_file(RecordWriter& w, const DocFileV1& doc) {
  QUORIL_ASSERT(doc.version == 1 || doc.version == 2, "not a square-canvas layout");
  // A version 1 record's history is not written, even when it holds one.
  square_fields(w, const_cast<DocFileV1&>(doc), doc.version);
}

}  // namespace quoril
