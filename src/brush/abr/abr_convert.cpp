// ABR brushes to presets (size, spacing, an opacity estimated from the tip's edge detail,
// name hints, grains, colour jitter, scatter) and presets to a version 2 file.
#include "brush/abr/abr_convert.h"

#include "common/numeric.h"
#include "descriptor/big_endian_out.h"
#include "common/pixel_resize.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// Lower case for the name hints. The hints are ASCII words, and no other letter lower-cases
// to a plain ASCII run of them, so ASCII folding decides the same as full folding.
std::string lower_name(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains_any(const std::string& s, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return s.find(w) != std::string::npos; });
}

// How detailed the tip's edges are: 0 for smooth shapes, up to 0.9 for spatter.
float edge_detail(const std::vector<std::uint8_t>& tip, std::uint32_t w, std::uint32_t h) {
  // The blur radius follows the tip, a twelfth of its longer edge: 120 pixels give 10, and small
  // tips keep 1.
  const int r = std::max<int>(1, static_cast<int>(std::max(w, h) / 12));
  // A box blur in two passes, along rows and then down columns of that result, which is much
  // cheaper than a square window per pixel. The tip must hold w * h values.
  std::vector<float> horiz(tip.size()), blurred(tip.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = tip.data() + std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      // The window is cut at the border and the sum divided by the pixels really in it, so the
      // tip's edges are not darkened.
      const int a = std::max(0, static_cast<int>(x) - r), b = std::min(static_cast<int>(w) - 1, static_cast<int>(x) + r);
      float sum = 0;
      for (int i = a; i <= b; ++i) sum += row[i];
      horiz[std::size_t{y} * w + x] = sum / static_cast<float>(b - a + 1);
    }
  }
  for (std::uint32_t x = 0; x < w; ++x) {
    for (std::uint32_t y = 0; y < h; ++y) {
      const int a = std::max(0, static_cast<int>(y) - r), b = std::min(static_cast<int>(h) - 1, static_cast<int>(y) + r);
      float sum = 0;
      for (int i = a; i <= b; ++i) sum += horiz[static_cast<std::size_t>(i) * w + x];
      blurred[std::size_t{y} * w + x] = sum / static_cast<float>(b - a + 1);
    }
  }
  double total = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < tip.size(); ++i) {
    // Only pixels with some coverage around them count, so a wide empty margin does not dilute the
    // mean.
    if (blurred[i] > 16.0f) {
      total += std::fabs(tip[i] - blurred[i]) / 255.0;
      ++n;
    }
  }
  if (n == 0) return 0.0f;
  // A mean difference of 0.1 gives 0.4, and from 0.225 on the result stays at 0.9.
  return std::clamp(static_cast<float>(4.0 * total / static_cast<double>(n)), 0.0f, 0.9f);
}

// Moves the tip and plane pixels out of b, so a brush can be converted only once.
BrushPreset preset_of(AbrBrush& b) {
  BrushPreset p = default_brush_preset();
  p.name = b.name.empty() ? "Imported" : b.name;
  const std::uint32_t w = b.tip_size[0], h = b.tip_size[1];
  const std::string lower = lower_name(p.name);
  float e = 0.0f;
  // Must run before the tip is moved away below. A textured brush, or a tip whose pixel count does
  // not match its size, keeps e at 0.
  if (!b.texture && w != 0 && h != 0 && b.tip.size() == std::size_t{w} * h) e = edge_detail(b.tip, w, h);
  const float declared = static_cast<float>(std::max<std::uint32_t>({b.declared_size[0], b.declared_size[1], 1}));
  p.size = std::clamp(b.diameter.value_or(declared), 1.0f, 2000.0f);
  // clamp lets NaN through, as its comparisons are false for it, so NaN is replaced afterwards.
  if (std::isnan(p.size)) p.size = 1.0f;
  p.spacing = std::clamp(b.spacing.value_or(0.25f), 0.02f, 10.0f);
  if (std::isnan(p.spacing)) p.spacing = 0.25f;
  // e = 0.4 gives 1 - 0.22 = 0.78, and the highest e, 0.9, gives 0.505, so the cap for wet brushes
  // below lands on 0.5.
  p.opacity = std::clamp(1.0f - 0.55f * e, 0.4f, 1.0f);
  if (b.wet_edges || contains_any(lower, {"water", "wet", "wash", "aqua"})) p.opacity = std::min(p.opacity, 0.5f);
  p.angle = 0.0f;
  p.angle_mode = default_brush_preset().angle_mode;
  p.angle_jitter = (e > 0.4f && std::max(w, h) < 81) ? 1.0f : 0.0f;
  p.smudge = contains_any(lower, {"smudge", "blend", "mixer"});
  auto tip = std::make_shared<TipImage>();
  tip->width = w;
  tip->height = h;
  tip->pixels = std::move(b.tip);
  p.tip = std::move(tip);
  if (b.texture) {
    // The move below takes only the pixel vector, so width and height can still be read through t.
    const AbrPlane& t = b.texture->plane;
    p.grain = grain_image_from_plane(std::move(b.texture->plane.pixels), t.width, t.height,
                                     std::clamp(b.texture->scale, 0.05f, 16.0f), std::clamp(b.texture->depth, 0.0f, 1.0f));
  }
  if (b.dual_tip) {
    const AbrPlane& t = *b.dual_tip;
    p.dual_tip = grain_image_from_plane(std::move(b.dual_tip->pixels), t.width, t.height, 1.0f, 1.0f);
  }
  if (b.color_jitter) {
    const auto unit = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    p.dab_hue_jitter = unit((*b.color_jitter)[0]);
    p.dab_saturation_jitter = unit((*b.color_jitter)[1]);
    p.dab_value_jitter = unit((*b.color_jitter)[2]);
  }
  p.scatter = b.scatter ? 0.5f : 0.0f;
  p.scatter_count = b.scatter ? 3 : 1;
  return p;
}

}  // namespace

