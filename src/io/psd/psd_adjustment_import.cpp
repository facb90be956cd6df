#include "io/psd/psd_adjustment_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <span>

#include "color/adjustment_sanitize.h"
#include "color/adjustments/color_lookup.h"
#include "color/adjustments/rasterize_adjustment.h"
#include "color/adjustments/tone_tables.h"
#include "color/filters/filter_pixels.h"
#include "descriptor/action_descriptor.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_cursor.h"
#include "io/psd/psd_descriptor_colour.h"
#include "io/psd/psd_descriptor_fields.h"
#include "io/psd/psd_fill_import.h"
#include "io/psd/psd_layer_record.h"

namespace quoril {

namespace {

using Payload = std::span<const std::uint8_t>;

struct KeyName {
  const char* key;
  const char* name;
};
constexpr std::array<KeyName, 17> kAdjustmentKeys{{{"levl", "Levels"},
                                                   {"curv", "Curves"},
                                                   {"brit", "Brightness/Contrast"},
                                                   {"blnc", "Color Balance"},
                                                   {"post", "Posterize"},
                                                   {"grdm", "Gradient Map"},
                                                   {"nvrt", "Invert"},
                                                   {"thrs", "Threshold"},
                                                   {"hue2", "Hue/Saturation"},
                                                   {"hue ", "Hue/Saturation"},
                                                   {"expA", "Exposure"},
                                                   {"blwh", "Black & White"},
                                                   {"vibA", "Vibrance"},
                                                   {"clrL", "Color Lookup"},
                                                   {"phfl", "Photo Filter"},
                                                   {"selc", "Selective Color"},
                                                   {"mixr", "Channel Mixer"}}};
constexpr std::size_t kCurvePointsMax = 16;
constexpr std::size_t kGradientStopsMax = 8;

std::uint16_t u16_at(Payload p, std::size_t at) { return psd_be16(p.data() + at); }
std::int16_t i16_at(Payload p, std::size_t at) { return static_cast<std::int16_t>(psd_be16(p.data() + at)); }
std::uint32_t u32_at(Payload p, std::size_t at) { return psd_be32(p.data() + at); }
float f32_at(Payload p, std::size_t at) { return std::bit_cast<float>(psd_be32(p.data() + at)); }

// A decoder's outcome: the kind, or a failure with a reason (empty: "malformed").
using Decoded = std::expected<AdjustmentKind, std::string>;
std::unexpected<std::string> malformed() { return std::unexpected(std::string()); }

struct Context {
  std::string_view layer;
  std::vector<std::string>& notes;
  std::span<const std::uint8_t> blocks;  // the record's additional information
  std::size_t start = 0;
  PsdToneChannels channels = PsdToneChannels::Rgb;
  bool psb = false;  // the large form, whose long keys have 8-byte lengths
  bool single_channel() const { return channels == PsdToneChannels::Single; }
  // A CMYK document's black-plate setting, which the RGB picture cannot take.
  void note_black(std::string_view kind) const {
    notes.push_back(fmt::format("\"{}\" is a {} layer with a setting for the black plate. Quoril works on the "
                                "document's colours as red, green and blue, so that setting was not kept.",
                                layer, kind));
  }
};

bool photoshop_layer(const Context& c);
std::optional<HslData> own_hue_saturation(const Context& c);

// One Levels record: input black and white, output black and white (0..255) and gamma
// (hundredths), at `at`.
LevelsData levels_record(Payload p, std::size_t at) {
  LevelsData d;
  d.input_black = std::min<std::uint16_t>(u16_at(p, at), 255) / 255.0f;
  d.input_white = std::min<std::uint16_t>(u16_at(p, at + 2), 255) / 255.0f;
  d.output_black = std::min<std::uint16_t>(u16_at(p, at + 4), 255) / 255.0f;
  d.output_white = std::min<std::uint16_t>(u16_at(p, at + 6), 255) / 255.0f;
  d.gamma = std::clamp<std::uint16_t>(u16_at(p, at + 8), 10, 999) / 100.0f;
  return d;
}

// A curve's value at `x`, straight between its points: close enough to compose two curves
// sampled as densely as a curve holds.
float curve_value(const AdjCurve& curve, float x) {
  if (curve.count == 0) return x;
  if (x <= curve.points[0].x) return curve.points[0].y;
  for (std::size_t i = 1; i < curve.count; ++i) {
    const AdjCurvePoint a = curve.points[i - 1], b = curve.points[i];
    if (x <= b.x) return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y;
  }
  return curve.points[curve.count - 1].y;
}

bool levels_identity(const LevelsData& d) { return d == LevelsData{}; }

float levels_transfer(const LevelsData& l, float x) {
  const float t = std::clamp((x - l.input_black) / std::max(l.input_white - l.input_black, 0.001f), 0.0f, 1.0f);
  return std::clamp(l.output_black + (l.output_white - l.output_black) * std::pow(t, 1.0f / l.gamma), 0.0f, 1.0f);
}

// A tone curve for `f` within the points a curve holds. Evenly spaced samples round off the
// corners a Levels range puts at its input black and white (up to 10 levels off beside them);
// a curve through the ends and those corners, with the byte it strays furthest at added one
// at a time, keeps them. Whichever of the two strays least is kept.
template <typename F>
AdjCurve sampled_curve(F f, std::initializer_list<float> corners = {}) {
  const auto worst = [&](const AdjCurve& curve, float* where) {
    const CurveTangents tangents = curve_tangents(curve);
    float far = 0;
    for (int k = 0; k < 256; ++k) {
      const float x = k / 255.0f;
      const bool free = std::ranges::none_of(std::span(curve.points.data(), curve.count),
                                             [&](const AdjCurvePoint& q) { return std::abs(q.x - x) < 1.5f / 255.0f; });
      const float off = std::abs(eval_curve(curve, tangents, x) - f(x));
      if (off > far && (free || !where)) {
        far = off;
        if (where) *where = x;
      }
    }
    return far;
  };
  std::vector<AdjCurvePoint> even;
  for (std::size_t k = 0; k < kCurvePointsMax; ++k) {
    const float x = float(k) / float(kCurvePointsMax - 1);
    even.push_back({x, f(x)});
  }
  const AdjCurve spread = curve_from_points(std::move(even));
  std::vector<AdjCurvePoint> points{{0.0f, f(0.0f)}, {1.0f, f(1.0f)}};
  for (const float x : corners)
    if (x > 0 && x < 1) points.push_back({x, f(x)});
  AdjCurve fitted = curve_from_points(points);
  while (fitted.count < kCurvePointsMax) {
    float at = -1;
    if (worst(fitted, &at) <= 0.5f / 255.0f || at < 0) break;
    points.push_back({at, f(at)});
    fitted = curve_from_points(points);
  }
  return worst(fitted, nullptr) < worst(spread, nullptr) ? fitted : spread;
}

Decoded levels(Payload p, Context& c) {
  if (p.size() < 12) return malformed();
  const LevelsData master = levels_record(p, 2);
  std::array<LevelsData, 3> channel{};
  for (std::size_t k = 0; k < 3; ++k)
    if (p.size() >= 12 + 10 * (k + 1)) channel[k] = levels_record(p, 12 + 10 * k);
  // A grey document's one channel may be kept in either of the first two records; it works
  // on red, green and blue alike once the document is RGB.
  if (c.channels == PsdToneChannels::Cmyk && p.size() >= 52 && !levels_identity(levels_record(p, 42))) c.note_black("Levels");
  if (c.single_channel()) {
    if (levels_identity(channel[0])) return AdjustmentKind{master};
    if (levels_identity(master)) return AdjustmentKind{channel[0]};
    CurvesData d;
    for (AdjCurve& curve : d.curves) curve = curve_from_points({});
    d.curves[0] = sampled_curve([&](float x) { return levels_transfer(master, levels_transfer(channel[0], x)); },
                                {channel[0].input_black, channel[0].input_white});
    return AdjustmentKind{d};
  }
  if (std::ranges::all_of(channel, levels_identity)) return AdjustmentKind{master};
  // Each channel's levels, then the master's, as one tone curve a channel.
  CurvesData d;
  d.curves[0] = curve_from_points({});
  for (std::size_t k = 0; k < 3; ++k)
    d.curves[k + 1] = sampled_curve([&](float x) { return levels_transfer(master, levels_transfer(channel[k], x)); },
                                    {channel[k].input_black, channel[k].input_white});
  c.notes.push_back(fmt::format("\"{}\" is a Levels layer with per-channel settings. Quoril's Levels holds one set for "
                                "red, green and blue together, so it came in as a Curves layer with the same tone curve "
                                "for each channel.",
                                c.layer));
  return AdjustmentKind{d};
}

// Photoshop draws a curve through its points as a natural cubic spline, clipped to the tone
// range and level past its end points; the canvas draws a monotone cubic, which bends less
// between points far apart. The value of that spline at `x`.
float natural_spline_value(const AdjCurve& curve, float x) {
  const std::size_t n = curve.count;
  if (n == 0) return x;
  if (n == 1 || x <= curve.points[0].x) return curve.points[0].y;
  if (x >= curve.points[n - 1].x) return curve.points[n - 1].y;
  // Second derivatives, zero at both ends (the tridiagonal system by elimination).
  std::array<float, 16> second{}, diagonal{}, right{};
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const AdjCurvePoint a = curve.points[i - 1], b = curve.points[i], d = curve.points[i + 1];
    const float h0 = b.x - a.x, h1 = d.x - b.x;
    diagonal[i] = 2 * (h0 + h1);
    right[i] = 6 * ((d.y - b.y) / h1 - (b.y - a.y) / h0);
    if (i > 1) {
      const float factor = h0 / diagonal[i - 1];
      diagonal[i] -= factor * h0;
      right[i] -= factor * right[i - 1];
    }
  }
  for (std::size_t i = n - 2; i >= 1; --i) {
    const float h1 = curve.points[i + 1].x - curve.points[i].x;
    second[i] = (right[i] - (i + 2 < n ? h1 * second[i + 1] : 0.0f)) / diagonal[i];
  }
  std::size_t i = 0;
  while (i + 2 < n && x > curve.points[i + 1].x) ++i;
  const AdjCurvePoint a = curve.points[i], b = curve.points[i + 1];
  const float h = b.x - a.x, t = (x - a.x) / h, u = 1 - t;
  const float v = u * a.y + t * b.y + h * h / 6 * ((u * u * u - u) * second[i] + (t * t * t - t) * second[i + 1]);
  return std::clamp(v, 0.0f, 1.0f);
}

float canvas_curve_value(const AdjCurve& curve, float x) { return eval_curve(curve, curve_tangents(curve), x); }

// `start` with points added where `model` of it strays from `target` by more than half a
// level, each on the target, up to the points a curve holds; its own points stay, so the
// curve keeps the handles it was drawn with.
template <typename Target, typename Model>
PsdCurveFit fit_curve(const AdjCurve& start, Target target, Model model) {
  PsdCurveFit fit{start};
  if (start.count < 3) return fit;  // a straight line, or a level: both draw it alike
  std::array<float, 256> wanted{};
  for (int k = 0; k < 256; ++k) wanted[k] = target(k / 255.0f);
  while (true) {
    float far = 0;
    int at = -1;
    for (int k = 0; k < 256; ++k) {
      const float x = k / 255.0f;
      const float off = std::abs(model(fit.curve, x) - wanted[k]);
      const bool free = std::ranges::none_of(std::span(fit.curve.points.data(), fit.curve.count),
                                             [&](const AdjCurvePoint& q) { return std::abs(q.x - x) < 1.5f / 255.0f; });
      if (off > far && free) far = off, at = k;
    }
    fit.close = far <= 1.5f / 255.0f;
    if (far <= 0.5f / 255.0f || at < 0 || fit.curve.count == kCurvePointsMax) break;
    std::vector<AdjCurvePoint> points(fit.curve.points.begin(), fit.curve.points.begin() + fit.curve.count);
    points.push_back({at / 255.0f, wanted[at]});
    fit.curve = curve_from_points(std::move(points));
    ++fit.added;
  }
  return fit;
}

}  // namespace

