/*
 * Lists the stored fields of the side records in file order, one body per type for both reading
 * and writing. Field order and width are the format, so moving or inserting a field makes existing
 * files unreadable. Older layouts share a helper with the current one, which appends its newer
 * fields after it. The rest tells two layer key forms apart and packs selection masks.
 */
#include "records/scene_side_records.h"

#include "records/record_io.h"

#include <algorithm>

namespace quoril {

QUORIL_RECORD_FIELDS(TextOutlineData) { record_fields(io, v.color, v.width); }

namespace {
// A change to this list alters the current and the version 28 layout together.
template <class Io, class D>
void text_v28_fields(Io& io, D& d) {
  record_fields(io, d.text, d.font_family, d.bold, d.italic, d.underline, d.size,
                unit<4>(d.align), d.tracking, d.line_spacing, d.color, d.position, d.rotation);
}
}  // namespace

QUORIL_RECORD_FIELDS(TextLayerEntry) {
  record_io(io, v.layer_id);
  text_v28_fields(io, v.data);
  record_fields(io, v.data.wrap_width, v.data.outline);
}

// Reading leaves `wrap_width` and `outline` untouched, so a fresh entry keeps them absent.
QUORIL_RECORD_FIELDS(TextLayerEntryV28) {
  record_io(io, v.entry.layer_id);
  text_v28_fields(io, v.entry.data);
}

QUORIL_RECORD_FIELDS(VPoint) {
  record_fields(io, v.x, v.y, v.pressure, v.size_factor, v.sample_5, v.tilt, v.distance);
}

namespace {
template <class Io, class S>
void stroke_v9_fields(Io& io, S& s) {
  record_fields(io, s.points, s.closed, s.color, s.size_scale, s.brush_index);
}
}  // namespace

QUORIL_RECORD_FIELDS(VStrokeData) {
  stroke_v9_fields(io, v);
  record_fields(io, v.starts_at_first, v.ends_at_last);
}

// The two end flags are not read and keep their default of true in a fresh stroke.
QUORIL_RECORD_FIELDS(VStrokeDataV9) { stroke_v9_fields(io, v.stroke); }

QUORIL_RECORD_FIELDS(VStrokeSet) { record_fields(io, v.layer_id, v.next_stroke_id, v.strokes); }

QUORIL_RECORD_FIELDS(VStrokeSetV9) {
  record_fields(io, v.layer_id, v.next_stroke_id, v.strokes);
}

QUORIL_RECORD_FIELDS(GraphicCorner) { record_fields(io, v.obj_id, v.sub, v.anchor, v.radius); }

// `sub` takes 8 bytes here but 4 in GraphicCorner, so the two records cannot share a field list.
QUORIL_RECORD_FIELDS(VectorHandleData) {
  record_fields(io, v.obj_id, v.sub, v.anchor, v.first_handle, v.second_handle);
}

QUORIL_RECORD_FIELDS(OnionData) {
  record_fields(io, v.enabled, v.frames_before, v.frames_after, v.opacity, v.tint_before,
                v.tint_after);
}

QUORIL_RECORD_FIELDS(AnimMeta) {
  record_fields(io, v.frame_count, v.frame_rate, v.loop_mode, v.active_frame, v.onion);
}

QUORIL_RECORD_FIELDS(CelTrackEntry) { record_fields(io, v.layer_id, v.frame, v.cel_id); }

QUORIL_RECORD_FIELDS(CameraKeyData) {
  record_fields(io, v.frame, v.center, v.zoom, v.rotation, v.interpolation);
}

QUORIL_RECORD_FIELDS(LayerKeyData) {
  record_fields(io, v.frame, v.offset, v.scale, v.rotation, v.opacity, v.interpolation);
}

bool layer_keys_in_earlier_form(const LayerKeyTrackData& track) {
  // The empty check matters because all_of is true for no keys. One disagreeing key decides the
  // whole track: stored 2, 2, 0.5 reads as the earlier form, scale 1 with rotation 0 does not.
  return !track.keys.empty() &&
         std::all_of(track.keys.begin(), track.keys.end(), [](const LayerKeyData& k) { return k.scale == k.rotation; });
}

QUORIL_RECORD_FIELDS(LayerKeyTrackData) { record_fields(io, v.layer_id, v.pivot, v.keys); }

QUORIL_RECORD_FIELDS(PanelData) {
  record_fields(io, v.rect, v.value_a, v.value_b, v.border_color, v.fill_color);
}

QUORIL_RECORD_FIELDS(RulerData) {
  record_fields(io, v.layer_id, v.kind, v.start, v.end, v.visible, v.all_layers);
}

QUORIL_RECORD_FIELDS(GuideData) { record_fields(io, v.vertical, v.position, v.visible); }

QUORIL_RECORD_FIELDS(NamedSelectionData) {
  record_fields(io, v.id, v.name, v.width, v.height, v.mask);
}

// Runs of 3 or more equal bytes become repeats; everything else goes into literal blocks of
// at most 128 bytes.
std::vector<uint8_t> encode_selection_runs(const std::vector<uint8_t>& mask) {
  constexpr std::size_t kMaxRepeat = 130;
  constexpr std::size_t kMaxLiteral = 128;
  std::vector<uint8_t> out;
  out.reserve(mask.size() / 16 + 16);
  std::size_t literal_start = 0;
  // Emits the pending bytes from `literal_start` up to `end`; 300 of them become blocks of 128,
  // 128 and 44.
  auto flush_literals = [&](std::size_t end) {
    while (literal_start < end) {
      const std::size_t n = std::min(kMaxLiteral, end - literal_start);
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), mask.begin() + static_cast<std::ptrdiff_t>(literal_start),
                 mask.begin() + static_cast<std::ptrdiff_t>(literal_start + n));
      literal_start += n;
    }
  };
  std::size_t i = 0;
  while (i < mask.size()) {
    std::size_t run = 1;
    while (i + run < mask.size() && run < kMaxRepeat && mask[i + run] == mask[i]) ++run;
    if (run >= 3) {
      flush_literals(i);
      // The cap of 130 makes the largest header 255, which still fits a byte. The mask 7 7 9 9 9
      // packs to 1 7 7 128 9.
      out.push_back(static_cast<uint8_t>(run + 125));
      out.push_back(mask[i]);
      i += run;
      literal_start = i;
    } else {
      // `literal_start` stays put, so a run of one or two joins the pending literals.
      i += run;
    }
  }
  flush_literals(mask.size());
  return out;
}

}  // namespace quoril
