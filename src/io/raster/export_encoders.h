// Raster export: PNG and JPEG encoders with their fixed settings, and the writers that
// prepare the image, encode it, and put the file in place through a staged write that is
// synced and read back before it replaces the destination, so a failed export never leaves
// a half-written or unreadable file where the old one was.
//
// Every PNG and JPEG embeds the built-in sRGB profile. PNG: RGBA 8-bit, no interlace,
// adaptive filters, deflated at the export's level (png_stream.h; the fastest unless asked
// otherwise), pHYs right after IHDR when a resolution is given. JPEG:
// baseline, quality 92, 4:4:4, standard Huffman tables, JFIF 1.02, flattened on white.
#pragma once

#include "io/raster/export_pixels.h"
#include "io/raster/png_stream.h"
#include "io/raster/read_back.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <functional>
#include <vector>

namespace quoril {

inline constexpr int kJpegExportQuality = 92;

// "PNG encode failed: {}" on failure.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);
// The same with no colour chunk at all, for files that other tools place as plain sRGB assets.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba_without_profile(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);
// Grey and alpha, two bytes a pixel (masks); the sRGB chunk in place of the profile.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_grey_alpha(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);
// RGB8 in; "JPEG encode failed: {}" on failure.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> icc_profile);
// Straight RGBA8 in, flattened on white row by row as it is encoded (the same pixels as
// flatten_rgba_on_white, without a second copy of the image).
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgba_on_white(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> icc_profile);
// Inserts a pHYs chunk right after IHDR (dpi > 0; unchanged otherwise).
void insert_png_phys(std::vector<std::uint8_t>& png, float dpi);

struct ExportWritten {
  std::uint32_t width = 0;   // the size that was encoded (after crop and downscale)
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  std::optional<std::string> leftover_warning;  // the replaced file could not be removed
};

// The same for a file `write` puts into the staged file itself (through its descriptor),
// returning how many bytes it wrote or why it failed; a failure leaves nothing behind.
std::expected<ExportWritten, std::string> write_verified_export_through(
    const std::filesystem::path& path, const std::function<std::expected<std::uint64_t, std::string>(int fd)>& write,
    const ReadBackExpectation& expected);

// A PNG of width x height (the built-in sRGB profile, pHYs for dpi > 0) encoded straight into
// a staged file as `fill` hands its rows over, a band at a time, top to bottom, to the writer
// it is given: the picture never has to exist whole. The file is synced, read back and put in
// place only once every row came and `may_commit` (when given) agrees; any failure, or a
// failure `fill` returns, leaves nothing behind.
using PngRowsWriter = std::function<std::expected<void, std::string>(std::span<const std::uint8_t> rows, std::uint32_t count)>;
using PngRowsFill = std::function<std::expected<void, std::string>(const PngRowsWriter& write)>;
// The bytes encode_png_rgba makes of the rows `fill` hands over, to `out` as they are made:
// no whole picture or file is held.
std::expected<void, std::string> stream_png_rgba(std::uint32_t width, std::uint32_t height, const PngRowsFill& fill,
                                                const PngBytesSink& out);
std::expected<ExportWritten, std::string> export_png_streamed(std::uint32_t width, std::uint32_t height, float dpi,
                                                              const std::filesystem::path& path, const PngRowsFill& fill,
                                                              const std::function<bool()>& may_commit = {},
                                                              int level = kDefaultPngLevel);

// The same for a JPEG (straight RGBA8 rows, flattened on white as they come), the bytes
// encode_jpeg_rgba_on_white gives; a size JPEG cannot hold is refused before anything is staged.
std::expected<ExportWritten, std::string> export_jpeg_streamed(std::uint32_t width, std::uint32_t height,
                                                               const std::filesystem::path& path,
                                                               const PngRowsFill& fill,
                                                               const std::function<bool()>& may_commit = {});

// Staged beside the destination, synced, read back as a raster of width x height, then
// renamed over the destination. Read-back failures give readback_failure_text's sentence.
std::expected<ExportWritten, std::string> write_verified_raster(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::uint32_t width,
                                                                std::uint32_t height);

// The same for any exported file, checked by the rule of its kind.
std::expected<ExportWritten, std::string> write_verified_export(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> bytes,
                                                                const ReadBackExpectation& expected);

std::expected<ExportWritten, std::string> export_png_file(
    ExportImage image, const std::optional<CropRect>& crop, const ExportResize& resize, float dpi,
    const std::optional<WatermarkStamp>& watermark, const std::filesystem::path& path, int level = kDefaultPngLevel);
std::expected<ExportWritten, std::string> export_jpeg_file(
    ExportImage image, const std::optional<CropRect>& crop, const ExportResize& resize,
    const std::optional<WatermarkStamp>& watermark, const std::filesystem::path& path);

}  // namespace quoril
