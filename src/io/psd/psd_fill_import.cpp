#include "io/psd/psd_fill_import.h"

#include <cstring>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "io/psd/psd_adjustment_import.h"
#include "io/psd/psd_descriptor_colour.h"
#include "io/psd/psd_descriptor_fields.h"

namespace quoril {

namespace {

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

using Triple = std::array<double, 3>;

// Oklab from linear sRGB and back (Ottosson's matrices).
Triple oklab_of_linear(const Triple& c) {
  const double l = std::cbrt(0.4122214708 * c[0] + 0.5363325363 * c[1] + 0.0514459929 * c[2]);
  const double m = std::cbrt(0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2]);
  const double s = std::cbrt(0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2]);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
Triple linear_of_oklab(const Triple& c) {
  const double l = std::pow(c[0] + 0.3963377774 * c[1] + 0.2158037573 * c[2], 3.0);
  const double m = std::pow(c[0] - 0.1055613458 * c[1] - 0.0638541728 * c[2], 3.0);
  const double s = std::pow(c[0] - 0.0894841775 * c[1] - 1.2914855480 * c[2], 3.0);
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s, -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

}  // namespace

Triple psd_stop_value(const std::array<std::uint8_t, 3>& v, PsdStopMixing mixing) {
  Triple out{};
  for (std::size_t k = 0; k < 3; ++k)
    out[k] = mixing == PsdStopMixing::Stored ? double(v[k]) : srgb_to_linear(v[k] / 255.0);
  return mixing == PsdStopMixing::Oklab ? oklab_of_linear(out) : out;
}
std::array<std::uint8_t, 3> psd_stop_bytes(Triple v, PsdStopMixing mixing) {
  if (mixing == PsdStopMixing::Oklab) v = linear_of_oklab(v);
  std::array<std::uint8_t, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double byte = mixing == PsdStopMixing::Stored ? v[k] : linear_to_srgb(std::clamp(v[k], 0.0, 1.0)) * 255.0;
    out[k] = static_cast<std::uint8_t>(std::clamp(std::round(byte), 0.0, 255.0));
  }
  return out;
}

namespace {

// Photoshop's value at `p` between stops with midpoints, every channel.
std::expected<std::array<std::uint8_t, 3>, std::string> sample_stops(std::span<const PsdGradientStop> stops, float p,
                                                                     const char* not_increasing, PsdStopMixing mixing,
                                                                     float smooth) {
  if (stops.empty()) return std::unexpected(std::string(not_increasing));
  if (p <= stops.front().location) return stops.front().value;
  if (p >= stops.back().location) return stops.back().value;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const PsdGradientStop &l = stops[i], &r = stops[i + 1];
    if (!(l.location <= p && p <= r.location)) continue;
    if (!(r.location - l.location > 0.0f)) return std::unexpected(std::string(not_increasing));
    const float t = std::clamp((p - l.location) / (r.location - l.location), 0.0f, 1.0f);
    const auto f = static_cast<float>(psd_through_midpoint(t, stops[psd_midpoint_stop(i)].midpoint));
    // The stops' neighbours shape a smooth mix: the whole list, a channel at a time, in the
    // space the colours mix in.
    std::array<float, 32> at{};
    std::array<Triple, 32> mixed{};
    std::array<double, 32> value{};
    const std::size_t n = std::min(stops.size(), at.size());
    for (std::size_t j = 0; j < n; ++j) {
      at[j] = stops[j].location;
      mixed[j] = psd_stop_value(stops[j].value, mixing);
    }
    Triple out{};
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t j = 0; j < n; ++j) value[j] = mixed[j][k];
      out[k] = i + 1 < n ? psd_smooth_between(std::span(at).first(n), std::span(value).first(n), i, f, smooth)
                         : value[std::min(i, n - 1)];
    }
    return psd_stop_bytes(out, mixing);
  }
  return stops.back().value;
}

}  // namespace

double psd_through_midpoint(double t, double midpoint) {
  const double m = std::clamp(midpoint, 0.01, 0.99);
  return t <= m ? t * 0.5 / m : 0.5 + (t - m) * 0.5 / (1.0 - m);
}

