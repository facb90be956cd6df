// Stored records that document versions 31 to 70 append to the base record: brush spacing
// overrides and text layout epochs, vector masks, layer effects, placed images, onion markers,
// channel key tracks, audio, text layouts, artboards/export sets/advanced objects, corner
// styles, clone links, extended effects, text spans, retained transforms and colorize layers.
#pragma once

#include "common/rgb8.h"
#include "records/fill_adjustment_records.h"
#include "records/layer_records.h"
#include "records/scene_side_records.h"
#include "records/vector_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quoril {

class RecordWriter;
class RecordReader;

struct VectorAutoSpacingData {
  uint32_t brush_index = 0;
  float coefficient = 1.0f;
  bool operator==(const VectorAutoSpacingData&) const = default;
};
using TextLayoutEpoch = std::pair<uint64_t, uint8_t>;  // (layer id, epoch)

struct VectorMaskPaintedData {
  bool enabled = true;
  StoredTileList tiles;
  bool operator==(const VectorMaskPaintedData&) const = default;
};
struct VectorMaskData {
  uint64_t id = 0;
  ObjectWire object;
  std::vector<uint16_t> list_a;
  std::vector<uint16_t> list_b;
  std::vector<uint32_t> list_c;
  uint32_t value = 0;
  bool flag = false;
  std::optional<VectorMaskPaintedData> painted;
  bool operator==(const VectorMaskData&) const = default;
};

// Effect blend modes use the codes 0..29 (the layer table without Pass Through).
struct EffectShadowWire {
  Rgb8 color{};
  uint32_t blend = 0;
  std::array<float, 5> values{};
  bool operator==(const EffectShadowWire&) const = default;
};
// How a glow's fall-off is shaped: the cover c (0..1) the glow's blur gives is first taken
// through its range r as min(1, c * 0.5 / r), so half (where the cover is as blurred) leaves it,
// a shorter range pushes the whole curve out into the glow's faint rim and a longer one draws
// it in; the contour's table (256 bytes, cover to cover) then maps it. Anti-aliased, a pixel
// takes the table's mean over the covers its neighbours span, so a steep step in the curve
// comes out smooth rather than stair-stepped.
struct EffectContourWire {
  std::array<uint8_t, 256> table{};
  bool anti_aliased = false;
  bool operator==(const EffectContourWire&) const = default;
};
inline constexpr float kGlowRangeDefault = 0.5f;
// Neither the contour nor the range of a glow is a record field: the record versions are
// closed, so both travel in the native container's kerning entry (`EffectShapeEntry`), and a
// build that does not know them draws the glow fading straight over its range of a half.
struct EffectGradientStopWire {
  float position = 0;
  Rgb8 color{};
  float opacity = 1;
  bool operator==(const EffectGradientStopWire&) const = default;
};
struct EffectGlowWire {
  Rgb8 color{};
  uint32_t blend = 0;
  std::array<float, 3> values{};
  std::optional<EffectContourWire> contour;  // none: straight
  float range = kGlowRangeDefault;           // 0.01..1
  // A glow coloured by a gradient: none, one colour. Like the contour, not a record field.
  std::vector<EffectGradientStopWire> gradient;
  bool operator==(const EffectGlowWire&) const = default;
};
struct EffectStrokeWire {
  Rgb8 color{};
  uint32_t blend = 0;
  float value_1 = 0, value_2 = 0;
  uint8_t position = 0;
  bool operator==(const EffectStrokeWire&) const = default;
};
struct EffectOverlayWire {
  Rgb8 color{};
  uint32_t blend = 0;
  float opacity = 1.0f;
  bool operator==(const EffectOverlayWire&) const = default;
};
struct LayerEffectsWire {
  std::vector<EffectShadowWire> drop_shadows;
  std::vector<EffectShadowWire> inner_shadows;
  std::optional<EffectGlowWire> outer_glow;
  std::vector<EffectStrokeWire> strokes;
  std::vector<EffectOverlayWire> overlays;
  bool operator==(const LayerEffectsWire&) const = default;
};
struct LayerEffectEntry {
  uint64_t id = 0;
  std::vector<uint64_t> ids;
  LayerEffectsWire effects;
  bool operator==(const LayerEffectEntry&) const = default;
};

struct VectorMaskParamsData {
  uint64_t id = 0;
  uint8_t mode = 0;
  double value = 0;
  bool operator==(const VectorMaskParamsData&) const = default;
};

struct PlacedImageData {
  uint64_t layer_id = 0;
  std::string text_1;
  std::string text_2;
  std::array<uint8_t, 4> flags{};
  std::vector<uint8_t> embedded;  // the Smart Object's source file
  std::array<double, 8> quad{};   // four (x, y) corners
  bool operator==(const PlacedImageData&) const = default;
};

