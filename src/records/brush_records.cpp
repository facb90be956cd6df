#include "records/brush_records.h"

#include "records/record_io.h"

#include <fmt/format.h>

namespace quoril {

namespace {
thread_local uint64_t t_brush_item_count = 0;
constexpr uint64_t kExtraTipsFirstReservation = 1024;
}  // namespace

void reset_brush_item_count() { t_brush_item_count = 0; }
uint64_t brush_item_count() { return t_brush_item_count; }

bool charge_brush_items(RecordReader& r, uint64_t count) {
  if (r.failed()) return false;
  if (count > kBrushListLimit) {
    r.fail(RecordDecodeError::custom(
        fmt::format("sequence length {} exceeds limit {}", count, kBrushListLimit)));
    return false;
  }
  const uint64_t sum = t_brush_item_count + count;
  if (sum < t_brush_item_count) {
    r.fail(RecordDecodeError::custom("decoded item count overflow"));
    return false;
  }
  if (sum > kBrushItemLimit) {
    r.fail(RecordDecodeError::custom(
        fmt::format("decoded item count {} exceeds limit {}", sum, kBrushItemLimit)));
    return false;
  }
  t_brush_item_count = sum;
  return true;
}

QUORIL_RECORD_FIELDS(CurvePoint) { record_fields(io, v.x, v.y); }
QUORIL_RECORD_FIELDS(PressureGamma) { record_fields(io, v.exponent); }
QUORIL_RECORD_FIELDS(PressurePoints) { record_fields(io, v.points); }

QUORIL_RECORD_FIELDS(TipData) { record_fields(io, v.width, v.height, v.pixels); }

QUORIL_RECORD_FIELDS(DynamicsData) {
  record_fields(io, v.enabled, v.curve, v.minimum, v.speed, v.tilt, v.jitter);
}

QUORIL_RECORD_FIELDS(TipAngleData) {
  record_fields(io, unit<3, 2>(v.mode), v.angle, v.jitter);
}

QUORIL_RECORD_FIELDS(GrainData) {
  record_fields(io, v.width, v.height, v.pixels, v.scale, v.depth, unit<3, 2>(v.mode),
                v.brightness, v.contrast, v.invert);
}

QUORIL_RECORD_FIELDS(GrainDataV5) {
  record_fields(io, v.width, v.height, v.pixels, v.scale, v.depth);
}

QUORIL_RECORD_FIELDS(BrushData) {
  record_fields(io, v.name, v.tip, v.size, v.spacing, v.hardness, v.opacity, v.flow,
                v.size_dynamics, v.flow_dynamics, v.roundness_dynamics, v.tip_angle,
                v.stabilizer, v.grain, v.dual_tip, v.scatter, v.scatter_count, v.paper_grain,
                v.smudge, v.smudge_alt, v.category, v.roundness, v.start_taper,
                v.flick_length, v.edge_softness, v.post_correction, v.invert_tip,
                v.mirror_tip_x, v.mirror_tip_y, v.stamp_color_jitter, v.stroke_color_jitter);
}

namespace {

// The extra tips of version 13: the count is checked and counted before any tip is read.
void extra_tips_io(RecordWriter& w, const std::vector<TipData>& tips) { record_io(w, tips); }

void extra_tips_io(RecordReader& r, std::vector<TipData>& tips) {
  tips.clear();
  const uint64_t count = r.value<uint64_t>();
  if (r.failed() || !charge_brush_items(r, count) || count == 0) return;
  tips.reserve(static_cast<std::size_t>(std::min(count, kExtraTipsFirstReservation)));
  for (uint64_t i = 0; i < count && r.ok(); ++i) record_io(r, tips.emplace_back());
  if (r.failed()) tips = {};
}

template <class Io, class R>
void brush_record_fields(Io& io, R& rec, uint32_t version) {
  auto& x = rec.extras;
  record_io(io, rec.data);
  if (version >= 7) {
    record_fields(io, unit<3>(x.stabilizer_speed_mode), x.post_correction_bezier,
                  x.post_correct_by_speed);
  }
  if (version >= 8) record_fields(io, x.size_on_screen);
  if (version >= 9) record_fields(io, x.scatter_size_factor, x.scatter_concentration);
  if (version >= 10) record_fields(io, x.texture_rotation);
  if (version >= 11) record_fields(io, x.random_mirror_x, x.random_mirror_y);
  if (version >= 12) record_fields(io, x.darken_overlap);
  if (version >= 13) extra_tips_io(io, x.extra_tips);
  if (version >= 14) record_fields(io, x.blend_mode);
  if (version >= 15) record_fields(io, x.tip_set_order);
  if (version >= 16) record_fields(io, x.ribbon);
  if (version >= 17) {
    record_fields(io, x.paint_amount, x.paint_density, x.color_stretch, x.mixing_value_4,
                  x.color_mixing, x.mixing_brightness);
  }
  if (version >= 18) record_fields(io, x.auto_spacing, x.auto_spacing_factor);
  if (version >= 19) record_fields(io, x.stabilizer_tail);
  if (version >= 20) record_fields(io, x.delay, x.delay_aux);
  if (version >= 21) record_fields(io, x.v21_text);
}

}  // namespace

void brush_record_io(RecordWriter& w, const BrushRecord& record, uint32_t version) {
  brush_record_fields(w, const_cast<BrushRecord&>(record), version);
}

void brush_record_io(RecordReader& r, BrushRecord& record, uint32_t version) {
  brush_record_fields(r, record, version);
}

}  // namespace quoril
