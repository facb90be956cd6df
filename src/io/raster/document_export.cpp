#include "io/raster/document_export.h"
#include "io/raster/pdf_document.h"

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

#include "files/file_syscalls.h"

#include <unistd.h>

#include <cerrno>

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

// Whether the next row is composited while the sink takes this one: worth a second band for
// an encoder, not for a sink that only copies or reduces the rows.
enum class Ahead { Composite, Wait };

std::expected<void, std::string> composite_bands(const DocumentLayers& doc, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t background,
                                                 const CompositeBandSink& sink, const AnimationInputs* animation,
                                                 std::stop_token stop, Ahead mode) {
  // The adjustment layers as the screen pass gives them to the compositor, so a file holds
  // what the user sees.
  const AdjustmentMap adjustments = adjustment_map_of(doc);
  const CompositeBufferScope buffers;  // one row's tile buffers serve the next
  ReferenceInputs in = export_inputs(doc, adjustments, width, height, background, animation);
  in.stop = stop;
  // One row of tiles at a time, so a call holds one row's tile buffers, not the canvas's.
  // Composited ahead, the next row is made while the sink takes this one (an encoder, mostly),
  // so at most two are held; off this thread no tile is read back from the GPU, and a row that
  // needs one is made again here.
  const std::uint64_t across = tiles_across_of(width), down = tiles_across_of(height);
  SpareBands spare;
  const auto deliver = [&](std::uint64_t row, std::expected<std::vector<std::uint8_t>, GpuTileError>& band)
      -> std::expected<void, std::string> {
    if (!band) return std::unexpected(band.error().message());
    if (stop.stop_requested()) return std::unexpected(std::string("the composite was stopped"));
    tile_to_straight_rgba8(*band);
    const auto y0 = static_cast<std::uint32_t>(row * kTileSize);
    if (auto sent = sink(y0, static_cast<std::uint32_t>(band->size() / (std::size_t{width} * 4)), *band); !sent)
      return sent;
    spare.give(std::move(*band));
    return {};
  };
  if (mode == Ahead::Wait) {
    for (std::uint64_t row = 0; row < down; ++row) {
      if (stop.stop_requested()) return std::unexpected(std::string("the composite was stopped"));
      auto band = composite_band_on_all_cores(in, row, across, spare);
      if (auto delivered = deliver(row, band); !delivered) return delivered;
    }
    return {};
  }
  ReferenceInputs ahead = in;
  ahead.read_back = false;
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
    if (auto delivered = deliver(row, band); !delivered) return delivered;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> composite_document_bands(const DocumentLayers& doc, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t background,
                                                          const CompositeBandSink& sink,
                                                          const AnimationInputs* animation, std::stop_token stop) {
  return composite_bands(doc, width, height, background, sink, animation, stop, Ahead::Composite);
}

std::expected<std::vector<std::uint8_t>, std::string> composite_document_rgba(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    const AnimationInputs* animation, std::stop_token stop) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  auto done = composite_bands(
      doc, width, height, background,
      [&](std::uint32_t y0, std::uint32_t, std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
        std::memcpy(out.data() + std::size_t{y0} * width * 4, rgba.data(), rgba.size());
        return {};
      },
      animation, stop, Ahead::Wait);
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
  auto done = composite_bands(
      doc, width, height, background,
      [&](std::uint32_t y0, std::uint32_t, std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
          if (reducers[i]) reducers[i]->add_rows(y0, rgba);
          else std::memcpy(out[i].data() + std::size_t{y0} * width * 4, rgba.data(), rgba.size());
        }
        return {};
      },
      nullptr, stop, Ahead::Wait);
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

// The part of a little-endian TIFF that holds its first directory: `bytes` are the file's
// bytes from offset `base` on (the whole file, or its tail from the directory on, where libtiff
// puts the directory and the values it points to), `dir` the directory's offset in the file.
struct TiffDirectoryBytes {
  std::span<std::uint8_t> bytes;
  std::uint64_t base = 0;
  std::uint64_t dir = 0;