PsdCurveFit psd_curve_for_canvas(const AdjCurve& psd) {
  return fit_curve(psd, [&](float x) { return natural_spline_value(psd, x); }, canvas_curve_value);
}

std::array<std::uint8_t, 256> psd_contour_table(std::span<const PsdContourPoint> points) {
  std::array<std::uint8_t, 256> out{};
  const std::size_t n = std::min(points.size(), kPsdContourPointsMax);
  for (int k = 0; k < 256; ++k) {
    const float x = k / 255.0f;
    float v = x;
    if (n == 1) {
      v = points[0].y;
    } else if (n >= 2) {
      // The run of points between the corners (or ends) around x, drawn as one spline.
      std::size_t first = 0, last = n - 1;
      for (std::size_t i = 1; i + 1 < n; ++i) {
        if (!points[i].corner) continue;
        if (points[i].x <= x) first = i;
        else if (last == n - 1) last = i;
      }
      if (last < first) last = first;
      AdjCurve run;
      for (std::size_t i = first; i <= last; ++i) run.points[run.count++] = {points[i].x, points[i].y};
      v = natural_spline_value(run, x);
    }
    out[std::size_t(k)] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  }
  return out;
}

AdjCurve canvas_curve_for_psd(const AdjCurve& canvas) {
  // The file keeps whole levels: the points go on them before the spline is fitted to them.
  std::vector<AdjCurvePoint> on_levels;
  for (std::size_t i = 0; i < canvas.count; ++i)
    on_levels.push_back({std::round(canvas.points[i].x * 255) / 255, std::round(canvas.points[i].y * 255) / 255});
  const AdjCurve start = curve_from_points(std::move(on_levels));
  return fit_curve(
             start, [&](float x) { return std::round(canvas_curve_value(canvas, x) * 255) / 255; },
             natural_spline_value)
      .curve;
}

