#include "io/psd/psd_cmyk_tone.h"

#include <algorithm>
#include <cmath>

#include "color/adjustments/prepared_adjustment.h"
#include "io/psd/psd_adjustment_import.h"
#include "io/psd/psd_cursor.h"

namespace quoril {

namespace {

using PlateTable = std::array<std::uint8_t, 256>;

PlateTable plate_identity() {
  PlateTable t{};
  for (int i = 0; i < 256; ++i) t[std::size_t(i)] = std::uint8_t(i);
  return t;
}

// One Levels record at `at`: input black and white, output black and white, gamma in hundredths.
PlateTable plate_levels_table(std::span<const std::uint8_t> p, std::size_t at) {
  const auto word = [&](std::size_t k) { return double(psd_be16(p.data() + at + 2 * k)); };
  const double in_black = std::min(word(0), 255.0), in_white = std::min(word(1), 255.0);
  const double out_black = std::min(word(2), 255.0), out_white = std::min(word(3), 255.0);
  const double gamma = std::clamp(word(4), 10.0, 999.0) / 100.0;
  PlateTable t{};
  for (int i = 0; i < 256; ++i) {
    const double x = std::clamp((i - in_black) / std::max(in_white - in_black, 1.0), 0.0, 1.0);
    t[std::size_t(i)] = std::uint8_t(std::lround(std::clamp(out_black + (out_white - out_black) * std::pow(x, 1.0 / gamma), 0.0, 255.0)));
  }
  return t;
}

// A curve through its points (input, output on 0..255) as a natural cubic spline, flat past
// its ends, as Photoshop draws it.
PlateTable plate_curve_table(std::vector<std::pair<double, double>> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               points.end());
  if (points.size() < 2) return plate_identity();
  const std::size_t n = points.size();
  std::vector<double> h(n - 1), second(n, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = points[i + 1].first - points[i].first;
  // The tridiagonal system of the second derivatives, zero at both ends.
  std::vector<double> diag(n, 1.0), upper(n, 0.0), rhs(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    diag[i] = 2 * (h[i - 1] + h[i]);
    upper[i] = h[i];
    rhs[i] = 6 * ((points[i + 1].second - points[i].second) / h[i] - (points[i].second - points[i - 1].second) / h[i - 1]);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double lower = i > 1 ? h[i - 1] : 0.0;
    const double m = lower / diag[i - 1];
    diag[i] -= m * upper[i - 1];
    rhs[i] -= m * rhs[i - 1];
  }
  for (std::size_t i = n - 1; i-- > 1;) second[i] = (rhs[i] - upper[i] * second[i + 1]) / diag[i];
  PlateTable t{};
  for (int x = 0; x < 256; ++x) {
    double y = 0;
    if (x <= points.front().first) {
      y = points.front().second;
    } else if (x >= points.back().first) {
      y = points.back().second;
    } else {
      std::size_t i = 0;
      while (i + 2 < n && x > points[i + 1].first) ++i;
      const double a = (points[i + 1].first - x) / h[i], b = 1 - a;
      y = a * points[i].second + b * points[i + 1].second +
          ((a * a * a - a) * second[i] + (b * b * b - b) * second[i + 1]) * h[i] * h[i] / 6;
    }
    t[std::size_t(x)] = std::uint8_t(std::lround(std::clamp(y, 0.0, 255.0)));
  }
  return t;
}

// Each plate's table after the master's: the plate's own first, then the master.
PsdCmykTone compose_plates(std::string kind, const PlateTable& master, const std::array<PlateTable, 4>& plates) {
  PsdCmykTone tone;
  tone.kind = std::move(kind);
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t i = 0; i < 256; ++i) tone.plates[k][i] = master[plates[k][i]];
  return tone;
}

std::optional<PsdCmykTone> levels_on_plates(std::span<const std::uint8_t> p) {
  if (p.size() < 12) return std::nullopt;
  std::array<PlateTable, 4> plates{plate_identity(), plate_identity(), plate_identity(), plate_identity()};
  for (std::size_t k = 0; k < 4; ++k)
    if (p.size() >= 12 + 10 * (k + 1)) plates[k] = plate_levels_table(p, 12 + 10 * k);
  return compose_plates("Levels", plate_levels_table(p, 2), plates);
}

std::optional<PsdCmykTone> curves_on_plates(std::span<const std::uint8_t> p) {
  // A freehand curve (a map) has no points to draw through; its reader says so.
  if (p.size() < 7 || p[0] != 0) return std::nullopt;
  const std::uint32_t mask = psd_be32(p.data() + 3);
  std::size_t at = 7;
  std::array<PlateTable, 5> tables{plate_identity(), plate_identity(), plate_identity(), plate_identity(), plate_identity()};
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (p.size() < at + 2) return std::nullopt;
    const std::uint16_t count = psd_be16(p.data() + at);
    at += 2;
    if ((p.size() - at) / 4 < count) return std::nullopt;
    std::vector<std::pair<double, double>> points;
    for (std::uint16_t i = 0; i < count; ++i, at += 4)
      points.emplace_back(std::min<double>(psd_be16(p.data() + at + 2), 255), std::min<double>(psd_be16(p.data() + at), 255));
    if (bit < 5) tables[bit] = plate_curve_table(std::move(points));
  }
  return compose_plates("Curves", tables[0], {tables[1], tables[2], tables[3], tables[4]});
}

