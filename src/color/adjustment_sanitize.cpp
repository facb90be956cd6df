/*
 * Repairs adjustment parameters, creates adjustments with starting values from a tag, and reads or
 * writes single parameters by channel number. Repair replaces non-finite numbers first and only
 * then clamps or sorts, since neither step copes with NaN. Channel reads and writes share one
 * lookup that yields a pointer into the adjustment and the allowed range. The channel table and
 * the display names both depend on the order of the alternatives in the AdjustmentKind variant, so
 * they must change together with it.
 */
#include "color/adjustment_sanitize.h"

#include "color/adjustments/color_lookup.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quoril {

namespace {

// Returns true when it replaced the value. Finite values pass however large they are; limits are
// applied separately by the callers.
template <class T>
bool fix(T& v, T fallback) {
  if (std::isfinite(v)) return false;
  v = fallback;
  return true;
}

// IEEE total order on finite values: only the two zeros differ from `<`.
bool total_less(float a, float b) {
  if (a < b) return true;
  if (a > b) return false;
  return std::signbit(a) && !std::signbit(b);
}

// Stable insertion sort of the first n items by key.
template <class T, class Key>
void insertion_sort(T* items, std::size_t n, Key key) {
  for (std::size_t i = 1; i < n; ++i) {
    T v = items[i];
    std::size_t j = i;
    while (j > 0 && total_less(key(v), key(items[j - 1]))) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = v;
  }
}

void sanitize_gradient_map(GradientMapData& g) {
  // Replaces the whole map, selection included. Refusing counts below 2 also keeps the n - 1
  // divisor below from being zero.
  if (g.stop_count < 2 || g.stop_count > 8) {
    g = new_gradient_map();
    return;
  }
  const std::size_t n = g.stop_count;
  for (std::size_t k = 0; k < n; ++k) {
    auto& p = g.stops[k].position;
    // A lost position falls back to even spacing: with 5 stops, stop 1 gets 0.25.
    fix(p, static_cast<float>(k) / static_cast<float>(n - 1));
    p = std::clamp(p, 0.0f, 1.0f);
  }
  bool unsorted = false;
  for (std::size_t k = 0; k + 1 < n; ++k) unsorted |= g.stops[k].position > g.stops[k + 1].position;
  if (unsorted) insertion_sort(g.stops.data(), n, [](const GradientMapStop& s) { return s.position; });
  // Limits the selection to the stops in use: with 3 stops, 7 becomes 2.
  g.selected_stop = std::min<std::uint8_t>(g.selected_stop, static_cast<std::uint8_t>(n - 1));
  // Positions past the count are only made finite, neither clamped nor sorted.
  for (std::size_t k = n; k < g.stops.size(); ++k) fix(g.stops[k].position, 0.0f);
}

}  // namespace

// Sets only the end point; the first point keeps its default value.
AdjCurve identity_curve() {
  AdjCurve c;
  c.count = 2;
  c.points[1] = {1.0f, 1.0f};
  return c;
}

GradientMapData new_gradient_map() {
  GradientMapData g;
  g.stop_count = 2;
  g.stops[1] = {1.0f, Rgb8{255, 255, 255}};
  return g;
}

// Returns whether anything was altered. A count outside 2 to 16 discards all the points, since
// there is no telling which of them are meant.
bool sanitize_curve(AdjCurve& c) {
  if (c.count < 2 || c.count > 16) {
    c = identity_curve();
    return true;
  }
  bool changed = false;
  const std::size_t n = c.count;
  for (std::size_t j = 0; j < n; ++j) {
    auto& p = c.points[j];
    changed |= fix(p.x, static_cast<float>(j) / static_cast<float>(n - 1));
    // Runs after x is repaired because y falls back to x, which puts the point on the diagonal.
    // With 3 points, a middle point of two NaNs becomes 0.5, 0.5.
    changed |= fix(p.y, p.x);
    const float x = std::clamp(p.x, 0.0f, 1.0f), y = std::clamp(p.y, 0.0f, 1.0f);
    changed |= x != p.x || y != p.y;
    p = {x, y};
  }
  bool unsorted = false;
  for (std::size_t j = 0; j + 1 < n; ++j) unsorted |= c.points[j].x > c.points[j + 1].x;
  if (unsorted) {
    insertion_sort(c.points.data(), n, [](const AdjCurvePoint& p) { return p.x; });
    changed = true;
  }
  // Unused points are reset as a pair if either coordinate is non-finite, and this too counts as a
  // change.
  for (std::size_t j = n; j < c.points.size(); ++j) {
    auto& p = c.points[j];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      p = {0.0f, 0.0f};
      changed = true;
    }
  }
  return changed;
}