namespace {

Decoded curves(Payload p, Context& c) {
  if (p.empty()) return malformed();
  CurvesData d;
  for (AdjCurve& curve : d.curves) curve = curve_from_points({});
  if (p[0] != 0) {
    if (p.size() < 259) return malformed();
    std::vector<AdjCurvePoint> points;
    for (std::size_t k = 0; k < 16; ++k) points.push_back({k / 15.0f, p[3 + 17 * k] / 255.0f});
    points.push_back({1.0f, p[258] / 255.0f});
    d.curves[0] = curve_from_points(std::move(points));
    c.notes.push_back(fmt::format("\"{}\" is a Curves layer drawn freehand. Quoril stores curves as control points, so "
                                  "it was approximated with {} of them.",
                                  c.layer, kCurvePointsMax));
    return AdjustmentKind{d};
  }
  if (p.size() < 7) return malformed();
  const std::uint32_t mask = u32_at(p, 3);
  std::size_t at = 7;
  bool too_many = false, black_changed = false;
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (p.size() < at + 2) return malformed();
    const std::uint16_t count = u16_at(p, at);
    at += 2;
    if ((p.size() - at) / 4 < count) return malformed();
    std::vector<AdjCurvePoint> points;
    for (std::uint16_t i = 0; i < count; ++i, at += 4)
      points.push_back({std::min<std::uint16_t>(u16_at(p, at + 2), 255) / 255.0f,
                        std::min<std::uint16_t>(u16_at(p, at), 255) / 255.0f});
    too_many = too_many || count > kCurvePointsMax;
    if (bit == 4) black_changed = curve_from_points(std::move(points)) != curve_from_points({});
    else if (bit < 4) d.curves[bit] = curve_from_points(std::move(points));
  }
  std::size_t added = 0;
  bool close = true;
  for (AdjCurve& curve : d.curves) {
    const PsdCurveFit fit = psd_curve_for_canvas(curve);
    curve = fit.curve;
    added += fit.added;
    close = close && fit.close;
  }
  if (added > 0)
    c.notes.push_back(fmt::format("\"{}\" is a Curves layer. Photoshop bends a curve between its points more than "
                                  "Quoril does, so {} {} added between them to give its shape{}.",
                                  c.layer, added, added == 1 ? "point was" : "points were",
                                  close ? "" : "; it still differs from Photoshop's by a few levels"));
  if (c.channels == PsdToneChannels::Cmyk && black_changed) c.note_black("Curves");
  // A grey document's one channel: whichever of the first two curves it was kept in, on all
  // of red, green and blue.
  if (c.single_channel()) {
    const AdjCurve identity = curve_from_points({});
    const AdjCurve master = d.curves[0], grey = d.curves[1];
    for (AdjCurve& curve : d.curves) curve = identity;
    if (grey == identity) d.curves[0] = master;
    else if (master == identity) d.curves[0] = grey;
    else d.curves[0] = sampled_curve([&](float x) { return curve_value(master, curve_value(grey, x)); });
  }
  if (too_many)
    c.notes.push_back(fmt::format("\"{}\" is a Curves layer with more control points than Quoril holds. The extra "
                                  "points past {} were dropped.",
                                  c.layer, kCurvePointsMax));
  return AdjustmentKind{d};
}

Decoded color_balance(Payload p, Context&) {
  if (p.size() < 18) return malformed();
  ColorBalanceData d;
  std::array<float*, 9> fields{&d.shadows[0],  &d.shadows[1],  &d.shadows[2],    &d.midtones[0],  &d.midtones[1],
                               &d.midtones[2], &d.highlights[0], &d.highlights[1], &d.highlights[2]};
  for (std::size_t i = 0; i < 9; ++i) *fields[i] = std::clamp(i16_at(p, i * 2) / 100.0f, -1.0f, 1.0f);
  d.preserve_luminosity = p.size() > 18 && p[18] != 0;
  return AdjustmentKind{d};
}

// Colorize paints every pixel in one hue and saturation at its own lightness, raised or
// lowered by the lightness setting. The lightness is the HSL one, (max + min) / 2.
struct ColorizeTint {
  float hue = 0, saturation = 0, shift = 0;  // hue in turns
  std::array<float, 3> unit_at(float lightness) const {
    const float l = shift >= 0 ? lightness + (1 - lightness) * shift : lightness * (1 + shift);
    return hsl_to_rgb(hue, saturation, std::clamp(l, 0.0f, 1.0f));
  }
  std::array<std::uint8_t, 3> at(float lightness) const {
    const auto c = unit_at(lightness);
    return {unit_to_byte(c[0]), unit_to_byte(c[1]), unit_to_byte(c[2])};
  }
};

ColorizeTint colorize_tint(std::int16_t hue, std::int16_t saturation, std::int16_t lightness) {
  return {float(((hue % 360) + 360) % 360) / 360.0f, std::clamp(saturation / 100.0f, 0.0f, 1.0f),
          std::clamp(lightness / 100.0f, -1.0f, 1.0f)};
}

// In a grey document every colour is a grey, whose lightness is its luma: a Gradient Map
// from dark to light in the tint keys on exactly that, and stays editable.
GradientMapData colorize_map(const ColorizeTint& tint) {
  GradientMapData d;
  d.stop_count = static_cast<std::uint8_t>(kGradientStopsMax);
  for (std::size_t i = 0; i < kGradientStopsMax; ++i) {
    const float t = float(i) / float(kGradientStopsMax - 1);
    d.stops[i].position = t;
    const auto rgb = tint.at(t);
    std::copy(rgb.begin(), rgb.end(), d.stops[i].color.begin());
  }
  return d;
}

// A colour table on the canvas's own lattice (the points it samples a Color Lookup at), in
// the .cube text a Color Lookup holds: what an adjustment the canvas does not have gives
// every colour, kept exactly. Each entry is worked out at the input its point stands for,
// k/32 of full scale, and written unrounded to the byte (five places keep every k/32).
template <class Colour>
std::vector<std::uint8_t> lattice_cube(std::string_view title, Colour colour) {
  std::string text = fmt::format("TITLE \"{}\"\nLUT_3D_SIZE {}\n", title, kLatticeSide);
  text.reserve(text.size() + kLatticePoints * 22);
  auto put = [&](float v) {
    if (!(v > 0)) text += "0";
    else if (v >= 1) text += "1";
    else text += fmt::format("{:.5f}", v);
  };
  auto at = [](std::size_t k) { return static_cast<float>(k) / static_cast<float>(kLatticeSide - 1); };
  for (std::size_t bi = 0; bi < kLatticeSide; ++bi)
    for (std::size_t gi = 0; gi < kLatticeSide; ++gi)
      for (std::size_t ri = 0; ri < kLatticeSide; ++ri) {
        const auto rgb = colour(at(ri), at(gi), at(bi));
        put(rgb[0]);
        text += ' ';
        put(rgb[1]);
        text += ' ';
        put(rgb[2]);
        text += '\n';
      }
  return {text.begin(), text.end()};
}

// Over colours a Gradient Map keys on luma, which a saturated colour's lightness is far from;
// the table gives every colour its tint at its lightness.
std::vector<std::uint8_t> colorize_cube(const ColorizeTint& tint) {
  return lattice_cube("Colorize", [&](float r, float g, float b) {
    return tint.unit_at((std::max({r, g, b}) + std::min({r, g, b})) / 2);
  });
}

// Hue/Saturation with settings for colour ranges. Each range is four hues in degrees, read
// counter-clockwise round the wheel from the first: its settings fade in from the first to
// the second, hold to the third and fade out by the fourth, and a range may wrap past 0.
// Where ranges overlap (and over the master) their shifts add up. A saturation s scales a
// colour's distance from its grey by 1 + s when it lowers, by 1 / (1 - s) when it raises
// (+100 saturates fully), and the stretches of overlapping ranges add: two ranges raising by
// 15 and 73 give 3.88 times, where adding the settings to 88 would give 8.3.
struct HueRange {
  std::array<float, 4> at{};  // degrees
  float hue = 0, saturation = 0, lightness = 0;
  float weight(float h) const {
    auto ahead = [](float from, float to) { return std::fmod(to - from + 720.0f, 360.0f); };
    const float in = ahead(at[0], at[1]), hold = ahead(at[1], at[2]), out = ahead(at[2], at[3]);
    const float t = ahead(at[0], h);
    if (t <= in) return in > 0 ? t / in : 1.0f;
    if (t <= in + hold) return 1.0f;
    if (t < in + hold + out) return (in + hold + out - t) / out;
    return 0.0f;
  }
};

float saturation_stretch(float s) {
  if (s <= 0) return s;
  return s >= 1 ? 1.0e6f : 1 / (1 - s) - 1;
}

// Photoshop's Lightness mixes white into each channel (black below 0) after the hue and
// saturation: it fades a colour as it lightens it, where keeping the HSL saturation would not.
std::array<float, 3> add_white_or_black(std::array<float, 3> rgb, float lightness) {
  for (float& c : rgb) c = lightness >= 0 ? c + (1 - c) * lightness : c * (1 + lightness);
  return rgb;
}

