// The short measurements the vector tools show beside the pointer while a gesture runs: a
// shape's size or a line's length and angle, a move's delta, the Pen's distance to the next
// anchor, and the Rotate, Scale and box-rotation amounts. Pure text from canvas values.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vector/pen_session.h"
#include "vector/vector_node.h"

namespace quoril {

// What a vector tool draws over the canvas for one frame beside the artwork, in window
// points: rebuilt from the tools' state every frame and dropped once painted. The painter
// picks the looks; `primary` marks what the gesture proposes or frames (a selection's box,
// the reference point, the Pen's rubber band, the active width point) against what goes
// with it (handle lines, width bars, the line to the pointer). `look` names the few lines
// drawn apart from the plain outlines (a cut's trace, the eraser's band, a region); `width`
// is the eraser band's, in window pixels.
enum class HudLook : std::uint8_t {
  Line,          // an outline, a box, a bar: one pixel, what goes with the proposal fainter
  Handle,        // from an anchor to its handle's end
  Preview,       // what the gesture would leave: a drag's result, the shape, a path in progress
  Hover,         // the object under the pointer
  Cut,           // the Knife's trace
  Erase,         // the Vector Eraser's band, `width` wide
  Region,        // a Shape Builder region the gesture merges (closed)
  RegionRemove,  // one it removes (Alt)
  Axis,          // the Gradient tool's axis
  Artboard,      // the active artboard's edge
  ArtboardDrag,  // the artboard being dragged
  Caret,         // the Type tool's caret in the edited text
};
struct HudPolyline {
  std::vector<VectorPoint> points;
  std::uint8_t primary = 0;
  HudLook look = HudLook::Line;
  float width = 0;
  friend bool operator==(const HudPolyline&, const HudPolyline&) = default;
};
struct HudSegment {
  VectorPoint a{}, b{};
  friend bool operator==(const HudSegment&, const HudSegment&) = default;
};
// How a label reads beyond the list it is in: the Pen's word beside the pointer, or the
// artboard's size in the artboard's colour with no plate.
enum class HudLabelLook : std::uint8_t { List, Pointer, Artboard };
struct HudLabel {
  std::string text;
  VectorPoint position{};  // where the text's top-left corner goes
  HudLabelLook look = HudLabelLook::List;
  friend bool operator==(const HudLabel&, const HudLabel&) = default;
};
struct HudFrame {
  std::array<VectorPoint, 4> corners{};
  VectorPoint rotation_handle{};
  friend bool operator==(const HudFrame&, const HudFrame&) = default;
};
// The marks of one kind of widget each, beside the anchor, handle and widget lists: a corner
// widget that is selected, a live arc's angle handles, the numbered control points of an
// advanced object, the gradient axis's ends, the artboard's handles, the Vector Eraser's
// circle (`value` its radius), the "+" of a gesture that adds to the selection, and the
// Width tool's active point (in the guide colour, apart from the selected anchors).
enum class HudMarkKind : std::uint8_t {
  WidgetSelected,
  WidthPoint,
  ArcHandle,
  ArcHandleActive,
  Numbered,  // `value` is the number
  AxisStart,
  AxisEnd,
  ArtboardHandle,
  Ring,
  AddBadge,
};
struct HudMark {
  HudMarkKind kind = HudMarkKind::ArcHandle;
  VectorPoint at{};
  float value = 0;
  friend bool operator==(const HudMark&, const HudMark&) = default;
};
// The rectangle is a marquee, or the span of the text selected in the Type tool, whose
// characters the text edit shades line by line under the object's transform.
enum class HudRectLook : std::uint8_t { Marquee, TextSpan };
struct CanvasHud {
  std::vector<HudPolyline> polylines;
  std::vector<VectorPoint> anchor_marks;
  std::vector<VectorPoint> handle_marks;
  std::vector<VectorPoint> widget_marks;
  std::vector<HudSegment> guide_segments;  // alignment guides and the snap cross
  std::vector<HudLabel> labels;            // measurements
  std::vector<VectorPoint> highlight_marks;  // the selected anchors, the held Curvature point
  std::vector<HudLabel> hint_labels;  // the snap target's name, the path hint
  std::uint32_t has_frame = 0;
  HudFrame frame;  // a box with its handles: the Selection tool's, or Direct Selection's anchor box
  std::uint32_t has_rect = 0;  // a marquee from rect_start to rect_end
  VectorPoint rect_start{}, rect_end{};
  HudRectLook rect_look = HudRectLook::Marquee;
  std::vector<HudMark> marks;
  friend bool operator==(const CanvasHud&, const CanvasHud&) = default;
  // Whether nothing would be drawn: no list holds anything and neither the frame nor the
  // marquee is set.
  bool blank() const;
};

// Lengths and deltas read as whole numbers, rounded half away from zero; a value that is
// not a number reads 0 and one past the 32-bit range reads its end.
std::string readout_whole(float value);
// Angles and percentages without decimals, by the standard formatting (an exact tie goes to
// the even neighbour); a negative value that rounds to zero reads 0.
std::string readout_no_decimals(float value);

std::string size_readout(float w, float h);                     // "W {}  H {}"
std::string move_readout(VectorPoint delta);                    // "dX {}  dY {}"
std::string distance_readout(VectorPoint from, VectorPoint to);  // "D {}"
// "L {}  {}°": the length, then the angle counter-clockwise on screen (y pointing up).
std::string line_readout(VectorPoint from, VectorPoint to);
std::string degrees_readout(float radians);  // "{}°"
// "{}%" when both factors agree within 0.005, else "{}% x {}%".
std::string scale_readout(std::array<float, 2> factors);
// The Pen's path hint beside its measure: while the button shapes an anchor that has taken
// handles, the out handle's length (a whole number); otherwise how many anchors the path
// holds. None for a session without anchors.
struct PenPathHint {
  bool handle = false;  // the value is the handle's length, else the anchor count
  std::string value;
};
std::optional<PenPathHint> pen_path_hint(const PenSession& s);
// The turn from `start` to `current` about `centre`, in (-pi, pi].
float swept_angle(VectorPoint centre, VectorPoint start, VectorPoint current);

}  // namespace quoril
