// Stored records of vector artwork: object trees (`Shadow` nodes holding `ObjectWire`
// objects and groups), appearances and paints, live shapes, the side tables that versions 48
// to 59 attach by id, and symbol definitions.
//
// Trees nest without a bound in the layout; decoding limits the nesting to 128 levels with a
// per-thread counter that every exit restores ("vector scene is nested too deeply").
#pragma once

#include "common/rgb8.h"
#include "common/tool_gradient.h"
#include "records/scene_side_records.h"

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

using Transform6 = std::array<float, 6>;

struct AnchorWire {
  Vec2f pos{};
  Vec2f in_handle{};
  Vec2f out_handle{};
  uint8_t kind = 0;
  bool operator==(const AnchorWire&) const = default;
};

struct SubPathWire {
  std::vector<AnchorWire> anchors;
  bool closed = false;
  bool operator==(const SubPathWire&) const = default;
};

struct PaintNone {
  bool operator==(const PaintNone&) const = default;
};
struct PaintSolid {
  Rgba8Bytes rgba{};
  std::optional<uint64_t> swatch;
  float tint = 1.0f;
  bool operator==(const PaintSolid&) const = default;
};
struct PaintGradient {
  ToolGradient ramp;
  uint8_t kind = 0;
  Transform6 xform{};
  Vec2f focal{};
  bool operator==(const PaintGradient&) const = default;
};
using PaintWire = std::variant<PaintNone, PaintSolid, PaintGradient>;

struct FillWire {
  PaintWire paint;
  uint8_t rule = 0;
  bool visible = true;
  bool operator==(const FillWire&) const = default;
};

struct StrokeWire {
  PaintWire paint;
  float width = 1.0f;
  uint8_t cap = 0;
  uint8_t join = 0;
  float miter_limit = 4.0f;
  uint8_t align = 0;
  std::vector<float> dash;
  float dash_offset = 0.0f;
  bool visible = true;
  std::optional<std::vector<Vec2f>> width_profile;
  std::optional<uint64_t> start_arrow;
  std::optional<uint64_t> end_arrow;
  bool operator==(const StrokeWire&) const = default;
};

using AppearanceRow = std::variant<FillWire, StrokeWire>;

struct AppearanceWire {
  std::vector<AppearanceRow> rows;
  float opacity = 1.0f;
  uint32_t blend = 0;
  bool operator==(const AppearanceWire&) const = default;
};

struct LiveRect {
  float w = 0, h = 0;
  std::array<float, 4> corner{};
  bool operator==(const LiveRect&) const = default;
};
struct LiveEllipse {
  float rx = 0, ry = 0;
  bool operator==(const LiveEllipse&) const = default;
};
struct LivePolygon {
  uint32_t sides = 0;
  float radius = 0, corner = 0;
  bool operator==(const LivePolygon&) const = default;
};
struct LiveStar {
  uint32_t points = 0;
  float r_outer = 0, r_inner = 0, corner = 0;
  bool operator==(const LiveStar&) const = default;
};
struct LiveLine {
  float len = 0;
  bool operator==(const LiveLine&) const = default;
};
using LiveShapeWire = std::variant<LiveRect, LiveEllipse, LivePolygon, LiveStar, LiveLine>;

struct ObjectWire {
  uint64_t id = 0;
  std::vector<SubPathWire> subpaths;
  AppearanceWire appearance;
  Transform6 transform{1, 0, 0, 1, 0, 0};
  std::optional<LiveShapeWire> live;
  std::string name;
  bool locked = false;
  bool hidden = false;
  bool operator==(const ObjectWire&) const = default;
};

struct Shadow;
struct ShadowGroup {
  uint64_t id = 0;
  std::vector<Shadow> children;
  std::string name;
  bool locked = false;
  bool hidden = false;
  Transform6 transform{1, 0, 0, 1, 0, 0};
  bool operator==(const ShadowGroup&) const;
};
// One node of a vector tree: an object leaf or a group.
struct Shadow {
  std::variant<ObjectWire, ShadowGroup> node;
  bool operator==(const Shadow&) const = default;
};

// Deepest nesting a decoded tree may have.
inline constexpr uint32_t kMaxSceneDepth = 128;

