#include "io/raster/document_export.h"

#include "canvas/cpu/reference_composite.h"
#include "color/adjustments/compositor_adjustment.h"
#include "io/pdf/pdf_writer.h"
#include "io/raster/image_document.h"

#include <fmt/format.h>
#include "io/raster/tiff_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoril {

std::expected<std::vector<std::uint8_t>, std::string> composite_document_rgba(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background) {
  // The adjustment layers as the screen pass gives them to the compositor, so a file holds
  // what the user sees.
  const AdjustmentMap adjustments = adjustment_map_of(doc);
  ReferenceInputs in;
  in.doc = &doc;
  in.adjustments = &adjustments;
  in.width = width;
  in.height = height;
  in.background = background;
  auto composite = reference_composite(in);
  if (!composite) return std::unexpected(composite.error().message());
  tile_to_straight_rgba8(*composite);
  return std::move(*composite);
}

std::expected<ExportWritten, std::string> export_document_image(const DocumentLayers& doc,
                                                                std::uint32_t width,
                                                                std::uint32_t height,
                                                                const RasterExportOptions& options,
                                                                const std::filesystem::path& path) {
  auto pixels = composite_document_rgba(doc, width, height, options.background);
  if (!pixels) return std::unexpected(pixels.error());
  ExportImage image{std::move(*pixels), width, height};
  switch (options.format) {
    case RasterExportFormat::Png:
      return export_png_file(std::move(image), options.crop, options.resize, options.dpi, options.watermark, path);
    case RasterExportFormat::Jpeg:
      return export_jpeg_file(std::move(image), options.crop, options.resize, options.watermark, path);
    case RasterExportFormat::CmykTiff:
      return write_cmyk_tiff(std::move(image), options.crop, options.resize, options.dpi, options.watermark,
                             options.press.get(), path);
  }
  return std::unexpected(std::string("unknown export format"));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_cmyk_tiff(std::span<const std::uint8_t> cmyk,
                                                                       std::uint32_t width, std::uint32_t height,
                                                                       float dpi,
                                                                       std::span<const std::uint8_t> profile) {
  if (profile.size() > 0xFFFFFFFFull)
    return std::unexpected(std::string("TIFF profile embed failed: the profile is too large"));
  TiffMemory out;
  TIFF* tif = open_tiff_memory(out, "wl", 1ull << 31);
  auto failed = [&](const char* what) {
    if (tif) TIFFClose(tif);
    return std::unexpected(fmt::format("{}: {}", what, out.message.empty() ? "the encoder failed" : out.message));
  };
  if (!tif) return failed("TIFF encode failed");
  const std::uint32_t rows_per_strip = static_cast<std::uint32_t>((1'000'000 + std::uint64_t{width} * 4 - 1) / (std::uint64_t{width} * 4));
  const bool has_dpi = dpi > 0;
  const double numerator = std::clamp(std::round(double(dpi) * 100.0), 1.0, 4294967295.0);
  const float resolution = has_dpi ? static_cast<float>(numerator / 100.0) : 1.0f;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, has_dpi ? RESUNIT_INCH : RESUNIT_NONE);
  // No Predictor tag: uncompressed data has none, and libtiff only accepts it with a codec.
  if (!ok) return failed("TIFF encode failed");
  if (!TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data()))
    return failed("TIFF profile embed failed");
  if (!TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK)) return failed("TIFF ink-set tag failed");
  for (std::uint32_t y = 0; y < height; ++y)
    if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(cmyk.data() + std::size_t{y} * width * 4), y, 0) < 0)
      return failed("TIFF encode failed");
  if (!TIFFWriteDirectory(tif)) return failed("TIFF encode failed");
  TIFFClose(tif);
  return std::move(out.output);
}

std::expected<ExportWritten, std::string> write_cmyk_tiff(ExportImage image, const std::optional<CropRect>& crop,
                                                          const ExportResize& resize, float dpi,
                                                          const std::optional<WatermarkStamp>& watermark,
                                                          const PressProfileCore* press,
                                                          const std::filesystem::path& path) {
  ExportImage prepared = prepare_export_image(std::move(image), crop, resize, watermark);
  if (prepared.width == 0 || prepared.height == 0 ||
      prepared.pixels.size() != std::uint64_t{prepared.width} * prepared.height * 4)
    return std::unexpected(std::string("CMYK export received a malformed pixel buffer"));
  if (!press)
    return std::unexpected(std::string("CMYK conversion failed: profile color space is not supported (need CMYK or RGB)"));
  const std::vector<std::uint8_t> rgb = flatten_rgba_on_white(prepared.pixels);
  std::vector<std::uint8_t> cmyk(std::size_t{prepared.width} * prepared.height * 4);
  press_to_cmyk(*press, rgb.data(), cmyk.data(), std::size_t{prepared.width} * prepared.height);
  auto tiff = encode_cmyk_tiff(cmyk, prepared.width, prepared.height, dpi, press_profile_bytes(*press));
  if (!tiff) return std::unexpected(tiff.error());
  return write_verified_raster(path, *tiff, prepared.width, prepared.height);
}

std::expected<ExportWritten, std::string> write_raster_pdf(ExportImage image, const std::optional<CropRect>& crop,
                                                           const ExportResize& resize, float dpi,
                                                           const std::optional<WatermarkStamp>& watermark,
                                                           const std::filesystem::path& path) {
  ExportImage prepared = prepare_export_image(std::move(image), crop, resize, watermark);
  PdfWriter writer;
  PdfPageImage page;
  page.pixels = prepared.pixels;
  page.width = prepared.width;
  page.height = prepared.height;
  page.dpi = dpi;
  if (auto added = write_pdf_raster_page(writer, page); !added) return std::unexpected(added.error());
  auto pdf = finish_pdf_document(std::move(writer));
  if (!pdf) return std::unexpected(pdf.error());
  auto written = write_verified_export(path, *pdf, {ReadBackKind::Pdf, prepared.width, prepared.height});
  if (written) {
    written->width = prepared.width;
    written->height = prepared.height;
  }
  return written;
}

}  // namespace quoril