double psd_smooth_between(std::span<const float> at, std::span<const double> value, std::size_t i, double f,
                          double smooth) {
  const std::size_t n = std::min(at.size(), value.size());
  if (n < 2 || i + 1 >= n) return n == 0 ? 0.0 : value[std::min(i, n - 1)];
  const double a = value[i], b = value[i + 1], straight = a + (b - a) * f;
  if (!(smooth > 0.0)) return straight;
  const double span = double(at[i + 1]) - at[i];
  // Each end's slope over this segment's length.
  const auto slope_at = [&](std::size_t j) {
    if (j == 0 || j + 1 >= n) return (b - a) / 2.0;
    const double across = double(at[j + 1]) - at[j - 1];
    return across > 0.0 ? (value[j + 1] - value[j - 1]) / across * span : (b - a) / 2.0;
  };
  const double ma = slope_at(i), mb = slope_at(i + 1);
  const double f2 = f * f, f3 = f2 * f;
  const double cubic = (2 * f3 - 3 * f2 + 1) * a + (f3 - 2 * f2 + f) * ma + (-2 * f3 + 3 * f2) * b + (f3 - f2) * mb;
  return straight + std::clamp(smooth, 0.0, 1.0) * (cubic - straight);
}

std::expected<ToolGradientStop, std::string> sample_gradient_stop(float position, std::span<const PsdGradientStop> colors,
                                                                  std::span<const PsdGradientStop> alphas,
                                                                  PsdStopMixing mixing, float smooth) {
  smooth = std::isfinite(smooth) ? std::clamp(smooth, 0.0f, 1.0f) : 0.0f;
  auto color = sample_stops(colors, position, "gradient color stops are not strictly increasing", mixing, smooth);
  if (!color) return std::unexpected(color.error());
  auto alpha = sample_stops(alphas, position, "gradient transparency stops are not strictly increasing",
                            PsdStopMixing::Stored, smooth);
  if (!alpha) return std::unexpected(alpha.error());
  return ToolGradientStop{position, Rgb8{(*color)[0], (*color)[1], (*color)[2]}, (*alpha)[0], false};
}

std::expected<PsdStopMixing, std::string> psd_gradient_method(const ActionDescriptor& d, DescriptorItems items) {
  auto v = descriptor_optional_field(d, items, "gradientsInterpolationMethod");
  if (!v) return std::unexpected(v.error());
  if (!*v) return PsdStopMixing::Stored;
  if ((*v)->type != DescriptorType::Enum)
    return std::unexpected(std::string("gradient field gradientsInterpolationMethod is not an enumeration"));
  return psd_gradient_method_of((*v)->text);
}

PsdStopMixing psd_gradient_method_of(std::string_view key) {
  if (key == "Perc") return PsdStopMixing::Oklab;
  if (key == "Lnr ") return PsdStopMixing::Linear;
  // Classic, and the methods later versions add, mix the stored colours.
  return PsdStopMixing::Stored;
}