// Works in place on the alternative held. Kinds without a branch, such as PosterizeData, are left
// as they are.
void sanitize_adjustment(AdjustmentKind& kind) {
  std::visit(
      [](auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, LevelsData>) {
          // Levels are only made finite here; the narrower ranges in channel_field apply just to
          // values written through a channel.
          fix(k.input_black, 0.0f);
          fix(k.input_white, 1.0f);
          fix(k.gamma, 1.0f);
          fix(k.output_black, 0.0f);
          fix(k.output_white, 1.0f);
        } else if constexpr (std::is_same_v<K, CurvesData>) {
          for (auto& curve : k.curves) sanitize_curve(curve);
        } else if constexpr (std::is_same_v<K, BrightnessContrastData>) {
          fix(k.brightness, 0.0f);
          fix(k.contrast, 0.0f);
        } else if constexpr (std::is_same_v<K, ColorBalanceData>) {
          for (auto* shifts : {&k.shadows, &k.midtones, &k.highlights})
            for (auto& v : *shifts) fix(v, 0.0f);
        } else if constexpr (std::is_same_v<K, GradientMapData>) {
          sanitize_gradient_map(k);
        } else if constexpr (std::is_same_v<K, ThresholdData>) {
          fix(k.level, 0.5f);
        } else if constexpr (std::is_same_v<K, HslData>) {
          fix(k.hue, 0.0f);
          fix(k.saturation, 0.0f);
          fix(k.lightness, 0.0f);
        } else if constexpr (std::is_same_v<K, ExposureData>) {
          fix(k.exposure, 0.0f);
          fix(k.offset, 0.0f);
          fix(k.gamma, 1.0f);
        } else if constexpr (std::is_same_v<K, BlackWhiteData>) {
          for (auto& v : k.tint_color) fix(v, 0.0);
        } else if constexpr (std::is_same_v<K, GaussianBlurData>) {
          fix(k.radius, 0.0f);
          // Clamping would let NaN through, so fix goes first. It also means an infinite radius
          // becomes 0, not 85.
          k.radius = std::clamp(k.radius, 0.0f, 85.0f);
        } else if constexpr (std::is_same_v<K, MotionBlurData>) {
          fix(k.angle, 0.0f);
          k.distance = std::min<std::uint32_t>(k.distance, 128);
        } else if constexpr (std::is_same_v<K, SharpenData>) {
          fix(k.amount, 1.0f);
          k.amount = std::clamp(k.amount, 0.0f, 4.0f);
          fix(k.radius, 2.0f);
          k.radius = std::clamp(k.radius, 0.5f, 32.0f);
        } else if constexpr (std::is_same_v<K, MedianData>) {
          // The radius ends up as 1 or 2: 0 becomes 1 and 7 becomes 2.
          k.radius = k.radius == 0 ? 1 : std::min<std::uint32_t>(k.radius, 2);
        }
      },
      kind);
}

// The cases are variant positions, so inserting an alternative before one of them shifts its
// meaning.
bool adjustment_has_channel(const AdjustmentKind& kind, std::uint8_t t) {
  switch (kind.index()) {
    case 0: return t >= 18 && t <= 22;   // Levels
    case 2: return t == 10 || t == 11;   // Brightness / Contrast
    case 4: return t == 24;              // Posterize
    case 7: return t == 23;              // Threshold
    case 8: return t >= 15 && t <= 17;   // Hue / Saturation
    case 9: return t >= 12 && t <= 14;   // Exposure
    default: return false;
  }
}