// The cursor passes a brush before looking at it, so repeated calls take each one once; preset_of
// has emptied those already converted.
std::optional<BrushPreset> convert_abr_brush(std::vector<AbrBrush>& brushes, std::size_t& cursor) {
  while (cursor < brushes.size()) {
    AbrBrush& b = brushes[cursor++];
    // all_of is true for an empty range, so a brush without tip pixels is skipped like one that is
    // all zero.
    if (std::all_of(b.tip.begin(), b.tip.end(), [](std::uint8_t v) { return v == 0; })) continue;
    return preset_of(b);
  }
  return std::nullopt;
}

std::vector<BrushPreset> convert_abr_brushes(std::vector<AbrBrush> brushes) {
  std::vector<BrushPreset> out;
  std::size_t cursor = 0;
  while (auto p = convert_abr_brush(brushes, cursor)) out.push_back(std::move(*p));
  return out;
}

SharedGrain grain_image_from_plane(std::vector<std::uint8_t> plane, std::uint32_t width, std::uint32_t height,
                                   float scale, float depth) {
  // Multiplied in 64 bits, so two large edges cannot wrap round to a size that happens to match
  // the plane.
  const std::uint64_t area = std::uint64_t{width} * height;
  if (area == 0 || area != plane.size()) return nullptr;
  auto g = std::make_shared<GrainTexture>();
  g->scale = scale;
  g->strength = depth;
  g->mode = GrainMode::Multiply;
  // Planes within the side limit keep their pixels unchanged. Larger ones go through
  // fit_abr_pattern, and there is no grain when that yields nothing.
  if (std::max(width, height) <= kAbrStoredSideLimit) {
    g->width = width;
    g->height = height;
    g->pixels = std::move(plane);
    return g;
  }
  auto fitted = fit_abr_pattern(AbrPlane{std::move(plane), width, height});
  if (!fitted) return nullptr;
  g->width = fitted->width;
  g->height = fitted->height;
  g->pixels = std::move(fitted->pixels);
  return g;
}

// ---------------------------------------------------------------------------------------
// Export

AbrSample abr_sample_of(const BrushPreset& preset) {
  // An image tip is copied as stored. Without one, an elliptical tip is drawn from the size,
  // hardness and roundness.
  AbrSample s;
  s.name = preset.name;
  s.spacing = preset.spacing;
  if (preset.tip) {
    s.coverage = preset.tip->pixels;
    s.width = saturating_cast<std::uint32_t>(static_cast<double>(preset.tip->width));
    s.height = saturating_cast<std::uint32_t>(static_cast<double>(preset.tip->height));
    return s;
  }
  const float h = std::isnan(preset.hardness) ? 0.0f : std::clamp(preset.hardness, 0.0f, 1.0f);
  const float r = std::isnan(preset.roundness) ? 1.0f : std::clamp(preset.roundness, 0.05f, 1.0f);
  const std::uint32_t W = std::clamp<std::uint32_t>(saturating_round<std::uint32_t>(preset.size), 24, 512);
  const std::uint32_t H = std::max<std::uint32_t>(saturating_round<std::uint32_t>(static_cast<float>(W) * r), 2);
  const float a = static_cast<float>(W) / 2.0f, b = static_cast<float>(H) / 2.0f;
  // w is the radius of the fully covered core, where 1 is the outline. It stops half a pixel
  // short, so even hardness 1 keeps a soft rim: W = 100 gives a = 50 and w at most 0.99.
  const float w = std::max(0.0f, std::min(h, 1.0f - 0.5f / std::max(a, 1.0f)));
  const float span = std::max(1.0f - w, 0.001f);
  s.width = W;
  s.height = H;
  s.coverage.resize(std::size_t{W} * H);
  for (std::uint32_t j = 0; j < H; ++j) {
    for (std::uint32_t i = 0; i < W; ++i) {
      // Measures from pixel centres and scales each axis by its own half length, so d = 1 is the
      // outline of the ellipse.
      const float dx = (static_cast<float>(i) + 0.5f - a) / a, dy = (static_cast<float>(j) + 0.5f - b) / b;
      const float d = std::sqrt(dx * dx + dy * dy);
      float v;
      if (d <= w) {
        v = 255.0f;
      } else if (d >= 1.0f) {
        v = 0.0f;
      } else {
        const float e = (d - w) / span;
        // Falls smoothly from core to outline: e = 0.5 gives 0.5 * 255 + 0.5 = 128. The added 0.5
        // makes the cast below round.
        v = std::clamp((1.0f - e * e * (3.0f - 2.0f * e)) * 255.0f + 0.5f, 0.0f, 255.0f);
      }
      s.coverage[std::size_t{j} * W + i] = static_cast<std::uint8_t>(v);
    }
  }
  return s;
}

