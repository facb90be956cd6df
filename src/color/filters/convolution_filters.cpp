/*
 * Builds kernels, flattens them to lists of non-zero taps, and runs those over separate byte
 * planes split from the interleaved pixels. Results go to fresh planes or come from a blurred
 * copy, and are merged back through the mask only at the end, because a pixel overwritten early
 * would feed its neighbours' sums. Samples outside the canvas repeat the nearest edge pixel. Row
 * ranges are handed to run_filter_chunks, and each range writes only its own rows.
 */
#include "color/filters/convolution_filters.h"

#include "color/filters/reduced_preview.h"
#include "color/filters/spatial_filters.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// Needs a size of at least 1: with 0 the upper bound would be -1, below the lower one, which
// std::clamp does not allow.
std::size_t clamp_to(std::int64_t v, std::uint32_t size) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1));
}

using Plane = std::vector<std::uint8_t>;

std::array<Plane, 3> color_planes(Pixels px, std::size_t n) {
  std::array<Plane, 3> planes;
  for (auto& p : planes) p.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) planes[c][i] = px[i * 4 + c];
  return planes;
}

// Writes three result planes into R, G, B with the integer mask blend; alpha kept.
void merge_color_planes(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                        const std::array<Plane, 3>& out) {
  run_filter_chunks(height, std::size_t{width} * height, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin * width; i < end * width; ++i) {
      // An empty mask means full coverage everywhere; it must be tested before indexing.
      const std::uint8_t m = mask.empty() ? 255 : mask[i];
      if (m == 0) continue;
      for (int c = 0; c < 3; ++c) px[i * 4 + c] = mask_blend(px[i * 4 + c], out[c][i], m);
    }
  });
}

}  // namespace

// Offsets are relative to cell (height / 2, width / 2), so a 3x3 kernel gives -1..1. The kernel is
// applied as laid out, not mirrored: cell (0, 0) weighs the upper left neighbour. Zero cells are
// dropped to save work, while the w != w test keeps NaN weights.
std::vector<KernelTap> kernel_taps(const ConvolutionKernel& k) {
  std::vector<KernelTap> taps;
  for (std::uint32_t r = 0; r < k.height; ++r)
    for (std::uint32_t c = 0; c < k.width; ++c) {
      const float w = k.cells[std::size_t{r} * k.width + c];
      if (w != 0.0f || w != w)
        taps.push_back({std::int32_t(r) - std::int32_t(k.height / 2),
                        std::int32_t(c) - std::int32_t(k.width / 2), w});
    }
  return taps;
}

// Samples a line of `length` points one pixel apart, centred on the kernel. Length 3 at angle 0
// gives an 11x11 kernel with centre 5 and f = 1, so t runs -1, 0, 1 and lands on columns 4, 5, 6
// of row 5, each with weight 1; the sum of 3 makes the scale 1/3. The centre b + 2 must equal the
// (2b + 5) / 2 that kernel_taps subtracts, or the image would shift.
ConvolutionKernel motion_blur_kernel(std::uint32_t length, float angle_deg) {
  const std::uint32_t b = std::max<std::uint32_t>(length, 1);
  ConvolutionKernel k;
  k.width = k.height = 2 * b + 5;
  k.cells.assign(std::size_t{k.width} * k.height, 0.0f);
  const float s = std::sin(angle_deg * 0.017453292f), c = std::cos(angle_deg * 0.017453292f);
  const float g = static_cast<float>(b + 2);
  const float f = length == 0 ? 0.0f : (static_cast<float>(length) - 1) / 2;
  auto add = [&](std::int64_t x, std::int64_t y, float w) {
    if (x < 0 || y < 0 || x >= k.width || y >= k.height) return;
    k.cells[static_cast<std::size_t>(y) * k.width + static_cast<std::size_t>(x)] += w;
  };
  for (std::uint32_t i = 0; i < b; ++i) {
    const float t = static_cast<float>(i) - f;
    // Rows grow downwards, so the sine is subtracted to make positive angles point up.
    const float x = c * t + g, y = g - t * s;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const auto xi = static_cast<std::int64_t>(x0), yi = static_cast<std::int64_t>(y0);
    // Each point is shared among the four cells around it by distance, with weights that add up to
    // 1: x = 4.25 on a whole row puts 0.75 in column 4 and 0.25 in column 5. This keeps slanted
    // lines smooth.
    add(xi, yi, (1 - fx) * (1 - fy));
    add(xi + 1, yi, fx * (1 - fy));
    add(xi, yi + 1, (1 - fx) * fy);
    add(xi + 1, yi + 1, fx * fy);
  }
  float sum = 0;
  for (float w : k.cells) sum += w;
  k.scale = std::abs(sum) > 0.000001f ? 1 / sum : 1;
  return k;
}

