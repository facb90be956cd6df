// TIFF through libtiff, read from memory. Errors come through per-handle handlers (no global
// state); every single allocation libtiff makes is capped. The RGBA interface covers the
// photometric kinds, bit depths and compressions libtiff knows, CMYK included.
#include "io/raster/codecs.h"

#include "io/raster/tiff_memory.h"

#include "common/process_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace quoril {

namespace {

struct TiffHandle {
  TiffMemory memory;
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

bool open_tiff(TiffHandle& h, std::span<const std::uint8_t> data, std::uint64_t max_alloc) {
  h.memory.input = data;
  h.tif = open_tiff_memory(h.memory, "r", max_alloc);
  return h.tif != nullptr;
}

std::string tiff_error(const TiffHandle& h, const char* fallback) {
  return h.memory.message.empty() ? std::string(fallback) : h.memory.message;
}

struct RgbaTiff {
  std::uint32_t width = 0, height = 0;
  bool alpha = false;
};

// The file opened for the library's RGBA reader, its size within the limits.
std::expected<RgbaTiff, std::string> open_rgba_tiff(TiffHandle& h, std::span<const std::uint8_t> data,
                                                    const CodecLimits& limits) {
  if (!open_tiff(h, data, limits.allocation_limit ? limits.allocation_limit : 1))
    return std::unexpected(tiff_error(h, "not a readable TIFF image"));
  char why[1024] = {};
  if (!TIFFRGBAImageOK(h.tif, why)) return std::unexpected(std::string(why));
  RgbaTiff out;
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &out.height);
  if (out.width == 0 || out.height == 0) return std::unexpected(std::string("the image has no pixels"));
  if (limits.max_edge && (out.width > limits.max_edge || out.height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  out.alpha = TIFFGetField(h.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0;
  return out;
}

// The RGBA reader's packed pixels as straight RGBA8 into `out`: it hands out associated
// (premultiplied) alpha.
void unpack_rgba(std::span<const std::uint32_t> raster, std::uint8_t* out, bool alpha) {
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t px = raster[i];
    out[i * 4] = static_cast<std::uint8_t>(TIFFGetR(px));
    out[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(px));
    out[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(px));
    out[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(px));
  }
  if (alpha) unpremultiply_rgba8(std::span(out, raster.size() * 4));
}

// Four ink samples a pixel of 8 or 16 bits, interleaved in strips: what tiff_decode_cmyk reads.
bool cmyk_strips(TIFF* tif) {
  std::uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK,
                format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  return photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && spp == 4 && (bps == 8 || bps == 16) &&
         planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT && !TIFFIsTiled(tif);
}

}  // namespace

namespace {

CodecHeader opened_tiff_header(const TiffHandle& h) {
  std::uint32_t w = 0, ht = 0;
  std::uint16_t spp = 1, bps = 1, photometric = 0;
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &ht);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  CodecHeader out;
  out.width = w;
  out.height = ht;
  out.output_bytes = std::uint64_t{w} * ht * spp * ((bps + 7) / 8);
  std::uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (bps == 8 && photometric == PHOTOMETRIC_RGB) {
    if (spp == 3) out.source = PixelSource::Rgb8;
    else if (spp == 4) out.source = PixelSource::Rgba8;
  } else if (bps <= 8 && photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2)) {
    out.source = PixelSource::Gray8;
  } else if (bps == 16 && planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT && !TIFFIsTiled(h.tif)) {
    // 16-bit strips are read at full precision for the profile (see tiff_decode16).
    if (photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4)) out.source = PixelSource::Rgb16;
    else if (photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2)) out.source = PixelSource::Gray16;
  }
  if (cmyk_strips(h.tif)) out.source = bps == 16 ? PixelSource::Cmyk16 : PixelSource::Cmyk8;
  return out;
}

}  // namespace

std::expected<CodecHeader, std::string> tiff_header(std::span<const std::uint8_t> data) {
  TiffHandle h;
  if (!open_tiff(h, data, 64u << 20)) return std::unexpected(tiff_error(h, "not a readable TIFF image"));
  return opened_tiff_header(h);
}

std::expected<CodecHeader, std::string> tiff_file_header(int fd) {
  TiffHandle h;
  h.tif = open_tiff_file(h.memory, fd, "rm", 64u << 20);
  if (!h.tif) return std::unexpected(tiff_error(h, "not a readable TIFF image"));
  return opened_tiff_header(h);
}

