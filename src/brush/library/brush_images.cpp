/*
 * Turns decoded RGBA pixels into a brush's tip and grain images, and adjusts those images later.
 * Functions that edit a preset fill a new record and then swap the preset's shared pointer to it.
 * Tip flips and inversion are baked into the pixels, with flags recording what has been applied.
 * Grain levels instead keep the unadjusted pixels as a source, so each change starts from them and
 * rounding losses do not add up.
 */
#include "brush/library/brush_images.h"

#include "common/pixel_resize.h"
#include "common/tip_mask.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// The image at most 512 on its longer side (each side at least 1), or itself.
PixelBuffer fit_image(std::uint32_t& w, std::uint32_t& h, std::span<const std::uint8_t> rgba) {
  const std::uint32_t longer = std::max(w, h);
  if (longer <= kBrushImageMaxSide) return {rgba.begin(), rgba.end()};
  // One factor for both sides keeps the proportions. A 2048x1 strip gives k = 0.25, so its height
  // rounds to 0 and the max lifts it to 1.
  const double k = static_cast<double>(kBrushImageMaxSide) / longer;
  const auto nw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(w * k)));
  const auto nh = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(h * k)));
  auto out = resample_rgba(rgba, w, h, nw, nh);
  // The sizes are in-out: the resampling above needs the old ones, and the caller allocates by the
  // new ones.
  w = nw;
  h = nh;
  return out;
}

bool size_matches(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
  // Widened before multiplying, because 65536 x 65536 x 4 would wrap to 0 in 32 bits.
  return w > 0 && h > 0 && rgba.size() == static_cast<std::uint64_t>(w) * h * 4;
}

double luma(const std::uint8_t* px) { return 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]; }

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

std::optional<TipImage> image_to_tip_coverage(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgba) {
  auto mask = tip_mask_from_image(width, height, rgba);
  if (!mask) return std::nullopt;
  return TipImage{mask->width, mask->height, std::move(mask->coverage)};
}

bool tip_has_shape(const TipImage& tip) {
  return std::any_of(tip.pixels.begin(), tip.pixels.end(), [](std::uint8_t v) { return v != 0; });
}

bool set_brush_tip_orientation(BrushPreset& brush, bool invert, bool flip_h, bool flip_v) {
  if (!brush.tip) return false;
  if (invert == brush.tip_invert && flip_h == brush.tip_flip_x && flip_v == brush.tip_flip_y) return false;
  const TipImage& old = *brush.tip;
  TipImage next{old.width, old.height, std::vector<std::uint8_t>(old.pixels.size())};
  // The pixels already carry the stored flags, so only a flag that differs is applied. With
  // tip_flip_x set and flip_h true, fh is false and the image is not mirrored back.
  const bool fv = flip_v != brush.tip_flip_y, fh = flip_h != brush.tip_flip_x, inv = invert != brush.tip_invert;
  const std::uint64_t w = old.width, h = old.height;
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint64_t sy = fv ? h - 1 - y : y;
    for (std::uint64_t x = 0; x < w; ++x) {
      const std::uint64_t sx = fh ? w - 1 - x : x;
      const std::uint8_t v = old.pixels[sy * w + sx];
      next.pixels[y * w + x] = inv ? static_cast<std::uint8_t>(255 - v) : v;
    }
  }
  // The reference old points into the record being replaced, which this may free, so it must not
  // be read afterwards.
  brush.tip = std::make_shared<const TipImage>(std::move(next));
  brush.tip_invert = invert;
  brush.tip_flip_x = flip_h;
  brush.tip_flip_y = flip_v;
  return true;
}

void set_brush_tip_image(BrushPreset& brush, std::optional<TipImage> tip) {
  brush.tip = tip ? std::make_shared<const TipImage>(std::move(*tip)) : nullptr;
  // The flags describe changes baked into the pixels, and a fresh image has none.
  brush.tip_invert = brush.tip_flip_x = brush.tip_flip_y = false;
}

GrainTexture make_grain_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                              bool dual) {
  GrainTexture g;
  if (!size_matches(width, height, rgba)) return g;
  const auto fitted = fit_image(width, height, rgba);
  const std::size_t n = static_cast<std::size_t>(width) * height;
  g.width = width;
  g.height = height;
  g.pixels.resize(n);
  // Adding 0.5 rounds to nearest, since to_byte truncates; white reaches 255.5 and is clamped to
  // 255. Alpha plays no part.
  for (std::size_t i = 0; i < n; ++i) g.pixels[i] = to_byte(luma(&fitted[i * 4]) + 0.5);
  g.strength = dual ? 1.0f : 0.8f;
  return g;
}

void apply_grain_levels(GrainTexture& image, bool invert, float b, float c) {
  if (invert || b != 0.0f || c != 0.0f) {
    // The first adjustment has no source yet, so the present pixels become it; later ones start
    // from the kept source.
    std::vector<std::uint8_t> source = image.source ? *image.source : image.pixels;
    // Contrast pivots on mid grey: 1 gives a slope of 3, and -1 gives 0, which turns every pixel
    // into 128. For byte 51 with b = 0 and c = -0.5, (0.2 - 0.5) * 0.5 + 0.5 = 0.35, stored as 89.
    const double k = c >= 0 ? 1.0 + 2.0 * c : 1.0 + c;
    for (std::size_t i = 0; i < source.size(); ++i) {
      const double x = invert ? 1.0 - source[i] / 255.0 : source[i] / 255.0;
      const double y = std::clamp((x + b - 0.5) * k + 0.5, 0.0, 1.0);
      image.pixels[i] = static_cast<std::uint8_t>(y * 255.0 + 0.5);
    }
    image.source = std::move(source);
  } else if (image.source) {
    image.pixels = std::move(*image.source);
    image.source.reset();
  }
  image.invert = invert;
  image.brightness = b;
  image.contrast = c;
}

GrainTexture derive_grain_image(const GrainTexture& image, bool invert, float brightness, float contrast) {
  GrainTexture out = image;
  if (out.source) out.pixels = std::move(*out.source);
  // A moved-from source still counts as present, so without this reset the levels would be
  // computed from its emptied pixels.
  out.source.reset();
  apply_grain_levels(out, invert, brightness, contrast);
  return out;
}

bool set_brush_grain_settings(BrushPreset& brush, const BrushGrainSettings& s) {
  if (s.slot > 1) return false;
  // A reference to the preset's own pointer, so the assignment below replaces the slot itself.
  SharedGrain& slot = s.slot == 0 ? brush.grain : brush.dual_tip;
  if (!slot) return false;
  // std::clamp lets NaN through, hence the fallback: neutral levels for brightness and contrast,
  // the present value for scale and depth.
  const auto clamp_or = [](float v, float lo, float hi, float fallback) {
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
  };
  GrainTexture next = derive_grain_image(*slot, s.invert, clamp_or(s.brightness, -1, 1, 0), clamp_or(s.contrast, -1, 1, 0));
  next.scale = clamp_or(s.scale, 0.05f, 16.0f, slot->scale);
  next.strength = clamp_or(s.depth, 0.0f, 1.0f, slot->strength);
  next.mode = static_cast<GrainMode>(std::min<std::uint8_t>(s.mode, 2));
  slot = std::make_shared<const GrainTexture>(std::move(next));
  return true;
}

std::string tip_set_import_text(const TipSetImport& r) {
  std::string lines;
  for (const std::string& s : r.skipped) {
    if (!lines.empty()) lines += '\n';
    lines += s;
  }
  return fmt::format("Added {} tip image(s); skipped {}:\n{}", r.added, r.skipped.size(), lines);
}

}  // namespace quoril
