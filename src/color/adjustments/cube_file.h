// Reading a .cube file chosen for a Color Lookup layer: the file's name and stem (with the
// stand-ins for names that are not UTF-8), the bounded read (64 MiB), and the record built
// through `build_color_lookup`, keeping the layer's dither and order bytes and dropping any
// profile. Failures come back as the notice text shown under the title "Color Lookup".
#pragma once

#include "records/fill_adjustment_records.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace quoril {

inline constexpr const char* kColorLookupNoticeTitle = "Color Lookup";

// The last path component if it is valid UTF-8, else "lookup.cube".
std::string color_lookup_file_name(const std::filesystem::path& path);
// The file name without its extension if valid UTF-8, else "Color Lookup".
std::string color_lookup_stem(const std::filesystem::path& path);

std::expected<ColorLookupWire, std::string> read_color_lookup_file(
    const std::filesystem::path& path, const ColorLookupWire& current);

}  // namespace quoril