struct OnionMarkerData {
  bool flag = false;
  uint64_t value = 0;
  float amount = 0;
  bool operator==(const OnionMarkerData&) const = default;
};

struct ChannelKeyData {
  uint32_t frame = 0;
  float value = 0;
  uint8_t interpolation = 1;
  bool operator==(const ChannelKeyData&) const = default;
};
struct ChannelKeyTrack {
  uint64_t layer_id = 0;
  uint8_t channel = 0;
  std::vector<ChannelKeyData> keys;
  bool operator==(const ChannelKeyTrack&) const = default;
};

struct AudioTrackData {
  std::string name;
  std::string file_name;
  std::vector<uint8_t> data;
  uint64_t value = 0;
  float value_1 = 0, value_2 = 0, value_3 = 0;
  bool flag = false;
  bool operator==(const AudioTrackData&) const = default;
};

struct GraphicTextLayoutData {
  uint64_t obj_id = 0;
  uint8_t kind = 0;
  float width = 0, height = 0;
  std::vector<Vec2f> baseline;
  float start = 0, offset = 0;
  bool reverse = false;
  bool overflow = false;
  bool operator==(const GraphicTextLayoutData&) const = default;
};

// ---- version 61: artboards, export sets, advanced objects --------------------------------

struct Artboard {
  uint64_t id = 0;
  std::string name;
  std::array<float, 4> rect{};
  bool operator==(const Artboard&) const = default;
};
struct ExportScopeDocument {
  bool operator==(const ExportScopeDocument&) const = default;
};
// Document, Objects (ids), Artboard (id).
using ExportScope = std::variant<ExportScopeDocument, std::vector<uint64_t>, uint64_t>;
struct ExportSet {
  uint64_t id = 0;
  std::string name;
  ExportScope scope;
  uint32_t format = 0;  // 0 PNG, 1 SVG, 2 PDF
  float scale = 1.0f;
  // The raster layers (their ids) an objects set takes beside its objects. Not a record
  // field: the list travels in the native container's kerning entry, so a build that does
  // not know it reads the set as its objects alone.
  std::vector<uint64_t> layers;
  bool operator==(const ExportSet&) const = default;
};
struct Deliverables {
  std::vector<Artboard> artboards;
  std::vector<ExportSet> sets;
  std::optional<uint64_t> active;
  bool show_outlines = false;
  uint64_t next_id = 0;
  bool operator==(const Deliverables&) const = default;
};
struct AdvAnchor {
  Vec2f pos{}, in_handle{}, out_handle{};
  uint32_t kind = 0;  // corner, smooth, symmetric, auto
  float corner_radius = 0;
  uint32_t corner_style = 0;  // round, chamfer, inverted
  bool operator==(const AdvAnchor&) const = default;
};
struct AdvSubPath {
  std::vector<AdvAnchor> anchors;
  bool closed = false;
  bool operator==(const AdvSubPath&) const = default;
};
struct BlendStyle {
  std::optional<Rgba8Bytes> fill;
  std::optional<Rgba8Bytes> stroke;
  float width = 0, opacity = 1;
  uint8_t cap = 0, join = 0;
  float miter = 4;
  bool operator==(const BlendStyle&) const = default;
};
struct AdvBlend {
  std::vector<AdvSubPath> end;
  BlendStyle end_style;
  float start_opacity = 1;
  uint16_t steps = 0;
  float spacing = 0, color_bias = 0;
  bool operator==(const AdvBlend&) const = default;
};
struct MeshPoint {
  Vec2f position{};
  Rgba8Bytes color{};
  bool operator==(const MeshPoint&) const = default;
};
struct AdvMesh {
  uint8_t rows = 0, columns = 0;
  std::vector<MeshPoint> points;
  bool operator==(const AdvMesh&) const = default;
};
struct AdvEnvelope {
  uint8_t rows = 0, columns = 0;
  std::vector<Vec2f> points;
  std::array<float, 4> bounds{};
  bool operator==(const AdvEnvelope&) const = default;
};
struct AdvPerspective {
  std::array<float, 8> corners{};
  std::array<float, 4> bounds{};
  bool operator==(const AdvPerspective&) const = default;
};
struct AdvEffect {
  uint32_t kind = 0;  // wave, twist, roughen, copies
  bool enabled = true;
  float amount = 0, frequency = 0, angle = 0;
  uint16_t copies = 0;
  uint32_t seed = 0;
  bool operator==(const AdvEffect&) const = default;
};
struct AdvEffects {
  std::vector<AdvEffect> rows;
  bool operator==(const AdvEffects&) const = default;
};
using AdvParameters = std::variant<AdvBlend, AdvMesh, AdvEnvelope, AdvPerspective, AdvEffects>;
struct AdvancedObject {
  uint64_t id = 0;
  AdvParameters parameters;
  bool operator==(const AdvancedObject&) const = default;
};
struct AdvancedData {
  Deliverables deliverables;
  std::vector<AdvancedObject> objects;
  bool operator==(const AdvancedData&) const = default;
};

