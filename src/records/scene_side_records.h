// Stored records that sit beside the layer stack: text layers, vector brush strokes and their
// side tables, the animation timeline with camera and layer keys, folders' and layers' flag
// lists, comic panels, rulers, guides and saved selection channels.
//
// Each is plain stored data: the decoders check only what reading needs (bool bytes, option
// tags, variant indexes, UTF-8); ranges and repairs belong to the loaders.
#pragma once

#include "common/rgb8.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quoril {

class RecordWriter;
class RecordReader;

using Vec2f = std::array<float, 2>;

// ---- text layers ------------------------------------------------------------------------

struct TextOutlineData {
  Rgb8 color{};
  float width = 0.0f;
  bool operator==(const TextOutlineData&) const = default;
};

// The first twelve fields are the whole of the layout stored up to version 28.
struct TextLayerData {
  std::string text;
  std::string font_family;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  float size = 0.0f;
  uint32_t align = 0;  // 0 left, 1 center, 2 right, 3 justify; any other value writes 0
  float tracking = 0.0f;
  float line_spacing = 1.0f;
  Rgb8 color{};
  Vec2f position{};
  float rotation = 0.0f;
  std::optional<float> wrap_width;  // absent: point text
  std::optional<TextOutlineData> outline;
  bool operator==(const TextLayerData&) const = default;
};

struct TextLayerEntry {
  uint64_t layer_id = 0;
  TextLayerData data;
  bool operator==(const TextLayerEntry&) const = default;
};

// A text layer as versions 6 to 28 store it: the first twelve fields only.
struct TextLayerEntryV28 {
  TextLayerEntry entry;
  bool operator==(const TextLayerEntryV28&) const = default;
};

// ---- vector strokes and side tables -------------------------------------------------------

// One stroke sample: eight f32 in stored order.
struct VPoint {
  float x = 0.0f;
  float y = 0.0f;
  float pressure = 0.0f;
  float size_factor = 0.0f;
  float sample_5 = 0.0f;
  Vec2f tilt{};
  float distance = 0.0f;
  bool operator==(const VPoint&) const = default;
};

struct VStrokeData {
  std::vector<VPoint> points;
  bool closed = false;
  Rgb8 color{};
  float size_scale = 1.0f;
  uint32_t brush_index = 0;
  bool starts_at_first = true;
  bool ends_at_last = true;
  bool operator==(const VStrokeData&) const = default;
};

// The version 9 stroke: without the two end flags.
struct VStrokeDataV9 {
  VStrokeData stroke;
  bool operator==(const VStrokeDataV9&) const = default;
};

struct VStrokeSet {
  uint64_t layer_id = 0;
  uint64_t next_stroke_id = 0;
  std::vector<VStrokeData> strokes;
  bool operator==(const VStrokeSet&) const = default;
};

struct VStrokeSetV9 {
  uint64_t layer_id = 0;
  uint64_t next_stroke_id = 0;
  std::vector<VStrokeDataV9> strokes;
  bool operator==(const VStrokeSetV9&) const = default;
};

struct GraphicCorner {
  uint64_t obj_id = 0;
  uint32_t sub = 0;
  uint32_t anchor = 0;
  float radius = 0.0f;
  bool operator==(const GraphicCorner&) const = default;
};

struct VectorHandleData {
  uint64_t obj_id = 0;
  uint64_t sub = 0;
  uint32_t anchor = 0;
  Vec2f first_handle{};
  Vec2f second_handle{};
  bool operator==(const VectorHandleData&) const = default;
};

// ---- animation timeline --------------------------------------------------------------------

struct OnionData {
  bool enabled = false;
  uint32_t frames_before = 0;
  uint32_t frames_after = 0;
  float opacity = 0.45f;
  std::array<float, 3> tint_before{};
  std::array<float, 3> tint_after{};
  bool operator==(const OnionData&) const = default;
};

struct AnimMeta {
  uint32_t frame_count = 1;
  uint32_t frame_rate = 12;
  uint8_t loop_mode = 0;
  uint32_t active_frame = 0;
  OnionData onion;
  bool operator==(const AnimMeta&) const = default;
};

struct CelTrackEntry {
  uint64_t layer_id = 0;
  uint32_t frame = 0;
  uint64_t cel_id = 0;
  bool operator==(const CelTrackEntry&) const = default;
};

using FramePair = std::pair<uint32_t, uint32_t>;
using FrameTag = std::pair<uint32_t, uint8_t>;

struct CameraKeyData {
  uint32_t frame = 0;
  Vec2f center{0.5f, 0.5f};
  float zoom = 1.0f;
  float rotation = 0.0f;
  uint8_t interpolation = 1;
  bool operator==(const CameraKeyData&) const = default;
};

