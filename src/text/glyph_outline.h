// A glyph's outline as curves, for text that is turned into editable paths rather than
// pixels. Quadratic pieces come out raised to cubics, so every segment has the same shape.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "text/font_registry.h"

namespace quoril {

// One closed contour: the start point, then for each segment its two control points and its
// end point. Pixels from the glyph's origin, y up.
struct GlyphContour {
  std::vector<std::array<float, 2>> points;
};

// The glyph's contours at `scale` pixels per font unit; empty for a glyph without an outline
// (a space, a bitmap-only glyph, an id the face lacks) or a scale that is not finite.
// `embolden` widens every stroke of the glyph by that many font units, half on each side, as
// a bold face is synthesized from a lighter one.
std::vector<GlyphContour> glyph_outline(const LoadedFont& face, std::uint32_t glyph, double scale,
                                        double embolden = 0);

}  // namespace quoril