namespace {

// ---- gradients

constexpr std::size_t kFillStopsMax = 16;

std::expected<std::optional<double>, std::string> gradient_number(const ActionDescriptor& d, DescriptorItems items,
                                                                  std::string_view key, std::string_view unit) {
  auto v = descriptor_optional_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<double>{};
  const DescriptorValue& n = **v;
  if (n.type == DescriptorType::Unit && n.text != unit)
    return std::unexpected(fmt::format("gradient field {} uses unit {}, not {}", key, n.text, unit));
  if (n.type != DescriptorType::Unit && n.type != DescriptorType::Long && n.type != DescriptorType::Double)
    return std::unexpected(fmt::format("gradient field {} is not a number", key));
  if (!std::isfinite(n.number)) return std::unexpected(fmt::format("gradient field {} is not finite", key));
  return std::optional<double>(n.number);
}

std::expected<double, std::string> required_percent(const ActionDescriptor& d, DescriptorItems items,
                                                    std::string_view key) {
  auto v = gradient_number(d, items, key, "#Prc");
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(fmt::format("Action Descriptor is missing the {} field", key));
  return **v;
}

std::expected<std::optional<bool>, std::string> optional_bool(const ActionDescriptor& d, DescriptorItems items,
                                                              std::string_view key) {
  auto v = descriptor_optional_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<bool>{};
  if ((*v)->type != DescriptorType::Bool)
    return std::unexpected(fmt::format("Action Descriptor field {} is not a Boolean", key));
  return std::optional<bool>((*v)->flag);
}

std::expected<float, std::string> stop_location(const ActionDescriptor& d, DescriptorItems items) {
  auto v = descriptor_integer_field(d, items, "Lctn");
  if (!v) return std::unexpected(v.error());
  if (*v < 0 || *v > 4096) return std::unexpected(fmt::format("gradient stop location {} is outside 0..={}", *v, 4096));
  return float(*v) / 4096.0f;
}

std::expected<float, std::string> stop_midpoint(const ActionDescriptor& d, DescriptorItems items) {
  auto v = descriptor_integer_field(d, items, "Mdpn");
  if (!v) return std::unexpected(v.error());
  if (*v < 1 || *v > 99) return std::unexpected(fmt::format("gradient stop midpoint {} is outside 1..=99", *v));
  return float(*v) / 100.0f;
}

// The entries of a stop list, each an object.
std::expected<std::vector<const DescriptorValue*>, std::string> stop_list(const ActionDescriptor& d,
                                                                          DescriptorItems items, std::string_view key) {
  auto v = descriptor_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != DescriptorType::List) return std::unexpected(fmt::format("gradient field {} is not a list", key));
  if ((*v)->children.size() > kFillStopsMax)
    return std::unexpected(fmt::format("gradient field {} has {} stops; Quoril supports at most {}", key,
                                       (*v)->children.size(), kFillStopsMax));
  std::vector<const DescriptorValue*> out;
  for (std::uint32_t i : (*v)->children) {
    if (d.nodes[i].type != DescriptorType::Object)
      return std::unexpected(fmt::format("gradient field {} holds a non-object entry", key));
    out.push_back(&d.nodes[i]);
  }
  return out;
}