std::expected<RgbaImage, std::string> tiff_decode_cmyk(std::span<const std::uint8_t> data, const CodecLimits& limits) {
  TiffHandle h;
  if (!open_tiff(h, data, limits.allocation_limit ? limits.allocation_limit : 1))
    return std::unexpected(tiff_error(h, "not a readable TIFF image"));
  if (!cmyk_strips(h.tif)) return std::unexpected(std::string("the TIFF does not hold CMYK strips"));
  std::uint32_t w = 0, ht = 0;
  std::uint16_t bps = 8;
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &ht);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  if (w == 0 || ht == 0) return std::unexpected(std::string("the image has no pixels"));
  if (limits.max_edge && (w > limits.max_edge || ht > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  const std::size_t bytes = bps / 8;
  const tmsize_t line = TIFFScanlineSize(h.tif);
  if (line < 0 || std::uint64_t(line) < std::uint64_t{w} * 4 * bytes)
    return std::unexpected(std::string("the TIFF rows are shorter than their samples"));
  RgbaImage image;
  std::vector<std::uint8_t> row;
  try {
    image.pixels.resize(std::size_t{w} * ht * 4);
    row.resize(std::size_t(line));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (std::uint32_t y = 0; y < ht; ++y) {
    if (TIFFReadScanline(h.tif, row.data(), y, 0) < 0)
      return std::unexpected(tiff_error(h, "the TIFF image data could not be decoded"));
    std::uint8_t* out = image.pixels.data() + std::size_t{y} * w * 4;
    if (bytes == 1) {
      std::memcpy(out, row.data(), std::size_t{w} * 4);
      continue;
    }
    for (std::size_t i = 0; i < std::size_t{w} * 4; ++i) {
      std::uint16_t v;
      std::memcpy(&v, row.data() + i * 2, 2);  // libtiff hands samples over in host order
      out[i] = static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
    }
  }
  image.width = w;
  image.height = ht;
  return image;
}

std::expected<Rgba16Image, std::string> tiff_decode16(std::span<const std::uint8_t> data, const CodecLimits& limits) {
  TiffHandle h;
  if (!open_tiff(h, data, limits.allocation_limit ? limits.allocation_limit : 1))
    return std::unexpected(tiff_error(h, "not a readable TIFF image"));
  std::uint32_t w = 0, ht = 0;
  std::uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &ht);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool gray = photometric == PHOTOMETRIC_MINISBLACK;
  if (bps != 16 || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(h.tif) || spp < 1 || spp > 4 ||
      (gray ? spp > 2 : (photometric != PHOTOMETRIC_RGB || spp < 3)))
    return std::unexpected(std::string("the TIFF does not hold 16-bit RGB or gray strips"));
  if (w == 0 || ht == 0) return std::unexpected(std::string("the image has no pixels"));
  if (limits.max_edge && (w > limits.max_edge || ht > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  const tmsize_t line = TIFFScanlineSize(h.tif);
  if (line < 0 || std::uint64_t(line) < std::uint64_t{w} * spp * 2)
    return std::unexpected(std::string("the TIFF rows are shorter than their samples"));
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  const bool associated = TIFFGetField(h.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 &&
                          extra[0] == EXTRASAMPLE_ASSOCALPHA;
  Rgba16Image image;
  std::vector<std::uint16_t> row;
  try {
    image.samples.resize(std::size_t{w} * ht * 4);
    row.resize(std::size_t(line + 1) / 2);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (std::uint32_t y = 0; y < ht; ++y) {
    if (TIFFReadScanline(h.tif, row.data(), y, 0) < 0)
      return std::unexpected(tiff_error(h, "the TIFF image data could not be decoded"));
    std::uint16_t* out = image.samples.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x, out += 4) {
      const std::uint16_t* in = row.data() + std::size_t{x} * spp;
      const bool alpha = gray ? spp == 2 : spp == 4;
      out[0] = in[0];
      out[1] = gray ? in[0] : in[1];
      out[2] = gray ? in[0] : in[2];
      out[3] = alpha ? in[spp - 1] : 0xFFFF;
      if (alpha && associated && out[3] != 0 && out[3] != 0xFFFF)
        for (int c = 0; c < 3; ++c)
          out[c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(0xFFFF, (std::uint32_t{out[c]} * 0xFFFF + out[3] / 2) / out[3]));
    }
  }
  image.width = w;
  image.height = ht;
  return image;
}

namespace {

// A compressed picture whose rows the RGBA reader makes plainly: RGB or grey (black at zero) of
// 8 or 16 bits a sample, stored pixel by pixel with no alpha. Each pixel comes out as its
// samples (cut to 8 bits as the reader cuts them) and an opaque alpha, so such rows are decoded
// straight from the file's strips or tiles, without the reader packing every pixel into a word
// that is then taken apart again. None for any other, and for an uncompressed file: the library
// reads those by another road when asked for a whole strip or tile, one that does not check a
// stored size as the reader's does.
struct PlainTiff {
  std::uint16_t samples = 0;  // a pixel's: 3 (RGB) or 1 (grey); 0 where the picture is not plain
  std::uint16_t bytes = 1;    // a sample's: 1, or 2 at 16 bits
  explicit operator bool() const { return samples != 0; }
  std::size_t pixel_bytes() const { return std::size_t{samples} * bytes; }
};

PlainTiff plain_tiff(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_NONE) return {};
  std::uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT,
                extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0) return {};
  if ((bps != 8 && bps != 16) || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT) return {};
  const std::uint16_t bytes = bps / 8;
  if (photometric == PHOTOMETRIC_RGB && spp == 3) return {3, bytes};
  if (photometric == PHOTOMETRIC_MINISBLACK && spp == 1) return {1, bytes};
  return {};
}

// `count` 16-bit samples at `in` cut to 8 bits by `cut` into `out`, sixteen at a time where
// they can be (a loop of a known count, which the compiler makes vector steps).
template <typename Cut>
void narrow_samples(const std::uint8_t* in, std::size_t count, std::uint8_t* out, Cut cut) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16)
    for (std::size_t k = 0; k < 16; ++k) {
      std::uint16_t v;
      std::memcpy(&v, in + (i + k) * 2, 2);
      out[i + k] = std::uint8_t(cut(v));
    }
  for (; i < count; ++i) {
    std::uint16_t v;
    std::memcpy(&v, in + i * 2, 2);
    out[i] = std::uint8_t(cut(v));
  }
}

// `rows` rows of `width` pixels of such samples (`stride` bytes apart) as RGBA8 rows at `out`
// (`out_stride` bytes apart).
void plain_samples_to_rgba(const std::uint8_t* in, std::size_t stride, PlainTiff plain, std::uint32_t width,
                           std::uint32_t rows, std::uint8_t* out, std::size_t out_stride) {
  const std::uint16_t spp = plain.samples;
  if (plain.bytes == 2) {
    // The reader's cut to 8 bits: RGB samples to the nearest level ((v + 128) / 257, here
    // without the division), grey ones to their high byte; the 8-bit samples then made pixels
    // as 8-bit files' are. The library hands 16-bit samples over in host order.
    constexpr std::uint32_t kRun = 1024;  // pixels cut at a time
    std::uint8_t narrow[kRun * 3];
    for (std::uint32_t y = 0; y < rows; ++y, in += stride, out += out_stride) {
      for (std::uint32_t x0 = 0; x0 < width; x0 += kRun) {
        const std::uint32_t n = std::min(kRun, width - x0);
        const std::uint8_t* from = in + std::size_t{x0} * spp * 2;
        const std::size_t count = std::size_t{n} * spp;
        if (spp == 3)
          narrow_samples(from, count, narrow, [](std::uint32_t v) { return (v * 255u + 32895u) >> 16; });
        else
          narrow_samples(from, count, narrow, [](std::uint32_t v) { return v >> 8; });
        plain_samples_to_rgba(narrow, count, PlainTiff{spp, 1}, n, 1, out + std::size_t{x0} * 4, 0);
      }
    }
    return;
  }
  for (std::uint32_t y = 0; y < rows; ++y, in += stride, out += out_stride) {
    std::uint32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // A word at a time: a pixel's samples are its word's low bytes, its alpha the high one.
      if (spp == 3) {
        for (; x + 1 < width; ++x) {
          std::uint32_t v;
          std::memcpy(&v, in + std::size_t{x} * 3, 4);  // one byte of the next pixel, replaced
          v |= 0xFF000000u;
          std::memcpy(out + std::size_t{x} * 4, &v, 4);
        }
      } else {
        for (; x < width; ++x) {
          const std::uint32_t v = in[x] * 0x010101u | 0xFF000000u;
          std::memcpy(out + std::size_t{x} * 4, &v, 4);
        }
      }
    }
    for (; x < width; ++x) {
      std::uint8_t* o = out + std::size_t{x} * 4;
      const std::uint8_t* i = in + std::size_t{x} * spp;
      o[0] = i[0], o[1] = i[spp == 3 ? 1 : 0], o[2] = i[spp == 3 ? 2 : 0], o[3] = 255;
    }
  }
}

