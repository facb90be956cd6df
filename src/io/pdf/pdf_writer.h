// PDF files written front to back into memory: objects with their offsets, pages, and at the
// end the page tree, the catalog, the cross-reference table and the trailer. The raster page
// shows one RGBA image over the whole page, its alpha as a soft mask.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint32_t kPdfImageEdgeMax = 16'384;
inline constexpr std::size_t kPdfObjectsMax = 1'000'000;
inline constexpr std::uint64_t kPdfBytesMax = 9'999'999'999ull;

struct PdfWriter {
  std::vector<std::optional<std::uint64_t>> offsets = std::vector<std::optional<std::uint64_t>>(4);
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> pages;
  bool header_written = false;
  std::optional<std::string> error;
};

struct PdfRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PdfPageImage {
  std::optional<PdfRect> trim_box;
  std::optional<PdfRect> bleed_box;
  std::span<const std::uint8_t> pixels;  // straight RGBA8, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float dpi = 72.0f;
};

// Fixed notation with nine decimals, trailing zeros and a trailing point removed.
std::string pdf_number(double value);
std::string pdf_box_entry(std::string_view name, const std::optional<PdfRect>& box);

std::expected<void, std::string> write_pdf_raster_page(PdfWriter& writer, const PdfPageImage& page);
// The finished file's bytes.
std::expected<std::vector<std::uint8_t>, std::string> finish_pdf_document(PdfWriter&& writer);

}  // namespace quoril