struct HueSaturationRanges {
  float hue = 0, saturation = 0, lightness = 0;  // master, degrees and -1..1
  std::array<HueRange, 6> ranges{};
  // The colour of r, g, b in 0..1, unrounded.
  std::array<float, 3> at(float r, float g, float b) const {
    const auto hsl = rgb_to_hsl(r, g, b);
    const float degrees = hsl[0] * 360.0f;
    float shift = hue, stretch = 1 + saturation_stretch(saturation), light = lightness;
    // A grey has no hue, so it lies in no colour range: HSL reads its hue as 0, which would
    // give every grey, white and black the reds' settings.
    const bool grey = r == g && g == b;
    for (const HueRange& range : ranges) {
      const float w = grey ? 0.0f : range.weight(degrees);
      shift += w * range.hue;
      stretch += w * saturation_stretch(range.saturation);
      light += w * range.lightness;
    }
    float h = std::fmod(hsl[0] + shift / 360.0f, 1.0f);
    if (h < 0) h += 1;
    const float s = std::clamp(hsl[1] * std::max(stretch, 0.0f), 0.0f, 1.0f);
    return add_white_or_black(hsl_to_rgb(h, s, hsl[2]), std::clamp(light, -1.0f, 1.0f));
  }
};

// A Hue/Saturation the canvas cannot hold, as a Color Lookup of the colours it gives. Data
// order RGB with table order BGR: the pair Photoshop stores with a CUBE, and the one read back.
Decoded baked_lookup(Context& c, const char* file, std::vector<std::uint8_t> cube, std::string_view why) {
  auto lookup = build_color_lookup(std::string(c.layer), file, std::move(cube), std::nullopt, false, 0, 1);
  if (!lookup) return std::unexpected(lookup.error());
  c.notes.push_back(fmt::format("\"{}\" is a Hue/Saturation layer {}", c.layer, why));
  return AdjustmentKind{std::move(*lookup)};
}

