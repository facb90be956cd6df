// TIFF through libtiff, read from memory. Errors come through per-handle handlers (no global
// state); every single allocation libtiff makes is capped. The RGBA interface covers the
// photometric kinds, bit depths and compressions libtiff knows, CMYK included.
#include "io/raster/codecs.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace quoril {

namespace {

struct TiffMemory {
  const std::uint8_t* data = nullptr;
  toff_t size = 0;
  toff_t pos = 0;
  std::string message;
};

tsize_t tiff_read(thandle_t h, tdata_t out, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), m->size - m->pos);
  std::memcpy(out, m->data + m->pos, take);
  m->pos += take;
  return static_cast<tsize_t>(take);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  if (static_cast<std::int64_t>(off) < 0 && base < static_cast<toff_t>(-static_cast<std::int64_t>(off)))
    return static_cast<toff_t>(-1);
  m->pos = base + off;
  return m->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMemory*>(h)->size; }
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

int tiff_on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<TiffMemory*>(user);
  if (m->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    m->message = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffHandle {
  TiffMemory memory;
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

bool open_tiff(TiffHandle& h, std::span<const std::uint8_t> data, std::uint64_t max_alloc) {
  h.memory.data = data.data();
  h.memory.size = data.size();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) {
    h.memory.message = "out of memory";
    return false;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(max_alloc));
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_on_error, &h.memory);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_on_warning, &h.memory);
  h.tif = TIFFClientOpenExt("image", "rm", &h.memory, tiff_read, tiff_write, tiff_seek, tiff_close,
                            tiff_size, tiff_map, tiff_unmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!h.tif && h.memory.message.empty()) h.memory.message = "not a readable TIFF image";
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
