/*
 * Walks the corners between the pixels of a scalar field and returns closed lines where the
 * interpolated field passes 0.5. The scan tries the four entry sides at each corner in raster
 * order; from an unused start, the walk classifies the four surrounding pixels, looks up the exit
 * side, places a point on it and moves on until it is back at its start. Reads beyond the field
 * give 0, which closes outlines that touch the border.
 */
#include "vector/trace/contour_trace.h"

#include <algorithm>
#include <cmath>

namespace quoril {

// Outside the saddles each case accepts one entry side, which fixes the direction with the inside
// on the right hand: case 1 (top-left inside) goes in at the top and out at the left. The empty
// result tells trace_contours that no outline starts through that side.
std::optional<std::uint8_t> marching_squares_step(std::uint8_t c, std::uint8_t entry, float mean) {
  constexpr std::uint8_t T = 0, R = 1, B = 2, L = 3;
  auto rule = [&](std::uint8_t from, std::uint8_t to) -> std::optional<std::uint8_t> {
    if (entry == from) return to;
    return std::nullopt;
  };
  const bool joined = mean >= 0.5f;
  switch (c) {
    case 1: return rule(T, L);
    case 2: return rule(R, T);
    case 3: return rule(R, L);
    case 4: return rule(B, R);
    // Joined, the line cuts off the two outside corners (top to right, bottom to left); otherwise
    // it cuts off the two inside ones.
    case 5:
      if (joined) return entry == T ? std::optional<std::uint8_t>(R) : rule(B, L);
      return entry == T ? std::optional<std::uint8_t>(L) : rule(B, R);
    case 6: return rule(B, T);
    case 7: return rule(B, L);
    case 8: return rule(L, B);
    case 9: return rule(T, B);
    case 10:
      if (joined) return entry == R ? std::optional<std::uint8_t>(B) : rule(L, T);
      return entry == R ? std::optional<std::uint8_t>(T) : rule(L, B);
    case 11: return rule(R, B);
    case 12: return rule(L, R);
    case 13: return rule(T, R);
    case 14: return rule(L, T);
    default: return std::nullopt;
  }
}

namespace {

struct FieldView {
  // Coordinates are signed because a corner at x = 0 asks for the pixel at x = -1.
  std::span<const float> field;
  std::ptrdiff_t width, height;
  float at(std::ptrdiff_t x, std::ptrdiff_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0.0f;
    return field[std::size_t(y * width + x)];
  }
  bool inside(std::ptrdiff_t x, std::ptrdiff_t y) const { return at(x, y) >= 0.5f; }
  std::uint8_t vertex_case(std::ptrdiff_t x, std::ptrdiff_t y) const {
    return std::uint8_t((inside(x - 1, y - 1) ? 1 : 0) | (inside(x, y - 1) ? 2 : 0) | (inside(x, y) ? 4 : 0) |
                        (inside(x - 1, y) ? 8 : 0));
  }
  float mean(std::ptrdiff_t x, std::ptrdiff_t y) const {
    return (at(x - 1, y - 1) + at(x, y - 1) + at(x, y) + at(x - 1, y)) / 4.0f;
  }
};

// The crossing on side `side` of vertex (x, y), between the centres of the two pixels
// flanking that side.
VectorPoint crossing(const FieldView& f, std::ptrdiff_t x, std::ptrdiff_t y, std::uint8_t side) {
  std::ptrdiff_t ax, ay, bx, by;
  switch (side) {
    case 0: ax = x - 1, ay = y - 1, bx = x, by = y - 1; break;
    case 1: ax = x, ay = y - 1, bx = x, by = y; break;
    case 2: ax = x - 1, ay = y, bx = x, by = y; break;
    default: ax = x - 1, ay = y - 1, bx = x - 1, by = y; break;
  }
  const float a = f.at(ax, ay), b = f.at(bx, by);
  // Linear interpolation to 0.5: a = 0 and b = 0.8 give t = 0.625. Nearly equal values would
  // divide by almost zero, so they take the middle.
  float t = std::fabs(b - a) < 1e-12f ? 0.5f : std::clamp((0.5f - a) / (b - a), 0.0f, 1.0f);
  // NaN passes through std::clamp unchanged and is caught here.
  if (t != t) t = 0.5f;
  const float x0 = float(ax) + 0.5f, y0 = float(ay) + 0.5f, x1 = float(bx) + 0.5f, y1 = float(by) + 0.5f;
  return {x0 + t * (x1 - x0), y0 + t * (y1 - y0)};
}

}  // namespace

std::vector<TraceContour> trace_contours(std::span<const float> field, std::size_t width, std::size_t height) {
  std::vector<TraceContour> out;
  if (width == 0 || height == 0 || field.size() < width * height) return out;
  const FieldView f{field, std::ptrdiff_t(width), std::ptrdiff_t(height)};
  const std::size_t vw = width + 1, vh = height + 1;
  // One bit per entry side, not one flag per corner: a saddle is passed twice.
  std::vector<std::uint8_t> visited(vw * vh, 0);
  for (std::size_t sy = 0; sy < vh; ++sy) {
    for (std::size_t sx = 0; sx < vw; ++sx) {
      const std::uint8_t start_case = f.vertex_case(std::ptrdiff_t(sx), std::ptrdiff_t(sy));
      if (start_case == 0 || start_case == 15) continue;
      for (std::uint8_t start_entry = 0; start_entry < 4; ++start_entry) {
        if (visited[sy * vw + sx] & (1u << start_entry)) continue;
        if (!marching_squares_step(start_case, start_entry, f.mean(std::ptrdiff_t(sx), std::ptrdiff_t(sy)))) continue;
        TraceContour contour;
        std::ptrdiff_t x = std::ptrdiff_t(sx), y = std::ptrdiff_t(sy);
        std::uint8_t entry = start_entry;
        bool complete = false;
        // A 1 x 1 field holding 1 starts at corner (0, 0) with case 4 and yields (0.5, 0), (1,
        // 0.5), (0.5, 1), (0, 0.5).
        while (true) {
          const auto exit = marching_squares_step(f.vertex_case(x, y), entry, f.mean(x, y));
          if (!exit) break;
          visited[std::size_t(y) * vw + std::size_t(x)] |= std::uint8_t(1u << entry);
          contour.push_back(crossing(f, x, y, *exit));
          switch (*exit) {
            case 0: --y, entry = 2; break;
            case 1: ++x, entry = 3; break;
            case 2: ++y, entry = 0; break;
            default: --x, entry = 1; break;
          }
          if (x < 0 || y < 0 || x >= std::ptrdiff_t(vw) || y >= std::ptrdiff_t(vh)) break;
          // The entry side is compared too, since a saddle start can be passed on its other branch
          // before the outline closes.
          if (x == std::ptrdiff_t(sx) && y == std::ptrdiff_t(sy) && entry == start_entry) {
            complete = true;
            break;
          }
        }
        if (complete && contour.size() >= 3) out.push_back(std::move(contour));
      }
    }
  }
  return out;
}

}  // namespace quoril
