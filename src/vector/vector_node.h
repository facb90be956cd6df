// The vector object tree: groups and objects held by counted references, shared between a
// layer, symbol definitions, the clipboard and the undo history.
//
// Invariants:
// - A node reached through a list that another holder also references is never changed in
//   place. Every edit first makes the node editable through its slot (make_node_editable),
//   which copies one level when the node is shared; an edit deep in a tree copies only the
//   nodes on the path to its target, so earlier copies of a root list keep reading the old
//   values.
// - Nodes are created through make_vector_node (never as const objects), so an unshared node
//   may be edited where it is; each in-place edit renews the node's stamp, which caches keyed
//   on (node, stamp) read as a change.
// - Groups and objects share one id space per document; ids 0 and 2^64-1 are never handed out.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/text_span.h"
#include "document/blend_mode.h"
#include "records/doc_extension_records.h"
#include "records/vector_records.h"
#include "vector/document_records.h"
#include "vector/vector_paint.h"

namespace quoril {

using VectorPoint = std::array<float, 2>;
// [a, b, c, d, tx, ty]: (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
using VectorTransform = std::array<float, 6>;
inline constexpr VectorTransform kIdentityTransform{1, 0, 0, 1, 0, 0};

enum class AnchorKind : std::uint8_t { Corner = 0, Smooth = 1, Symmetric = 2, Auto = 3 };
enum class CornerStyle : std::uint8_t { Round = 0, Chamfer = 1, Inverted = 2 };
enum class ClipMode : std::uint8_t { Clip = 0, Alpha = 1, Luminance = 2 };

// Handles are absolute control points in the anchor's own space; a retracted handle equals
// `pos`.
struct Anchor {
  VectorPoint pos{};
  VectorPoint in_handle{};
  VectorPoint out_handle{};
  AnchorKind kind = AnchorKind::Corner;
  float corner_radius = 0.0f;
  CornerStyle corner_style = CornerStyle::Round;
  bool operator==(const Anchor&) const = default;
};

// Segment i runs from anchor i (pos, out_handle) to anchor i+1 (in_handle, pos); a closed
// sub-path adds the segment from the last anchor back to the first.
struct SubPath {
  std::vector<Anchor> anchors;
  bool closed = false;
  bool operator==(const SubPath&) const = default;
};

struct Appearance {
  std::vector<AppearanceItem> rows;  // drawn in order, first row at the bottom
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
};

// ---- live data ---------------------------------------------------------------------------

struct LiveArc {
  float cx = 0, cy = 0, rx = 0, ry = 0, start = 0, end = 0;
  std::uint8_t mode = 0;  // 0 open arc, 1 chord, 2 slice
  bool operator==(const LiveArc&) const = default;
};
struct LiveSpiral {
  float turns = 0, inner = 0, radius = 0;
  bool operator==(const LiveSpiral&) const = default;
};
struct LiveClone {
  std::uint64_t source_id = 0;
  bool operator==(const LiveClone&) const = default;
};
struct LiveOffset {
  std::vector<SubPath> output;     // the offset outline computed from the source sub-paths
  std::uint64_t source_hash = 0;  // 0: the output must be recomputed
  float distance = 0;
  bool operator==(const LiveOffset&) const = default;
};

enum class TextLayoutKind : std::uint8_t { Point = 0, Area = 1, OnPath = 2 };
struct LiveText {
  std::string text;
  std::string family;
  bool bold = false, italic = false;
  float size = 12.0f, tracking = 0.0f, line_spacing = 1.0f;
  std::uint8_t align = 0;  // left, center, right, justify
  bool text_flag = true;
  TextLayoutKind layout = TextLayoutKind::Point;
  float width = 0, height = 0;           // Area
  std::vector<VectorPoint> baseline;     // OnPath, at most 16,384 points
  float start = 0, offset = 0;
  bool reverse = false, overflow = false;
  bool kerning = true;  // pair spacing from the font's kerning tables; off: tracking alone
  std::vector<TextSpan> spans;  // character style overrides, normalised (text/text_block.h)
  bool operator==(const LiveText&) const = default;
};

struct AdvancedPiece {
  std::vector<SubPath> subpaths;
  std::vector<AppearanceItem> rows;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
};
struct AdvancedLive {
  std::optional<VectorPaint> paint;
  std::vector<SubPath> output;  // the generated outline for bounds, hits and display
  std::vector<AdvancedPiece> pieces;
  AdvParameters parameters;
};

// The advanced object is owned by its object: copying the box copies what it holds.
class AdvancedBox {
 public:
  explicit AdvancedBox(AdvancedLive value) : value_(std::make_unique<AdvancedLive>(std::move(value))) {}
  AdvancedBox(const AdvancedBox& other) : value_(std::make_unique<AdvancedLive>(*other.value_)) {}
  AdvancedBox& operator=(const AdvancedBox& other) {
    if (this != &other) value_ = std::make_unique<AdvancedLive>(*other.value_);
    return *this;
  }
  AdvancedBox(AdvancedBox&&) noexcept = default;
  AdvancedBox& operator=(AdvancedBox&&) noexcept = default;
  const AdvancedLive& operator*() const { return *value_; }
  AdvancedLive& operator*() { return *value_; }
  const AdvancedLive* operator->() const { return value_.get(); }
  AdvancedLive* operator->() { return value_.get(); }