// Whether a plain picture's tile (decoded whole) fits within `limit` bytes. The tile's size is
// the file's word, not bounded by the picture: a few kilobytes can name tiles of gigabytes,
// which must be refused before they are allocated rather than met by the out-of-memory killer.
bool plain_tile_fits(TIFF* tif, std::uint64_t limit) {
  if (!TIFFIsTiled(tif)) return true;
  const tmsize_t tile_bytes = TIFFTileSize(tif);  // 0 where its size overflows
  return tile_bytes > 0 && std::uint64_t(tile_bytes) <= limit;
}

// The picture's rows [first, first + n) of a plain picture into `out` (RGBA8 rows of `width`),
// each strip or tile they cross decoded into `samples` as far down as they reach, as the RGBA
// reader decodes it: false where the library failed (its handler holds why).
bool read_plain_tiff_rows(TIFF* tif, std::uint32_t width, std::uint32_t height, PlainTiff plain,
                          std::uint32_t first, std::uint32_t n, std::vector<std::uint8_t>& samples,
                          std::uint8_t* out) {
  const std::size_t out_stride = std::size_t{width} * 4;
  if (TIFFIsTiled(tif)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_bytes = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || tile_bytes < tmsize_t(std::uint64_t{tw} * th * plain.pixel_bytes())) return false;
    samples.resize(std::size_t(tile_bytes));
    for (std::uint32_t row = first; row < first + n;) {
      const std::uint32_t within = row % th, take = std::min(th - within, first + n - row);
      for (std::uint32_t x = 0; x < width; x += tw) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, row, 0, 0), samples.data(), tile_bytes) < 0) return false;
        const std::size_t stride = std::size_t{tw} * plain.pixel_bytes();
        plain_samples_to_rgba(samples.data() + within * stride, stride, plain, std::min(tw, width - x), take,
                              out + std::size_t{row - first} * out_stride + std::size_t{x} * 4, out_stride);
      }
      row += take;
    }
    return true;
  }
  std::uint32_t rows_a_strip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_a_strip);
  rows_a_strip = std::min(rows_a_strip ? rows_a_strip : height, height);
  const tmsize_t line = TIFFScanlineSize(tif);
  if (line < tmsize_t(std::uint64_t{width} * plain.pixel_bytes())) return false;
  for (std::uint32_t row = first; row < first + n;) {
    const std::uint32_t within = row % rows_a_strip, take = std::min(rows_a_strip - within, first + n - row);
    const tmsize_t need = tmsize_t(within + take) * line;
    samples.resize(std::size_t(need));
    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), samples.data(), need) < 0) return false;
    plain_samples_to_rgba(samples.data() + std::size_t{within} * std::size_t(line), std::size_t(line), plain, width,
                          take, out + std::size_t{row - first} * out_stride, out_stride);
    row += take;
  }
  return true;
}

