// Stored brush records: the brushes a document carries and the records of the brush library
// file (brushes.dat), which share one layout.
//
// BrushData is the 30-field base record. Library file versions 7 to 21 append fields to it
// version by version with no markers; BrushRecord holds the base and every later field, and
// record_io for a given file version reads or writes exactly the fields that version stores.
// Decoders carry values as stored (images of any size, any curve); turning a record into a
// preset and bounding its values belongs to the brush engine.
#pragma once

#include "common/pressure_curve.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

class RecordWriter;
class RecordReader;

struct TipData {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<uint8_t> pixels;  // one coverage byte per pixel, row by row
  bool operator==(const TipData&) const = default;
};

// Pen-driven response of one setting.
struct DynamicsData {
  bool enabled = false;  // follows pen pressure
  PressureCurve curve = PressureGamma{1.0f};
  float minimum = 0.0f;
  float speed = 0.0f;
  float tilt = 0.0f;
  float jitter = 0.0f;
  bool operator==(const DynamicsData&) const = default;
};

struct TipAngleData {
  uint32_t mode = 0;  // 0 stroke direction, 1 pen tilt, 2 fixed; any other value writes 2
  float angle = 0.0f;
  float jitter = 0.0f;
  bool operator==(const TipAngleData&) const = default;
};

struct GrainData {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<uint8_t> pixels;
  float scale = 1.0f;
  float depth = 1.0f;
  uint32_t mode = 0;  // 0 multiply, 1 subtract, 2 height; any other value writes 2
  float brightness = 0.0f;
  float contrast = 0.0f;
  bool invert = false;
  bool operator==(const GrainData&) const = default;
};

// The grain of brush library versions 1 to 5.
struct GrainDataV5 {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<uint8_t> pixels;
  float scale = 1.0f;
  float depth = 1.0f;
  bool operator==(const GrainDataV5&) const = default;
};

struct BrushData {
  std::string name;
  std::optional<TipData> tip;
  float size = 24.0f;
  float spacing = 0.08f;
  float hardness = 0.85f;
  float opacity = 1.0f;
  float flow = 1.0f;
  DynamicsData size_dynamics;
  DynamicsData flow_dynamics;
  DynamicsData roundness_dynamics;
  TipAngleData tip_angle;
  float stabilizer = 0.35f;
  std::optional<GrainData> grain;
  std::optional<GrainData> dual_tip;
  float scatter = 0.0f;
  uint32_t scatter_count = 1;
  float paper_grain = 0.0f;
  bool smudge = false;
  bool smudge_alt = false;
  std::string category;
  float roundness = 1.0f;
  float start_taper = 0.0f;
  float flick_length = 0.0f;
  float edge_softness = 0.5f;
  float post_correction = 0.0f;
  bool invert_tip = false;
  bool mirror_tip_x = false;
  bool mirror_tip_y = false;
  std::array<float, 3> stamp_color_jitter{};   // hue, saturation, value
  std::array<float, 3> stroke_color_jitter{};  // hue, saturation, value
  bool operator==(const BrushData&) const = default;
};

// The fields brush library versions 7 to 21 append, in stored order.
struct BrushDataExtras {
  uint32_t stabilizer_speed_mode = 0;  // v7, variant index below 3
  bool post_correction_bezier = false;
  bool post_correct_by_speed = false;
  bool size_on_screen = false;  // v8
  float scatter_size_factor = 1.0f;  // v9
  float scatter_concentration = 0.0f;
  float texture_rotation = 0.0f;  // v10
  bool random_mirror_x = false;  // v11
  bool random_mirror_y = false;
  bool darken_overlap = false;  // v12
  std::vector<TipData> extra_tips;  // v13, at most 65,535
  uint32_t blend_mode = 0;  // v14, brush blend index
  uint8_t tip_set_order = 0;  // v15, 1 cycle, else random
  bool ribbon = false;  // v16
  float paint_amount = 0.0f;  // v17
  float paint_density = 0.0f;
  float color_stretch = 0.0f;
  float mixing_value_4 = 0.0f;
  uint8_t color_mixing = 0;  // on only when 1
  float mixing_brightness = 0.0f;
  bool auto_spacing = false;  // v18
  float auto_spacing_factor = 1.0f;
  float stabilizer_tail = 0.0f;  // v19
  float delay = 0.0f;  // v20
  float delay_aux = 0.0f;
  std::string v21_text;  // v21
  bool operator==(const BrushDataExtras&) const = default;
};

struct BrushRecord {
  BrushData data;
  BrushDataExtras extras;
  bool operator==(const BrushRecord&) const = default;
};

inline constexpr uint32_t kBrushRecordFirstVersion = 6;
inline constexpr uint32_t kBrushRecordLastVersion = 21;

// Writes or reads the record as brush library `version` (6 to 21) stores it.
void brush_record_io(RecordWriter& w, const BrushRecord& record, uint32_t version);
void brush_record_io(RecordReader& r, BrushRecord& record, uint32_t version);

// Item limits of one brush library body decode: at most 65,535 per list (records or extra
// tips of one record) and 1,000,000 items in all, counted per thread since the last reset.
inline constexpr uint64_t kBrushListLimit = 65535;
inline constexpr uint64_t kBrushItemLimit = 1000000;
void reset_brush_item_count();
uint64_t brush_item_count();
// Checks a list count against both limits and adds it to the count (before any item is
// read), or fails `r` with "sequence length {} exceeds limit {}", "decoded item count
// overflow" or "decoded item count {} exceeds limit {}".
bool charge_brush_items(RecordReader& r, uint64_t count);

void record_io(RecordWriter&, const TipData&);
void record_io(RecordReader&, TipData&);
void record_io(RecordWriter&, const DynamicsData&);
void record_io(RecordReader&, DynamicsData&);
void record_io(RecordWriter&, const TipAngleData&);
void record_io(RecordReader&, TipAngleData&);
void record_io(RecordWriter&, const GrainData&);
void record_io(RecordReader&, GrainData&);
void record_io(RecordWriter&, const GrainDataV5&);
void record_io(RecordReader&, GrainDataV5&);
void record_io(RecordWriter&, const BrushData&);
void record_io(RecordReader&, BrushData&);
void record_io(RecordWriter&, const CurvePoint&);
void record_io(RecordReader&, CurvePoint&);
void record_io(RecordWriter&, const PressureGamma&);
void record_io(RecordReader&, PressureGamma&);
void record_io(RecordWriter&, const PressurePoints&);
void record_io(RecordReader&, PressurePoints&);

}  // namespace quoril