// A Gradient Map whose stops mix in linear light or Oklab (Photoshop's Linear and Perceptual
// methods), which the canvas's Gradient Map, mixing the encoded colours, cannot hold: the
// colour each input gives on the lattice, keyed on the luma the canvas's own map keys on.
std::vector<std::uint8_t> gradient_map_cube(const std::vector<PsdGradientStop>& stops, PsdStopMixing mixing,
                                            float smooth, bool reverse, bool grey) {
  const std::vector<PsdGradientStop> opaque{{0.0f, 0.5f, {255, 0, 0}}, {1.0f, 0.5f, {255, 0, 0}}};
  return lattice_cube("Gradient Map", [&](float r, float g, float b) {
    float t = std::clamp(0.3f * r + 0.59f * g + 0.11f * b, 0.0f, 1.0f);
    if (reverse) t = 1.0f - t;
    const auto stop = sample_gradient_stop(t, stops, opaque, mixing, smooth);
    Rgb8 colour = stop ? stop->color : Rgb8{};
    if (grey) colour = psd_grey_of(colour);
    return std::array<float, 3>{colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
  });
}

Decoded gradient_map(Payload p, Context& c) {
  if (p.size() <= 7) return malformed();
  GradientMapData d;
  d.reverse = p[2] != 0;
  std::size_t at = 4;
  // From version 3 the interpolation method's key follows the flags.
  PsdStopMixing mixing = PsdStopMixing::Stored;
  if (u16_at(p, 0) >= 3 || std::memcmp(p.data() + 4, "Gcls", 4) == 0) {
    if (p.size() < 12) return malformed();
    mixing = psd_gradient_method_of(std::string_view(reinterpret_cast<const char*>(p.data() + 4), 4));
    at = 8;
  }
  if (p.size() < at + 4) return malformed();
  const std::uint64_t name_units = u32_at(p, at);
  at += 4;
  if ((p.size() - at) / 2 < name_units) return malformed();
  at += name_units * 2;
  if (p.size() < at + 2) return malformed();
  const std::uint16_t count = u16_at(p, at);
  at += 2;
  if (count < 2) return malformed();
  std::vector<GradientMapStop> stops;
  std::vector<PsdGradientStop> controls;  // with their midpoints, for a map the lattice holds
  for (std::uint16_t i = 0; i < count; ++i, at += 20) {
    if (p.size() < at + 16) return malformed();
    GradientMapStop stop;
    stop.position = std::min<std::uint32_t>(u32_at(p, at), 4096) / 4096.0f;
    const float midpoint = std::clamp(float(u32_at(p, at + 4)) / 100.0f, 0.01f, 0.99f);
    // The colour in whichever space the picker used; a grey document shows it as its grey.
    const std::array<std::uint16_t, 4> values{u16_at(p, at + 10), u16_at(p, at + 12), u16_at(p, at + 14),
                                              p.size() >= at + 18 ? u16_at(p, at + 16) : std::uint16_t{0}};
    const std::optional<Rgb8> colour = psd_colour_structure_to_rgb(u16_at(p, at + 8), values);
    for (std::size_t k = 0; k < 3; ++k)
      stop.color[k] = colour ? (*colour)[k] : static_cast<std::uint8_t>(values[k] / 257);
    if (c.single_channel()) stop.color = psd_grey_of(stop.color);
    stops.push_back(stop);
    controls.push_back({stop.position, midpoint, {stop.color[0], stop.color[1], stop.color[2]}});
  }
  if (mixing != PsdStopMixing::Stored) {
    // After the colour stops: the transparency stops (10 bytes each), then the expansion
    // count and the smoothness (0..4096).
    float smooth = 0.0f;
    if (p.size() >= at + 2) {
      const std::size_t after = at + 2 + std::size_t{u16_at(p, at)} * 10;
      if (p.size() >= after + 4) smooth = std::min<std::uint16_t>(u16_at(p, after + 2), 4096) / 4096.0f;
    }
    std::stable_sort(controls.begin(), controls.end(),
                     [](const PsdGradientStop& a, const PsdGradientStop& b) { return a.location < b.location; });
    for (std::size_t i = 0; i + 1 < controls.size(); ++i)
      if (!(controls[i].location < controls[i + 1].location)) return malformed();
    auto lookup = build_color_lookup(std::string(c.layer), "Gradient Map.cube",
                                     gradient_map_cube(controls, mixing, smooth, d.reverse, c.single_channel()),
                                     std::nullopt, false, 0, 1);
    if (!lookup) return std::unexpected(lookup.error());
    c.notes.push_back(mixing == PsdStopMixing::Linear
                          ? fmt::format("\"{}\" is a Gradient Map that blends its colors in linear light, which "
                                        "Quoril's Gradient Map does not. It came in as a Color Lookup holding the "
                                        "colors it gives; its stops can no longer be edited.",
                                        c.layer)
                          : fmt::format("\"{}\" is a Gradient Map that blends its colors perceptually, which "
                                        "Quoril's Gradient Map does not. It came in as a Color Lookup holding the "
                                        "colors it gives; its stops can no longer be edited.",
                                        c.layer));
    return AdjustmentKind{std::move(*lookup)};
  }
  if (count > kGradientStopsMax)
    c.notes.push_back(fmt::format("\"{}\" is a Gradient Map with {} color stops. Quoril holds {}, so the later stops "
                                  "were dropped.",
                                  c.layer, count, kGradientStopsMax));
  d.stop_count = static_cast<std::uint8_t>(std::min(stops.size(), kGradientStopsMax));
  for (std::size_t i = 0; i < d.stop_count; ++i) {
    d.stops[i] = stops[i];
    d.stops[i].position = std::clamp(d.stops[i].position, 0.0f, 1.0f);
  }
  return AdjustmentKind{d};
}

Decoded hue_saturation(Payload p, Context& c) {
  if (p.size() < 2) return malformed();
  if (u16_at(p, 0) != 2) {
    c.notes.push_back(fmt::format("\"{}\" is a Hue/Saturation layer in an old Photoshop 4 format Quoril cannot read. "
                                  "It came in with no effect; set it again by hand.",
                                  c.layer));
    return AdjustmentKind{HslData{}};
  }
  if (p.size() < 16) return malformed();
  if (p[2] != 0) {
    const ColorizeTint tint = colorize_tint(i16_at(p, 4), i16_at(p, 6), i16_at(p, 8));
    if (c.single_channel()) {
      c.notes.push_back(fmt::format("\"{}\" is a Hue/Saturation layer using Colorize, which Quoril's Hue/Saturation "
                                    "does not have. It came in as a Gradient Map from dark to light in the same hue "
                                    "and saturation, which tints the document's greys the same way.",
                                    c.layer));
      return AdjustmentKind{colorize_map(tint)};
    }
    return baked_lookup(c, "Colorize.cube", colorize_cube(tint),
                        "using Colorize, which Quoril's Hue/Saturation does not have. It came in as a Color Lookup "
                        "holding the colors Quoril works out for its tint; its hue, saturation and lightness can no "
                        "longer be set apart.");
  }
  bool ranges = false;
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t at = 16 + r * 14 + 8 + k * 2;
      ranges = ranges || (p.size() >= at + 2 && i16_at(p, at) != 0);
    }
  if (ranges && !c.single_channel() && p.size() >= 16 + 6 * 14) {
    HueSaturationRanges table;
    table.hue = std::clamp<float>(i16_at(p, 10), -180.0f, 180.0f);
    table.saturation = std::clamp(i16_at(p, 12) / 100.0f, -1.0f, 1.0f);
    table.lightness = std::clamp(i16_at(p, 14) / 100.0f, -1.0f, 1.0f);
    for (std::size_t r = 0; r < 6; ++r) {
      HueRange& range = table.ranges[r];
      const std::size_t at = 16 + r * 14;
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint16_t v = u16_at(p, at + k * 2);
        if (v > 360)
          return std::unexpected(fmt::format("Hue/Saturation range {} has a hue of {} degrees; hues run 0..=360",
                                             r + 1, v));
        range.at[k] = v;
      }
      range.hue = std::clamp<float>(i16_at(p, at + 8), -180.0f, 180.0f);
      range.saturation = std::clamp(i16_at(p, at + 10) / 100.0f, -1.0f, 1.0f);
      range.lightness = std::clamp(i16_at(p, at + 12) / 100.0f, -1.0f, 1.0f);
    }
    return baked_lookup(
        c, "Hue Saturation.cube",
        lattice_cube("Hue/Saturation",
                     [&](float r, float g, float b) { return table.at(r, g, b); }),
        "that adjusts individual color ranges (reds, blues and so on), which Quoril's Hue/Saturation does not have. "
        "It came in as a Color Lookup holding the colors Quoril works out for those settings, which can differ from "
        "Photoshop's, most where a range fades out; its ranges and settings can no longer be set apart.");
  }
  if (ranges)
    c.notes.push_back(fmt::format("\"{}\" is a Hue/Saturation layer that adjusts individual color ranges (reds, blues "
                                  "and so on). Quoril has one master adjustment, so only that came across.",
                                  c.layer));
  HslData d;
  d.hue = std::clamp<float>(i16_at(p, 10), -180.0f, 180.0f);
  d.saturation = std::clamp(i16_at(p, 12) / 100.0f, -1.0f, 1.0f);
  d.lightness = std::clamp(i16_at(p, 14) / 100.0f, -1.0f, 1.0f);
  if (!photoshop_layer(c)) {
    // This program's files: its own values when they still give the record's (the layer was
    // not changed elsewhere since), else the record read as Photoshop's. A file from before
    // that block holds the canvas's saturation itself.
    const auto own = own_hue_saturation(c);
    if (!own) return AdjustmentKind{d};
    if (const std::array<std::int16_t, 3> master{i16_at(p, 10), i16_at(p, 12), i16_at(p, 14)};
        own->hue >= -180.0f && own->hue <= 180.0f && std::abs(own->saturation) <= 1.0f &&
        std::abs(own->lightness) <= 1.0f && psd_hue_saturation_master(*own) == master)
      return AdjustmentKind{*own};
  }
  if (c.single_channel()) return AdjustmentKind{d};
  // Photoshop's master raises saturation by the ranges' rule, 1 / (1 - s), where the canvas's
  // stretches by 1 + s: the canvas holds the same stretch up to +50 (its +100).
  const float stretch = saturation_stretch(d.saturation);
  const bool canvas_holds = stretch <= 1.0f;
  // Over greys the two Lightness rules agree; over colours Photoshop's also fades them, which
  // the canvas's Lightness, keeping their saturation, cannot give: the colours come in as a
  // lookup, as does a saturation raised past what the canvas's holds.
  if (d.lightness != 0 || !canvas_holds) {
    HueSaturationRanges table;
    table.hue = d.hue;
    table.saturation = d.saturation;
    table.lightness = d.lightness;
    const char* mixed = d.lightness > 0 ? "white" : "black";
    const std::string why =
        d.lightness == 0
            ? fmt::format("with Saturation {:+}, which raises the colors' saturation further than Quoril's "
                          "Hue/Saturation can. It came in as a Color Lookup holding the colors these settings give; "
                          "its hue and saturation can no longer be set apart.",
                          i16_at(p, 12))
            : fmt::format("with Lightness {:+}. Photoshop's Lightness mixes {} into the colors, which also fades "
                          "them, and Quoril's Hue/Saturation keeps their saturation. It came in as a Color Lookup "
                          "holding the colors these settings give with {} mixed in; its hue, saturation and "
                          "lightness can no longer be set apart.",
                          i16_at(p, 14), mixed, mixed);
    return baked_lookup(c, "Hue Saturation.cube",
                        lattice_cube("Hue/Saturation", [&](float r, float g, float b) { return table.at(r, g, b); }),
                        why);
  }
  if (d.saturation > 0) d.saturation = stretch;
  return AdjustmentKind{d};
}

std::unexpected<std::string> wrong_length(const char* what, std::size_t length, std::size_t expected) {
  return std::unexpected(fmt::format("{} payload is {} bytes; expected {}", what, length, expected));
}

Decoded exposure(Payload p, Context&) {
  if (p.size() != 16) return wrong_length("Exposure", p.size(), 16);
  if (u16_at(p, 0) != 1) return std::unexpected(fmt::format("unsupported Exposure version {}; expected 1", u16_at(p, 0)));
  if (p[14] != 0 || p[15] != 0) return std::unexpected(std::string("Exposure payload has non-zero reserved bytes"));
  const std::array<std::pair<const char*, float>, 3> values{
      {{"exposure", f32_at(p, 2)}, {"offset", f32_at(p, 6)}, {"gamma", f32_at(p, 10)}}};
  for (const auto& [name, v] : values)
    if (!std::isfinite(v)) return std::unexpected(fmt::format("Exposure {} value is not finite", name));
  ExposureData d;
  d.exposure = std::clamp(values[0].second, -20.0f, 20.0f);
  d.offset = std::clamp(values[1].second, -0.5f, 0.5f);
  d.gamma = std::clamp(values[2].second, 0.01f, 9.99f);
  return AdjustmentKind{d};
}

