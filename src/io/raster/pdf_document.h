// A document as the drawing items of a PDF vector page: each exported layer in paint order,
// a vector layer as paths and shadings where the PDF page can draw it (otherwise, and for
// every other layer, its rendered pixels as an image), inside a group that carries the
// layer's opacity (folders' included) and blend mode.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/pdf/pdf_vector_page.h"
#include "io/raster/export_pixels.h"
#include "io/raster/export_encoders.h"

namespace quoril {

struct DocumentLayers;

// Why the page must go out as one flat image instead (a blend mode PDF lacks on a shown
// layer or folder), or none.
std::optional<std::string> pdf_page_needs_flat_image(const DocumentLayers& doc);

// Reads tiles: runs where they live. The page colour, when the document shows one, is a
// filled rectangle under everything.
std::expected<std::vector<PdfDrawItem>, std::string> pdf_items_from_document(const DocumentLayers& doc,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height);

// The one-page vector PDF, staged and read back like the other exports.
std::expected<ExportWritten, std::string> write_vector_pdf(std::vector<PdfDrawItem> items, std::uint32_t width,
                                                          std::uint32_t height, const std::optional<CropRect>& crop,
                                                          const ExportResize& resize, float dpi,
                                                          const std::optional<WatermarkStamp>& watermark,
                                                          const std::filesystem::path& path);

}  // namespace quoril
