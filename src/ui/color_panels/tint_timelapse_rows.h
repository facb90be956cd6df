// Two small rows other panels host: the tint colour of an adjustment (an opaque sRGB picker
// on the colour kept as three floats) and the timelapse recording's resolution.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quoril {

// Caps the longer edge of the recorded video.
enum class TimelapseResolution : std::uint8_t { Max4K = 0, P1080 = 1, P720 = 2 };
inline constexpr std::uint8_t kTimelapseResolutionCount = 3;

// "4K (max)", "1080p", "720p" (the same in every language); an unknown value reads as 4K.
std::string_view timelapse_resolution_text(TimelapseResolution r);
// 3840, 1920 or 1280.
std::uint32_t timelapse_longest_edge(TimelapseResolution r);

// The tint's floats (meant 0..255) as bytes: rounded half away from zero, clamped; NaN is 0.
std::array<std::uint8_t, 3> tint_bytes(const std::array<double, 3>& color);

// "RGB:" and a colour button opening an opaque picker; disabled unless `enabled`. A change
// writes the picker's bytes back as whole numbers and sets `changed`.
void tint_color_row(bool enabled, std::array<double, 3>& color, bool& changed);
// A "Resolution" combo of the three sizes; choosing another entry sets `value`.
void timelapse_resolution_row(bool enabled, TimelapseResolution& value);

}  // namespace quoril