// The later form of the record (version 3), which current Photoshop writes: the filter's
// colour as CIE XYZ relative to D50 white, 32768 for 1, in place of version 2's colour
// structure; then the density and Preserve Luminosity as before. It comes in as the Lab
// colour version 2 holds (hundredths of L*, a*, b*).
Decoded photo_filter_xyz(Payload p) {
  if (p.size() < 19 || p.size() > 22) return wrong_length("Photo Filter", p.size(), 20);
  std::array<double, 3> xyz{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int32_t v = std::bit_cast<std::int32_t>(u32_at(p, 2 + k * 4));
    // A saturated preset lies past the spectrum locus, where a component falls below 0.
    if (v < -65536 || v > 65536)
      return std::unexpected(fmt::format("Photo Filter XYZ component {} is outside -65536..=65536", v));
    xyz[k] = v / 32768.0;
  }
  if (p[18] > 1)
    return std::unexpected(fmt::format("Photo Filter Preserve Luminosity flag is {}; expected 0 or 1", p[18]));
  if (std::any_of(p.begin() + 19, p.end(), [](std::uint8_t b) { return b != 0; }))
    return std::unexpected(std::string("Photo Filter has non-zero trailing padding"));
  // CIE Lab from XYZ, against the D50 white (0.9642, 1, 0.8249).
  const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(xyz[0] / 0.9642), fy = f(xyz[1]), fz = f(xyz[2] / 0.8249);
  const double lightness = std::clamp(116.0 * fy - 16.0, 0.0, 100.0);
  const double a = std::clamp(500.0 * (fx - fy), -128.0, 127.0), b = std::clamp(200.0 * (fy - fz), -128.0, 127.0);
  PhotoFilterData d;
  d.lightness = static_cast<std::uint16_t>(std::lround(lightness * 100.0));
  d.a = static_cast<std::int16_t>(std::lround(a * 100.0));
  d.b = static_cast<std::int16_t>(std::lround(b * 100.0));
  d.density = u32_at(p, 14);
  d.preserve_luminosity = p[18] == 1;
  return AdjustmentKind{d};
}

Decoded photo_filter(Payload p, Context&) {
  if (p.size() >= 2 && u16_at(p, 0) == 3) return photo_filter_xyz(p);
  if (p.size() != 20) return wrong_length("Photo Filter", p.size(), 20);
  if (u16_at(p, 0) != 2)
    return std::unexpected(fmt::format("unsupported Photo Filter version {}; expected 2", u16_at(p, 0)));
  if (u16_at(p, 2) != 7)
    return std::unexpected(fmt::format("unsupported Photo Filter color space {}; expected Lab (7)", u16_at(p, 2)));
  if (u16_at(p, 4) > 10000)
    return std::unexpected(fmt::format("Photo Filter Lab lightness {} is outside 0..=10000 hundredths", u16_at(p, 4)));
  if (u16_at(p, 10) != 0)
    return std::unexpected(fmt::format("Photo Filter reserved color component is {}; expected 0", u16_at(p, 10)));
  if (p[16] > 1)
    return std::unexpected(fmt::format("Photo Filter Preserve Luminosity flag is {}; expected 0 or 1", p[16]));
  if (p[17] != 0 || p[18] != 0 || p[19] != 0)
    return std::unexpected(std::string("Photo Filter has non-zero trailing padding"));
  PhotoFilterData d;
  d.lightness = u16_at(p, 4);
  d.a = i16_at(p, 6);
  d.b = i16_at(p, 8);
  d.density = u32_at(p, 12);
  d.preserve_luminosity = p[16] == 1;
  return AdjustmentKind{d};
}

Decoded selective_color(Payload p, Context&) {
  if (p.size() != 84) return wrong_length("Selective Color", p.size(), 84);
  if (u16_at(p, 0) != 1)
    return std::unexpected(fmt::format("unsupported Selective Color version {}; expected 1", u16_at(p, 0)));
  if (u16_at(p, 2) > 1)
    return std::unexpected(fmt::format("unsupported Selective Color method {}; expected 0 or 1", u16_at(p, 2)));
  if (std::any_of(p.begin() + 4, p.begin() + 12, [](std::uint8_t b) { return b != 0; }))
    return std::unexpected(std::string("Selective Color reserved first record is non-zero"));
  SelectiveColorData d;
  d.method = u16_at(p, 2);
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int16_t v = i16_at(p, 12 + r * 8 + k * 2);
      if (v < -100 || v > 100)
        return std::unexpected(fmt::format("Selective Color correction {} is outside -100..=100", v));
      d.ranges[r][k] = v;
    }
  return AdjustmentKind{d};
}

Decoded channel_mixer(Payload p, Context& c) {
  if (p.size() != 44) return wrong_length("Channel Mixer", p.size(), 44);
  if (u16_at(p, 0) != 1)
    return std::unexpected(fmt::format("unsupported Channel Mixer version {}; expected 1", u16_at(p, 0)));
  if (u16_at(p, 2) > 1)
    return std::unexpected(fmt::format("Channel Mixer monochrome flag is {}; expected 0 or 1", u16_at(p, 2)));
  ChannelMixerData d;
  d.monochrome = u16_at(p, 2) == 1;
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t k = 0; k < 5; ++k) {
      const std::int16_t v = i16_at(p, 4 + r * 10 + k * 2);
      if (v < -200 || v > 200)
        return std::unexpected(fmt::format("Channel Mixer matrix value {} is outside -200..=200", v));
      d.rows[r][k] = v;
    }
  // A grey document's mixer has one output, from its one channel and a constant: the same on
  // each of red, green and blue.
  if (c.single_channel()) {
    const std::int16_t grey = d.rows[0][0], constant = d.rows[0][4];
    d = ChannelMixerData{};
    for (std::size_t k = 0; k < 3; ++k) {
      d.rows[k][k] = grey;
      d.rows[k][4] = constant;
    }
  }
  return AdjustmentKind{d};
}

std::optional<Payload> first_block(const std::vector<PsdLayerBlock>& blocks, std::string_view key) {
  for (const PsdLayerBlock& b : blocks)
    if (std::string_view(b.key.data(), 4) == key) return b.payload;
  return std::nullopt;
}

// Whether the layer record is Photoshop's: it gives every layer an id ("lyid"), which
// Quoril's own PSD export does not write. A Hue/Saturation Quoril wrote reads back as it was.
bool photoshop_layer(const Context& c) {
  return first_block(walk_psd_blocks(c.blocks, c.start, c.psb), "lyid").has_value();
}

// The canvas's Hue/Saturation values this program keeps beside the record, when the block
// is whole.
std::optional<HslData> own_hue_saturation(const Context& c) {
  const auto p = first_block(walk_psd_blocks(c.blocks, c.start, c.psb), kQuorilHueSaturationKey);
  if (!p || p->size() < 12) return std::nullopt;
  return HslData{f32_at(*p, 0), f32_at(*p, 4), f32_at(*p, 8)};
}

// ---- settings kept in action descriptors