// One band's rows [first, end) by the library's RGBA reader on a handle of its own, a strip at a
// time as the whole read makes them, each strip waiting (at most one a band) for the caller's
// thread to hand it on. Its failure is kept with the row it met it at.
class TiffBand {
 public:
  TiffBand(std::span<const std::uint8_t> data, const CodecLimits& limits, std::uint32_t first, std::uint32_t end,
           std::uint32_t strip_rows)
      : data_(data), limits_(limits), first_(first), end_(end), strip_rows_(strip_rows) {}

  struct Strip {
    std::uint32_t first = 0, rows = 0;
    std::vector<std::uint8_t> pixels;
  };
  // Runs on the band's thread; `ready` is told of each strip and of the band's end.
  void run(std::mutex& lock, std::condition_variable& ready, const std::atomic<bool>& stop) {
    TiffHandle h;
    const auto opened = open_rgba_tiff(h, data_, limits_);
    TIFFRGBAImage image{};
    char why[1024] = {};
    if (!opened || !TIFFRGBAImageBegin(&image, h.tif, 1, why)) {
      return finish(lock, ready, first_, opened ? std::string(why) : opened.error());
    }
    const struct Ended {
      TIFFRGBAImage* image;
      ~Ended() { TIFFRGBAImageEnd(image); }
    } ended{&image};
    // What the whole read's one call does, a strip at a time (as the library's own strip reader).
    image.req_orientation = ORIENTATION_TOPLEFT;
    const std::uint32_t w = opened->width;
    const PlainTiff plain = plain_tiff(h.tif);
    if (plain && !plain_tile_fits(h.tif, limits_.allocation_limit)) return finish(lock, ready, first_, kMemoryLimitText);
    std::vector<std::uint32_t> raster;
    std::vector<std::uint8_t> samples;
    for (std::uint32_t first = first_; first < end_; first += strip_rows_) {
      const std::uint32_t n = std::min(strip_rows_, end_ - first);
      std::vector<std::uint8_t> pixels;
      {
        std::unique_lock hold(lock);
        ready.wait(hold, [&] { return !waiting_ || stop.load(); });
        if (stop.load()) return;
        pixels = std::move(spare_);
      }
      bool read = false;
      try {
        if (!plain) raster.resize(std::size_t{w} * strip_rows_);
        pixels.resize(std::size_t{w} * 4 * strip_rows_);
        if (plain) {
          read = read_plain_tiff_rows(h.tif, w, opened->height, plain, first, n, samples, pixels.data());
        } else {
          image.row_offset = int(first);
          image.col_offset = 0;
          read = TIFFRGBAImageGet(&image, raster.data(), w, n) != 0;
        }
      } catch (const std::bad_alloc&) {
        return finish(lock, ready, first, kMemoryLimitText);
      }
      if (!read)
        return finish(lock, ready, first,
                      fmt::format("{} (in rows {}-{})", tiff_error(h, "the TIFF image data could not be decoded"), first,
                                  first + n - 1));
      if (!plain) unpack_rgba(std::span(raster.data(), std::size_t{w} * n), pixels.data(), opened->alpha);
      std::lock_guard hold(lock);
      waiting_ = Strip{first, n, std::move(pixels)};
      ready.notify_all();
    }
    finish(lock, ready, end_, {});
  }
  // The caller's side, under the lock.
  std::optional<Strip>& waiting() { return waiting_; }
  void give_back(std::vector<std::uint8_t>&& pixels) { spare_ = std::move(pixels); }
  bool ended() const { return ended_; }
  std::uint32_t failed_at() const { return failed_at_; }
  const std::string& failure() const { return failure_; }

