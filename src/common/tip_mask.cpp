/*
 * Turns an RGBA picture into a one-channel brush mask. The input is checked first, then a picture
 * over the side limit is shrunk with a separable tent filter, and last each pixel's coverage is
 * read from alpha or from darkness. That choice is made once for the whole picture, after any
 * shrinking, so the two sources are never mixed in one mask.
 */
#include "common/tip_mask.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/numeric.h"

namespace quoril {

namespace {

// The reduction's float working set (the picture reduced along one axis) stays below this.
constexpr std::uint64_t kWorkBytesLimit = std::uint64_t{1} << 30;

// Source taps and normalised weights of one output sample of a tent filter from n samples
// down to k.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};
// The tent is centred on the output sample and reaches s source samples each way, so it widens
// with the reduction. For n = 4 and k = 2, sample 0 has c = 1 and s = 2, takes sources 0 to 2 with
// raw weights 0.75, 0.75 and 0.25, and stores them as 3/7, 3/7 and 1/7.
std::vector<Taps> tent_taps(std::uint32_t n, std::uint32_t k) {
  const double f = double(n) / double(k), s = std::max(f, 1.0);
  std::vector<Taps> out(k);
  for (std::uint32_t i = 0; i < k; ++i) {
    const double c = (i + 0.5) * f;
    const auto start = static_cast<std::int64_t>(std::clamp(std::floor(c - s), 0.0, double(n - 1)));
    auto end = static_cast<std::int64_t>(std::min(std::ceil(c + s), double(n)));
    // Keeps at least one tap and never reads past the last source sample.
    end = std::clamp<std::int64_t>(end, start + 1, n);
    Taps& t = out[i];
    t.first = static_cast<std::uint32_t>(start);
    double sum = 0;
    std::vector<double> w;
    for (std::int64_t j = start; j < end; ++j) {
      const double v = 1.0 - std::abs(double(j) - (c - 0.5)) / s;
      w.push_back(v > 0 ? v : 0.0);
      sum += w.back();
    }
    // Dividing by the sum keeps flat areas at their value, also at the borders where the tent is
    // cut off.
    for (double v : w) t.weights.push_back(static_cast<float>(sum > 0 ? v / sum : 0.0));
  }
  return out;
}

// The picture reduced to nw x nh: columns first (floats kept), then rows (rounded to bytes).
std::vector<std::uint8_t> reduce(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba, std::uint32_t nw,
                                 std::uint32_t nh) {
  const std::vector<Taps> down = tent_taps(h, nh), across = tent_taps(w, nw);
  std::vector<float> mid(std::size_t{w} * nh * 4, 0.0f);
  for (std::uint32_t y = 0; y < nh; ++y) {
    const Taps& t = down[y];
    float* row = mid.data() + std::size_t{y} * w * 4;
    for (std::size_t j = 0; j < t.weights.size(); ++j) {
      const std::uint8_t* src = rgba.data() + (std::size_t{t.first} + j) * w * 4;
      for (std::size_t x = 0; x < std::size_t{w} * 4; ++x) row[x] += t.weights[j] * float(src[x]);
    }
  }
  std::vector<std::uint8_t> out(std::size_t{nw} * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y)
    for (std::uint32_t x = 0; x < nw; ++x) {
      const Taps& t = across[x];
      for (int c = 0; c < 4; ++c) {
        float v = 0;
        for (std::size_t j = 0; j < t.weights.size(); ++j)
          v += t.weights[j] * mid[(std::size_t{y} * w + t.first + j) * 4 + c];
        // Float weights may add up to slightly more than 1, so the sum is clamped before it
        // becomes a byte.
        out[(std::size_t{y} * nw + x) * 4 + c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
      }
    }
  return out;
}

// A very thin picture would otherwise round to a side of 0: 5000 x 1 keeps a height of 1.
std::uint32_t fitted_side(std::uint32_t side, double r) {
  return std::max<std::uint32_t>(saturating_round<std::uint32_t>(double(side) * r), 1);
}

}  // namespace

std::expected<TipMask, std::string> tip_mask_from_image(std::uint32_t width, std::uint32_t height,
                                                        std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) return std::unexpected(fmt::format("the tip picture is empty ({} x {})", width, height));
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  // The loops below index by width and height alone and rely on this match.
  if (rgba.size() != bytes)
    return std::unexpected(fmt::format("the tip picture has {} bytes; {} x {} needs {}", rgba.size(), width, height, bytes));
  TipMask mask{width, height, {}};
  std::vector<std::uint8_t> reduced;
  const std::uint32_t m = std::max(width, height);
  if (m > kTipMaskSideLimit) {
    const float scale = float(kTipMaskSideLimit) / float(m);
    // The box sides are truncated and the smaller ratio is applied to both: 2048 x 301 gives a box
    // of 512 x 75, r = 75/301, and a mask of 510 x 75.
    const auto box = [&](std::uint32_t side) { return std::max<std::uint32_t>(static_cast<std::uint32_t>(float(side) * scale), 1); };
    const double r = std::min(double(box(width)) / width, double(box(height)) / height);
    mask.width = fitted_side(width, r);
    mask.height = fitted_side(height, r);
    // Size of the intermediate buffer in reduce(), full width by reduced height, checked before it
    // is allocated.
    const std::uint64_t work = std::uint64_t{width} * mask.height * 4 * sizeof(float);
    if (work > kWorkBytesLimit)
      return std::unexpected(fmt::format("reducing the tip picture needs {} bytes, above the {}-byte limit", work,
                                         kWorkBytesLimit));
    reduced = reduce(width, height, rgba, mask.width, mask.height);
    // From here on the span views `reduced`, which is declared outside this block so that it
    // outlives it.
    rgba = reduced;
  }
  const std::size_t n = std::size_t{mask.width} * mask.height;
  bool opaque = true;
  // One pixel with alpha 249 or less makes alpha the source for the whole mask.
  for (std::size_t i = 0; i < n && opaque; ++i) opaque = rgba[i * 4 + 3] > 249;
  mask.coverage.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    if (!opaque) {
      mask.coverage[i] = p[3];
      continue;
    }
    // Rec. 709 weights give the brightness; the added 0.5 makes the truncating cast round to
    // nearest.
    const double dark = 255.0 - (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) + 0.5;
    mask.coverage[i] = static_cast<std::uint8_t>(std::clamp(dark, 0.0, 255.0));
  }
  return mask;
}

}  // namespace quoril
