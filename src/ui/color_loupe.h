// The colour loupe beside a held touch: a dark disk above the finger (below it near the top
// edge) showing the 9 x 9 pixels around the sampled one, each an enlarged cell, the centre
// pixel framed. The placement is a pure function; the painter draws what it returns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ui/gui/ui_rect.h"

struct ImDrawList;

namespace quoril {

inline constexpr std::size_t kLoupeBytes = 9 * 9 * 4;

struct LoupeLayout {
  UiPoint center;
  float radius = 0;
  UiRect clip;  // the free area the loupe stays inside
};

// Where the loupe goes for a finger at `pointer` (device pixels; `ppp` device pixels per
// point) over the canvas viewport inside the screen (points): inset 8 points, at most 42 points
// across the radius and half the smaller side of the free area, 30 points above the finger.
// None when the free area is smaller than 24 points either way.
std::optional<LoupeLayout> loupe_layout(const UiRect& canvas, const UiRect& screen, std::array<float, 2> pointer,
                                        float ppp);

// Paints the loupe: straight RGBA pixels, 9 rows of 9 from the top; any other length shows
// nothing.
void draw_color_loupe(ImDrawList* list, const LoupeLayout& at, std::span<const std::uint8_t> pixels);

}  // namespace quoril