  // Where the file's bytes [at, at + n) are in `bytes`, when they are all there.
  std::optional<std::size_t> local(std::uint64_t at, std::uint64_t n) const {
    if (at < base || at - base > bytes.size() || bytes.size() - (at - base) < n) return std::nullopt;
    return static_cast<std::size_t>(at - base);
  }
};

// The whole file's bytes as the directory's part; none when they are no little-endian TIFF.
std::optional<TiffDirectoryBytes> whole_tiff(std::span<std::uint8_t> b) {
  if (b.size() < 8 || b[0] != 'I' || b[1] != 'I') return std::nullopt;
  return TiffDirectoryBytes{b, 0, get32(b, 4)};
}

// The index in `t.bytes` of the first directory's entry for `tag`; none when the bytes are not
// laid out that way or no entry has the tag.
std::optional<std::size_t> tiff_entry(const TiffDirectoryBytes& t, std::uint16_t tag) {
  const auto dir = t.local(t.dir, 2);
  if (!dir) return std::nullopt;
  const std::uint64_t count = get16(t.bytes, *dir);
  if (!t.local(t.dir, 2 + count * 12)) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = *dir + 2 + i * 12;
    if (get16(t.bytes, at) == tag) return at;
  }
  return std::nullopt;
}

// libtiff stores small sizes as SHORT and a float resolution as the nearest small fraction
// (300/1); the file keeps the sizes as LONG and the resolution in hundredths (30000/100).
// A one-value SHORT entry holds its value in the low half of a zero-padded field, so retyping
// it as LONG keeps the value.
std::expected<void, std::string> fix_cmyk_tiff_fields(const TiffDirectoryBytes& t, std::uint32_t numerator,
                                                      std::uint32_t denominator) {
  const std::span<std::uint8_t> b = t.bytes;
  for (std::uint16_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP}) {
    const auto at = tiff_entry(t, tag);
    if (!at || get32(b, *at + 4) != 1) return std::unexpected(std::string(kUnexpectedLayout));
    const std::uint16_t type = get16(b, *at + 2);
    if (type == kTiffShort && get16(b, *at + 10) == 0)
      put16(b, *at + 2, kTiffLong);
    else if (type != kTiffLong)
      return std::unexpected(std::string(kUnexpectedLayout));
  }
  for (std::uint16_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
    const auto at = tiff_entry(t, tag);
    if (!at || get16(b, *at + 2) != kTiffRational || get32(b, *at + 4) != 1)
      return std::unexpected(std::string(kUnexpectedLayout));
    const auto value = t.local(get32(b, *at + 8), 8);
    if (!value) return std::unexpected(std::string(kUnexpectedLayout));
    put32(b, *value, numerator);
    put32(b, *value + 4, denominator);
  }
  return {};
}

// Readers take the embedded profile as UNDEFINED bytes, whatever type the encoder gave it.
std::expected<void, std::string> fix_tiff_icc_tag_type(const TiffDirectoryBytes& t) {
  const auto at = tiff_entry(t, TIFFTAG_ICCPROFILE);
  if (!at) return std::unexpected(std::string(kUnexpectedLayout));
  put16(t.bytes, *at + 2, kTiffUndefined);
  return {};
}

// The resolution as the file keeps it: hundredths of a dot per inch, 1/1 without one.
struct TiffResolution {
  std::uint32_t numerator = 1;
  std::uint32_t denominator = 1;
  bool given = false;
};
TiffResolution tiff_resolution(float dpi) {
  if (!(dpi > 0)) return {};
  const double hundredths = std::clamp(std::round(double(dpi) * 100.0), 1.0, 4294967295.0);
  return {static_cast<std::uint32_t>(hundredths), 100, true};
}

// Rows of CMYK samples handed to the encoder, `count` of them, top to bottom.
using CmykRowsWriter = std::function<std::expected<void, std::string>(std::span<const std::uint8_t> cmyk, std::uint32_t count)>;
using CmykRowsFill = std::function<std::expected<void, std::string>(const CmykRowsWriter& write)>;