struct GraphicCornerStyleData {
  uint64_t obj_id = 0;
  uint32_t sub = 0;
  uint32_t anchor = 0;
  uint8_t style = 0;
  bool operator==(const GraphicCornerStyleData&) const = default;
};

// Version 66: a clone layer's link to its source, with a signed pixel offset.
struct CloneLayerLink {
  uint64_t layer_id = 0;
  uint64_t source_id = 0;
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  bool operator==(const CloneLayerLink&) const = default;
};

// ---- version 67: extended layer effects -----------------------------------------------------

struct EffectInnerGlowWire {
  Rgb8 color{};
  uint32_t blend = 0;
  float opacity = 0, choke = 0, size = 0;
  uint8_t source = 0;
  std::optional<EffectContourWire> contour;  // as the outer glow's: not record fields
  float range = kGlowRangeDefault;
  std::vector<EffectGradientStopWire> gradient;  // as the outer glow's
  bool operator==(const EffectInnerGlowWire&) const = default;
};
// A glow's contour and range as the kerning entry lists them, for the glows whose either is
// not straight at a half: the layer, which glow (0 its outer glow, 1 an inner glow) and its
// index among its kind.
inline constexpr uint8_t kShapedOuterGlow = 0, kShapedInnerGlow = 1;
struct EffectShapeEntry {
  uint64_t layer_id = 0;
  uint8_t kind = kShapedOuterGlow;
  uint32_t index = 0;
  float range = kGlowRangeDefault;
  std::optional<EffectContourWire> contour;
  std::vector<EffectGradientStopWire> gradient;  // the glow's gradient, from the entry's version 11
  bool operator==(const EffectShapeEntry&) const = default;
};
struct EffectGradientOverlayWire {
  std::vector<EffectGradientStopWire> stops;
  uint8_t shape = 0;
  bool reverse = false;
  uint32_t blend = 0;
  float opacity = 1, angle = 0, scale = 1;
  bool align = true;
  bool operator==(const EffectGradientOverlayWire&) const = default;
};
struct EffectPatternOverlayWire {
  PatternFillData pattern;
  uint32_t blend = 0;
  float opacity = 1;
  bool operator==(const EffectPatternOverlayWire&) const = default;
};
struct EffectBevelShadeWire {
  Rgb8 color{};
  uint32_t blend = 0;
  float opacity = 1;
  bool operator==(const EffectBevelShadeWire&) const = default;
};
// A bevel's style: which side of the edge it shades. An emboss shades both sides along one
// slope; a pillow emboss shades the outside sloping back down, as if the edge were pressed in.
inline constexpr uint8_t kBevelInner = 0, kBevelOuter = 1, kBevelEmboss = 2, kBevelPillow = 3;
// How a bevel's slope is shaped: rounded (smooth), or cut straight from the distance to the
// edge (chisel hard), its facets' ridges rounded a little (chisel soft).
inline constexpr uint8_t kBevelSmooth = 0, kBevelChiselHard = 1, kBevelChiselSoft = 2;
struct EffectBevelWire {
  uint8_t style = kBevelInner;
  float depth = 0, size = 0, soften = 0, angle = 0, altitude = 0;
  bool up = true;
  EffectBevelShadeWire highlight;
  EffectBevelShadeWire shadow;
  // Live effects bevel smoothly, so their records hold no technique; a chiselled bevel from
  // another program is drawn as fixed layers.
  uint8_t technique = kBevelSmooth;
  bool operator==(const EffectBevelWire&) const = default;
};
struct ExtendedEffectsEntry {
  uint64_t id = 0;
  std::vector<EffectInnerGlowWire> inner_glows;
  std::vector<EffectGradientOverlayWire> gradient_overlays;
  std::vector<EffectPatternOverlayWire> pattern_overlays;
  std::optional<EffectBevelWire> bevel;
  bool operator==(const ExtendedEffectsEntry&) const = default;
};

// ---- versions 68 to 70 --------------------------------------------------------------------

struct SpanTargetLayer {
  bool operator==(const SpanTargetLayer&) const = default;
};
using SpanTarget = std::variant<SpanTargetLayer, uint64_t>;  // the layer, or an object id
struct TextSpanData {
  uint64_t id = 0;
  SpanTarget target;
  uint32_t start = 0;
  uint32_t end = 0;
  std::optional<std::string> family;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<float> size;
  std::optional<Rgb8> color;
  float value = 0;
  bool operator==(const TextSpanData&) const = default;
};

