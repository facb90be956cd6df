/*
 * Blurs an 8-bit mask and lifts its values, in place. apply_mask_density_feather is the full path:
 * it feathers first, then applies the density to the blurred values. feather_mask_buffer does the
 * blur alone, turning the feather into three boxes that box_pass slides along each row and then
 * each column, with one scratch line shared by all passes. A plane whose size is not width x
 * height is left untouched.
 */
#include "io/psd/psd_mask_feather.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quoril {

namespace {

struct Box {
  std::int64_t lo, hi;
  std::uint32_t divisor;
};

// One box over `n` values `stride` apart, edges repeated; `line` is scratch of n values.
void box_pass(std::uint8_t* first, std::size_t n, std::size_t stride, const Box& box, std::vector<std::uint8_t>& line) {
  line.resize(n);
  // The pass writes into the line it reads, so its windows take their values from this copy;
  // reading `first` instead would mix in values already blurred.
  for (std::size_t i = 0; i < n; ++i) line[i] = first[i * stride];
  const auto at = [&](std::int64_t i) { return std::uint32_t{line[std::size_t(std::clamp<std::int64_t>(i, 0, std::int64_t(n) - 1))]}; };
  // The first window in one pass over the line, however wide the box: the positions before
  // and after the line repeat its end values.
  const std::int64_t last = std::int64_t(n) - 1;
  std::uint64_t sum = 0;
  if (box.lo < 0) sum += std::uint64_t(std::min<std::int64_t>(-box.lo, box.hi - box.lo + 1)) * at(0);
  if (box.hi > last) sum += std::uint64_t(std::min<std::int64_t>(box.hi - last, box.hi - box.lo + 1)) * at(last);
  for (std::int64_t k = std::max<std::int64_t>(box.lo, 0); k <= std::min(box.hi, last); ++k) sum += at(k);
  for (std::size_t i = 0; i < n; ++i) {
    first[i * stride] = static_cast<std::uint8_t>((sum + box.divisor / 2) / box.divisor);
    sum += at(std::int64_t(i) + 1 + box.hi);
    sum -= at(std::int64_t(i) + box.lo);
  }
}

}  // namespace

void feather_mask_buffer(std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height, double feather) {
  // The negated test makes a NaN feather return here too.
  if (!(feather > 0.0) || plane.size() != std::size_t{width} * height || width == 0 || height == 0) return;
  const double size = std::floor(feather * 3.0 * std::sqrt(2.0 * std::numbers::pi) / 4.0 + 0.5);
  if (size < 2.0) return;
  const auto d = static_cast<std::int64_t>(size);
  std::array<Box, 3> boxes;
  // An even box cannot centre on a pixel, so one leans left, one leans right and the third is an
  // odd box one wider: feather 2 gives d = 4 and windows -2..1, -1..2 and -2..2, whose leanings
  // cancel.
  if (d % 2 == 1) {
    boxes.fill({-(d - 1) / 2, (d - 1) / 2, std::uint32_t(d)});
  } else {
    boxes = {Box{-d / 2, d / 2 - 1, std::uint32_t(d)}, Box{-(d / 2 - 1), d / 2, std::uint32_t(d)},
             Box{-d / 2, d / 2, std::uint32_t(d + 1)}};
  }
  std::vector<std::uint8_t> line;
  for (std::uint32_t y = 0; y < height; ++y)
    for (const Box& box : boxes) box_pass(plane.data() + std::size_t{y} * width, width, 1, box, line);
  for (std::uint32_t x = 0; x < width; ++x)
    for (const Box& box : boxes) box_pass(plane.data() + x, height, width, box, line);
}

void apply_mask_density_feather(std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height,
                                std::optional<std::uint8_t> density, std::optional<double> feather) {
  if (plane.size() != std::size_t{width} * height) return;
  if (feather && *feather > 0.0) feather_mask_buffer(plane, width, height, *feather);
  if (!density || *density == 255) return;
  const unsigned a = *density;
  // With a = 128, 0 becomes 127, 100 becomes 177 and 255 stays 255.
  for (std::uint8_t& v : plane) v = static_cast<std::uint8_t>(std::min(255u, (255 - a) + (v * a + 127) / 255));
}

}  // namespace quoril