 private:
  std::unique_ptr<AdvancedLive> value_;
};

// In declaration order: Advanced, Rect, Ellipse, Arc, Polygon, Star, Spiral, Line, Clone,
// Offset, Text. The rectangle, ellipse, polygon, star and line parameters are the stored
// records themselves.
using LiveData = std::variant<AdvancedBox, LiveRect, LiveEllipse, LiveArc, LivePolygon, LiveStar,
                              LiveSpiral, LiveLine, LiveClone, LiveOffset, LiveText>;

// ---- nodes -------------------------------------------------------------------------------

using VectorNodeRef = std::shared_ptr<const VectorNode>;
using VectorNodeList = std::vector<VectorNodeRef>;

struct VectorGroup {
  std::uint64_t id = 0;
  VectorNodeList children;  // bottom to top
  std::string name;
  bool locked = false;
  bool hidden = false;
  VectorTransform transform = kIdentityTransform;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  bool isolate = false;
  bool clip = false;  // the topmost child clips or masks the others
  ClipMode clip_mode = ClipMode::Clip;
  std::optional<std::uint64_t> symbol;  // an instance of this symbol definition
};

struct VectorObject {
  std::uint64_t id = 0;
  std::vector<SubPath> subpaths;
  Appearance appearance;
  VectorTransform transform = kIdentityTransform;
  std::optional<LiveData> live;
  std::string name;
  bool locked = false;
  bool hidden = false;
};

struct VectorNode {
  std::variant<VectorGroup, VectorObject> payload;
  // Renewed on every in-place edit; caches key on (node, stamp).
  std::uint64_t stamp = 0;

  bool is_group() const { return std::holds_alternative<VectorGroup>(payload); }
  const VectorGroup* group() const { return std::get_if<VectorGroup>(&payload); }
  const VectorObject* object() const { return std::get_if<VectorObject>(&payload); }
  VectorGroup* group() { return std::get_if<VectorGroup>(&payload); }
  VectorObject* object() { return std::get_if<VectorObject>(&payload); }
  std::uint64_t id() const;
  bool hidden() const;
  bool locked() const;
};

VectorNodeRef make_vector_node(VectorGroup group);
VectorNodeRef make_vector_node(VectorObject object);

// Makes the node in `slot` editable and returns it: edited where it is when the slot holds
// the only reference, else cloned one level into a new node that the slot then holds.
VectorNode& make_node_editable(VectorNodeRef& slot);

// One level: a group's children are shared, an object's geometry and live data are copied.
VectorNodeRef clone_vector_node(const VectorNode& node);
std::vector<SubPath> clone_subpaths(const std::vector<SubPath>& subpaths);
VectorNodeList clone_shared_list(const VectorNodeList& list);

inline constexpr std::uint64_t kLastVectorId = ~std::uint64_t{0} - 1;
inline constexpr const char* kNoUnusedObjectIds = "The document has no unused object IDs.";
// Hands out the counter's value and advances it; ids run from 1 to 2^64 - 2.
std::expected<std::uint64_t, std::string> allocate_vector_id(std::uint64_t& next_vector_id);

// Visits every node depth first, a group before its children, without recursion. `visit`
// gets the node and the index path to it (its length is the node's list level, the root
// list being level 1) and returns false to stop; the walk then returns false.
bool walk_vector_tree(const VectorNodeList& roots,
                      const std::function<bool(const VectorNode&, std::span<const std::size_t>)>& visit);

// The deepest list nesting a tree may have: the root list is level 1 and each non-empty
// group opens the next level.
inline constexpr std::uint32_t kMaxVectorNesting = 128;

// The deepest list level of `roots` (0 for an empty list), counted without recursion and
// stopping once past `cap`.
std::uint32_t vector_nesting_depth(const VectorNodeList& roots, std::uint32_t cap = kMaxVectorNesting + 1);

// Maps a point through a transform, and composes `outer` after `inner`.
VectorPoint apply_transform(const VectorTransform& t, VectorPoint p);
VectorTransform compose_transforms(const VectorTransform& outer, const VectorTransform& inner);

}  // namespace quoril
