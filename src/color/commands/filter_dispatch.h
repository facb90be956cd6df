// Turns a `FilterSettings` into driver calls over a canvas-sized RGBA8 buffer (straight
// alpha), honouring the selection: per-pixel kinds visit only the selection's row band,
// spatial kinds get the whole buffer and mask.
#pragma once

#include "color/filters/filter_settings.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quoril {

struct FilterSelection {
  std::span<const std::uint8_t> mask;  // canvas-sized; empty: no selection
  std::optional<std::uint32_t> first_row, last_row;  // inclusive bounds when known
};

struct FilterCanvas {
  std::span<std::uint8_t> pixels;  // width x height x 4
  std::uint32_t width = 0, height = 0;
  float resolution_dpi = 96.0f;
};

// Filters the buffer in place; empty settings and no-op parameters leave it unchanged.
void run_filter(const FilterCanvas& canvas, const FilterSelection& selection,
                const FilterSettings& settings, FilterMode mode);

// True for the kinds that compute each pixel from itself alone.
bool filter_is_per_pixel(const FilterSettings& settings);

// True when a preview computes the same pixels as the final pass: only the slow neighbourhood
// filters (and the blur under Unsharp Mask) preview from a reduced stand-in.
bool filter_preview_is_final(const FilterSettings& settings);

}  // namespace quoril