// A Brightness/Contrast layer, legacy or not, acts on each plate as on a grey channel: the
// stored value is the plate's lightness (255 no ink), so brightening takes ink away.
std::optional<PsdCmykTone> brightness_contrast_on_plates(std::span<const std::uint8_t> bytes, std::size_t start,
                                                          bool psb) {
  std::vector<std::string> unread;  // the live reader names what does not read
  const auto kind = decode_psd_adjustment(bytes, start, psb, "", unread);
  if (!kind || !(std::holds_alternative<BrightnessContrastData>(*kind) ||
                 std::holds_alternative<ModernBrightnessContrastData>(*kind)))
    return std::nullopt;
  const PreparedAdjustment prepared = prepare_adjustment(*kind);
  const auto* tables = std::get_if<AdjustmentChannelTables>(&prepared);
  if (!tables) return std::nullopt;
  PlateTable t{};
  for (std::size_t i = 0; i < 256; ++i)
    t[i] = std::uint8_t(std::lround(std::clamp(tables->tables[0][i], 0.0f, 1.0f) * 255.0f));
  return compose_plates("Brightness/Contrast", plate_identity(), {t, t, t, t});
}

}  // namespace

std::optional<PsdCmykTone> read_psd_cmyk_tone(std::span<const std::uint8_t> bytes, std::size_t start, bool psb) {
  if (find_adjustment_block(bytes, start, "nvrt", psb)) {
    PlateTable inverse{};
    for (int i = 0; i < 256; ++i) inverse[std::size_t(i)] = std::uint8_t(255 - i);
    return compose_plates("Invert", plate_identity(), {inverse, inverse, inverse, inverse});
  }
  if (const auto p = find_adjustment_block(bytes, start, "post", psb); p && p->size() >= 2) {
    // The canvas's own rule, as Photoshop's: even bins of the input, each to its level.
    const int steps = std::clamp<int>(psd_be16(p->data()), 2, 256);
    PlateTable t{};
    for (int i = 0; i < 256; ++i)
      t[std::size_t(i)] = std::uint8_t(std::min(steps - 1, i * steps / 256) * 255 / (steps - 1));
    return compose_plates("Posterize", plate_identity(), {t, t, t, t});
  }
  if (const auto p = find_adjustment_block(bytes, start, "thrs", psb); p && p->size() >= 2) {
    PsdCmykTone tone;
    tone.kind = "Threshold";
    tone.threshold = std::uint8_t(std::min<std::uint16_t>(psd_be16(p->data()), 255));
    return tone;
  }
  if (const auto p = find_adjustment_block(bytes, start, "levl", psb)) return levels_on_plates(*p);
  if (const auto p = find_adjustment_block(bytes, start, "curv", psb)) return curves_on_plates(*p);
  if (find_adjustment_block(bytes, start, "brit", psb)) return brightness_contrast_on_plates(bytes, start, psb);
  return std::nullopt;
}

PsdCmykComposite::PsdCmykComposite(std::uint32_t width, std::uint32_t height, bool grey)
    : width_(width), height_(height), grey_(grey), planes_(std::size_t{width} * height * 5, 0.0f) {}

void PsdCmykComposite::add(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> black,
                           std::span<const std::uint8_t> mask, float opacity) {
  const std::size_t pixels = std::size_t{width_} * height_;
  if (stored.size() < pixels * 4) return;
  for (std::size_t i = 0; i < pixels; ++i) {
    float a = stored[i * 4 + 3] / 255.0f * opacity;
    if (i < mask.size()) a *= mask[i] / 255.0f;
    if (a <= 0.0f) continue;
    float* out = &planes_[i * 5];
    const float below = out[4] * (1.0f - a), total = a + below;
    const std::array<float, 4> src{stored[i * 4] / 255.0f, stored[i * 4 + 1] / 255.0f, stored[i * 4 + 2] / 255.0f,
                                   i < black.size() ? black[i] / 255.0f : 1.0f};
    for (std::size_t k = 0; k < 4; ++k) out[k] = (src[k] * a + out[k] * below) / total;
    out[4] = total;
  }
}

std::vector<std::uint8_t> PsdCmykComposite::apply(const PsdCmykTone& tone, std::span<const std::uint8_t> mask,
                                                  float opacity, const PsdCmykTransform* cmyk) {
  const std::size_t pixels = std::size_t{width_} * height_;
  const auto byte = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  std::vector<std::uint8_t> rgba(pixels * 4), black(grey_ ? 0 : pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    float* p = &planes_[i * 5];
    std::array<std::uint8_t, 4> adjusted{};
    if (tone.threshold) {
      // How light the pixel is: a grey document's grey; in a CMYK document, the luma of the
      // colours its inks make with no profile, as Photoshop weighs them. White is no ink at
      // all, black the black plate alone.
      const float light = grey_ ? p[0] : (0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]) * p[3];
      if (byte(light) >= *tone.threshold) adjusted.fill(255);
      else adjusted = grey_ ? std::array<std::uint8_t, 4>{0, 0, 0, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 0};
    } else if (grey_) {
      const std::uint8_t v = tone.plates[0][byte(p[0])];
      adjusted = {v, v, v, 255};
    } else {
      for (std::size_t k = 0; k < 4; ++k) adjusted[k] = tone.plates[k][byte(p[k])];
    }
    for (std::size_t k = 0; k < 3; ++k) rgba[i * 4 + k] = adjusted[k];
    rgba[i * 4 + 3] = byte(p[4]);
    if (!grey_) black[i] = adjusted[3];
    // The adjustment layer over the composite, through its mask.
    const float a = opacity * (i < mask.size() ? mask[i] / 255.0f : 1.0f);
    for (std::size_t k = 0; k < (grey_ ? 3u : 4u); ++k) p[k] += (adjusted[k] / 255.0f - p[k]) * a;
  }
  // The generic ink model never fails; a failing profile falls back on it.
  if (!grey_) (void)convert_psd_colors_to_rgb(rgba, PsdColorCode::Cmyk, black, cmyk);
  return rgba;
}

}  // namespace quoril
