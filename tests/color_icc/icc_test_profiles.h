// Profiles the colour tests make with Little CMS itself: RGB profiles of other primaries
// (Display P3, Adobe RGB), a CMYK output profile with a simple ink model, and Lab. The
// reference values of the conversions come from Little CMS transforms built here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quoril::test {

std::vector<std::uint8_t> display_p3_profile();
std::vector<std::uint8_t> adobe_rgb_profile();
std::vector<std::uint8_t> lcms_srgb_profile();
std::vector<std::uint8_t> lab_profile();
std::vector<std::uint8_t> gray_gamma_profile(double gamma);
// An output-class CMYK profile (Lab connection) with a simple subtractive ink model.
std::vector<std::uint8_t> cmyk_press_profile();
// The same with a 'targ' text tag of `target_bytes` characters of measurement data, as press
// profiles carry the characterisation they were made from.
std::vector<std::uint8_t> cmyk_press_profile_with_target(std::size_t target_bytes);

// The reference: Little CMS's own RGBA8 transform from `profile` to its sRGB, relative
// colorimetric, over the pixels (alpha copied).
std::vector<std::uint8_t> lcms_reference_to_srgb(const std::vector<std::uint8_t>& profile,
                                                 const std::vector<std::uint8_t>& rgba);

// The same for 16-bit samples (RGB triples, or gray levels), and for 8-bit gray levels: RGB8
// triples.
std::vector<std::uint8_t> lcms_deep_reference_to_srgb(const std::vector<std::uint8_t>& profile,
                                                     const std::vector<std::uint16_t>& samples, bool gray);
std::vector<std::uint8_t> lcms_gray8_reference_to_srgb(const std::vector<std::uint8_t>& profile,
                                                      const std::vector<std::uint8_t>& levels);

}  // namespace quoril::test