// The CMYK TIFF's fields and strips through `tif` (opened for writing over `out`), the rows as
// `fill` hands them over; `tif` is closed, written through, on success and on failure alike.
std::expected<void, std::string> write_cmyk_tiff_strips(TIFF* tif, TiffMemory& out, std::uint32_t width,
                                                        std::uint32_t height, const TiffResolution& res,
                                                        std::span<const std::uint8_t> profile,
                                                        const CmykRowsFill& fill) {
  auto failed = [&](const char* what) {
    if (tif) TIFFClose(tif);
    tif = nullptr;
    return std::unexpected(fmt::format("{}: {}", what, out.message.empty() ? "the encoder failed" : out.message));
  };
  if (!tif) return failed("TIFF encode failed");
  const std::uint32_t rows_per_strip = static_cast<std::uint32_t>((1'000'000 + std::uint64_t{width} * 4 - 1) / (std::uint64_t{width} * 4));
  // Written as a placeholder: the exact fraction is set in the encoded bytes afterwards.
  const float resolution = static_cast<float>(double(res.numerator) / res.denominator);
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
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, res.given ? RESUNIT_INCH : RESUNIT_NONE) &&
            TIFFMergeFieldInfo(tif, kPredictorField, 1) == 0 && TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
  if (!ok) return failed("TIFF encode failed");
  if (!TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data()))
    return failed("TIFF profile embed failed");
  if (!TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK)) return failed("TIFF ink-set tag failed");
  std::uint32_t y = 0;
  bool written = true;
  auto filled = fill([&](std::span<const std::uint8_t> cmyk, std::uint32_t count) -> std::expected<void, std::string> {
    if (count > height - y || cmyk.size() != std::uint64_t{width} * count * 4)
      return std::unexpected(std::string("TIFF encode failed: the rows do not match the image size"));
    for (std::uint32_t r = 0; r < count; ++r, ++y)
      if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(cmyk.data() + std::size_t{r} * width * 4), y, 0) < 0) {
        written = false;
        return std::unexpected(std::string("TIFF encode failed"));
      }
    return {};
  });
  if (!written) return failed("TIFF encode failed");
  if (!filled) {
    TIFFClose(tif);
    return std::unexpected(filled.error());
  }
  if (y != height) {
    TIFFClose(tif);
    return std::unexpected(std::string("TIFF encode failed: rows are missing"));
  }
  if (!TIFFWriteDirectory(tif)) return failed("TIFF encode failed");
  TIFFClose(tif);
  return {};
}

