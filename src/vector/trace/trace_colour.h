// Colour mode of the tracer: a palette found by weighted k-means in OKLab (fixed-seed
// k-means++, so the same image always gives the same palette), every pixel labelled with its
// nearest and second-nearest colour, specks merged into their surroundings, and one stacked
// shape per colour traced from a coverage field that places edges between pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vector/trace/contour_fit.h"
#include "vector/trace/trace_image.h"

namespace quoril {

using OkLab = std::array<float, 3>;

struct PaletteColour {
  OkLab centre{};
  std::array<std::uint8_t, 4> colour{0, 0, 0, 255};
};

inline constexpr std::size_t kTracePaletteMax = 64;

// The sRGB decode table: entry v is the linear value of byte v.
const std::array<float, 256>& srgb_decode_table();
OkLab pixel_oklab(const std::uint8_t* rgba);

// How firmly pixel `i` lies inside a flat area: its coverage share (alpha / 255), less the
// more its colour steps to a neighbour in OKLab; 0 below half coverage.
float pixel_interior_weight(std::span<const std::uint8_t> image, std::span<const OkLab> features, std::size_t width,
                            std::size_t height, std::size_t i);
// A weak pixel's region among the settled ones (score 0.6 or more) of its 7 x 7 window: the
// nearest and second nearest of their palette colours, kept when the nearest lies within 1.5
// times the pixel's tolerance plus 0.02. None for a settled or unlabelled pixel.
struct RegionChoice {
  float distance;
  std::uint8_t label, second;
  float second_distance;
};
std::optional<RegionChoice> pixel_region_choice(std::span<const float> score, std::span<const float> tolerance,
                                                std::span<const std::uint8_t> labels, std::span<const OkLab> features,
                                                std::span<const PaletteColour> palette, std::size_t width,
                                                std::size_t height, std::size_t i);

struct TracePalette {
  std::vector<PaletteColour> colours;
};
TracePalette build_trace_palette(std::span<const std::uint8_t> image, std::size_t width, std::size_t height,
                                 std::uint32_t colors, std::vector<OkLab>& features, std::vector<float>& weights);

struct LabelPlanes {
  std::vector<std::uint8_t> label, second;
  std::vector<float> distance, second_distance;
};

// Nearest colours, weak-pixel refinement and the speckle merge at `speckle_size` pixels.
LabelPlanes label_trace_pixels(std::span<const std::uint8_t> image, std::size_t width, std::size_t height,
                               const TracePalette& palette, std::span<const OkLab> features,
                               std::span<const float> weights, std::uint32_t speckle_size);

float colour_set_coverage(const LabelPlanes& planes, std::uint8_t alpha, std::uint64_t set, std::size_t pixel);

std::vector<TracedShape> trace_colour_shapes(std::span<const std::uint8_t> image, std::size_t width,
                                             std::size_t height, const TraceSettings& settings,
                                             const TraceDerived& derived, const TraceFitParams& fit);

}  // namespace quoril