// One key of a layer's transform: every channel at one frame, with one scale for both axes.
// Files written by earlier builds hold (scale X, scale Y, rotation) in the same three places
// and no opacity; `layer_keys_in_earlier_form` tells them apart.
struct LayerKeyData {
  uint32_t frame = 0;
  Vec2f offset{};
  float scale = 1.0f;
  float rotation = 0.0f;
  float opacity = 1.0f;
  uint8_t interpolation = 1;
  bool operator==(const LayerKeyData&) const = default;
};

struct LayerKeyTrackData {
  uint64_t layer_id = 0;
  Vec2f pivot{0.5f, 0.5f};
  std::vector<LayerKeyData> keys;
  bool operator==(const LayerKeyTrackData&) const = default;
};

// True when a track's keys are in the earlier form (scale X, scale Y, rotation). Both forms
// are 25 bytes a key, so the values decide: the earlier writer kept a track in this record
// alone only when its two scales were equal at every key (any other track also went out per
// channel, and those records replace these keys), so its second and third values agree at
// every key. The current writer never leaves a track that reads so (scale equal to rotation
// at every key) to this record alone: it writes that track per channel too.
bool layer_keys_in_earlier_form(const LayerKeyTrackData& track);

// ---- panels, rulers, guides, selection channels ----------------------------------------------

struct PanelData {
  std::array<float, 4> rect{};
  float value_a = 0.0f;
  float value_b = 0.0f;
  Rgba8Bytes border_color{};
  std::optional<Rgba8Bytes> fill_color;
  bool operator==(const PanelData&) const = default;
};

struct RulerData {
  uint64_t layer_id = 0;
  uint8_t kind = 0;  // 1 linear, 2 parallel, 3 radial, 4 concentric; kept as stored
  Vec2f start{};
  Vec2f end{};
  bool visible = true;
  bool all_layers = false;
  bool operator==(const RulerData&) const = default;
};

struct GuideData {
  bool vertical = false;
  float position = 0.0f;
  bool visible = true;
  bool operator==(const GuideData&) const = default;
};

// `mask` holds the run-length packed form (encode_selection_runs), as the loader reads it.
struct NamedSelectionData {
  uint64_t id = 0;
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> mask;
  bool operator==(const NamedSelectionData&) const = default;
};

// Packs a one-byte-per-pixel mask into runs: a header h below 128 is followed by h + 1
// literal bytes; a header h of 128 or more by one byte repeated h - 125 times (3 to 130).
std::vector<uint8_t> encode_selection_runs(const std::vector<uint8_t>& mask);

// Flag and pair lists keyed by layer or folder id.
using IdList = std::vector<uint64_t>;
using IdByteList = std::vector<std::pair<uint64_t, uint8_t>>;
using IdPairList = std::vector<std::pair<uint64_t, uint64_t>>;

#define QUORIL_DECLARE_RECORD_IO(Type)       \
  void record_io(RecordWriter&, const Type&); \
  void record_io(RecordReader&, Type&);
QUORIL_DECLARE_RECORD_IO(TextOutlineData)
QUORIL_DECLARE_RECORD_IO(TextLayerEntry)
QUORIL_DECLARE_RECORD_IO(TextLayerEntryV28)
QUORIL_DECLARE_RECORD_IO(VPoint)
QUORIL_DECLARE_RECORD_IO(VStrokeData)
QUORIL_DECLARE_RECORD_IO(VStrokeDataV9)
QUORIL_DECLARE_RECORD_IO(VStrokeSet)
QUORIL_DECLARE_RECORD_IO(VStrokeSetV9)
QUORIL_DECLARE_RECORD_IO(GraphicCorner)
QUORIL_DECLARE_RECORD_IO(VectorHandleData)
QUORIL_DECLARE_RECORD_IO(OnionData)
QUORIL_DECLARE_RECORD_IO(AnimMeta)
QUORIL_DECLARE_RECORD_IO(CelTrackEntry)
QUORIL_DECLARE_RECORD_IO(CameraKeyData)
QUORIL_DECLARE_RECORD_IO(LayerKeyData)
QUORIL_DECLARE_RECORD_IO(LayerKeyTrackData)
QUORIL_DECLARE_RECORD_IO(PanelData)
QUORIL_DECLARE_RECORD_IO(RulerData)
QUORIL_DECLARE_RECORD_IO(GuideData)
QUORIL_DECLARE_RECORD_IO(NamedSelectionData)

}  // namespace quoril