// `lab`: the colour stops hold a Lab document's stored bytes, mixed as they are and then
// taken to the document's RGB.
std::expected<std::vector<ToolGradientStop>, std::string> merge_gradient_controls(const std::vector<PsdGradientStop>& colors,
                                                                                  const std::vector<PsdGradientStop>& alphas,
                                                                                  PsdStopMixing mixing, float smooth,
                                                                                  bool lab, bool* lab_clipped) {
  std::vector<float> positions;
  for (const auto* list : {&colors, &alphas}) {
    for (const PsdGradientStop& s : *list) positions.push_back(s.location);
    for (std::size_t i = 0; i + 1 < list->size(); ++i)
      if (const float m = (*list)[psd_midpoint_stop(i)].midpoint; std::fabs(m - 0.5f) > 0x1p-23f)
        positions.push_back((*list)[i].location + m * ((*list)[i + 1].location - (*list)[i].location));
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  if (positions.size() > kFillStopsMax)
    return std::unexpected(fmt::format("gradient needs {} combined color, transparency, and midpoint controls; Quoril "
                                       "supports at most {}",
                                       positions.size(), kFillStopsMax));
  // The gradient drawn here mixes its stops' encoded colours straight: colours mixed in linear
  // light, Oklab or Lab, or eased by the gradient's smoothness, are followed by as many stops
  // between the controls as the gradient can hold.
  if ((mixing != PsdStopMixing::Stored || lab || smooth > 0.0f) && positions.size() >= 2 && positions.size() < kFillStopsMax) {
    const std::size_t gaps = positions.size() - 1, extra = (kFillStopsMax - positions.size()) / gaps;
    std::vector<float> dense;
    for (std::size_t i = 0; i < gaps; ++i) {
      dense.push_back(positions[i]);
      for (std::size_t k = 1; k <= extra; ++k)
        dense.push_back(positions[i] + (positions[i + 1] - positions[i]) * float(k) / float(extra + 1));
    }
    dense.push_back(positions.back());
    positions = std::move(dense);
  }
  std::vector<ToolGradientStop> out;
  for (float p : positions) {
    auto stop = sample_gradient_stop(p, colors, alphas, mixing, smooth);
    if (!stop) return std::unexpected(stop.error());
    if (lab) stop->color = psd_lab_bytes_to_rgb({stop->color[0], stop->color[1], stop->color[2]}, lab_clipped);
    out.push_back(*stop);
  }
  return out;
}

std::expected<FillKind, std::string> gradient(std::span<const std::uint8_t> payload, const PsdFillPlace& place,
                                              const PsdCmykTransform* cmyk) {
  auto d = read_block_descriptor(payload, 0);
  if (!d) return std::unexpected(d.error());
  const DescriptorItems items = d->items;
  auto type = descriptor_enum_field(*d, items, "Type");
  if (!type) return std::unexpected(type.error());
  static constexpr std::array<const char*, 5> kShapes{"Lnr ", "Rdl ", "Rflc", "Angl", "Dmnd"};
  const auto shape_at = std::find(kShapes.begin(), kShapes.end(), *type);
  if (shape_at == kShapes.end()) return std::unexpected(fmt::format("unsupported gradient type {}", *type));
  const auto shape = static_cast<std::uint32_t>(shape_at - kShapes.begin());
  auto angle = gradient_number(*d, items, "Angl", "#Ang");
  if (!angle) return std::unexpected(angle.error());
  auto dither = optional_bool(*d, items, "Dthr");
  if (!dither) return std::unexpected(dither.error());
  auto reverse = optional_bool(*d, items, "Rvrs");
  if (!reverse) return std::unexpected(reverse.error());
  auto align = optional_bool(*d, items, "Algn");
  if (!align) return std::unexpected(align.error());
  auto scale = gradient_number(*d, items, "Scl ", "#Prc");
  if (!scale) return std::unexpected(scale.error());
  double offset_x = 0, offset_y = 0;
  auto offset = descriptor_optional_field(*d, items, "Ofst");
  if (!offset) return std::unexpected(offset.error());
  if (*offset) {
    if ((*offset)->type != DescriptorType::Object)
      return std::unexpected(std::string("Action Descriptor field Ofst is not an object"));
    auto h = required_percent(*d, (*offset)->children, "Hrzn");
    if (!h) return std::unexpected(h.error());
    auto v = required_percent(*d, (*offset)->children, "Vrtc");
    if (!v) return std::unexpected(v.error());
    offset_x = *h;
    offset_y = *v;
  }
  auto grad = descriptor_object_field(*d, items, "Grad");
  if (!grad) return std::unexpected(grad.error());
  const DescriptorItems grad_items = (*grad)->children;
  auto form = descriptor_enum_field(*d, grad_items, "GrdF");
  if (!form) return std::unexpected(form.error());
  if (*form != "CstS") return std::unexpected(fmt::format("unsupported gradient form {}", *form));
  // Smoothness, 0 (straight between the stops) to 4096; a gradient without it is straight.
  auto smoothness = gradient_number(*d, grad_items, "Intr", "");
  if (!smoothness) return std::unexpected(smoothness.error());
  if (*smoothness && !(**smoothness >= 0.0 && **smoothness <= 4096.0))
    return std::unexpected(fmt::format("gradient smoothness {} is outside 0..=4096", **smoothness));
  const float smooth = float(smoothness->value_or(0.0) / 4096.0);

  auto color_entries = stop_list(*d, grad_items, "Clrs");
  if (!color_entries) return std::unexpected(color_entries.error());
  // A Lab document mixes its gradients in Lab: its colour stops keep their Lab values while
  // every one of them is a Lab colour.
  std::vector<PsdGradientStop> colors, lab_colors;
  for (const DescriptorValue* e : *color_entries) {
    auto color = descriptor_object_field(*d, e->children, "Clr ");
    if (!color) return std::unexpected(color.error());
    auto location = stop_location(*d, e->children);
    if (!location) return std::unexpected(location.error());
    auto midpoint = stop_midpoint(*d, e->children);
    if (!midpoint) return std::unexpected(midpoint.error());
    auto rgb = read_psd_descriptor_colour(*d, **color, cmyk, place.linear_rgb);
    if (!rgb) return std::unexpected(rgb.error());
    colors.push_back({*location, *midpoint, {(*rgb)[0], (*rgb)[1], (*rgb)[2]}});
    if (const auto lab = place.lab ? psd_descriptor_lab_bytes(*d, **color) : std::nullopt)
      lab_colors.push_back({*location, *midpoint, *lab});
  }
  const bool in_lab = place.lab && lab_colors.size() == colors.size();
  if (in_lab) colors = std::move(lab_colors);
  if (colors.size() < 2) return std::unexpected(std::string("gradient has fewer than two color stops"));
  auto alpha_entries = stop_list(*d, grad_items, "Trns");
  if (!alpha_entries) return std::unexpected(alpha_entries.error());
  std::vector<PsdGradientStop> alphas;
  for (const DescriptorValue* e : *alpha_entries) {
    auto opacity = required_percent(*d, e->children, "Opct");
    if (!opacity) return std::unexpected(opacity.error());
    if (*opacity < 0.0 || *opacity > 100.0)
      return std::unexpected(fmt::format("gradient stop opacity {} is outside 0..=100 percent", *opacity));
    auto location = stop_location(*d, e->children);
    if (!location) return std::unexpected(location.error());
    auto midpoint = stop_midpoint(*d, e->children);
    if (!midpoint) return std::unexpected(midpoint.error());
    const auto byte = static_cast<std::uint8_t>(std::clamp(*opacity * 2.55 + 0.5, 0.0, 255.0));
    alphas.push_back({*location, *midpoint, {byte, 0, 0}});
  }
  if (alphas.size() == 1) return std::unexpected(std::string("gradient has fewer than two transparency stops"));
  if (alphas.empty()) alphas = {{0.0f, 0.5f, {255, 0, 0}}, {1.0f, 0.5f, {255, 0, 0}}};
  for (auto* list : {&colors, &alphas}) {
    std::stable_sort(list->begin(), list->end(), [](const PsdGradientStop& a, const PsdGradientStop& b) { return a.location < b.location; });
    for (std::size_t i = 0; i + 1 < list->size(); ++i)
      if ((*list)[i].location == (*list)[i + 1].location)
        return std::unexpected(std::string(list == &colors ? "gradient color-stop locations are not distinct"
                                                           : "gradient transparency-stop locations are not distinct"));
  }
  auto method = psd_gradient_method(*d, items);
  if (!method) return std::unexpected(method.error());
  // A Lab document's stops mix in Lab whatever the method says.
  const PsdStopMixing mixing = in_lab ? PsdStopMixing::Stored
                               : *method != PsdStopMixing::Stored ? *method
                               : place.linear_rgb                ? PsdStopMixing::Linear
                                                                 : PsdStopMixing::Stored;
  auto stops = merge_gradient_controls(colors, alphas, mixing, smooth, in_lab, place.lab_clipped);
  if (!stops) return std::unexpected(stops.error());

  // End points: along the angle through the reference rectangle's centre, moved by the offset.
  const double a = angle->value_or(0.0), s = scale->value_or(100.0);
  if (a < -360.0 || a > 360.0) return std::unexpected(fmt::format("gradient angle {} is outside -360..=360 degrees", a));
  if (!(s > 0.0) || s > 1000.0) return std::unexpected(fmt::format("gradient scale {} is outside 0..={} percent", s, 1000));
  if (std::fabs(offset_x) > 1000.0 || std::fabs(offset_y) > 1000.0)
    return std::unexpected(fmt::format("gradient offset is outside +/-{} percent", 1000));
  const bool aligned = align->value_or(true);
  const double left = aligned ? place.left : 0.0, top = aligned ? place.top : 0.0;
  const double w = aligned ? double(place.right) - place.left : double(place.width);
  const double h = aligned ? double(place.bottom) - place.top : double(place.height);
  if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h))
    return std::unexpected(std::string("gradient reference bounds are empty or non-finite"));
  double theta = std::fmod(a, 360.0);
  if (theta < 0.0) theta += 360.0;
  theta = theta * std::numbers::pi / 180.0;
  const double dx = std::cos(theta), dy = -std::sin(theta);
  const double cx = left + w / 2.0 + offset_x / 100.0 * w, cy = top + h / 2.0 + offset_y / 100.0 * h;
  const double half = s / 100.0 * (w * std::fabs(std::cos(theta)) + h * std::fabs(std::sin(theta))) / 2.0;
  // Photoshop lays the gradient between whole pixel positions: each end point is taken down to
  // the pixel it falls in, which on a small layer turns the ramp noticeably (30 degrees over a
  // 4 x 4 layer runs from its centre to a corner, at 45).
  std::array<double, 4> ends{shape == 0 ? cx - half * dx : cx, shape == 0 ? cy - half * dy : cy, cx + half * dx,
                             cy + half * dy};
  for (double& v : ends) v = std::floor(v + 1e-6);  // a whole position stays itself past rounding (cos 90)
  for (double v : ends)
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
      return std::unexpected(std::string("gradient endpoints are not finite canvas coordinates"));

  FillGradient out;
  out.start = {float(ends[0]), float(ends[1])};
  out.end = {float(ends[2]), float(ends[3])};
  out.shape = shape;
  out.dither = dither->value_or(false);
  out.gradient.stops = std::move(*stops);
  out.gradient.shape = static_cast<ToolGradientShape>(shape);
  out.gradient.reverse = reverse->value_or(false);
  out.gradient.dither = out.dither;
  return FillKind{std::move(out)};
}