// The nine weights cancel out, so flat areas become the offset, 128. At angle 0 with a = 1 each
// row is 1, 0, -1: a pixel with 100 on its left and 110 on its right gets 300 - 330 + 128 = 98.
ConvolutionKernel emboss_kernel(float light_angle_deg, float a) {
  const float c = std::cos(light_angle_deg * 0.017453292f), s = std::sin(light_angle_deg * 0.017453292f);
  ConvolutionKernel k;
  k.width = k.height = 3;
  k.cells = {a * (c - s), -a * s, -a * (c + s), a * c, 0, -a * c, a * (c + s), a * s, a * (s - c)};
  k.offset = 128;
  return k;
}

std::vector<std::uint8_t> convolve_plane_taps(const std::vector<std::uint8_t>& plane,
                                              std::uint32_t width, std::uint32_t height,
                                              const std::vector<KernelTap>& taps, float scale,
                                              float offset) {
  std::vector<std::uint8_t> out(plane.size(), 0);
  run_filter_chunks(height, std::size_t{width} * height, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        float sum = 0;
        for (const KernelTap& t : taps)
          sum += t.weight * plane[clamp_to(std::int64_t(y) + t.dy, height) * width +
                                  clamp_to(std::int64_t(x) + t.dx, width)];
        out[y * width + x] = byte_units_to_byte(sum * scale + offset);
      }
  });
  return out;
}

void convolve_image(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                    const ConvolutionKernel& kernel, ConvolveChannels channels) {
  if (width == 0 || height == 0) return;
  const auto taps = kernel_taps(kernel);
  // A kernel without taps leaves the image as it is, offset included; an emboss amount of 0 ends
  // here rather than turning the layer grey.
  if (taps.empty()) return;
  const std::size_t n = std::size_t{width} * height;
  if (channels == ConvolveChannels::ColorOnly) {
    const auto planes = color_planes(px, n);
    std::array<Plane, 3> out;
    for (int c = 0; c < 3; ++c)
      out[c] = convolve_plane_taps(planes[c], width, height, taps, kernel.scale, kernel.offset);
    merge_color_planes(px, width, height, mask, out);
    return;
  }
  // Alpha is convolved along with the colour here, so colour has to be weighted by it; otherwise
  // the hidden colour of transparent pixels would bleed into visible ones.
  PremultipliedPlanes planes = split_premultiplied_planes(px, width, height);
  float weight_sum = 0;
  for (const KernelTap& t : taps) weight_sum += t.weight;
  for (auto& p : planes.planes) {
    // With edges repeated, every tap on a constant plane reads the same value, so one product
    // replaces the whole pass. The alpha of an opaque layer is the common case: 255 with three
    // taps of 1 and scale 1/3 stays 255.
    const bool uniform = std::all_of(p.begin(), p.end(), [&](std::uint8_t v) { return v == p[0]; });
    if (uniform) {
      const float v = std::clamp(p[0] * weight_sum * kernel.scale + kernel.offset, 0.0f, 255.0f);
      std::fill(p.begin(), p.end(), static_cast<std::uint8_t>(std::round(v)));
    } else {
      p = convolve_plane_taps(p, width, height, taps, kernel.scale, kernel.offset);
    }
  }
  run_filter_chunks(height, n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y)
      merge_premultiplied_planes_row(planes, mask, static_cast<std::uint32_t>(y),
                                     px.data() + y * width * 4);
  });
}

void motion_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                 float angle_deg, std::uint32_t distance) {
  // A distance of 1 would give a single tap of weight 1 at the centre, which changes nothing.
  if (distance < 2) return;
  convolve_image(px, width, height, mask, motion_blur_kernel(std::min<std::uint32_t>(distance, 200), angle_deg),
                 ConvolveChannels::ColorAndAlpha);
}

