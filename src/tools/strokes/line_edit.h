// The Line Edit tool's work on the lines of an editable stroke layer: picking a line, one of its
// points or one of its ends; the drags that reshape a line (always from the line as the press
// found it, so a drag is absolute); the click edits that turn one line into zero, one or two
// pieces; joining two lines end to end; and how many control points the overlay may show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brush/brush_preset.h"
#include "records/scene_side_records.h"
#include "brush/strokes/stroke_line.h"

namespace quoril {

enum class LineEditMode : std::uint8_t {
  MovePoint = 0,
  AddPoint = 1,
  DeletePoint = 2,
  AdjustWidth = 3,
  AdjustOpacity = 4,
  SplitLine = 5,
  Pinch = 6,
  Simplify = 7,
  Connect = 8,
};
inline constexpr std::uint8_t kLineEditModeTotal = 9;

// Move point, Adjust width, Adjust opacity and Pinch follow the pointer; the rest act on a click.
bool line_edit_mode_drags(LineEditMode mode);
// The modes that pick one control point rather than a place on the line.
bool line_edit_mode_picks_point(LineEditMode mode);

inline constexpr float kDefaultPinchRange = 60.0f;
inline constexpr float kDefaultSimplifyTolerance = 1.5f;
float clamp_pinch_range(float range);
float clamp_simplify_tolerance(float tolerance);

// One end of a line: its first sample or its last.
struct LineEnd {
  std::uint32_t line = 0;
  bool first = true;
  bool operator==(const LineEnd&) const = default;
};
// The end nearest to `at` within `radius` among the lines of at least two samples (`skip`
// left out). A later candidate wins only when strictly closer; a line's first sample is tried
// before its last.
std::optional<LineEnd> nearest_line_end(std::span<const VStrokeData> lines, Vec2 at, std::optional<std::uint32_t> skip,
                                        float radius);
Vec2 line_end_position(const VStrokeData& line, bool first);

struct LinePointPick {
  std::uint32_t line = 0, sample = 0;
};
// Over the eligible lines in layer order: each line's sample nearest to `at` (the first wins
// ties), a candidate when within `radius`; a later line wins only when strictly closer.
std::optional<LinePointPick> nearest_line_point(std::span<const VStrokeData> lines, std::span<const std::uint32_t> eligible,
                                                Vec2 at, float radius);

struct LinePlacePick {
  std::uint32_t line = 0;
  float param = 0;  // fractional sample index along the smoothed line
};
// Over the eligible lines whose painted body the circle reaches: the nearest place on the
// centre line; a later line wins only when strictly closer.
std::optional<LinePlacePick> nearest_line_place(std::span<const VStrokeData> lines, std::span<const std::uint32_t> eligible,
                                                std::span<const BrushPreset> brushes, Vec2 at, float radius);
// The topmost line the click reaches: its painted body within `line_radius`, or one of its
// samples within `point_radius`.
std::optional<std::uint32_t> line_edit_focus_hit(std::span<const VStrokeData> lines, std::span<const BrushPreset> brushes,
                                                 Vec2 at, float line_radius, float point_radius);

// A running drag: the picked sample (0 for Pinch), the press point and where Pinch grabbed
// the line.
struct LineEditDragStart {
  LineEditMode mode = LineEditMode::MovePoint;
  std::uint32_t sample = 0;
  Vec2 press{};
  float grab = 0;
  float pinch_range = kDefaultPinchRange;
};
// The line as the drag shows it with the pointer at `pointer`: Move point puts the sample on
// the pointer (or on `snap`, another line's end found near it); Adjust width scales its width
// factor by 2 per 120 view pixels right of the press (within 0.02..20); Adjust opacity adds
// the run over 240 view pixels to its strength (within 0..1); Pinch pulls the stretch round the
// grab by the pointer's offset, fading out over the range and leaving both ends in place.
VStrokeData dragged_line(const VStrokeData& at_press, std::span<const BrushPreset> brushes, const LineEditDragStart& drag,
                         Vec2 pointer, float zoom, std::optional<Vec2> snap);

// A piece of `source` as a line of its own: its brush, colour and size, always open; it still
// starts (ends) where the drawn line did only when the source did and its first (last) sample
// is where the source's was.
VStrokeData line_from_piece(const VStrokeData& source, std::vector<VPoint> points);
// A run of the line's geometry (a cut or an erase keeps) as a piece of `source`. A drawn line
// often ends on a sample repeating the one before it (the pen lifted where it stopped); the
// run drops such a repeat, which would change how the untouched end is painted, so a run
// ending where an open source ends takes the source's own last sample back.
std::vector<VPoint> line_run_samples(const VStrokeData& source, std::span<const StrokePoint> run);
// The line with a sample added at `param`; with the sample `index` removed (none when fewer
// than 3 samples would leave no line); cut in two at `param` (none when a half is too short);
// simplified within `tolerance` (none when no sample goes).
std::vector<VPoint> line_with_point_added(const VStrokeData& line, std::span<const BrushPreset> brushes, float param);
std::optional<std::vector<VPoint>> line_without_point(const VStrokeData& line, std::uint32_t index);
std::optional<std::array<std::vector<VPoint>, 2>> line_split(const VStrokeData& line, std::span<const BrushPreset> brushes,
                                                             float param);
std::optional<std::vector<VPoint>> line_simplified(const VStrokeData& line, float tolerance);
// Line `a`'s dragged end joined onto line `b`'s found end: a's samples (reversed when its first
// was dragged) then b's (reversed when its last was found); the joined line keeps a's place and
// b leaves the list. None when the two ends belong to one line.
std::optional<std::vector<VStrokeData>> lines_connected(std::span<const VStrokeData> lines, LineEnd a, LineEnd b);

// Two presses make a double tap when the second comes under 0.35 s after the first (a clock
// that went back counts) and under 8 view pixels from it. The second press of a pair is not
// kept, so a third starts a new pair.
struct LineTap {
  double time = 0;
  Vec2 view{};
};
bool completes_double_tap(std::optional<LineTap>& last, double now, Vec2 view);

// The overlay's control points: how many samples of each line show (lines not `shown` none),
// within a budget of 4,000 points a frame.
inline constexpr std::size_t kLineEditPointBudget = 4000;
std::vector<std::size_t> line_edit_point_counts(std::span<const std::size_t> sample_counts, std::span<const bool> shown);

}  // namespace quoril
