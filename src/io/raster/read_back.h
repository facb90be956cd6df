// Export read-back verification: a written file is reopened and tested by a cheap rule of
// its format (signature, trailer, declared pixel size) before it is trusted. Reads only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

enum class ReadBackKind : std::uint32_t { RasterImage = 0, Psd = 1, Svg = 2, Pdf = 3, OpenRaster = 4 };

struct ReadBackExpectation {
  ReadBackKind kind = ReadBackKind::RasterImage;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "it did not read back correctly ({}). It may be damaged, so export it again."
std::string readback_failure_text(std::string_view reason);

// Success, or the wrapped sentence. OpenRaster needs the archive reader and is refused here
// with its own reason until that reader offers a stack parser.
std::expected<void, std::string> verify_export_read_back(const std::filesystem::path& path,
                                                         const ReadBackExpectation& expected);

// Up to `limit` bytes from the start of the file; texts "it could not be reopened ({})" and
// "its first bytes could not be read ({})".
std::expected<std::vector<std::uint8_t>, std::string> read_first_bytes(
    const std::filesystem::path& path, std::uint64_t limit);

std::expected<std::uint64_t, std::string> parse_decimal_u64(std::string_view text);
std::expected<std::uint32_t, std::string> read_u32_be(const std::vector<std::uint8_t>& bytes,
                                                      std::size_t offset);

}  // namespace quoril