 private:
  void finish(std::mutex& lock, std::condition_variable& ready, std::uint32_t at, std::string failure) {
    std::lock_guard hold(lock);
    ended_ = true;
    failed_at_ = at;
    failure_ = std::move(failure);
    ready.notify_all();
  }
  std::span<const std::uint8_t> data_;
  CodecLimits limits_;
  std::uint32_t first_, end_, strip_rows_;
  std::optional<Strip> waiting_;
  std::vector<std::uint8_t> spare_;
  bool ended_ = false;
  std::uint32_t failed_at_ = 0;
  std::string failure_;  // empty: the band ended whole
};

// What the library holds for a band beside its strips of ours: the rows of one of the file's
// strips or tiles decoded (every plane's), and the largest stored strip or tile, which it reads
// whole before decoding it.
std::uint64_t tiff_band_library_bytes(TIFF* tif, std::uint32_t width, std::uint32_t rows_a_run) {
  std::uint16_t bits = 8, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::uint32_t across = width, down = rows_a_run, stored_units = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &across);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &down);
    stored_units = TIFFNumberOfTiles(tif);
  } else {
    stored_units = TIFFNumberOfStrips(tif);
  }
  std::uint64_t stored = 0;
  for (std::uint32_t unit = 0; unit < stored_units; ++unit) stored = std::max(stored, TIFFGetStrileByteCount(tif, unit));
  return (std::uint64_t{across} * bits * samples + 7) / 8 * down + stored;
}

// Pictures at least this large in a compressed file are read in bands on threads of their own.
constexpr std::uint64_t kBandedTiffPixels = std::uint64_t{4096} * 4096;
constexpr std::uint32_t kMostTiffBands = 4;

}  // namespace