// One level of the per-thread nesting count of vector scene decoding, shared by every reader
// of nested vector objects on the thread. Entering a 129th level fails (entered() is false and
// nothing is counted); the level is given back when the guard ends, on every exit path.
class SceneNestingGuard {
 public:
  SceneNestingGuard();
  ~SceneNestingGuard();
  SceneNestingGuard(const SceneNestingGuard&) = delete;
  SceneNestingGuard& operator=(const SceneNestingGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
};
inline constexpr const char* kSceneTooDeepMessage = "vector scene is nested too deeply";

struct VectorTreeEntry {
  uint64_t layer_id = 0;
  uint64_t tree_value = 0;
  std::vector<Shadow> nodes;
  bool operator==(const VectorTreeEntry&) const = default;
};

// ---- side tables of versions 48 to 59 ------------------------------------------------------

struct GradientSpreadData {
  uint64_t obj_id = 0;
  uint32_t row = 0;
  uint8_t spread = 0;
  bool operator==(const GradientSpreadData&) const = default;
};
// Not a record: the focal circle of a radial gradient row, carried in a container entry of
// its own since the record's versions are closed.
struct GradientFocalRadiusData {
  uint64_t obj_id = 0;
  uint32_t row = 0;
  float radius = 0;
  bool cone = false;  // the focal point stays outside the circle (GradientPaint::cone)
  bool operator==(const GradientFocalRadiusData&) const = default;
};
struct AnchorKindData {
  uint64_t obj_id = 0;
  uint32_t sub = 0;
  uint32_t anchor = 0;
  uint8_t kind = 0;
  bool operator==(const AnchorKindData&) const = default;
};
struct GroupCompositeData {
  uint64_t group_id = 0;
  float opacity = 1.0f;
  uint32_t blend = 0;
  bool isolate = false;
  bool operator==(const GroupCompositeData&) const = default;
};
struct LiveArcData {
  uint64_t obj_id = 0;
  float cx = 0, cy = 0, rx = 0, ry = 0, start = 0, end = 0;
  uint8_t mode = 0;
  bool operator==(const LiveArcData&) const = default;
};
using CloneLinkData = std::pair<uint64_t, uint64_t>;  // (object id, source id)
struct SharedGradientData {
  uint64_t id = 0;
  std::string name;
  ToolGradient ramp;
  uint8_t kind = 0;
  uint8_t spread = 0;
  bool operator==(const SharedGradientData&) const = default;
};
struct GradientLinkData {
  uint64_t obj_id = 0;
  uint32_t row = 0;
  uint64_t gradient_id = 0;
  bool operator==(const GradientLinkData&) const = default;
};
using ClipModeData = std::pair<uint64_t, uint8_t>;  // (group id, mode)
struct PatternPaintData {
  uint64_t obj_id = 0;
  uint32_t row = 0;
  uint64_t symbol = 0;
  Vec2f origin{};
  Vec2f size{};
  Transform6 xform{};
  float opacity = 1.0f;
  bool operator==(const PatternPaintData&) const = default;
};
struct LiveOffsetData {
  uint64_t obj_id = 0;
  float distance = 0;
  bool operator==(const LiveOffsetData&) const = default;
};
struct VectorTextData {
  uint64_t obj_id = 0;
  std::string text;
  std::string family;
  bool bold = false;
  bool italic = false;
  float size = 12.0f;
  uint8_t align = 0;
  float tracking = 0;
  float line_spacing = 1.0f;
  bool operator==(const VectorTextData&) const = default;
};
struct LiveSpiralData {
  uint64_t obj_id = 0;
  float turns = 0, inner = 0, radius = 0;
  bool operator==(const LiveSpiralData&) const = default;
};

// The side tables that complete a stored scene, by node id (a symbol's own, and the first
// thirteen of a document's).
struct SceneSideTables {
  std::vector<GraphicCorner> corners;
  std::vector<uint64_t> clips;
  std::vector<GradientSpreadData> gradient_spreads;
  std::vector<AnchorKindData> anchor_kinds;
  std::vector<GroupCompositeData> group_composites;
  std::vector<LiveArcData> live_arcs;
  std::vector<CloneLinkData> clone_links;
  std::vector<GradientLinkData> gradient_links;
  std::vector<ClipModeData> clip_modes;
  std::vector<PatternPaintData> pattern_paints;
  std::vector<LiveOffsetData> live_offsets;
  std::vector<VectorTextData> vector_texts;
  std::vector<LiveSpiralData> live_spirals;
  bool operator==(const SceneSideTables&) const = default;
};

// Stored as id, name, scene, then the tables in their order above.
struct SymbolData : SceneSideTables {
  uint64_t id = 0;
  std::string name;
  std::vector<Shadow> scene;
  bool operator==(const SymbolData&) const = default;
};

QUORIL_DECLARE_RECORD_IO(ToolGradientStop)
QUORIL_DECLARE_RECORD_IO(ToolGradient)
QUORIL_DECLARE_RECORD_IO(AnchorWire)
QUORIL_DECLARE_RECORD_IO(SubPathWire)
QUORIL_DECLARE_RECORD_IO(PaintSolid)
QUORIL_DECLARE_RECORD_IO(PaintGradient)
QUORIL_DECLARE_RECORD_IO(FillWire)
QUORIL_DECLARE_RECORD_IO(StrokeWire)
QUORIL_DECLARE_RECORD_IO(AppearanceWire)
QUORIL_DECLARE_RECORD_IO(LiveRect)
QUORIL_DECLARE_RECORD_IO(LiveEllipse)
QUORIL_DECLARE_RECORD_IO(LivePolygon)
QUORIL_DECLARE_RECORD_IO(LiveStar)
QUORIL_DECLARE_RECORD_IO(LiveLine)
QUORIL_DECLARE_RECORD_IO(ObjectWire)
QUORIL_DECLARE_RECORD_IO(ShadowGroup)
QUORIL_DECLARE_RECORD_IO(Shadow)
QUORIL_DECLARE_RECORD_IO(VectorTreeEntry)
QUORIL_DECLARE_RECORD_IO(GradientSpreadData)
QUORIL_DECLARE_RECORD_IO(AnchorKindData)
QUORIL_DECLARE_RECORD_IO(GroupCompositeData)
QUORIL_DECLARE_RECORD_IO(LiveArcData)
QUORIL_DECLARE_RECORD_IO(SharedGradientData)
QUORIL_DECLARE_RECORD_IO(GradientLinkData)
QUORIL_DECLARE_RECORD_IO(PatternPaintData)
QUORIL_DECLARE_RECORD_IO(LiveOffsetData)
QUORIL_DECLARE_RECORD_IO(VectorTextData)
QUORIL_DECLARE_RECORD_IO(LiveSpiralData)
QUORIL_DECLARE_RECORD_IO(SymbolData)

}  // namespace quoril
