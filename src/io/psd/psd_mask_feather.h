// The feather of an 8-bit mask: a Gaussian blur of standard deviation `feather` pixels made of
// three box blurs along every row, then three along every column (edges repeat), in integers
// so the result is the same everywhere; then the mask density, which lifts every value
// toward 255 (`density` 255 leaves the mask as it is).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

void feather_mask_buffer(std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height, double feather);

void apply_mask_density_feather(std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height,
                                std::optional<std::uint8_t> density, std::optional<double> feather);

}  // namespace quoril
