// TIFF through libtiff, read from memory. Errors come through per-handle handlers (no global
// state); every single allocation libtiff makes is capped. The RGBA interface covers the
// photometric kinds, bit depths and compressions libtiff knows, CMYK included.
#include "io/raster/codecs.h"

#include "io/raster/tiff_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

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
  h.tif = open_tiff_memory(h.memory, "rm", max_alloc);
  return h.tif != nullptr;
}

std::string tiff_error(const TiffHandle& h, const char* fallback) {
  return h.memory.message.empty() ? std::string(fallback) : h.memory.message;
}

}  // namespace

std::expected<CodecHeader, std::string> tiff_header(std::span<const std::uint8_t> data) {
  TiffHandle h;
  if (!open_tiff(h, data, 64u << 20)) return std::unexpected(tiff_error(h, "not a readable TIFF image"));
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
  if (bps == 8 && photometric == PHOTOMETRIC_RGB) {
    if (spp == 3) out.source = PixelSource::Rgb8;
    else if (spp == 4) out.source = PixelSource::Rgba8;
  }
  return out;
}

std::expected<RgbaImage, std::string> tiff_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits) {
  TiffHandle h;
  if (!open_tiff(h, data, limits.allocation_limit ? limits.allocation_limit : 1))
    return std::unexpected(tiff_error(h, "not a readable TIFF image"));
  char why[1024] = {};
  if (!TIFFRGBAImageOK(h.tif, why)) return std::unexpected(std::string(why));
  std::uint32_t w = 0, ht = 0;
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &ht);
  if (w == 0 || ht == 0) return std::unexpected(std::string("the image has no pixels"));
  if (limits.max_edge && (w > limits.max_edge || ht > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  const bool has_alpha = TIFFGetField(h.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0;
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
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t px = raster[i];
    image.pixels[i * 4] = static_cast<std::uint8_t>(TIFFGetR(px));
    image.pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(px));
    image.pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(px));
    image.pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(px));
  }
  // The RGBA interface hands out associated (premultiplied) alpha.
  if (has_alpha) unpremultiply_rgba8(image.pixels);
  return image;
}

}  // namespace quoril