std::expected<FillKind, std::string> solid_color(std::span<const std::uint8_t> payload, const PsdFillPlace& place) {
  auto d = read_block_descriptor(payload, 0);
  if (!d) return std::unexpected(d.error());
  auto color = descriptor_object_field(*d, d->items, "Clr ");
  if (!color) return std::unexpected(color.error());
  auto rgb = read_psd_descriptor_colour(*d, **color, place.cmyk, place.linear_rgb);
  if (!rgb) return std::unexpected(rgb.error());
  return FillKind{Rgba8Bytes{(*rgb)[0], (*rgb)[1], (*rgb)[2], 255}};
}

std::expected<std::string, std::string> pattern_text(const ActionDescriptor& d, DescriptorItems items,
                                                     std::string_view key, bool required) {
  auto v = descriptor_optional_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) {
    if (required) return std::unexpected(fmt::format("pattern reference is missing {}", key));
    return std::string();
  }
  if ((*v)->type != DescriptorType::Text) {
    if (required) return std::unexpected(fmt::format("pattern {} is not text", key));
    return std::string();
  }
  std::string text = (*v)->text;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// `reference`: the layer's effects reference point, where a pattern linked with the layer
// starts.
std::expected<PatternFillData, std::string> pattern(std::span<const std::uint8_t> payload,
                                                    std::optional<std::array<double, 2>> reference) {
  auto d = read_block_descriptor(payload, 0);
  if (!d) return std::unexpected(d.error());
  auto ptrn = descriptor_object_field(*d, d->items, "Ptrn");
  if (!ptrn) return std::unexpected(ptrn.error());
  PatternFillData out;
  auto id = pattern_text(*d, (*ptrn)->children, "Idnt", true);
  if (!id) return std::unexpected(id.error());
  if (id->empty()) return std::unexpected(std::string("pattern reference has an empty id"));
  out.pattern_id = std::move(*id);
  auto name = pattern_text(*d, (*ptrn)->children, "Nm  ", false);
  if (!name) return std::unexpected(name.error());
  out.name = std::move(*name);
  auto scale = descriptor_optional_field(*d, d->items, "Scl ");
  if (!scale) return std::unexpected(scale.error());
  if (*scale) {
    const double v = (*scale)->number;
    const bool number = (*scale)->type == DescriptorType::Long || (*scale)->type == DescriptorType::Double ||
                        (*scale)->type == DescriptorType::Unit;
    if (!number || !std::isfinite(v) || v < 1.0 || v > 1000.0)
      return std::unexpected(fmt::format("pattern scale {} is outside 1..=1000 percent", v));
    out.scale = v;
  }
  auto phase = descriptor_optional_field(*d, d->items, "phase");
  if (!phase) return std::unexpected(phase.error());
  if (*phase && (*phase)->type == DescriptorType::Object) {
    for (int k = 0; k < 2; ++k) {
      auto v = descriptor_double_field(*d, (*phase)->children, k == 0 ? "Hrzn" : "Vrtc");
      if (!v || std::abs(*v) > 1'000'000.0) return std::unexpected(std::string("pattern phase is not a sane offset"));
      out.phase[k] = *v;
    }
  }
  // "Link with Layer", which a pattern fill is unless it says otherwise: Photoshop lays the
  // pattern from the layer's reference point, shifted by the phase.
  auto linked = optional_bool(*d, d->items, "Algn");
  if (!linked) return std::unexpected(linked.error());
  if (linked->value_or(true) && reference)
    for (int k = 0; k < 2; ++k) out.phase[k] += (*reference)[k];
  return out;
}

}  // namespace