// The fields fixed in the written file itself: only its directory and what follows it (where
// libtiff puts the values the directory points to) are read and written back.
std::expected<void, std::string> fix_cmyk_tiff_file(int fd, std::uint64_t size, const TiffResolution& res) {
  std::array<std::uint8_t, 8> head{};
  if (size < head.size() || pread_fully(fd, head, 0) != ssize_t(head.size()) || head[0] != 'I' || head[1] != 'I')
    return std::unexpected(std::string(kUnexpectedLayout));
  const std::uint64_t dir = get32(head, 4);
  if (dir < head.size() || dir >= size) return std::unexpected(std::string(kUnexpectedLayout));
  std::vector<std::uint8_t> tail(size - dir);
  if (pread_fully(fd, tail, dir) != ssize_t(tail.size())) return std::unexpected(std::string(kUnexpectedLayout));
  const TiffDirectoryBytes t{tail, dir, dir};
  if (auto fixed = fix_cmyk_tiff_fields(t, res.numerator, res.denominator); !fixed) return fixed;
  if (auto fixed = fix_tiff_icc_tag_type(t); !fixed) return fixed;
  for (std::size_t done = 0; done < tail.size();) {
    const ssize_t put = ::pwrite(fd, tail.data() + done, tail.size() - done, static_cast<off_t>(dir + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return std::unexpected(fmt::format("TIFF encode failed: {}", std::strerror(put < 0 ? errno : EIO)));
    done += static_cast<std::size_t>(put);
  }
  return {};
}

// One flattened and converted piece of rows at a time, so the picture never exists again as
// RGB or CMYK beside itself.
constexpr std::uint32_t kCmykConvertRows = 64;

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_cmyk_tiff(std::span<const std::uint8_t> cmyk,
                                                                       std::uint32_t width, std::uint32_t height,
                                                                       float dpi,
                                                                       std::span<const std::uint8_t> profile) {
  if (profile.size() > 0xFFFFFFFFull)
    return std::unexpected(std::string("TIFF profile embed failed: the profile is too large"));
  const TiffResolution res = tiff_resolution(dpi);
  TiffMemory out;
  TIFF* tif = open_tiff_memory(out, "wl", 1ull << 31);
  auto done = write_cmyk_tiff_strips(tif, out, width, height, res, profile,
                                     [&](const CmykRowsWriter& write) { return write(cmyk, height); });
  if (!done) return std::unexpected(done.error());
  const auto whole = whole_tiff(out.output);
  if (!whole) return std::unexpected(std::string(kUnexpectedLayout));
  if (auto fixed = fix_cmyk_tiff_fields(*whole, res.numerator, res.denominator); !fixed)
    return std::unexpected(fixed.error());
  if (auto fixed = fix_tiff_icc_tag_type(*whole); !fixed) return std::unexpected(fixed.error());
  return std::move(out.output);
}

std::expected<ExportWritten, std::string> export_cmyk_tiff_streamed(std::uint32_t width, std::uint32_t height,
                                                                    float dpi, const PressProfileCore* press,
                                                                    const std::filesystem::path& path,
                                                                    const PngRowsFill& fill,
                                                                    const std::function<bool()>& may_commit) {
  if (width == 0 || height == 0)
    return std::unexpected(std::string("CMYK export received a malformed pixel buffer"));
  if (!press)
    return std::unexpected(std::string("CMYK conversion failed: profile color space is not supported (need CMYK or RGB)"));
  const std::span<const std::uint8_t> profile = press_profile_bytes(*press);
  if (profile.size() > 0xFFFFFFFFull)
    return std::unexpected(std::string("TIFF profile embed failed: the profile is too large"));
  const TiffResolution res = tiff_resolution(dpi);
  const auto write = [&](int fd) -> std::expected<std::uint64_t, std::string> {
    TiffMemory out;
    TIFF* tif = open_tiff_file(out, fd, "wl", 1ull << 31);
    const std::uint32_t piece = std::min(kCmykConvertRows, height);
    std::vector<std::uint8_t> rgb(std::size_t{width} * piece * 3), cmyk(std::size_t{width} * piece * 4);
    auto done = write_cmyk_tiff_strips(tif, out, width, height, res, profile, [&](const CmykRowsWriter& to_tiff) {
      return fill([&](std::span<const std::uint8_t> rgba, std::uint32_t count) -> std::expected<void, std::string> {
        if (rgba.size() != std::uint64_t{width} * count * 4)
          return std::unexpected(std::string("CMYK export received a malformed pixel buffer"));
        for (std::uint32_t r = 0; r < count; r += piece) {
          const std::uint32_t n = std::min(piece, count - r);
          const std::size_t pixels = std::size_t{width} * n;
          const std::uint8_t* src = rgba.data() + std::size_t{r} * width * 4;
          // As flatten_rgba_on_white makes each pixel, without the whole picture's copy.
          for (std::size_t i = 0; i < pixels; ++i) {
            const unsigned a = src[i * 4 + 3];
            for (int k = 0; k < 3; ++k)
              rgb[i * 3 + k] = static_cast<std::uint8_t>((src[i * 4 + k] * a + (255 - a) * 255) / 255);
          }
          press_to_cmyk(*press, rgb.data(), cmyk.data(), pixels);
          if (auto sent = to_tiff(std::span(cmyk).first(pixels * 4), n); !sent) return sent;
        }
        return {};
      });
    });
    if (!done) return std::unexpected(done.error());
    if (auto fixed = fix_cmyk_tiff_file(fd, out.file_size, res); !fixed) return std::unexpected(fixed.error());
    if (may_commit && !may_commit()) return std::unexpected(std::string("the export was cancelled"));
    return out.file_size;
  };
  return write_verified_export_through(path, write, {ReadBackKind::RasterImage, width, height});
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
  return export_cmyk_tiff_streamed(prepared.width, prepared.height, dpi, press, path, [&](const PngRowsWriter& write) {
    return write(prepared.pixels, prepared.height);
  });
}

std::expected<ExportWritten, std::string> write_raster_pdf_from_rows(std::uint32_t width, std::uint32_t height,
                                                                     float dpi, const std::filesystem::path& path,
                                                                     const PdfRowsSource& rows, std::stop_token stop,
                                                                     const std::function<bool()>& may_commit) {
  auto written = write_staged_pdf(
      path, {ReadBackKind::Pdf, width, height},
      [&](PdfWriter& writer) -> std::expected<void, std::string> {
        PdfPageImage page;
        page.width = width;
        page.height = height;
        page.dpi = dpi;
        if (auto added = write_pdf_raster_page(writer, page, rows); !added) return std::unexpected(added.error());
        auto pdf = finish_pdf_document(std::move(writer));
        if (!pdf) return std::unexpected(pdf.error());
        return {};
      },
      stop, may_commit);
  if (written) {
    written->width = width;
    written->height = height;
  }
  return written;
}

std::expected<ExportWritten, std::string> write_raster_pdf(ExportImage image, const std::optional<CropRect>& crop,
                                                           const ExportResize& resize, float dpi,
                                                           const std::optional<WatermarkStamp>& watermark,
                                                           const std::filesystem::path& path,
                                                           const std::vector<CropRect>& artboards) {
  const auto add_page = [&](PdfWriter& writer, std::span<const std::uint8_t> pixels, std::uint32_t width,
                            std::uint32_t height) {
    PdfPageImage page;
    page.pixels = pixels;
    page.width = width;
    page.height = height;
    page.dpi = dpi;
    return write_pdf_raster_page(writer, page);
  };
  const auto finish = [](PdfWriter& writer) -> std::expected<void, std::string> {
    auto pdf = finish_pdf_document(std::move(writer));
    if (!pdf) return std::unexpected(pdf.error());
    return {};
  };
  // The file, written into its staged file as its objects are made, read back as a PDF whose
  // first page is width x height.
  const auto staged = [&](std::uint32_t width, std::uint32_t height,
                          const PdfWrite& write) -> std::expected<ExportWritten, std::string> {
    auto written = write_staged_pdf(path, {ReadBackKind::Pdf, width, height}, write);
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
    for (const CropRect& a : artboards)
      if (a.width == 0 || a.height == 0 || a.left > image.width || a.top > image.height ||
          a.width > image.width - a.left || a.height > image.height - a.top)
        return std::unexpected(std::string("PDF export received an artboard outside the canvas"));
    return staged(artboards[0].width, artboards[0].height, [&](PdfWriter& writer) -> std::expected<void, std::string> {
      for (const CropRect& a : artboards) {
        std::vector<std::uint8_t> cut(std::size_t{a.width} * a.height * 4);
        for (std::uint32_t y = 0; y < a.height; ++y)
          std::copy_n(image.pixels.data() + ((std::size_t{a.top} + y) * image.width + a.left) * 4,
                      std::size_t{a.width} * 4, cut.data() + std::size_t{y} * a.width * 4);
        if (auto added = add_page(writer, cut, a.width, a.height); !added) return std::unexpected(added.error());
      }
      return finish(writer);
    });
  }
  auto ready = prepare_export_image(std::move(image), crop, resize, watermark);
  if (!ready) return std::unexpected("PDF export received a malformed pixel buffer: " + ready.error());
  return staged(ready->width, ready->height, [&](PdfWriter& writer) -> std::expected<void, std::string> {
    if (auto added = add_page(writer, ready->pixels, ready->width, ready->height); !added)
      return std::unexpected(added.error());
    return finish(writer);
  });
}

}  // namespace quoril
