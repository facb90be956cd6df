#include "tools/crop/crop_box.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

namespace {

struct Span {
  float x0, y0, x1, y1;
};

Span ordered(const CropBox& box) {
  return {std::min(box.a.x, box.b.x), std::min(box.a.y, box.b.y), std::max(box.a.x, box.b.x),
          std::max(box.a.y, box.b.y)};
}

Vec2 lerp(Vec2 a, Vec2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

float clamp_or_centre(float v, float lo, float hi) { return lo <= hi ? std::clamp(v, lo, hi) : (lo + hi) * 0.5f; }

}  // namespace

void reset_crop_box(CropBox& box, bool document_live, std::uint32_t width, std::uint32_t height) {
  box = CropBox{};
  if (!document_live) return;
  box.state = kCropIdle;
  box.b = Vec2{float(width), float(height)};
}

bool crop_box_changed(const CropBox& box, bool crop_tool_active, std::uint32_t width, std::uint32_t height) {
  if (!crop_tool_active || box.state == kCropNoBox) return false;
  return std::abs(box.a.x) > 0.5f || std::abs(box.a.y) > 0.5f || std::abs(box.b.x - float(width)) > 0.5f ||
         std::abs(box.b.y - float(height)) > 0.5f;
}

std::int64_t crop_round(float v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(double(v));
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::uint32_t crop_edge_length(float lo, float hi) {
  const std::int64_t len = std::clamp<std::int64_t>(crop_round(hi - lo), kCropMinEdge, kCropMaxEdge);
  return static_cast<std::uint32_t>(len) & ~std::uint32_t{1};
}

std::optional<CropResize> crop_resize_of(const CropBox& box, std::uint32_t width, std::uint32_t height) {
  if (box.state == kCropNoBox) return std::nullopt;
  const Span s = ordered(box);
  CropResize r{crop_edge_length(s.x0, s.x1), crop_edge_length(s.y0, s.y1), 0, 0};
  if (std::abs(s.x0) <= 0.5f && std::abs(s.y0) <= 0.5f && r.width == width && r.height == height) return std::nullopt;
  // Negating the most negative value would overflow; a box that far out is clamped anyway.
  r.offset_x = -std::max(crop_round(s.x0), -std::numeric_limits<std::int64_t>::max());
  r.offset_y = -std::max(crop_round(s.y0), -std::numeric_limits<std::int64_t>::max());
  return r;
}

void crop_press(CropBox& box, Vec2 p, float window_per_canvas) {
  box.anchor = p;
  box.replaces_box = false;
  box.press_scale = window_per_canvas > 0.0f ? window_per_canvas : 1.0f;
  if (box.state != kCropNoBox) {
    const Span s = ordered(box);
    box.a = {s.x0, s.y0};
    box.b = {s.x1, s.y1};
    box.start_a = box.a;
    box.start_b = box.b;
    const float mx = (s.x0 + s.x1) * 0.5f, my = (s.y0 + s.y1) * 0.5f;
    // Top-left, top-middle, top-right, middle-left, middle-right, bottom-left, bottom-middle,
    // bottom-right: the first within reach wins.
    const std::array<std::array<std::int8_t, 2>, 8> dirs{{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
    const float scale = window_per_canvas > 0.0f ? window_per_canvas : 1.0f;
    for (const auto& d : dirs) {
      const float hx = d[0] < 0 ? s.x0 : d[0] > 0 ? s.x1 : mx;
      const float hy = d[1] < 0 ? s.y0 : d[1] > 0 ? s.y1 : my;
      if (std::hypot(hx - p.x, hy - p.y) * scale < kCropHandleReach) {
        box.state = kCropResize;
        box.dx = d[0];
        box.dy = d[1];
        return;
      }
    }
    if (p.x >= s.x0 && p.x <= s.x1 && p.y >= s.y0 && p.y <= s.y1) {
      box.state = kCropMove;
      return;
    }
  }
  // The box before the press stays on screen until the pointer drags a new one out.
  if (box.state == kCropNoBox) {
    box.a = box.b = p;
  } else {
    box.replaces_box = true;
  }
  box.state = kCropNew;
  box.dx = box.dy = 0;
}

bool crop_move(CropBox& box, Vec2 p) {
  const CropBox before = box;
  switch (box.state) {
    case kCropNew:
      // A click's jitter does not yet replace the box under it.
      if (box.replaces_box && !(box.a.x == box.anchor.x && box.a.y == box.anchor.y) &&
          std::hypot(p.x - box.anchor.x, p.y - box.anchor.y) * box.press_scale < kCropClickSlop)
        break;
      box.a = box.anchor;
      box.b = p;
      break;
    case kCropMove: {
      const Vec2 d{p.x - box.anchor.x, p.y - box.anchor.y};
      box.a = {box.start_a.x + d.x, box.start_a.y + d.y};
      box.b = {box.start_b.x + d.x, box.start_b.y + d.y};
      break;
    }
    case kCropResize:
      // The press left a = top-left and b = bottom-right.
      if (box.dx > 0) box.b.x = std::max(p.x, box.a.x + kCropMinGap);
      if (box.dx < 0) box.a.x = std::min(p.x, box.b.x - kCropMinGap);
      if (box.dy > 0) box.b.y = std::max(p.y, box.a.y + kCropMinGap);
      if (box.dy < 0) box.a.y = std::min(p.y, box.b.y - kCropMinGap);
      break;
    default: return false;
  }
  return box.a.x != before.a.x || box.a.y != before.a.y || box.b.x != before.b.x || box.b.y != before.b.y;
}

void crop_release(CropBox& box) {
  if (box.state == kCropNoBox) return;
  if (box.state == kCropNew && box.replaces_box) {
    const float w = std::abs(box.b.x - box.a.x) * box.press_scale, h = std::abs(box.b.y - box.a.y) * box.press_scale;
    const bool dragged = box.a.x == box.anchor.x && box.a.y == box.anchor.y;  // crop_move drew it
    if (!dragged || w < kCropClickSlop || h < kCropClickSlop) {
      box.a = box.start_a;
      box.b = box.start_b;
    }
  }
  box.replaces_box = false;
  const Span s = ordered(box);
  box.a = {s.x0, s.y0};
  box.b = {s.x1, s.y1};
  box.state = kCropIdle;
  box.dx = box.dy = 0;
}

CropQuad crop_corners(const CropBox& box) {
  const Span s = ordered(box);
  return {Vec2{s.x0, s.y0}, Vec2{s.x1, s.y0}, Vec2{s.x1, s.y1}, Vec2{s.x0, s.y1}};
}

std::array<std::array<Vec2, 2>, 4> crop_thirds(const CropQuad& q) {
  const auto& [p0, p1, p2, p3] = q;
  return {{{lerp(p0, p1, 1.0f / 3), lerp(p3, p2, 1.0f / 3)},
           {lerp(p0, p3, 1.0f / 3), lerp(p1, p2, 1.0f / 3)},
           {lerp(p0, p1, 2.0f / 3), lerp(p3, p2, 2.0f / 3)},
           {lerp(p0, p3, 2.0f / 3), lerp(p1, p2, 2.0f / 3)}}};
}

std::array<Vec2, 8> crop_handles(const CropQuad& q) {
  const auto& [p0, p1, p2, p3] = q;
  return {p0, p1, p2, p3, lerp(p0, p1, 0.5f), lerp(p1, p2, 0.5f), lerp(p2, p3, 0.5f), lerp(p3, p0, 0.5f)};
}

Vec2 crop_toolbar_position(Vec2 p2, Vec2 p3, Vec2 screen_min, Vec2 screen_max) {
  const Vec2 anchor{(p2.x + p3.x) * 0.5f, (p2.y + p3.y) * 0.5f + 14.0f};
  return {clamp_or_centre(anchor.x, screen_min.x + 40.0f, screen_max.x - 40.0f),
          clamp_or_centre(anchor.y, screen_min.y + 40.0f, screen_max.y - 24.0f)};
}

}  // namespace quoril
