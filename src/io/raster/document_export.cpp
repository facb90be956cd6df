#include "io/raster/document_export.h"

#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "tiles/tile_blob.h"
#include "color/adjustments/compositor_adjustment.h"
#include "io/pdf/pdf_writer.h"
#include "io/raster/image_document.h"

#include <fmt/format.h>
#include "io/raster/tiff_memory.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <cmath>
#include <cstring>

namespace quoril {

namespace {

// Band blocks handed back once the sink has taken them and used again for a later row, so a
// band is not a fresh block to fault in (at most the two bands in flight are held).
class SpareBands {
 public:
  std::vector<std::uint8_t> take(std::size_t bytes) {
    std::vector<std::uint8_t> band;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        band = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    band.resize(bytes);
    return band;
  }
  void give(std::vector<std::uint8_t>&& band) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(band));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> spare_;
};

// One row of tiles, its columns cut into runs composited side by side on the pool straight into
// the band's rows (every cell comes out the same whichever call makes it). The runs read no
// tile back from the GPU, which only the thread that owns it may do: a band that needs one is
// composited again in one call that may.
std::expected<std::vector<std::uint8_t>, GpuTileError> composite_band_on_all_cores(const ReferenceInputs& in,
                                                                                   std::uint64_t row,
                                                                                   std::uint64_t across,
                                                                                   SpareBands& spare) {
  const std::uint64_t runs =
      std::min<std::uint64_t>(across, std::uint64_t(std::max(1, tbb::this_task_arena::max_concurrency())));
  ReferenceInputs whole = in;
  whole.cells = std::array<std::uint64_t, 4>{0, row, across - 1, row};
  if (runs < 2) return reference_composite(whole);
  const auto [x, y, w, h] = reference_composite_rect(whole);
  std::vector<std::uint8_t> band = spare.take(std::size_t{w} * h * 4);
  std::vector<std::expected<void, GpuTileError>> parts(runs);
  tbb::parallel_for(std::uint64_t{0}, runs, [&](std::uint64_t k) {
    ReferenceInputs part = in;
    part.read_back = false;
    part.cells = std::array<std::uint64_t, 4>{k * across / runs, row, (k + 1) * across / runs - 1, row};
    const std::size_t at = std::size_t(reference_composite_rect(part)[0] - x) * 4;  // the run's first column
    parts[k] = reference_composite_into(part, std::span(band).subspan(at), std::size_t{w} * 4);
  });
  for (const auto& part : parts)
    if (!part) {
      spare.give(std::move(band));
      if (part.error().kind() == GpuTileError::Kind::Readback && in.read_back) return reference_composite(whole);
      return std::unexpected(part.error());
    }
  return band;
}

// The compositor's inputs for the whole document; `adjustments` must outlive them.
ReferenceInputs export_inputs(const DocumentLayers& doc, const AdjustmentMap& adjustments, std::uint32_t width,
                              std::uint32_t height, std::uint32_t background, const AnimationInputs* animation) {
  ReferenceInputs in;
  in.doc = &doc;
  in.adjustments = &adjustments;
  in.width = width;
  in.height = height;
  in.background = background;
  in.animation = animation;
  return in;
}

}  // namespace