namespace {

// The parameter a channel type drives and the range a keyed value is clamped to.
struct ChannelField {
  // One of value and count is set and the other is null. Both point into the adjustment, so they
  // last only while it lives and holds the same alternative.
  float* value = nullptr;
  std::uint32_t* count = nullptr;  // Posterize levels
  float lo = 0, hi = 0;
};

std::optional<ChannelField> channel_field(AdjustmentKind& kind, std::uint8_t t) {
  // This check lets the later branches skip their own: the default case for Levels can only be
  // channel 22.
  if (!adjustment_has_channel(kind, t)) return std::nullopt;
  if (auto* l = std::get_if<LevelsData>(&kind)) {
    switch (t) {
      case 18: return ChannelField{&l->input_black, nullptr, 0, 1};
      case 19: return ChannelField{&l->input_white, nullptr, 0, 1};
      case 20: return ChannelField{&l->gamma, nullptr, 0.1f, 9.99f};
      case 21: return ChannelField{&l->output_black, nullptr, 0, 1};
      default: return ChannelField{&l->output_white, nullptr, 0, 1};
    }
  }
  if (auto* b = std::get_if<BrightnessContrastData>(&kind))
    return ChannelField{t == 10 ? &b->brightness : &b->contrast, nullptr, -1, 1};
  if (auto* p = std::get_if<PosterizeData>(&kind)) return ChannelField{nullptr, &p->levels, 2, 255};
  if (auto* th = std::get_if<ThresholdData>(&kind)) return ChannelField{&th->level, nullptr, 0, 1};
  if (auto* h = std::get_if<HslData>(&kind)) {
    if (t == 15) return ChannelField{&h->hue, nullptr, -180, 180};
    return ChannelField{t == 16 ? &h->saturation : &h->lightness, nullptr, -1, 1};
  }
  auto& e = std::get<ExposureData>(kind);
  if (t == 12) return ChannelField{&e.exposure, nullptr, -20, 20};
  if (t == 13) return ChannelField{&e.offset, nullptr, -0.5f, 0.5f};
  return ChannelField{&e.gamma, nullptr, 0.01f, 9.99f};
}

}  // namespace

std::optional<float> adjustment_channel_value(const AdjustmentKind& kind, std::uint8_t t) {
  // channel_field needs a mutable adjustment, so a const one is copied and read before the copy
  // goes away.
  AdjustmentKind copy = kind;
  const auto f = channel_field(copy, t);
  if (!f) return std::nullopt;
  return f->value ? *f->value : static_cast<float>(*f->count);
}

bool apply_adjustment_channel(AdjustmentKind& kind, std::uint8_t t, float value) {
  const auto f = channel_field(kind, t);
  if (!f) return false;
  // NaN is the one value unequal to itself and becomes the lower limit, so a NaN hue is stored as
  // -180. Clamping before rounding keeps Posterize levels within 2 to 255; 5.5 is stored as 6.
  const float v = value == value ? std::clamp(value, f->lo, f->hi) : f->lo;
  if (f->value) *f->value = v;
  else *f->count = static_cast<std::uint32_t>(std::round(v));
  return true;
}

// Tags 1 to 20 follow the order of the display names below, and any other tag, 0 included, gives
// Levels.
AdjustmentKind new_adjustment(std::uint16_t tag) {
  switch (tag) {
    case 1: {
      CurvesData c;
      for (auto& curve : c.curves) curve = identity_curve();
      return c;
    }
    case 2: return BrightnessContrastData{};
    case 3: {
      ColorBalanceData c;
      c.preserve_luminosity = false;
      return c;
    }
    case 4: return PosterizeData{6};
    case 5: return new_gradient_map();
    case 6: return InvertData{};
    case 7: return ThresholdData{0.5f};
    case 8: return HslData{};
    case 9: return ExposureData{};
    case 10: {
      BlackWhiteData b{40, 60, 40, 60, 20, 80, false, {}};
      b.tint_color = {225.00045776367188, 211.00067138671875, 179.00115966796875};
      return b;
    }
    case 11: return VibranceData{};
    case 12: return identity_color_lookup();
    case 13: return ModernBrightnessContrastData{};
    case 14: return PhotoFilterData{6706, 3200, 12000, 25, true};
    case 15: return SelectiveColorData{};
    case 16: {
      ChannelMixerData m;
      // Only the diagonal is set: rows[2][2] becomes 100 while rows[2][0] keeps its default.
      for (std::size_t r = 0; r < 4; ++r) m.rows[r][r] = 100;
      return m;
    }
    case 17: return GaussianBlurData{8.0f};
    case 18: return MotionBlurData{0.0f, 24};
    case 19: return SharpenData{1.0f, 2.0f, false, 0};
    case 20: return MedianData{1};
    default: return LevelsData{};
  }
}

const char* adjustment_display_name(const AdjustmentKind& kind) {
  static constexpr const char* kNames[] = {
      "Levels", "Curves", "Brightness / Contrast", "Color Balance", "Posterize",
      "Gradient Map", "Invert", "Threshold", "Hue / Saturation", "Exposure", "Black & White",
      "Vibrance", "Color Lookup", "Brightness / Contrast (Photoshop)", "Photo Filter",
      "Selective Color", "Channel Mixer", "Gaussian Blur", "Motion Blur", "Sharpen", "Median"};
  // Indexed by variant position, so a new alternative needs its name at the same place in the
  // table.
  return kNames[kind.index()];
}

}  // namespace quoril
