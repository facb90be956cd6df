// Turning the brushes of an ABR pack into presets, and brush presets into the sampled
// brushes an ABR file holds. What a pack cannot say keeps the default preset's value.
#pragma once

#include "brush/abr/abr_reader.h"
#include "brush/brush_preset.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// The next preset of `brushes` from `cursor` on, which moves past it; brushes whose tip
// holds only zeros are passed over. Nothing when the list is used up.
std::optional<BrushPreset> convert_abr_brush(std::vector<AbrBrush>& brushes, std::size_t& cursor);

// Every usable brush of the list as a preset, in order.
std::vector<BrushPreset> convert_abr_brushes(std::vector<AbrBrush> brushes);

// A grain of the plane (fitted into 512 x 512 when larger), or nothing when the plane does
// not hold exactly width x height bytes or is empty.
SharedGrain grain_image_from_plane(std::vector<std::uint8_t> plane, std::uint32_t width, std::uint32_t height,
                                   float scale, float depth);

// One brush ready for an ABR file.
struct AbrSample {
  std::string name;
  std::vector<std::uint8_t> coverage;
  std::uint32_t width = 0, height = 0;
  float spacing = 0.0f;
};

// The image tip as it stands, else a round tip drawn from size, hardness and roundness.
AbrSample abr_sample_of(const BrushPreset& preset);

// The samples of the listed library indices; indices past the end are skipped.
std::vector<AbrSample> abr_samples(std::span<const std::size_t> indices, const std::vector<BrushPreset>& library);

// A version 2 file of the writable samples (sides 1..16384, whole bitmaps; at most 65,535),
// or the reason none could be written.
std::expected<std::vector<std::uint8_t>, std::string> encode_abr_file(const std::vector<AbrSample>& samples);

}  // namespace quoril
