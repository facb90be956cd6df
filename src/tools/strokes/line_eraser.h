// The Eraser on an editable stroke layer: it cuts lines instead of pixels. Each pointer move is
// an eraser segment with the eraser's radius; every line whose painted body the disc reaches
// along it is cut by the mode (the touched stretch, the stretch up to the nearest crossings
// with other lines or itself, or the whole line). The pieces that survive become open lines
// with the cut line's brush and colour, in the cut line's place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/strokes/recorded_lines.h"
#include "brush/strokes/stroke_crossings.h"
#include "brush/strokes/stroke_erase.h"

namespace quoril {

enum class LineEraseMode : std::uint8_t { TouchedAreas = 0, UpToIntersection = 1, WholeLine = 2 };

struct LineEraseOutcome {
  std::vector<VStrokeData> lines;  // the list after the cut
  std::optional<StrokeBox> dirty;  // what must be painted again; none when nothing changed
  bool fell_back = false;          // the crossing budget ran out: touched areas were erased instead
};

// The parameter intervals of the line that a disc of radius `r` swept from `from` to `to`
// reaches, rising; sampled every 1.5 px along the smoothed centre line.
std::vector<ParamInterval> touched_line_intervals(const VectorStroke& line, Vec2 from, Vec2 to, float r);

// The intervals to erase so that the touched stretches are cut back to the nearest places where
// the layer's lines (`layer`, the line itself at `self` among them) cross it, each surviving
// end reaching into the crossing line as far as its margin allows (a loop keeps its untouched
// arcs between crossings, one of them across its seam). None when the budget ran out.
std::optional<std::vector<ParamInterval>> intervals_up_to_crossings(std::span<const VectorStroke> layer,
                                                                    std::size_t self,
                                                                    std::span<const ParamInterval> touched,
                                                                    CrossingBudget& budget);

// One eraser segment over the layer's lines. `r` is at least 0.5.
LineEraseOutcome erase_lines_along(std::span<const VStrokeData> lines, std::span<const BrushPreset> brushes, Vec2 from,
                                   Vec2 to, float r, LineEraseMode mode);

}  // namespace quoril