std::expected<void, std::string> composite_document_bands(const DocumentLayers& doc, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t background,
                                                          const CompositeBandSink& sink,
                                                          const AnimationInputs* animation, std::stop_token stop) {
  // The adjustment layers as the screen pass gives them to the compositor, so a file holds
  // what the user sees.
  const AdjustmentMap adjustments = adjustment_map_of(doc);
  const CompositeBufferScope buffers;  // one row's tile buffers serve the next
  ReferenceInputs in = export_inputs(doc, adjustments, width, height, background, animation);
  in.stop = stop;
  // One row of tiles at a time: the compositor keeps every source tile it has decoded (as
  // floats, four times the pixels' bytes) until its call ends, so a call per row holds one
  // row of them instead of the whole canvas. The next row is composited while the sink takes
  // this one (an encoder, mostly), so at most two are held; off this thread no tile is read
  // back from the GPU, and a row that needs one is made again here.
  const std::uint64_t across = tiles_across_of(width), down = tiles_across_of(height);
  ReferenceInputs ahead = in;
  ahead.read_back = false;
  SpareBands spare;
  const auto start = [&](std::uint64_t row) {
    return std::async(std::launch::async,
                      [&ahead, row, across, &spare] { return composite_band_on_all_cores(ahead, row, across, spare); });
  };
  auto next = start(0);
  for (std::uint64_t row = 0; row < down; ++row) {
    auto band = next.get();
    if (row + 1 < down && !stop.stop_requested()) next = start(row + 1);
    if (stop.stop_requested()) return std::unexpected(std::string("the composite was stopped"));
    if (!band && band.error().kind() == GpuTileError::Kind::Readback && in.read_back)
      band = composite_band_on_all_cores(in, row, across, spare);
    if (!band) return std::unexpected(band.error().message());
    if (stop.stop_requested()) return std::unexpected(std::string("the composite was stopped"));
    tile_to_straight_rgba8(*band);
    const auto y0 = static_cast<std::uint32_t>(row * kTileSize);
    if (auto sent = sink(y0, static_cast<std::uint32_t>(band->size() / (std::size_t{width} * 4)), *band); !sent)
      return std::unexpected(sent.error());
    spare.give(std::move(*band));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> composite_document_rgba(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    const AnimationInputs* animation, std::stop_token stop) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  auto done = composite_document_bands(
      doc, width, height, background,
      [&](std::uint32_t y0, std::uint32_t, std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
        std::memcpy(out.data() + std::size_t{y0} * width * 4, rgba.data(), rgba.size());
        return {};
      },
      animation, stop);
  if (!done) return std::unexpected(done.error());
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> composite_document_cells(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    const std::array<std::uint64_t, 4>& cells, const AnimationInputs* animation) {
  const AdjustmentMap adjustments = adjustment_map_of(doc);
  ReferenceInputs in = export_inputs(doc, adjustments, width, height, background, animation);
  in.cells = cells;
  auto pixels = reference_composite(in);
  if (!pixels) return std::unexpected(pixels.error().message());
  tile_to_straight_rgba8(*pixels);
  return std::move(*pixels);
}

std::expected<std::vector<std::vector<std::uint8_t>>, std::string> composite_document_reduced(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> sizes, std::stop_token stop) {
  std::vector<std::optional<RgbaBoxReducer>> reducers;
  std::vector<std::vector<std::uint8_t>> out(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    if (w == width && h == height) {
      out[i].resize(std::size_t{width} * height * 4);
      reducers.emplace_back();
    } else {
      reducers.emplace_back(std::in_place, width, height, w, h);
    }
  }
  auto done = composite_document_bands(
      doc, width, height, background,
      [&](std::uint32_t y0, std::uint32_t, std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
          if (reducers[i]) reducers[i]->add_rows(y0, rgba);
          else std::memcpy(out[i].data() + std::size_t{y0} * width * 4, rgba.data(), rgba.size());
        }
        return {};
      },
      nullptr, stop);
  if (!done) return std::unexpected(done.error());
  for (std::size_t i = 0; i < sizes.size(); ++i)
    if (reducers[i]) out[i] = reducers[i]->take();
  return out;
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
      return export_png_file(std::move(image), options.crop, options.resize, options.dpi, options.watermark, path,
                             options.png_level);
    case RasterExportFormat::Jpeg:
      return export_jpeg_file(std::move(image), options.crop, options.resize, options.watermark, path);
    case RasterExportFormat::CmykTiff:
      return write_cmyk_tiff(std::move(image), options.crop, options.resize, options.dpi, options.watermark,
                             options.press.get(), path);
  }
  return std::unexpected(std::string("unknown export format"));
}

namespace {

constexpr std::uint16_t kTiffShort = 3, kTiffLong = 4, kTiffRational = 5, kTiffUndefined = 7;
constexpr std::string_view kUnexpectedLayout = "TIFF encode failed: unexpected container layout";

std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// The byte offset of the first directory's entry for `tag` in a little-endian TIFF; none
// when the bytes are not laid out that way or no entry has the tag.
std::optional<std::size_t> tiff_entry(std::span<const std::uint8_t> b, std::uint16_t tag) {
  if (b.size() < 8 || b[0] != 'I' || b[1] != 'I') return std::nullopt;
  const std::uint64_t dir = get32(b, 4);
  if (dir + 2 > b.size()) return std::nullopt;
  const std::uint64_t count = get16(b, dir);
  if (dir + 2 + count * 12 > b.size()) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = dir + 2 + i * 12;
    if (get16(b, at) == tag) return at;
  }
  return std::nullopt;
}

