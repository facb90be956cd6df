// The embedded-profile scan: finds the ICC profile in an encoded image's header structures
// (PNG, JPEG, GIF, WebP, BMP, TIFF/BigTIFF) and refuses colour metadata that cannot be
// converted safely. Only headers, metadata blocks and the profile are read; every count,
// length and offset read from the file is checked against the data and a fixed limit first.
#pragma once

#include "color/icc/profile_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quoril {

// The error of the scan and of the import decoders that run it: a message, or a profile
// error whose sentence is built by the colour area.
struct ImageImportError {
  std::variant<std::string, ProfileConversionError> value;
  std::string display() const;
  static ImageImportError message(std::string text) { return {std::move(text)}; }
  static ImageImportError profile(ProfileConversionError e) { return {e}; }
};

using ProfileScan = std::expected<std::optional<std::vector<std::uint8_t>>, ImageImportError>;

ProfileScan find_embedded_profile(std::span<const std::uint8_t> data);

ProfileScan probe_png_profile(std::span<const std::uint8_t> data);
ProfileScan probe_jpeg_profile(std::span<const std::uint8_t> data);
ProfileScan probe_webp_profile(std::span<const std::uint8_t> data);
ProfileScan probe_gif_profile(std::span<const std::uint8_t> data);
ProfileScan probe_bmp_profile(std::span<const std::uint8_t> data);
ProfileScan probe_tiff_profile(std::span<const std::uint8_t> data);

// offset + size when that neither overflows nor passes `end`; else "image metadata extends
// past the file".
std::expected<std::uint64_t, std::string> check_metadata_range(std::uint64_t offset,
                                                               std::uint64_t size,
                                                               std::uint64_t end);

}  // namespace quoril