Decoded brightness_contrast(Payload brit, Context& c) {
  std::vector<Payload> companions;
  for (const PsdLayerBlock& b : walk_psd_blocks(c.blocks, c.start, c.psb))
    if (std::string_view(b.key.data(), 4) == "CgEd") companions.push_back(b.payload);
  if (companions.size() > 1)
    return std::unexpected(fmt::format("additional-layer-info repeats the {} companion block", "CgEd"));
  bool legacy = companions.empty();
  if (!legacy) {
    auto d = read_block_descriptor(companions[0], 0);
    if (!d) return std::unexpected(d.error());
    const DescriptorItems items = d->items;
    auto version = descriptor_integer_field(*d, items, "Vrsn");
    if (!version) return std::unexpected(version.error());
    if (*version != 1) return std::unexpected(fmt::format("unsupported CgEd Vrsn {}; expected 1", *version));
    auto brightness = descriptor_integer_field(*d, items, "Brgh");
    if (!brightness) return std::unexpected(brightness.error());
    if (*brightness < -150 || *brightness > 150)
      return std::unexpected(fmt::format("CgEd Brightness {} is outside Photoshop's -150..=150 range", *brightness));
    auto contrast = descriptor_integer_field(*d, items, "Cntr");
    if (!contrast) return std::unexpected(contrast.error());
    if (*contrast < -50 || *contrast > 100)
      return std::unexpected(fmt::format("CgEd Contrast {} is outside Photoshop's -50..=100 range", *contrast));
    auto means = descriptor_integer_field(*d, items, "means");
    if (!means) return std::unexpected(means.error());
    if (*means != 127) return std::unexpected(fmt::format("unsupported CgEd contrast mean {}; expected 127", *means));
    auto lab = descriptor_bool_field(*d, items, "Lab ");
    if (!lab) return std::unexpected(lab.error());
    if (*lab) return std::unexpected(std::string("CgEd Lab Color Only is enabled"));
    auto use_legacy = descriptor_bool_field(*d, items, "useLegacy");
    if (!use_legacy) return std::unexpected(use_legacy.error());
    auto automatic = descriptor_bool_field(*d, items, "Auto");
    if (!automatic) return std::unexpected(automatic.error());
    if (*use_legacy && *automatic) return std::unexpected(std::string("CgEd combines Auto with Use Legacy"));
    if (!*use_legacy) return AdjustmentKind{ModernBrightnessContrastData{*brightness, *contrast, *automatic}};
    legacy = true;
  }
  if (brit.size() < 4) return std::unexpected(std::string("truncated brit payload"));
  return AdjustmentKind{BrightnessContrastData{std::clamp(i16_at(brit, 0) / 100.0f, -1.0f, 1.0f),
                                               std::clamp(i16_at(brit, 2) / 100.0f, -1.0f, 1.0f)}};
}

Decoded vibrance(Payload p, Context&) {
  auto d = read_block_descriptor(p, 0);
  if (!d) return std::unexpected(d.error());
  auto vib = descriptor_integer_field(*d, d->items, "vibrance");
  if (!vib) return std::unexpected(vib.error());
  auto saturation = descriptor_integer_field(*d, d->items, "Strt");
  if (!saturation) return std::unexpected(saturation.error());
  return AdjustmentKind{VibranceData{*vib, *saturation}};
}

Decoded black_white(Payload p, Context&) {
  auto d = read_block_descriptor(p, 0);
  if (!d) return std::unexpected(d.error());
  auto tint = descriptor_object_field(*d, d->items, "tintColor");
  if (!tint) return std::unexpected(tint.error());
  if ((*tint)->text != "RGBC") return std::unexpected(std::string("Black & White tintColor has an unexpected object class"));
  BlackWhiteData out;
  const std::array<std::pair<const char*, std::int32_t*>, 6> weights{{{"Rd  ", &out.reds},
                                                                      {"Yllw", &out.yellows},
                                                                      {"Grn ", &out.greens},
                                                                      {"Cyn ", &out.cyans},
                                                                      {"Bl  ", &out.blues},
                                                                      {"Mgnt", &out.magentas}}};
  for (const auto& [key, target] : weights) {
    auto v = descriptor_integer_field(*d, d->items, key);
    if (!v) return std::unexpected(v.error());
    *target = *v;
  }
  auto use_tint = descriptor_bool_field(*d, d->items, "useTint");
  if (!use_tint) return std::unexpected(use_tint.error());
  out.tint = *use_tint;
  const DescriptorItems tint_items = (*tint)->children;
  const std::array<const char*, 3> channels{"Rd  ", "Grn ", "Bl  "};
  for (std::size_t k = 0; k < 3; ++k) {
    auto v = descriptor_double_field(*d, tint_items, channels[k]);
    if (!v) return std::unexpected(v.error());
    out.tint_color[k] = *v;
  }
  return AdjustmentKind{out};
}

// The table's text is checked where the colour area builds it (the layered import).
Decoded color_lookup(Payload p, Context& c) {
  if (p.size() < 2) return std::unexpected(std::string("Color Lookup block ends before its version"));
  if (u16_at(p, 0) != 1)
    return std::unexpected(fmt::format("unsupported Color Lookup block version {}; expected 1", u16_at(p, 0)));
  auto d = read_block_descriptor(p, 2);
  if (!d) return std::unexpected(d.error());
  const DescriptorItems items = d->items;
  // Photoshop writes a Color Lookup whose table was never chosen with no settings at all.
  if (items.empty()) {
    c.notes.push_back(fmt::format("\"{}\" is a Color Lookup layer with no table chosen, which changes nothing. It "
                                  "came in as an empty layer.",
                                  c.layer));
    return malformed();
  }
  auto family = descriptor_enum_field(*d, items, "lookupType");
  if (!family) return std::unexpected(family.error());
  if (*family != "3DLUT") return std::unexpected(fmt::format("unsupported Color Lookup source family {}", *family));
  auto format = descriptor_enum_field(*d, items, "LUTFormat");
  if (!format) return std::unexpected(format.error());
  if (*format != "LUTFormatCUBE") return std::unexpected(fmt::format("unsupported Color Lookup LUT format {}", *format));
  std::array<std::string, 2> orders;
  const std::array<const char*, 2> order_keys{"dataOrder", "tableOrder"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto order = descriptor_enum_field(*d, items, order_keys[i]);
    if (!order) return std::unexpected(order.error());
    if (*order != "rgbOrder" && *order != "bgrOrder")
      return std::unexpected(fmt::format("Color Lookup {} has unsupported value {}", order_keys[i], *order));
    orders[i] = *order;
  }
  if (orders[0] != "rgbOrder" || orders[1] != "bgrOrder")
    return std::unexpected(fmt::format("Color Lookup uses a {} data order with a {} table order, which Quoril cannot "
                                       "apply to the embedded CUBE",
                                       orders[0], orders[1]));
  ColorLookupWire out;
  auto name = descriptor_text_field(*d, items, "Nm  ");
  if (!name) return std::unexpected(name.error());
  auto file_name = descriptor_text_field(*d, items, "LUT3DFileName");
  if (!file_name) return std::unexpected(file_name.error());
  auto cube = descriptor_raw_field(*d, items, "LUT3DFileData");
  if (!cube) return std::unexpected(cube.error());
  std::optional<std::string> profile;
  std::size_t profiles = 0;
  for (std::uint32_t i : items)
    if (d->nodes[i].key == "profile") ++profiles;
  if (profiles > 1) return std::unexpected(std::string("Action Descriptor repeats the profile field"));
  if (profiles == 1) {
    auto raw = descriptor_raw_field(*d, items, "profile");
    if (!raw) return std::unexpected(raw.error());
    profile = std::move(*raw);
  }
  auto dither = descriptor_bool_field(*d, items, "Dthr");
  if (!dither) return std::unexpected(dither.error());
  if (name->size() > kColorLookupNameLimit || file_name->size() > kColorLookupNameLimit)
    return std::unexpected(fmt::format("Color Lookup name is longer than {} bytes", kColorLookupNameLimit));
  if (cube->size() > kColorLookupDataLimit || (profile && profile->size() > kColorLookupDataLimit))
    return std::unexpected(fmt::format("Color Lookup data is larger than {} bytes", kColorLookupDataLimit));
  out.name = std::move(*name);
  out.file_name = std::move(*file_name);
  out.cube.assign(cube->begin(), cube->end());
  if (profile) out.profile = std::vector<std::uint8_t>(profile->begin(), profile->end());
  out.dither = *dither;
  out.data_order = 0;
  out.table_order = 1;
  return AdjustmentKind{std::move(out)};
}