struct RetainedAffine {
  std::array<uint32_t, 4> box{};
  std::array<float, 7> values{};
  uint8_t mode = 0;
  std::optional<std::array<float, 8>> quad;
  bool operator==(const RetainedAffine&) const = default;
};
struct RetainedWarp {
  std::array<float, 4> bounds{};
  uint32_t columns = 0;
  uint32_t rows = 0;
  std::vector<Vec2f> points;
  bool operator==(const RetainedWarp&) const = default;
};
using RetainedParamsWire = std::variant<RetainedAffine, RetainedWarp>;
struct RetainedTransformData {
  uint64_t layer_id = 0;
  std::array<uint32_t, 4> source_box{};
  std::vector<uint8_t> source;
  std::vector<std::pair<uint32_t, StoredTile>> tiles;
  uint64_t value = 0;
  RetainedParamsWire params;
  bool operator==(const RetainedTransformData&) const = default;
};

struct ColorizeHintData {
  Rgba8Bytes color{};
  float size = 0;
  std::vector<Vec2f> points;
  bool operator==(const ColorizeHintData&) const = default;
};
struct ColorizeLayerData {
  uint64_t layer_id = 0;
  uint64_t source_id = 0;
  std::vector<ColorizeHintData> hints;
  uint8_t mode = 0;
  std::optional<float> amount;
  std::optional<uint8_t> option;
  bool operator==(const ColorizeLayerData&) const = default;
};

QUORIL_DECLARE_RECORD_IO(VectorAutoSpacingData)
QUORIL_DECLARE_RECORD_IO(VectorMaskPaintedData)
QUORIL_DECLARE_RECORD_IO(VectorMaskData)
QUORIL_DECLARE_RECORD_IO(EffectShadowWire)
QUORIL_DECLARE_RECORD_IO(EffectGlowWire)
QUORIL_DECLARE_RECORD_IO(EffectStrokeWire)
QUORIL_DECLARE_RECORD_IO(EffectOverlayWire)
QUORIL_DECLARE_RECORD_IO(LayerEffectsWire)
QUORIL_DECLARE_RECORD_IO(LayerEffectEntry)
QUORIL_DECLARE_RECORD_IO(VectorMaskParamsData)
QUORIL_DECLARE_RECORD_IO(PlacedImageData)
QUORIL_DECLARE_RECORD_IO(OnionMarkerData)
QUORIL_DECLARE_RECORD_IO(ChannelKeyData)
QUORIL_DECLARE_RECORD_IO(ChannelKeyTrack)
QUORIL_DECLARE_RECORD_IO(AudioTrackData)
QUORIL_DECLARE_RECORD_IO(GraphicTextLayoutData)
QUORIL_DECLARE_RECORD_IO(Artboard)
QUORIL_DECLARE_RECORD_IO(ExportSet)
QUORIL_DECLARE_RECORD_IO(Deliverables)
QUORIL_DECLARE_RECORD_IO(AdvAnchor)
QUORIL_DECLARE_RECORD_IO(AdvSubPath)
QUORIL_DECLARE_RECORD_IO(BlendStyle)
QUORIL_DECLARE_RECORD_IO(AdvBlend)
QUORIL_DECLARE_RECORD_IO(MeshPoint)
QUORIL_DECLARE_RECORD_IO(AdvMesh)
QUORIL_DECLARE_RECORD_IO(AdvEnvelope)
QUORIL_DECLARE_RECORD_IO(AdvPerspective)
QUORIL_DECLARE_RECORD_IO(AdvEffect)
QUORIL_DECLARE_RECORD_IO(AdvEffects)
QUORIL_DECLARE_RECORD_IO(AdvancedObject)
QUORIL_DECLARE_RECORD_IO(AdvancedData)
QUORIL_DECLARE_RECORD_IO(GraphicCornerStyleData)
QUORIL_DECLARE_RECORD_IO(CloneLayerLink)
QUORIL_DECLARE_RECORD_IO(EffectInnerGlowWire)
QUORIL_DECLARE_RECORD_IO(EffectGradientStopWire)
QUORIL_DECLARE_RECORD_IO(EffectGradientOverlayWire)
QUORIL_DECLARE_RECORD_IO(EffectPatternOverlayWire)
QUORIL_DECLARE_RECORD_IO(EffectBevelShadeWire)
QUORIL_DECLARE_RECORD_IO(EffectBevelWire)
QUORIL_DECLARE_RECORD_IO(ExtendedEffectsEntry)
QUORIL_DECLARE_RECORD_IO(TextSpanData)
QUORIL_DECLARE_RECORD_IO(RetainedAffine)
QUORIL_DECLARE_RECORD_IO(RetainedWarp)
QUORIL_DECLARE_RECORD_IO(RetainedTransformData)
QUORIL_DECLARE_RECORD_IO(ColorizeHintData)
QUORIL_DECLARE_RECORD_IO(ColorizeLayerData)

}  // namespace quoril
