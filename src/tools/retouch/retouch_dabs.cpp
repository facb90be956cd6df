/*
 * Blends a source buffer into the canvas under one dab at a time and supplies the falloff of round
 * tips. clone_dab clips the dab to a pixel box, derives at most one colour shift for the whole
 * dab, then weighs each pixel by tip shape times opacity and mixes it towards the offset source
 * pixel. No state is kept between calls, so a stroke's source buffer must come from the caller
 * unchanged for each dab.
 */
#include "tools/retouch/retouch_dabs.h"

#include "common/stroke_preview_sampling.h"

#include <algorithm>
#include <cmath>

namespace quoril {
namespace {

struct Box {
  std::int64_t x0, y0, x1, y1;  // inclusive
};

// How far the dab's shape reaches from its centre: the bitmap tip's frame, else the radius.
float shape_reach(const Dab& dab, const TipImage* tip) { return tip ? tip_shape_reach(dab, *tip) : dab.radius; }

// The dab's pixel box clipped to the canvas; none for a refused or off-canvas dab.
std::optional<Box> dab_box(const RetouchCanvas& c, const Dab& dab, const TipImage* tip) {
  if (!std::isfinite(dab.x) || !std::isfinite(dab.y) || !std::isfinite(dab.radius) || !(dab.radius > 0.0f) ||
      !std::isfinite(dab.opacity) || !(dab.opacity > 0.0f) || c.width == 0 || c.height == 0)
    return std::nullopt;
  const float reach = shape_reach(dab, tip);
  if (!(reach > 0.0f)) return std::nullopt;
  const Box b{std::max<std::int64_t>(std::int64_t(std::floor(dab.x - reach)), 0),
              std::max<std::int64_t>(std::int64_t(std::floor(dab.y - reach)), 0),
              std::min<std::int64_t>(std::int64_t(std::ceil(dab.x + reach)), std::int64_t{c.width} - 1),
              std::min<std::int64_t>(std::int64_t(std::ceil(dab.y + reach)), std::int64_t{c.height} - 1)};
  // An off-canvas dab shows up here as a reversed box: x = -20 with reach 5 clips to x0 = 0 and x1
  // = -15.
  if (b.x0 > b.x1 || b.y0 > b.y1) return std::nullopt;
  return b;
}

PixelRect rect_of(const Box& b) {
  return {std::uint64_t(b.x0), std::uint64_t(b.y0), std::uint64_t(b.x1), std::uint64_t(b.y1)};
}

// The tip's shape at pixel (x, y): the bitmap tip in its frame, else the round tip, turned and
// squeezed by the dab's angle and roundness.
float shape_at(const Dab& dab, const TipImage* tip, std::int64_t x, std::int64_t y) {
  // Distances run from the pixel's centre, hence the half.
  const float dx = float(x) + 0.5f - dab.x, dy = float(y) + 0.5f - dab.y;
  if (tip) return tip_shape_at(dab, *tip, dx, dy);
  if (!(dab.roundness < 1.0f)) return round_tip_weight(std::hypot(dx, dy), dab.radius, dab.hardness);
  const float c = std::cos(dab.angle), s = std::sin(dab.angle);
  // The offset is turned into the dab's own axes and its cross axis stretched, so at roundness 0.5
  // a pixel 4 across counts as 8 away. The floor of 0.05 limits the stretch to 20 times.
  const float k = 1.0f / std::clamp(dab.roundness, 0.05f, 1.0f);
  return round_tip_weight(std::hypot(dx * c + dy * s, (dy * c - dx * s) * k), dab.radius, dab.hardness);
}

float weight_at(const Dab& dab, const TipImage* tip, std::int64_t x, std::int64_t y) {
  return shape_at(dab, tip, x, y) * std::min(dab.opacity, 1.0f);
}

std::uint8_t* at(const RetouchCanvas& c, std::int64_t x, std::int64_t y) {
  return c.pixels.data() + (std::size_t(y) * c.width + std::size_t(x)) * 4;
}

// Mixes pixel `p` towards `to` (premultiplied floats) by `w`; true when a byte changed.
bool mix_into(std::uint8_t* p, const float* to, float w) {
  bool changed = false;
  for (int k = 0; k < 4; ++k) {
    // With p = 100, to = 200 and w = 0.25 the byte becomes 125. A step under half a level rounds
    // back to the old byte and does not count as a change.
    const float v = float(p[k]) + (std::clamp(to[k], 0.0f, 255.0f) - float(p[k])) * w;
    const auto b = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
    changed |= b != p[k];
    p[k] = b;
  }
  return changed;
}

}  // namespace

float round_tip_weight(float d, float r, float hardness) {
  if (!(r > 0.0f) || !std::isfinite(d)) return 0.0f;
  const float h = std::isfinite(hardness) ? std::clamp(hardness, 0.0f, 1.0f) : 0.0f;
  // Even at full hardness a half-pixel ramp remains for a smooth rim: r = 10 gives an inner radius
  // of 9.5, and hardness 0.5 gives 5.
  const float inner = std::min(std::max(r - 0.5f, 0.0f), r * h);
  if (d <= inner) return 1.0f;
  if (d >= r) return 0.0f;
  const float t = (d - inner) / std::max(r - inner, 0.001f);
  return std::clamp(1.0f - (3.0f - 2.0f * t) * t * t, 0.0f, 1.0f);
}

TipImage smudge_round_tip(float hardness) {
  const float h = std::isfinite(hardness) ? std::clamp(hardness, 0.0f, 1.0f) : 0.0f;
  const float inner = std::clamp(64.0f * h, 0.0f, 63.5f);
  const float falloff = std::max(64.0f - inner, 0.001f);
  TipImage tip{128, 128, std::vector<std::uint8_t>(128 * 128)};
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const float d = std::hypot(float(x) + 0.5f - 64.0f, float(y) + 0.5f - 64.0f);
      float v = 0.0f;
      if (d <= inner) {
        v = 255.0f;
      } else if (d < 64.0f) {
        // At hardness 0.5 the fall runs from 32 to 64, so d = 48 gives t = 0.5 and a byte of 128.
        const float t = (d - inner) / falloff;
        v = std::round(255.0f * (1.0f - (3.0f - 2.0f * t) * t * t));
      }
      tip.pixels[std::size_t(y) * 128 + std::size_t(x)] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  return tip;
}

std::uint32_t blur_reach(float blur_radius, float brush_size) {
  const float r = blur_radius > 0.0f ? blur_radius : brush_size / 6.0f;
  const float rounded = std::round(r);  // half away from zero
  // The cap is applied before the cast, so a huge radius never reaches the integer conversion; NaN
  // fails the first test and ends as 1. A size of 15 without a blur radius gives 2.5, rounded to
  // 3.
  std::uint32_t reach = !(rounded > 0.0f) ? 0u : (rounded >= 24.0f ? 24u : std::uint32_t(rounded));
  return reach == 0 ? 1u : reach;
}

std::optional<PixelRect> clone_dab(RetouchCanvas c, std::span<const std::uint8_t> source, const Dab& dab,
                                   std::int32_t dx, std::int32_t dy, bool heal, const TipImage* tip) {
  const auto box = dab_box(c, dab, tip);
  if (!box || source.size() < std::size_t{c.width} * c.height * 4) return std::nullopt;
  std::array<float, 3> shift{};
  bool shifted = false;
  if (heal) {
    // Both means read the source buffer, not the canvas, so earlier dabs of the stroke cannot feed
    // back into the shift. If either mean is missing, the dab falls back to a plain clone.
    const auto dst = average_disk_color(source, c.width, c.height, dab.x, dab.y, dab.radius, 0, 0);
    const auto src = average_disk_color(source, c.width, c.height, dab.x, dab.y, dab.radius, dx, dy);
    if (dst && src) {
      shift = {dst->red - src->red, dst->green - src->green, dst->blue - src->blue};
      shifted = true;
    }
  }
  bool changed = false;
  for (std::int64_t y = box->y0; y <= box->y1; ++y) {
    const std::int64_t sy = y + dy;
    // Pixels whose source would lie off the canvas keep their old value; the source is not wrapped
    // or clamped.
    if (sy < 0 || sy >= std::int64_t{c.height}) continue;
    for (std::int64_t x = box->x0; x <= box->x1; ++x) {
      const std::int64_t sx = x + dx;
      if (sx < 0 || sx >= std::int64_t{c.width}) continue;
      const float w = weight_at(dab, tip, x, y);
      if (w <= 0.0f) continue;
      const std::uint8_t* s = source.data() + (std::size_t(sy) * c.width + std::size_t(sx)) * 4;
      float to[4] = {float(s[0]), float(s[1]), float(s[2]), float(s[3])};
      if (shifted && s[3] > 0) {
        const float a = float(s[3]);
        // The shift is in straight colour, so the pixel is unpremultiplied, shifted and
        // premultiplied again: 64 at alpha 128 is 127.5, plus 20 is 147.5, back to about 74.
        // Clamping before the last step keeps colour at or below alpha, and the alpha test above
        // avoids dividing by zero.
        for (int k = 0; k < 3; ++k) to[k] = std::clamp(to[k] * 255.0f / a + shift[k], 0.0f, 255.0f) * a / 255.0f;
      }
      changed |= mix_into(at(c, x, y), to, w);
    }
  }
  if (!changed) return std::nullopt;
  // The whole clipped box is reported once a byte has changed, not the tight bounds of the change.
  return rect_of(*box);
}

}  // namespace quoril
