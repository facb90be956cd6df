/*
 * Resizes straight-alpha RGBA in two passes, first along rows and then down columns, with weights
 * worked out once per output column and row. Colours are premultiplied on the way in and divided
 * by alpha again on the way out. The preview helper uses the same resampler, but only when the
 * image is over its edge limit.
 */
#include "vector/trace/trace_resample.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// The weights for one output sample, applied to consecutive source samples starting at first;
// after normalising they sum to 1.
struct Tap {
  std::size_t first = 0;
  std::vector<float> weights;
};

// Triangle-filter taps for one axis; when shrinking, the support widens by the ratio so
// every source pixel contributes.
std::vector<Tap> triangle_taps(std::size_t src, std::size_t dst) {
  std::vector<Tap> taps(dst);
  const double scale = double(src) / double(dst);
  const double support = std::max(1.0, scale);
  for (std::size_t i = 0; i < dst; ++i) {
    // The half-sample offset lines up pixel centres rather than corners, which keeps the image
    // from shifting when it is resized.
    const double centre = (double(i) + 0.5) * scale;
    const auto lo = std::ptrdiff_t(std::floor(centre - support));
    const auto hi = std::ptrdiff_t(std::ceil(centre + support));
    Tap& tap = taps[i];
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(lo, 0);
    const std::ptrdiff_t last = std::min<std::ptrdiff_t>(hi, std::ptrdiff_t(src) - 1);
    tap.first = std::size_t(first);
    double total = 0;
    for (std::ptrdiff_t s = first; s <= last; ++s) {
      const double d = std::fabs((double(s) + 0.5 - centre) / support);
      const double w = std::max(0.0, 1.0 - d);
      tap.weights.push_back(float(w));
      total += w;
    }
    if (total <= 0) {
      // A tap that fell between samples takes the nearest one.
      tap.first = std::min(src - 1, std::size_t(std::max(0.0, std::floor(centre))));
      tap.weights.assign(1, 1.0f);
      total = 1;
    }
    // Taps cut off at the border have lost part of their weight. Enlarging 2 samples to 4, output
    // 0 gets only 0.75 from source 0; dividing by the total brings it back to 1, so edges do not
    // darken or fade.
    for (float& w : tap.weights) w = float(w / total);
  }
  return taps;
}

}  // namespace

std::vector<std::uint8_t> resample_rgba_premultiplied(std::span<const std::uint8_t> pixels, std::size_t width,
                                                      std::size_t height, std::size_t new_width,
                                                      std::size_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  // Premultiplied, as floats for the two passes.
  std::vector<float> pre(width * height * 4);
  for (std::size_t i = 0; i < width * height; ++i) {
    const unsigned a = pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c) pre[i * 4 + c] = float((pixels[i * 4 + c] * a + 127) / 255);
    pre[i * 4 + 3] = float(a);
  }
  const std::vector<Tap> xt = triangle_taps(width, new_width), yt = triangle_taps(height, new_height);
  // Width is already the new one here while height is still the source's, because the second pass
  // needs the source rows.
  std::vector<float> rows(new_width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < new_width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const Tap& t = xt[x];
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* s = &pre[(y * width + t.first + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += s[c] * t.weights[k];
      }
      std::copy(acc, acc + 4, &rows[(y * new_width + x) * 4]);
    }
  }
  std::vector<std::uint8_t> out(new_width * new_height * 4);
  for (std::size_t y = 0; y < new_height; ++y) {
    const Tap& t = yt[y];
    for (std::size_t x = 0; x < new_width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* s = &rows[((t.first + k) * new_width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += s[c] * t.weights[k];
      }
      std::uint8_t* d = &out[(y * new_width + x) * 4];
      const unsigned a = unsigned(std::clamp(std::lround(acc[3]), 0L, 255L));
      // Leaves before the division by alpha below, and gives fully transparent pixels one fixed
      // value.
      if (a == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const unsigned v = unsigned(std::clamp(std::lround(acc[c]), 0L, 255L));
        // Adding a / 2 rounds to nearest. Colour 200 at alpha 100 is stored as 78 and comes back
        // as 199, so low alpha costs some colour precision.
        d[c] = std::uint8_t(std::min(255u, (v * 255 + a / 2) / a));
      }
      d[3] = std::uint8_t(a);
    }
  }
  return out;
}

TracePreviewImage prepare_trace_preview_image(std::span<const std::uint8_t> pixels, std::size_t width,
                                              std::size_t height) {
  TracePreviewImage out;
  const std::size_t edge = std::max(width, height);
  // An image within the limit is copied unchanged and factor stays 1.
  if (edge <= kTracePreviewEdge) {
    out.pixels.assign(pixels.begin(), pixels.end());
    out.width = width, out.height = height;
    return out;
  }
  const double s = double(kTracePreviewEdge) / double(edge);
  out.width = std::max<std::size_t>(1, std::size_t(std::round(s * double(width))));
  out.height = std::max<std::size_t>(1, std::size_t(std::round(s * double(height))));
  out.pixels = resample_rgba_premultiplied(pixels, width, height, out.width, out.height);
  // Uses the rounded width actually produced: 1000 x 600 becomes 420 x 252 with a factor of about
  // 2.381.
  out.factor = float(double(width) / double(out.width));
  return out;
}

}  // namespace quoril