void edge_detect(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask, bool invert) {
  if (width == 0 || height == 0) return;
  // Taps are row offset, column offset, weight: this table takes right minus left, the next one
  // lower minus upper.
  static const std::vector<KernelTap> kGx = {{-1, -1, -1}, {-1, 1, 1}, {0, -1, -2},
                                             {0, 1, 2},    {1, -1, -1}, {1, 1, 1}};
  static const std::vector<KernelTap> kGy = {{-1, -1, -1}, {-1, 0, -2}, {-1, 1, -1},
                                             {1, -1, 1},   {1, 0, 2},   {1, 1, 1}};
  const std::size_t n = std::size_t{width} * height;
  const auto planes = color_planes(px, n);
  std::array<Plane, 3> out;
  for (int c = 0; c < 3; ++c) {
    out[c].assign(n, 0);
    const Plane& p = planes[c];
    run_filter_chunks(height, n, [&](std::size_t begin, std::size_t end) {
      for (std::size_t y = begin; y < end; ++y)
        for (std::size_t x = 0; x < width; ++x) {
          auto at = [&](const KernelTap& t) {
            return t.weight * p[clamp_to(std::int64_t(y) + t.dy, height) * width +
                                clamp_to(std::int64_t(x) + t.dx, width)];
          };
          float gx = 0, gy = 0;
          for (const auto& t : kGx) gx += at(t);
          for (const auto& t : kGy) gy += at(t);
          // A vertical step of 10 gives gx = 10 + 20 + 10 = 40 and gy = 0, so 40, or 215 inverted.
          // Strong edges exceed a byte and are cut to 255.
          const float v = std::min(std::sqrt(gx * gx + gy * gy), 255.0f);
          const auto b = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
          out[c][y * width + x] = invert ? static_cast<std::uint8_t>(255 - b) : b;
        }
    });
  }
  merge_color_planes(px, width, height, mask, out);
}

void apply_sharpen(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                   const SharpenData& s, FilterMode mode) {
  // Written as a negated comparison so that a NaN amount returns as well.
  if (width == 0 || height == 0 || !(s.amount > 0)) return;
  std::vector<std::uint8_t> blurred(px.begin(), px.end());
  // The blur gets an empty mask on purpose: the selection is applied once, in the final blend, and
  // pixels outside it still count as neighbours. Both modes keep the radius at 0.5 or more.
  if (mode == FilterMode::Preview)
    gaussian_blur_downscaled(blurred, width, height, {}, std::max(s.radius, 0.5f));
  else
    gaussian_blur(blurred, width, height, {}, std::max(s.radius, 0.5f));
  const std::size_t n = std::size_t{width} * height;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t m = mask.empty() ? 255 : mask[i];
    if (m == 0) continue;
    std::uint8_t* p = px.data() + i * 4;
    const std::uint8_t* b = blurred.data() + i * 4;
    // Starts as the old colour, so a channel below the threshold stays unchanged.
    std::array<std::uint8_t, 3> out{p[0], p[1], p[2]};
    if (s.lightness_only) {
      // One luma difference is added to all three channels, which sharpens brightness without
      // pulling the channels apart.
      const float D = (299.0f * p[0] + 587.0f * p[1] + 114.0f * p[2]) / 1000.0f -
                      (299.0f * b[0] + 587.0f * b[1] + 114.0f * b[2]) / 1000.0f;
      if (!(std::abs(D) < s.threshold))
        for (int c = 0; c < 3; ++c) out[c] = byte_units_to_byte(p[c] + s.amount * D);
    } else {
      for (int c = 0; c < 3; ++c) {
        const float D = static_cast<float>(p[c]) - static_cast<float>(b[c]);
        // A difference equal to the threshold is sharpened, so threshold 0 affects everything.
        // With p = 120, blur 100, amount 1.5 and threshold 4, D is 20 and the result 150.
        if (!(std::abs(D) < s.threshold)) out[c] = byte_units_to_byte(p[c] + s.amount * D);
      }
    }
    for (int c = 0; c < 3; ++c) p[c] = mask_blend(p[c], out[c], m);
  }
}

}  // namespace quoril