Decoded decode(std::string_view key, Payload p, Context& c) {
  if (key == "levl") return levels(p, c);
  if (key == "curv") return curves(p, c);
  if (key == "blnc") return color_balance(p, c);
  if (key == "post") {
    if (p.size() < 2) return malformed();
    return AdjustmentKind{PosterizeData{std::clamp<std::uint32_t>(u16_at(p, 0), 2, 256)}};
  }
  if (key == "thrs") {
    if (p.size() < 2) return malformed();
    return AdjustmentKind{ThresholdData{std::min<std::uint16_t>(u16_at(p, 0), 255) / 255.0f}};
  }
  if (key == "nvrt") {
    if (!p.empty()) return malformed();
    return AdjustmentKind{InvertData{}};
  }
  if (key == "grdm") return gradient_map(p, c);
  if (key == "hue2" || key == "hue ") return hue_saturation(p, c);
  if (key == "expA") return exposure(p, c);
  if (key == "phfl") return photo_filter(p, c);
  if (key == "selc") return selective_color(p, c);
  if (key == "mixr") return channel_mixer(p, c);
  if (key == "brit") return brightness_contrast(p, c);
  if (key == "vibA") return vibrance(p, c);
  if (key == "blwh") return black_white(p, c);
  if (key == "clrL") return color_lookup(p, c);
  return std::unexpected(std::string("unknown adjustment"));
}

// A grey document holds one channel, so an adjustment that tints greys (Color Balance, Photo
// Filter, Selective Color's neutrals, a Black & White tint) gives there the grey of the colour
// it makes: the Curves of those greys, or none where it leaves every grey a grey.
std::optional<CurvesData> grey_curves_of(const AdjustmentKind& kind) {
  const bool may_tint = std::holds_alternative<ColorBalanceData>(kind) || std::holds_alternative<PhotoFilterData>(kind) ||
                        std::holds_alternative<SelectiveColorData>(kind) || std::holds_alternative<BlackWhiteData>(kind);
  if (!may_tint) return std::nullopt;
  AdjustmentKind prepared = kind;
  sanitize_adjustment(prepared);
  std::vector<std::uint8_t> row(256 * 4, 255);
  for (std::size_t x = 0; x < 256; ++x) std::fill_n(row.begin() + std::ptrdiff_t(x * 4), 3, std::uint8_t(x));
  rasterize_adjustment_pixels(prepared, row, 256, 1);
  std::array<float, 256> grey{};
  bool tints = false;
  for (std::size_t x = 0; x < 256; ++x) {
    const Rgb8 colour{row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
    tints = tints || std::ranges::max(colour) - std::ranges::min(colour) > 1;
    grey[x] = psd_grey_of(colour)[0] / 255.0f;
  }
  if (!tints) return std::nullopt;
  CurvesData d;
  for (AdjCurve& curve : d.curves) curve = curve_from_points({});
  d.curves[0] = sampled_curve([&](float v) {
    const float at = std::clamp(v, 0.0f, 1.0f) * 255.0f;
    const std::size_t i = std::min<std::size_t>(std::size_t(at), 254);
    return grey[i] + (grey[i + 1] - grey[i]) * (at - float(i));
  });
  return d;
}

void push_unreadable(std::string_view layer, std::string_view display, std::string_view reason,
                     std::vector<std::string>& notes) {
  const char first = display.empty() ? 'x' : static_cast<char>(display[0] | 0x20);
  const bool vowel = first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u';
  notes.push_back(fmt::format("\"{}\" is {} {} adjustment layer with data Quoril could not read: {}. It came in empty, "
                              "so its color change is not in this document.",
                              layer, vowel ? "an" : "a", display, reason));
}

}  // namespace

AdjCurve curve_from_points(std::vector<AdjCurvePoint> points) {
  std::erase_if(points, [](const AdjCurvePoint& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
  for (AdjCurvePoint& p : points) {
    p.x = std::clamp(p.x, 0.0f, 1.0f);
    p.y = std::clamp(p.y, 0.0f, 1.0f);
  }
  std::stable_sort(points.begin(), points.end(), [](const AdjCurvePoint& a, const AdjCurvePoint& b) { return a.x < b.x; });
  AdjCurve curve;
  for (const AdjCurvePoint& p : points) {
    if (curve.count == kCurvePointsMax) break;
    if (curve.count > 0 && p.x - curve.points[curve.count - 1].x < 1.0f / 255.0f) continue;
    curve.points[curve.count++] = p;
  }
  if (curve.count < 2) {
    curve = {};
    curve.points[0] = {0.0f, 0.0f};
    curve.points[1] = {1.0f, 1.0f};
    curve.count = 2;
  }
  return curve;
}

std::optional<std::span<const std::uint8_t>> find_adjustment_block(std::span<const std::uint8_t> bytes,
                                                                   std::size_t start, std::string_view key, bool psb) {
  return first_block(walk_psd_blocks(bytes, start, psb), key);
}

std::string_view find_adjustment_kind(std::span<const std::uint8_t> bytes, std::size_t start, bool psb) {
  const auto blocks = walk_psd_blocks(bytes, start, psb);
  for (const KeyName& k : kAdjustmentKeys)
    if (first_block(blocks, k.key)) return k.name;
  return "";
}

std::optional<std::array<double, 2>> psd_reference_point(std::span<const std::uint8_t> payload) {
  if (payload.size() < 16) return std::nullopt;
  std::array<double, 2> v{};
  for (std::size_t k = 0; k < 2; ++k) {
    v[k] = std::bit_cast<double>(std::uint64_t{u32_at(payload, k * 8)} << 32 | u32_at(payload, k * 8 + 4));
    if (!std::isfinite(v[k]) || std::abs(v[k]) > 1e6) return std::nullopt;
  }
  return v;
}

std::string_view adjustment_display_name(std::string_view key) {
  for (const KeyName& k : kAdjustmentKeys)
    if (key == k.key) return k.name;
  return "Unknown";
}

std::optional<AdjustmentKind> decode_psd_adjustment(std::span<const std::uint8_t> bytes, std::size_t start, bool psb,
                                                    std::string_view layer_name, std::vector<std::string>& notes,
                                                    PsdToneChannels channels) {
  Context c{layer_name, notes, bytes, start, channels, psb};
  std::optional<PsdCutBlock> cut;
  const auto blocks = walk_psd_blocks(bytes, start, psb, &cut);
  for (const KeyName& k : kAdjustmentKeys) {
    const auto payload = first_block(blocks, k.key);
    if (!payload) continue;
    const std::size_t notes_before = notes.size();
    auto decoded = decode(k.key, *payload, c);
    if (decoded) {
      if (const auto* lookup = std::get_if<ColorLookupWire>(&*decoded); lookup && lookup->dither)
        notes.push_back(fmt::format("\"{}\" is a Color Lookup layer with Dither enabled. Quoril keeps the live 3D LUT "
                                    "and preserves the setting, but does not add Photoshop's spatial dither.",
                                    layer_name));
      if (c.single_channel())
        if (auto greys = grey_curves_of(*decoded)) {
          notes.push_back(fmt::format("\"{}\" is a {} layer in a grayscale document, which holds only greys, so its "
                                      "colors show there as their greys. It came in as a Curves layer holding those "
                                      "greys; its own settings can no longer be changed.",
                                      layer_name, k.name));
          return AdjustmentKind{*greys};
        }
      return std::move(*decoded);
    }
    if (!decoded.error().empty()) push_unreadable(layer_name, k.name, decoded.error(), notes);
    else if (notes.size() == notes_before) push_unreadable(layer_name, k.name, "the payload is malformed or truncated", notes);
    return std::nullopt;
  }
  if (cut) {
    const std::string_view key(cut->key.data(), 4);
    if (adjustment_display_name(key) != "Unknown")
      push_unreadable(layer_name, adjustment_display_name(key),
                      fmt::format("the block declares {} payload bytes, but only {} remain in the layer record",
                                  cut->declared, cut->available),
                      notes);
  }
  return std::nullopt;
}

}  // namespace quoril