namespace {

// How a file is read a strip at a time: our strip's rows, the bands' first rows (then the
// height) and the limits each band's library is held to. None where the file is read whole.
struct TiffStripPlan {
  std::uint32_t strip_rows = 0;
  std::vector<std::uint32_t> starts;
  CodecLimits band_limits;
};

std::expected<std::optional<TiffStripPlan>, std::string> plan_tiff_strips(std::span<const std::uint8_t> data,
                                                                          const CodecLimits& limits,
                                                                          std::uint32_t strip_rows, std::uint32_t bands) {
  std::uint32_t w = 0, ht = 0;
  std::uint64_t library_bytes = 0;
  {
    TiffHandle h;
    const auto opened = open_rgba_tiff(h, data, limits);
    if (!opened) return std::unexpected(opened.error());
    w = opened->width, ht = opened->height;
    std::uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_COMPRESSION, &compression);
    // Stored turned, the library turns the whole picture: its rows are not the file's in order.
    if (orientation != ORIENTATION_TOPLEFT) return std::nullopt;
    strip_rows = std::clamp<std::uint32_t>(strip_rows, 1, ht);
    // Each strip the library reads whole, its compressed runs too: a run of the file's rows that
    // a strip of ours cuts in two is decoded twice, so only where the file's strips or tiles fall
    // evenly into ours (or cost nothing to read again) are the rows handed on as they come.
    std::uint32_t run = 0;
    if (TIFFIsTiled(h.tif)) TIFFGetField(h.tif, TIFFTAG_TILELENGTH, &run);
    else TIFFGetFieldDefaulted(h.tif, TIFFTAG_ROWSPERSTRIP, &run);
    const std::uint32_t rows_a_run = std::min(run ? run : ht, ht);
    if (compression != COMPRESSION_NONE && !(rows_a_run == ht ? ht <= strip_rows : strip_rows % rows_a_run == 0))
      return std::nullopt;
    library_bytes = tiff_band_library_bytes(h.tif, w, rows_a_run);
    // Decoding, not reading, is what a band spreads: an uncompressed file is read as one.
    if (bands == 0) bands = compression == COMPRESSION_NONE || std::uint64_t{w} * ht < kBandedTiffPixels
                                ? 1
                                : std::min(usable_cores(), kMostTiffBands);
  }
  // Each band's strip it decodes (and the library's rows for it) and one waiting, with the
  // library's own buffers, beside the sink's two: fewer bands where that is past the memory the
  // decode may take. One band costs what the whole read does.
  const std::uint64_t strip_bytes = std::uint64_t{w} * 4 * strip_rows;
  const auto needed = [&](std::uint32_t n) { return (strip_bytes * 3 + library_bytes) * n + strip_bytes * 2; };
  bands = std::clamp<std::uint32_t>(bands, 1, (ht + strip_rows - 1) / strip_rows);
  while (bands > 1 && needed(bands) > limits.allocation_limit) --bands;
  if (needed(1) > limits.allocation_limit) return std::unexpected(std::string(kMemoryLimitText));
  // Each band's library allocates within its share, so that together they stay within the one
  // limit a single stream is held to.
  CodecLimits band_limits = limits;
  if (bands > 1) band_limits.allocation_limit = (limits.allocation_limit - strip_bytes * 2) / bands;
  return TiffStripPlan{strip_rows, jpeg_band_starts(ht, strip_rows, bands, 0.0), band_limits};
}

}  // namespace

std::vector<std::uint32_t> tiff_band_starts(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                            std::uint32_t strip_rows, std::uint32_t bands) {
  const auto plan = plan_tiff_strips(data, limits, strip_rows, bands);
  return plan && *plan ? (*plan)->starts : std::vector<std::uint32_t>{};
}