std::optional<FillKind> read_psd_fill_layer(std::span<const std::uint8_t> bytes, std::size_t start,
                                            const PsdFillPlace& place, std::string_view layer_name,
                                            std::vector<std::string>& notes, const PsdPatternStore* patterns,
                                            PsdPatternCopies* copies) {
  // What the layer becomes without its fill: Photoshop's pixels, or nothing when the file
  // holds none for it.
  const std::string_view fate = place.stored_pixels ? "It arrives as pixels, so the fill cannot be re-edited here."
                                                    : "The file holds no pixels for it, so it came in empty.";
  const auto note = [&](const char* kind, const std::string& why) {
    notes.push_back(fmt::format("\"{}\" is a {} fill layer Quoril could not read: {}. {}", layer_name, kind, why, fate));
  };
  // A shape with stroke settings keeps its fill's block in "vscg" instead, behind the key it
  // would have on its own; where those settings switch the fill off, the shape has none.
  const auto stroked = find_adjustment_block(bytes, start, "vscg", place.psb);
  const auto content = [&](const char* key) -> std::optional<std::span<const std::uint8_t>> {
    if (const auto own = find_adjustment_block(bytes, start, key, place.psb)) return own;
    if (stroked && !place.shape_fill_off && stroked->size() >= 4 && std::memcmp(stroked->data(), key, 4) == 0) return stroked->subspan(4);
    return std::nullopt;
  };
  if (const auto solid = content("SoCo")) {
    auto fill = solid_color(*solid, place);
    if (fill) return std::move(*fill);
    note("solid color", fill.error());
    return std::nullopt;
  }
  if (const auto ramp = content("GdFl")) {
    auto fill = gradient(*ramp, place, place.cmyk);
    if (fill) return std::move(*fill);
    note("gradient", fill.error());
    return std::nullopt;
  }
  if (const auto tile = content("PtFl")) {
    const auto point = find_adjustment_block(bytes, start, "fxrp", place.psb);
    auto fill = pattern(*tile, point ? psd_reference_point(*point) : std::nullopt);
    if (!fill) {
      note("pattern", fill.error());
      return std::nullopt;
    }
    const auto held = patterns ? patterns->find(fill->pattern_id) : PsdPatternStore::const_iterator{};
    const auto usable = [&] {
      if (!patterns || held == patterns->end()) return false;
      const PsdPattern& p = held->second;
      return p.width >= 1 && p.width <= 8192 && p.height >= 1 && p.height <= 8192 &&
             p.rgba.size() == std::size_t{p.width} * p.height * 4;
    };
    if (!usable()) {
      notes.push_back(
          fmt::format("\"{}\" is a pattern fill layer whose pattern is not usable from this file. {}", layer_name, fate));
      return std::nullopt;
    }
    if (copies) {
      if (held->second.rgba.size() > kPsdPatternCopiesMax - std::min(copies->held, kPsdPatternCopiesMax)) {
        notes.push_back(fmt::format("\"{}\" needs another pattern copy beyond the PSD import memory limit. {}",
                                    layer_name,
                                    place.stored_pixels ? "Its Photoshop-rendered pixels arrived unchanged, without "
                                                          "live pattern editing."
                                                        : "The file holds no pixels for it, so it came in empty."));
        return std::nullopt;
      }
      copies->held += held->second.rgba.size();
    }
    fill->width = held->second.width;
    fill->height = held->second.height;
    fill->pixels = held->second.rgba;
    if (fill->name.empty()) fill->name = held->second.name;
    return FillKind{std::move(*fill)};
  }
  return std::nullopt;
}

}  // namespace quoril
