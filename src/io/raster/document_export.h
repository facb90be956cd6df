// Exporting a document as one raster file: the document is composited on the CPU (the same
// blend rules as the screen), made straight sRGB, prepared (crop, scale, watermark),
// encoded and written through the verified staged write.
//
// Entry point for the application: export_document_image. Runs on the caller's thread and
// touches no GPU state (tiles that are newer on the GPU must have been read back first).
#pragma once

#include "io/pdf/pdf_writer.h"

#include "color/icc/press_profile.h"
#include "io/raster/export_encoders.h"
#include "io/raster/export_pixels.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quoril {

struct AnimationInputs;

struct DocumentLayers;

enum class RasterExportFormat : std::uint8_t { Png, Jpeg, CmykTiff };

struct RasterExportOptions {
  RasterExportFormat format = RasterExportFormat::Png;
  float dpi = 72.0f;  // PNG pHYs and TIFF resolution; 0 writes none
  std::optional<CropRect> crop;
  ExportResize resize;
  std::optional<WatermarkStamp> watermark;
  // The document background: bit 0 set when present, red in bits 8..15, green 16..23,
  // blue 24..31 (sRGB).
  std::uint32_t background = 0;
  std::shared_ptr<const PressProfileCore> press;  // CMYK TIFF only
  int png_level = kDefaultPngLevel;  // PNG only: png_stream.h's levels
};

// The flattened document as straight sRGB RGBA8 (width x height x 4), its adjustment layers
// applied as on screen: every export and merged image is made by this one call. An
// animation frame passes its animation inputs for the keyed opacities. A stop asked for through
// `stop` ends the work at the next row of tiles with an error; nothing half made comes back.
std::expected<std::vector<std::uint8_t>, std::string> composite_document_rgba(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    const AnimationInputs* animation = nullptr, std::stop_token stop = {});

// The pixels of the cells `cells` covers (first column, first row, last column, last row,
// inclusive) as composite_document_rgba gives them, rows as wide as those cells cut at the
// canvas edge: a caller that knows which cells changed composites only those. Layers whose
// pixels reach past their own cells (layer effects, adjustment filters) make the caller's
// knowledge of which cells changed its own concern.
std::expected<std::vector<std::uint8_t>, std::string> composite_document_cells(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    const std::array<std::uint64_t, 4>& cells, const AnimationInputs* animation = nullptr);

// The same composite handed over a row of tiles at a time (the last band may be shorter),
// top to bottom: `sink` gets the band's first row, its row count and its straight sRGB RGBA8
// rows, and a failure it returns ends the work with that error. Only one band's pixels are
// held at once, so a caller that encodes or reduces as the bands come holds no whole image.
using CompositeBandSink = std::function<std::expected<void, std::string>(
    std::uint32_t first_row, std::uint32_t rows, std::span<const std::uint8_t> rgba)>;
std::expected<void, std::string> composite_document_bands(const DocumentLayers& doc, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t background,
                                                          const CompositeBandSink& sink,
                                                          const AnimationInputs* animation = nullptr,
                                                          std::stop_token stop = {});

// The composite box-reduced to each of `sizes` (width, height) in one pass over its bands:
// the pixels resize_rgba_box of the whole composite gives (a size equal to the canvas is the
// composite itself), for thumbnails of canvases too large to hold whole twice over.
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> composite_document_reduced(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> sizes, std::stop_token stop = {});

std::expected<ExportWritten, std::string> export_document_image(const DocumentLayers& doc,
                                                                std::uint32_t width,
                                                                std::uint32_t height,
                                                                const RasterExportOptions& options,
                                                                const std::filesystem::path& path);

// The CMYK TIFF writer: flattened on white, converted through the press profile in one call,
// the profile embedded, staged and read back like the other raster exports.
std::expected<ExportWritten, std::string> write_cmyk_tiff(
    ExportImage image, const std::optional<CropRect>& crop, const ExportResize& resize, float dpi,
    const std::optional<WatermarkStamp>& watermark, const PressProfileCore* press,
    const std::filesystem::path& path);
// The same file made as `fill` hands over straight RGBA8 rows of the width x height picture, a
// band at a time, top to bottom: each band is flattened on white and converted a few rows at a
// time and its strips written straight into the staged file, so neither the picture nor the
// file is held whole. `may_commit` (when given) is asked before the file is put in place.
std::expected<ExportWritten, std::string> export_cmyk_tiff_streamed(std::uint32_t width, std::uint32_t height,
                                                                    float dpi, const PressProfileCore* press,
                                                                    const std::filesystem::path& path,
                                                                    const PngRowsFill& fill,
                                                                    const std::function<bool()>& may_commit = {});
// A one-page PDF of width x height at the resolution from rows made as it is written (twice:
// the soft mask's samples, then the colour's), deflated straight into its staged file, so the
// page's picture is never held whole; `stop` ends it between bands, and the file is put in
// place once `may_commit` (when given) agrees. Nothing is left behind otherwise.
std::expected<ExportWritten, std::string> write_raster_pdf_from_rows(std::uint32_t width, std::uint32_t height,
                                                                     float dpi, const std::filesystem::path& path,
                                                                     const PdfRowsSource& rows, std::stop_token stop = {},
                                                                     const std::function<bool()>& may_commit = {});
// A one-page PDF of the prepared image at the resolution, staged and read back; with
// `artboards` and no watermark, one page for each artboard cut from the image at the DPI.
std::expected<ExportWritten, std::string> write_raster_pdf(ExportImage image, const std::optional<CropRect>& crop,
                                                           const ExportResize& resize, float dpi,
                                                           const std::optional<WatermarkStamp>& watermark,
                                                           const std::filesystem::path& path,
                                                           const std::vector<CropRect>& artboards = {});
// Uncompressed CMYK strips of about 1,000,000 bytes, Predictor 1, the resolution in
// hundredths of a dot per inch (1/1 and no unit without one), the profile as UNDEFINED.
std::expected<std::vector<std::uint8_t>, std::string> encode_cmyk_tiff(
    std::span<const std::uint8_t> cmyk, std::uint32_t width, std::uint32_t height, float dpi,
    std::span<const std::uint8_t> profile);

}  // namespace quoril
