#include "color/adjustments/cube_file.h"

#include "color/adjustments/color_lookup.h"
#include "common/system_error.h"
#include "files/bounded_read.h"
#include "records/record_error.h"

#include <fmt/format.h>

namespace quoril {

namespace {

bool valid_utf8(const std::string& s) {
  return !s.empty() &&
         !find_utf8_fault(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()).has_value();
}

}  // namespace

std::string color_lookup_file_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  return valid_utf8(name) ? name : "lookup.cube";
}

std::string color_lookup_stem(const std::filesystem::path& path) {
  const std::string stem = path.filename().stem().native();
  return valid_utf8(stem) ? stem : "Color Lookup";
}

std::expected<ColorLookupWire, std::string> read_color_lookup_file(
    const std::filesystem::path& path, const ColorLookupWire& current) {
  const std::string shown = path.native();
  auto bytes = read_bounded_file(path, kColorLookupDataLimit);
  if (!bytes) {
    std::string why;
    if (const auto* io = std::get_if<BoundedReadError::Io>(&bytes.error().value))
      why = system_error_text(io->error_number);
    else if (std::holds_alternative<BoundedReadError::TooLarge>(bytes.error().value))
      why = "the file is larger than Quoril's 64 MiB Color Lookup limit";
    else if (std::holds_alternative<BoundedReadError::NotRegularFile>(bytes.error().value))
      why = "it is not a regular file";
    else
      why = "not enough memory";
    return std::unexpected(fmt::format("{} could not be read: {}", shown, why));
  }
  auto lookup = build_color_lookup(color_lookup_stem(path), color_lookup_file_name(path),
                                   std::move(*bytes), std::nullopt, current.dither,
                                   current.data_order, current.table_order);
  if (!lookup) return std::unexpected(fmt::format("{} is not a valid 3D LUT: {}", shown, lookup.error()));
  return std::move(*lookup);
}

}  // namespace quoril