// libtiff stores small sizes as SHORT and a float resolution as the nearest small fraction
// (300/1); the file keeps the sizes as LONG and the resolution in hundredths (30000/100).
// A one-value SHORT entry holds its value in the low half of a zero-padded field, so retyping
// it as LONG keeps the value.
std::expected<void, std::string> fix_cmyk_tiff_fields(std::span<std::uint8_t> b, std::uint32_t numerator,
                                                      std::uint32_t denominator) {
  for (std::uint16_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP}) {
    const auto at = tiff_entry(b, tag);
    if (!at || get32(b, *at + 4) != 1) return std::unexpected(std::string(kUnexpectedLayout));
    const std::uint16_t type = get16(b, *at + 2);
    if (type == kTiffShort && get16(b, *at + 10) == 0)
      put16(b, *at + 2, kTiffLong);
    else if (type != kTiffLong)
      return std::unexpected(std::string(kUnexpectedLayout));
  }
  for (std::uint16_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
    const auto at = tiff_entry(b, tag);
    if (!at || get16(b, *at + 2) != kTiffRational || get32(b, *at + 4) != 1)
      return std::unexpected(std::string(kUnexpectedLayout));
    const std::uint64_t value = get32(b, *at + 8);
    if (value + 8 > b.size()) return std::unexpected(std::string(kUnexpectedLayout));
    put32(b, value, numerator);
    put32(b, value + 4, denominator);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> fix_tiff_icc_tag_type(std::span<std::uint8_t> tiff) {
  const auto at = tiff_entry(tiff, TIFFTAG_ICCPROFILE);
  if (!at) return std::unexpected(std::string(kUnexpectedLayout));
  put16(tiff, *at + 2, kTiffUndefined);
  return {};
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
  const double hundredths = std::clamp(std::round(double(dpi) * 100.0), 1.0, 4294967295.0);
  const auto numerator = has_dpi ? static_cast<std::uint32_t>(hundredths) : 1u;
  const std::uint32_t denominator = has_dpi ? 100 : 1;
  // Written as a placeholder: the exact fraction is set in the encoded bytes below.
  const float resolution = static_cast<float>(double(numerator) / denominator);
  // libtiff knows Predictor only through a compression codec; as a plain field it is
  // written like any other tag.
  static const TIFFFieldInfo kPredictorField[] = {
      {TIFFTAG_PREDICTOR, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 1, 0, const_cast<char*>("Predictor")}};
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, has_dpi ? RESUNIT_INCH : RESUNIT_NONE) &&
            TIFFMergeFieldInfo(tif, kPredictorField, 1) == 0 && TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
  if (!ok) return failed("TIFF encode failed");
  if (!TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data()))
    return failed("TIFF profile embed failed");
  if (!TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK)) return failed("TIFF ink-set tag failed");
  for (std::uint32_t y = 0; y < height; ++y)
    if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(cmyk.data() + std::size_t{y} * width * 4), y, 0) < 0)
      return failed("TIFF encode failed");
  if (!TIFFWriteDirectory(tif)) return failed("TIFF encode failed");
  TIFFClose(tif);
  if (auto fixed = fix_cmyk_tiff_fields(out.output, numerator, denominator); !fixed)
    return std::unexpected(fixed.error());
  if (auto fixed = fix_tiff_icc_tag_type(out.output); !fixed) return std::unexpected(fixed.error());
  return std::move(out.output);
}

std::expected<ExportWritten, std::string> write_cmyk_tiff(ExportImage image, const std::optional<CropRect>& crop,
                                                          const ExportResize& resize, float dpi,
                                                          const std::optional<WatermarkStamp>& watermark,
                                                          const PressProfileCore* press,
                                                          const std::filesystem::path& path) {
  // A region reaching past the image fails here too, before anything is resized or stamped.
  auto ready = prepare_export_image(std::move(image), crop, resize, watermark);
  if (!ready) return std::unexpected(std::string("CMYK export received a malformed pixel buffer"));
  const ExportImage& prepared = *ready;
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
                                                           const std::filesystem::path& path,
                                                           const std::vector<CropRect>& artboards) {
  PdfWriter writer;
  const auto add_page = [&](std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    PdfPageImage page;
    page.pixels = pixels;
    page.width = width;
    page.height = height;
    page.dpi = dpi;
    return write_pdf_raster_page(writer, page);
  };
  // The file read back as a PDF whose first page is width x height.
  const auto finish = [&](std::uint32_t width, std::uint32_t height) -> std::expected<ExportWritten, std::string> {
    auto pdf = finish_pdf_document(std::move(writer));
    if (!pdf) return std::unexpected(pdf.error());
    auto written = write_verified_export(path, *pdf, {ReadBackKind::Pdf, width, height});
    if (written) {
      written->width = width;
      written->height = height;
    }
    return written;
  };
  // Pages as the layered PDF cuts them: each artboard of the canvas at the DPI, one at a time
  // so only one page's pixels are held beside the canvas.
  if (!artboards.empty() && !watermark) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::uint64_t{image.width} * image.height * 4)
      return std::unexpected(std::string("PDF export received a malformed pixel buffer"));
    for (const CropRect& a : artboards) {
      if (a.width == 0 || a.height == 0 || a.left > image.width || a.top > image.height ||
          a.width > image.width - a.left || a.height > image.height - a.top)
        return std::unexpected(std::string("PDF export received an artboard outside the canvas"));
      std::vector<std::uint8_t> cut(std::size_t{a.width} * a.height * 4);
      for (std::uint32_t y = 0; y < a.height; ++y)
        std::copy_n(image.pixels.data() + ((std::size_t{a.top} + y) * image.width + a.left) * 4, std::size_t{a.width} * 4,
                    cut.data() + std::size_t{y} * a.width * 4);
      if (auto added = add_page(cut, a.width, a.height); !added) return std::unexpected(added.error());
    }
    return finish(artboards[0].width, artboards[0].height);
  }
  auto ready = prepare_export_image(std::move(image), crop, resize, watermark);
  if (!ready) return std::unexpected("PDF export received a malformed pixel buffer: " + ready.error());
  if (auto added = add_page(ready->pixels, ready->width, ready->height); !added) return std::unexpected(added.error());
  return finish(ready->width, ready->height);
}

}  // namespace quoril
