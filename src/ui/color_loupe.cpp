/*
 * Places and draws a round magnifier showing a 9 by 9 block of pixels near the pointer. The layout
 * is worked out first, in points, and may be refused for lack of room; drawing then relies on its
 * centre, radius and clip rectangle.
 */
#include "ui/color_loupe.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

constexpr float kInset = 8.0f, kSmallestSide = 24.0f, kLargestRadius = 42.0f, kGap = 30.0f;

// A coordinate kept inside [lo, hi]; the middle of the free area when a value is not finite.
float placed(float v, float lo, float hi, float middle) {
  if (!std::isfinite(v) || !std::isfinite(lo) || !std::isfinite(hi)) return middle;
  // When the circle fills the free side, lo and hi meet and rounding can put hi just below lo,
  // which std::clamp does not allow.
  return std::clamp(v, lo, std::max(lo, hi));
}

}  // namespace

std::optional<LoupeLayout> loupe_layout(const UiRect& canvas, const UiRect& screen, std::array<float, 2> pointer,
                                        float ppp) {
  const UiRect free{{std::max(canvas.min.x, screen.min.x) + kInset, std::max(canvas.min.y, screen.min.y) + kInset},
                    {std::min(canvas.max.x, screen.max.x) - kInset, std::min(canvas.max.y, screen.max.y) - kInset}};
  const float w = free.width(), h = free.height();
  // Written as negated comparisons so that a NaN size is refused too.
  if (!(w >= kSmallestSide) || !(h >= kSmallestSide)) return std::nullopt;
  const float r = std::min(std::min(w, h) * 0.5f, kLargestRadius);
  const float scale = std::max(ppp, 0.1f);
  const UiPoint p{pointer[0] / scale, pointer[1] / scale};
  // With r = 42 the centre lies 72 points above the pointer, leaving 30 to the rim. A pointer at y
  // = 100 would put the top at -14, so the loupe goes below, to 172.
  float y = p.y - (r + kGap);
  if (y - r < free.min.y) y = p.y + (r + kGap);  // no room above the finger
  const UiPoint middle = free.center();
  return LoupeLayout{{placed(p.x, free.min.x + r, free.max.x - r, middle.x), placed(y, free.min.y + r, free.max.y - r, middle.y)},
                     r, free};
}

void draw_color_loupe(ImDrawList* list, const LoupeLayout& at, std::span<const std::uint8_t> pixels) {
  // Checked before the clip is pushed, so leaving early keeps push and pop paired, and the reads
  // below stay within the span.
  if (pixels.size() != kLoupeBytes) return;
  list->PushClipRect(ImVec2(at.clip.min.x, at.clip.min.y), ImVec2(at.clip.max.x, at.clip.max.y), false);
  const ImVec2 c(at.center.x, at.center.y);
  list->AddCircleFilled(c, at.radius, IM_COL32(32, 32, 32, 255));
  // The square's corners lie about 0.88 of the radius from the centre, so it stays inside the
  // disk.
  const float side = 1.24f * at.radius, cell = side / 9.0f;
  const ImVec2 o(c.x - side / 2, c.y - side / 2);
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 9; ++i) {
      const std::uint8_t* px = pixels.data() + (j * 9 + i) * 4;
      if (px[3] == 0) continue;  // transparent: the disk shows through
      const ImVec2 a(o.x + i * cell, o.y + j * cell);
      // The extra half point overlaps the next cell and hides seams between them.
      list->AddRectFilled(a, ImVec2(a.x + cell + 0.5f, a.y + cell + 0.5f), IM_COL32(px[0], px[1], px[2], px[3]));
    }
  // The sampled pixel framed on the inside: black under white.
  const ImVec2 f0(o.x + 4 * cell, o.y + 4 * cell), f1(o.x + 5 * cell, o.y + 5 * cell);
  // A stroke is centred on its path, so moving in by half its width keeps it within the cell.
  // White covers the outer 1.5 points and leaves 2 of black inside.
  for (const auto& [colour, width] : {std::pair{IM_COL32(0, 0, 0, 255), 3.5f}, std::pair{IM_COL32(255, 255, 255, 255), 1.5f}})
    list->AddRect(ImVec2(f0.x + width / 2, f0.y + width / 2), ImVec2(f1.x - width / 2, f1.y - width / 2), colour, 0.0f, 0,
                  width);
  list->AddCircle(c, at.radius, IM_COL32(235, 235, 235, 255), 0, 2.0f);
  list->PopClipRect();
}

}  // namespace quoril
