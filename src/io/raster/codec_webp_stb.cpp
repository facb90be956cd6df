// WebP through libwebp (still images, and the first frame of an animation through its
// demuxer), and BMP and TGA through stb_image.
#include "io/raster/codecs.h"

#include <stb/stb_image.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <new>

namespace quoril {

namespace {

std::string webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder ran out of memory";
    case VP8_STATUS_INVALID_PARAM: return "WebP decoder was given an invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream is malformed";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP feature is unsupported";
    case VP8_STATUS_SUSPENDED: return "WebP decoding was suspended";
    case VP8_STATUS_USER_ABORT: return "WebP decoding was aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP data is truncated";
    default: return "WebP decoding failed";
  }
}

}  // namespace

std::expected<CodecHeader, std::string> webp_header(std::span<const std::uint8_t> data) {
  WebPBitstreamFeatures f;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &f);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_status_text(status));
  CodecHeader h;
  h.width = static_cast<std::uint32_t>(f.width);
  h.height = static_cast<std::uint32_t>(f.height);
  h.source = f.has_alpha ? PixelSource::Rgba8 : PixelSource::Rgb8;
  h.output_bytes = std::uint64_t{h.width} * h.height * (f.has_alpha ? 4 : 3);
  return h;
}

std::expected<RgbaImage, std::string> webp_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits) {
  WebPBitstreamFeatures f;
  VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &f);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_status_text(status));
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (limits.max_edge && (w > limits.max_edge || h > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  RgbaImage image;
  image.width = w;
  image.height = h;
  try {
    image.pixels.resize(std::uint64_t{w} * h * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  if (!f.has_animation) {
    if (!WebPDecodeRGBAInto(data.data(), data.size(), image.pixels.data(), image.pixels.size(),
                            static_cast<int>(w * 4)))
      return std::unexpected(std::string("WebP bitstream is malformed"));
    return image;
  }
  WebPData webp{data.data(), data.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(std::string("WebP decoding failed"));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&webp, &options);
  if (!dec) return std::unexpected(std::string("WebP animation is malformed"));
  WebPAnimInfo info;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  const bool ok = WebPAnimDecoderGetInfo(dec, &info) && info.canvas_width == w &&
                  info.canvas_height == h && WebPAnimDecoderGetNext(dec, &frame, &timestamp);
  if (ok) std::memcpy(image.pixels.data(), frame, image.pixels.size());
  WebPAnimDecoderDelete(dec);
  if (!ok) return std::unexpected(std::string("WebP animation is malformed"));
  return image;
}

std::expected<CodecHeader, std::string> stb_header(std::span<const std::uint8_t> data) {
  int w = 0, h = 0, comp = 0;
  if (data.size() > 0x7fffffff ||
      !stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp))
    return std::unexpected(std::string(stbi_failure_reason() ? stbi_failure_reason() : "unknown image type"));
  CodecHeader out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.source = comp == 3 ? PixelSource::Rgb8 : comp == 4 ? PixelSource::Rgba8 : PixelSource::Other;
  out.output_bytes = std::uint64_t{out.width} * out.height * static_cast<std::uint64_t>(comp);
  return out;
}

std::expected<RgbaImage, std::string> stb_decode(std::span<const std::uint8_t> data,
                                                 const CodecLimits& limits) {
  auto header = stb_header(data);
  if (!header) return std::unexpected(header.error());
  if (limits.max_edge && (header->width > limits.max_edge || header->height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  int w = 0, h = 0, comp = 0;
  stbi_uc* pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp, 4);
  if (!pixels)
    return std::unexpected(std::string(stbi_failure_reason() ? stbi_failure_reason() : "image decode failed"));
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  try {
    image.pixels.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
  } catch (const std::bad_alloc&) {
    stbi_image_free(pixels);
    return std::unexpected(std::string(kMemoryLimitText));
  }
  stbi_image_free(pixels);
  return image;
}

}  // namespace quoril
