// GIMP palette (".gpl") import: the text as GIMP and other painting programs write it, read
// with hard limits (1 MiB of text, 4,096 colours), every fault a sentence with its line
// number. Only reading: nothing writes ".gpl" files.
//
// Line 1 is "GIMP Palette" (after an optional byte-order mark, trimmed); later lines are
// blank or "#" comments, "Name:" (the palette's name), "Columns:" (checked, then dropped) or
// colour lines of three integers 0..255 followed by an optional colour name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgb8.h"
#include "settings/app_settings.h"

namespace quoril {

inline constexpr std::uint64_t kGimpPaletteBytesMax = 1'048'576;
inline constexpr std::size_t kGimpPaletteColorsMax = 4096;
inline constexpr std::size_t kPaletteNameCharsMax = 128;

struct GimpPalette {
  std::optional<std::string> name;  // from the last non-empty "Name:" line
  std::vector<Rgb8> colors;
  bool operator==(const GimpPalette&) const = default;
};

// The text of a palette file already read (at most kGimpPaletteBytesMax bytes is the
// caller's check); the error is the notice body.
std::expected<GimpPalette, std::string> parse_gimp_palette(std::span<const std::uint8_t> bytes);

// Trimmed, inner runs of white space and control characters turned into one space, at most
// 128 characters.
std::string clean_palette_name(std::string_view text);

// The palette's name: the file's own name line, else the file's stem (cleaned), else
// "Imported palette".
std::string imported_palette_name(const GimpPalette& palette, const std::filesystem::path& path);

// Reads, checks and parses the file; the error is the notice body ("could not open …",
// "palette file is larger than …", or a parser message).
std::expected<SwatchPalette, std::string> read_gimp_palette_file(const std::filesystem::path& path);

}  // namespace quoril