// Indices beyond the library are passed over; order and repeats are kept.
std::vector<AbrSample> abr_samples(std::span<const std::size_t> indices, const std::vector<BrushPreset>& library) {
  std::vector<AbrSample> out;
  for (const std::size_t i : indices)
    if (i < library.size()) out.push_back(abr_sample_of(library[i]));
  return out;
}

namespace {


// UTF-16 units of the name, at most 255; characters above U+FFFF become "?".
std::vector<std::uint16_t> name_units(const std::string& name) {
  std::vector<std::uint16_t> units;
  std::size_t i = 0;
  // Each character adds one unit, so the limit cannot split a surrogate pair.
  while (i < name.size() && units.size() < 255) {
    const auto c = static_cast<unsigned char>(name[i]);
    char32_t cp = 0;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F, len = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F, len = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07, len = 4;
    } else {
      cp = 0xFFFD;
    }
    // A sequence cut off by the end of the name becomes U+FFFD for its first byte, which keeps the
    // loop below inside the string.
    if (i + len > name.size()) len = 1, cp = 0xFFFD;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
    i += len;
    units.push_back(cp > 0xFFFF ? std::uint16_t{'?'} : static_cast<std::uint16_t>(cp));
  }
  return units;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_abr_file(const std::vector<AbrSample>& samples) {
  // Samples are filtered first because their number is written ahead of them, in 16 bits. Those
  // with an unusable size are dropped silently, and only an empty result is an error.
  std::vector<const AbrSample*> kept;
  for (const AbrSample& s : samples) {
    if (kept.size() >= 65535) break;
    if (s.width < 1 || s.width > 16384 || s.height < 1 || s.height > 16384) continue;
    if (s.coverage.size() != std::size_t{s.width} * s.height) continue;
    kept.push_back(&s);
  }
  if (kept.empty()) return std::unexpected("no exportable brushes (empty tip bitmaps)");
  std::vector<std::uint8_t> out;
  put16(out, 2);
  put16(out, static_cast<std::uint32_t>(kept.size()));
  for (const AbrSample* s : kept) {
    const auto units = name_units(s->name);
    put16(out, 2);
    // Counts the bytes after this field: 4 + 2 + 4 + 1 + 8 + 16 + 2 + 1 = 38 fixed ones, two per
    // name unit, and the coverage. A 3-unit name with a 10 x 10 tip gives 38 + 6 + 100 = 144. A
    // change to the fields below must change the 38 too.
    put32(out, static_cast<std::uint32_t>(38 + 2 * units.size() + s->coverage.size()));
    put32(out, 0);
    // In double: 0.145 stored as a float is 0.14499999..., whose float product rounds up to 14.5.
    const double pct = std::isnan(s->spacing) ? 0.0 : static_cast<double>(s->spacing) * 100.0;
    // 0.25 is written as 25. NaN arrives as 0 and is raised to 1, and a spacing of 10 is lowered
    // from 1000 to 999.
    put16(out, std::clamp<std::uint32_t>(saturating_round<std::uint32_t>(pct), 1, 999));
    put32(out, static_cast<std::uint32_t>(units.size()));
    for (const std::uint16_t u : units) put16(out, u);
    out.push_back(0);
    // The same four values go out in 16 and then in 32 bits; the edge limit of 16384 makes them
    // fit both.
    for (const std::uint32_t v : {0u, 0u, s->height, s->width}) put16(out, v);
    for (const std::uint32_t v : {0u, 0u, s->height, s->width}) put32(out, v);
    put16(out, 8);
    out.push_back(0);
    out.insert(out.end(), s->coverage.begin(), s->coverage.end());
  }
  return out;
}

}  // namespace quoril
