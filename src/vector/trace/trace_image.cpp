/*
 * Takes an RGBA image to filled shapes in one run of trace_image: pick a working size, resample if
 * it differs from the input, scale the settings to match, then either hand over to the colour
 * tracer or build a threshold field and fit curves to its contours. The other functions are
 * stateless steps of that run.
 */
#include "vector/trace/trace_image.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "common/numeric.h"
#include "vector/trace/contour_fit.h"
#include "vector/trace/contour_trace.h"
#include "vector/trace/trace_colour.h"
#include "vector/trace/trace_resample.h"

namespace quoril {

// 1000 x 500 doubles to 2000 x 1000, but 1000 x 1000 keeps its size because doubling needs
// 4,000,000 pixels. 4000 x 3000 shrinks by about 0.447 to 1788 x 1341.
TraceWorkingSize trace_working_size(std::size_t width, std::size_t height) {
  const std::size_t n = width * height;
  const std::size_t edge = std::max(width, height);
  if (n <= kTraceWorkingPixels) {
    if (edge < 1024) {
      const std::size_t f = edge < 360 ? 3 : 2;
      if (n * f * f <= kTraceWorkingPixels) return {width * f, height * f, float(f)};
    }
    return {width, height, 1.0f};
  }
  const float s = std::sqrt(float(kTraceWorkingPixels) / float(n));
  const std::size_t w = std::max<std::size_t>(1, saturating_cast<std::size_t>(std::floor(s * float(width))));
  const std::size_t h = std::max<std::size_t>(1, saturating_cast<std::size_t>(std::floor(s * float(height))));
  return {w, h, float(w) / float(width)};
}

TraceDerived derive_trace_params(const TraceSettings& settings, float scale) {
  TraceDerived d;
  d.tolerance = 1.25f - 1.1f * clamp_nan_to_lo(settings.detail, 0.0f, 1.0f);
  d.corner_angle = (28.0f + 57.0f * clamp_nan_to_lo(settings.smoothing, 0.0f, 1.0f)) * kPi / 180.0f;
  // Speckle is an area, so it follows the square of the scale: 4 at scale 2 becomes 16. The lower
  // bound of 2 takes over when shrinking would floor it to 0.
  d.speckle_size = std::max<std::uint32_t>(2, saturating_cast<std::uint32_t>(std::floor(float(settings.speckle) * scale * scale)));
  d.minimum_area = float(d.speckle_size);
  return d;
}

float threshold_field_value(const std::uint8_t* px, std::uint8_t threshold) {
  const float y = 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
  // The ramp passes 0.5 at the threshold itself: for 128 it is 1 at luminance 116 and 0 at 140.
  const float h = std::clamp((float(threshold) - y) / 24.0f + 0.5f, 0.0f, 1.0f);
  const float g = std::clamp((float(px[3]) / 255.0f - 0.2f) / 0.6f, 0.0f, 1.0f);
  // The minimum asks for darkness and opacity together, so black stored in a transparent pixel
  // stays outside.
  return std::min(h, g);
}

std::vector<TracedShape> trace_image(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                                     const TraceSettings& settings) {
  QUORIL_ASSERT(pixels.size() == width * height * 4, "trace: buffer/size mismatch");
  if (width == 0 || height == 0) return {};
  const TraceWorkingSize work = trace_working_size(width, height);
  // Declared at this level because image may point into it until the function returns.
  std::vector<std::uint8_t> resampled;
  std::span<const std::uint8_t> image = pixels;
  if (work.width != width || work.height != height) {
    resampled = resample_rgba_premultiplied(pixels, width, height, work.width, work.height);
    image = resampled;
  }
  const TraceDerived derived = derive_trace_params(settings, work.scale);
  const TraceFitParams fit{derived.tolerance, derived.corner_angle, derived.minimum_area, work.scale};

  if (settings.mode != 1) return trace_colour_shapes(image, work.width, work.height, settings, derived, fit);

  const std::size_t count = work.width * work.height;
  std::vector<float> field(count);
  // Each index writes only its own slot, so the split between threads cannot change the field.
  tbb::parallel_for(std::size_t(0), count, [&](std::size_t i) {
    field[i] = threshold_field_value(&image[i * 4], settings.threshold);
  });
  const std::vector<TraceContour> contours = trace_contours(field, work.width, work.height);
  std::vector<SubPath> paths = fit_contours_job(contours, fit);
  if (paths.empty()) return {};
  return {TracedShape{std::move(paths), {0, 0, 0, 255}}};
}

}  // namespace quoril