std::expected<bool, std::string> tiff_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                   std::uint32_t strip_rows, const Rgba8StripSink& take,
                                                   std::uint32_t bands) {
  const auto planned = plan_tiff_strips(data, limits, strip_rows, bands);
  if (!planned) return std::unexpected(planned.error());
  if (!*planned) return false;
  const TiffStripPlan& plan = **planned;
  strip_rows = plan.strip_rows;
  const std::vector<std::uint32_t>& starts = plan.starts;
  std::vector<std::unique_ptr<TiffBand>> parts;
  for (std::size_t b = 0; b + 1 < starts.size(); ++b)
    parts.push_back(std::make_unique<TiffBand>(data, plan.band_limits, starts[b], starts[b + 1], strip_rows));
  std::mutex lock;
  std::condition_variable ready;
  std::atomic<bool> stop{false};
  std::vector<std::jthread> threads;
  // However this ends (the sink stopping or throwing), the bands stop and are joined first.
  const struct Joined {
    std::atomic<bool>& stop;
    std::condition_variable& ready;
    std::mutex& lock;
    std::vector<std::jthread>& threads;
    ~Joined() {
      {
        std::lock_guard hold(lock);
        stop = true;
      }
      ready.notify_all();
      threads.clear();
    }
  } joined{stop, ready, lock, threads};
  try {
    for (auto& part : parts) threads.emplace_back([&, band = part.get()] { band->run(lock, ready, stop); });
  } catch (const std::system_error&) {
    return std::unexpected(std::string("the TIFF's rows could not be read: no thread was free for them"));
  }
  std::size_t next = 0;
  for (;;) {
    TiffBand* from = nullptr;
    TiffBand::Strip strip;
    {
      std::unique_lock hold(lock);
      ready.wait(hold, [&] {
        return std::ranges::any_of(parts, [](const auto& part) { return part->waiting().has_value(); }) ||
               std::ranges::all_of(parts, [](const auto& part) { return part->ended(); });
      });
      // The bands in turn from the one after the last served: a band always ready first
      // would keep the others waiting, and the picture would come one band at a time.
      for (std::size_t k = 0; k < parts.size() && !from; ++k) {
        TiffBand& part = *parts[(next + k) % parts.size()];
        if (!part.waiting()) continue;
        from = &part;
        next = (next + k + 1) % parts.size();
        strip = std::move(*part.waiting());
        part.waiting().reset();
      }
      if (!from) {
        // Every band ended: the failure met first in the picture's order, as one stream meets it.
        const TiffBand* failed = nullptr;
        for (auto& part : parts)
          if (!part->failure().empty() && (!failed || part->failed_at() < failed->failed_at())) failed = part.get();
        if (!failed) return true;
        std::string failure = failed->failure();
        return std::unexpected(failure);
      }
      ready.notify_all();  // its band may make the next
    }
    const std::size_t size = strip.pixels.size();
    if (!take(strip.first, strip.rows, strip.pixels)) return std::unexpected(std::string());
    if (strip.pixels.size() != size) return std::unexpected(std::string("a TIFF strip sink gave back a buffer of another size"));
    std::lock_guard hold(lock);
    from->give_back(std::move(strip.pixels));
  }
}

std::expected<RgbaImage, std::string> tiff_decode_look(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                       std::uint32_t edge) {
  TiffHandle h;
  const auto opened = open_rgba_tiff(h, data, limits);
  if (!opened) return std::unexpected(opened.error());
  const std::uint32_t w = opened->width, ht = opened->height;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(h.tif, TIFFTAG_ORIENTATION, &orientation);
  const bool tiled = TIFFIsTiled(h.tif);
  std::uint32_t rows_a_strip = 0, tile_width = 0;
  if (tiled) {
    TIFFGetField(h.tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(h.tif, TIFFTAG_TILELENGTH, &rows_a_strip);
  } else {
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_ROWSPERSTRIP, &rows_a_strip);
  }
  rows_a_strip = std::min(rows_a_strip ? rows_a_strip : ht, ht);
  const std::uint32_t strips = (ht + rows_a_strip - 1) / rows_a_strip;
  // A picture stored turned is turned whole by the library, so it has no cheaper look; nor has
  // a picture that fits the look's edge, or one of too few strips (or rows of tiles) to show
  // its shape. The RGBA reader decodes a tile whole, so a tile's first row alone is decoded
  // here, for plain samples only; plain strips' rows are decoded straight too.
  const PlainTiff plain = plain_tiff(h.tif);
  if ((tiled && (!plain || tile_width == 0)) || orientation != ORIENTATION_TOPLEFT || std::max(w, ht) <= edge ||
      strips < kFewestTiffLookStrips)
    return RgbaImage{};
  const std::uint32_t rows = std::min(strips, std::max(edge, 1u));
  if (tiled) {
    // The first row of each tile in a spread of the rows of tiles: one row's decode a tile.
    // Only a row is decoded here, but a tile the read could not hold is refused as the read
    // refuses it, before its row (as wide as the file says) is allocated.
    if (!plain_tile_fits(h.tif, limits.allocation_limit)) return std::unexpected(std::string(kMemoryLimitText));
    RgbaImage look;
    std::vector<std::uint8_t> samples;
    const tmsize_t row_bytes = tmsize_t(std::uint64_t{tile_width} * plain.pixel_bytes());
    try {
      samples.resize(std::size_t(row_bytes));
      look.pixels.resize(std::size_t{w} * rows * 4);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string(kMemoryLimitText));
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint32_t top = std::uint32_t(std::uint64_t{y} * strips / rows) * rows_a_strip;
      for (std::uint32_t x = 0; x < w; x += tile_width) {
        if (TIFFReadEncodedTile(h.tif, TIFFComputeTile(h.tif, x, top, 0, 0), samples.data(), row_bytes) < 0)
          return std::unexpected(tiff_error(h, "the TIFF image data could not be decoded"));
        plain_samples_to_rgba(samples.data(), std::size_t(row_bytes), plain, std::min(tile_width, w - x), 1,
                              look.pixels.data() + (std::size_t{y} * w + x) * 4, std::size_t{w} * 4);
      }
    }
    look.width = w;
    look.height = rows;
    return look;
  }
  if (plain) {
    // Plain strips: each strip's first row decoded alone, straight from the strip.
    const tmsize_t line = TIFFScanlineSize(h.tif);
    if (line < tmsize_t(std::uint64_t{w} * plain.pixel_bytes()))
      return std::unexpected(std::string("the TIFF rows are shorter than their samples"));
    RgbaImage look;
    std::vector<std::uint8_t> samples;
    try {
      samples.resize(std::size_t(line));
      look.pixels.resize(std::size_t{w} * rows * 4);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string(kMemoryLimitText));
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint32_t strip = std::uint32_t(std::uint64_t{y} * strips / rows);
      if (TIFFReadEncodedStrip(h.tif, strip, samples.data(), line) < 0)
        return std::unexpected(tiff_error(h, "the TIFF image data could not be decoded"));
      plain_samples_to_rgba(samples.data(), std::size_t(line), plain, w, 1, look.pixels.data() + std::size_t{y} * w * 4,
                            std::size_t{w} * 4);
    }
    look.width = w;
    look.height = rows;
    return look;
  }
  TIFFRGBAImage image{};
  char why[1024] = {};
  if (!TIFFRGBAImageBegin(&image, h.tif, 1, why)) return std::unexpected(std::string(why));
  const struct Ended {
    TIFFRGBAImage* image;
    ~Ended() { TIFFRGBAImageEnd(image); }
  } ended{&image};
  image.req_orientation = ORIENTATION_TOPLEFT;
  RgbaImage look;
  std::vector<std::uint32_t> raster;
  try {
    raster.resize(w);
    look.pixels.resize(std::size_t{w} * rows * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (std::uint32_t y = 0; y < rows; ++y) {
    // A strip's first row costs one row's decode (the rest of the strip is left undecoded), so
    // the look is one row from each strip spread down the picture.
    const std::uint32_t strip = std::uint32_t(std::uint64_t{y} * strips / rows);
    image.row_offset = int(strip * rows_a_strip);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.data(), w, 1))
      return std::unexpected(tiff_error(h, "the TIFF image data could not be decoded"));
    unpack_rgba(raster, look.pixels.data() + std::size_t{y} * w * 4, opened->alpha);
  }
  look.width = w;
  look.height = rows;
  return look;
}

std::expected<RgbaImage, std::string> tiff_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits) {
  TiffHandle h;
  const auto opened = open_rgba_tiff(h, data, limits);
  if (!opened) return std::unexpected(opened.error());
  const std::uint32_t w = opened->width, ht = opened->height;
  std::vector<std::uint32_t> raster;
  try {
    raster.resize(std::size_t{w} * ht);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  if (!TIFFReadRGBAImageOriented(h.tif, w, ht, raster.data(), ORIENTATION_TOPLEFT, 1))
    return std::unexpected(tiff_error(h, "the TIFF image data could not be decoded"));
  RgbaImage image;
  image.width = w;
  image.height = ht;
  try {
    image.pixels.resize(raster.size() * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  unpack_rgba(raster, image.pixels.data(), opened->alpha);
  return image;
}

}  // namespace quoril
