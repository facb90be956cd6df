#include "io/raster/codecs.h"
#include "common/system_libraries/system_library.h"

#include <array>
#include <cstring>
#include <string_view>

namespace quoril {

namespace {

bool starts(std::span<const std::uint8_t> h, std::string_view sig, std::size_t at = 0) {
  return h.size() >= at + sig.size() && std::memcmp(h.data() + at, sig.data(), sig.size()) == 0;
}

// Un-premultiplying by table: one entry per (alpha, channel byte), built once.
const std::array<std::uint8_t, 65536>& unpremultiply_table() {
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned c = 0; c < 256; ++c) {
        const unsigned v = (c * 255 + a / 2) / a;
        t[a * 256 + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
      }
    return t;
  }();
  return table;
}

// The codec library of a format, loaded when the format is first read: none once it is, else
// why it cannot be.
std::optional<std::string> missing_codec_library(ImageFormat format) {
  using enum SystemLibrary;
  std::optional<std::string> missing;
  const char* name = "";
  switch (format) {
    case ImageFormat::Jpeg: missing = load_system_libraries({Jpeg}), name = "JPEG"; break;
    case ImageFormat::Tiff: missing = load_system_libraries({Tiff}), name = "TIFF"; break;
    case ImageFormat::Gif: missing = load_system_libraries({Gif}), name = "GIF"; break;
    case ImageFormat::WebP: missing = load_system_libraries({Webp, WebpDemux}), name = "WebP"; break;
    default: break;
  }
  if (!missing) return std::nullopt;
  return std::string("the ") + name + " library could not be loaded: " + *missing;
}

}  // namespace

void unpremultiply_rgba8(std::span<std::uint8_t> pixels) {
  const auto& t = unpremultiply_table();
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
      continue;
    }
    for (int k = 0; k < 3; ++k) pixels[i + k] = t[a * 256 + pixels[i + k]];
  }
}

ImageFormat detect_image_format(std::span<const std::uint8_t> h, bool tga_by_name) {
  if (starts(h, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts(h, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts(h, "GIF87a") || starts(h, "GIF89a")) return ImageFormat::Gif;
  if (starts(h, "RIFF") && starts(h, "WEBP", 8)) return ImageFormat::WebP;
  if (starts(h, "BM")) return ImageFormat::Bmp;
  if (starts(h, "II*\0") || starts(h, std::string_view("MM\0*", 4)) ||
      starts(h, std::string_view("II+\0", 4)) || starts(h, std::string_view("MM\0+", 4)))
    return ImageFormat::Tiff;
  return tga_by_name ? ImageFormat::Tga : ImageFormat::Unknown;
}

std::expected<CodecHeader, std::string> read_codec_header(ImageFormat format,
                                                          std::span<const std::uint8_t> data) {
  if (auto missing = missing_codec_library(format)) return std::unexpected(*missing);
  switch (format) {
    case ImageFormat::Png: return png_header(data);
    case ImageFormat::Jpeg: return jpeg_header(data);
    case ImageFormat::Tiff: return tiff_header(data);
    case ImageFormat::WebP: return webp_header(data);
    case ImageFormat::Gif: return gif_header(data);
    case ImageFormat::Bmp:
    case ImageFormat::Tga: return stb_header(data);
    default: return std::unexpected(std::string(kUnknownFormatText));
  }
}

std::expected<RgbaImage, std::string> decode_codec_rgba(ImageFormat format,
                                                        std::span<const std::uint8_t> data,
                                                        const CodecLimits& limits,
                                                        bool has_profile) {
  if (auto missing = missing_codec_library(format)) return std::unexpected(*missing);
  switch (format) {
    case ImageFormat::Png: return png_decode(data, limits, !has_profile);
    case ImageFormat::Jpeg: return jpeg_decode(data, limits);
    case ImageFormat::Tiff: return tiff_decode(data, limits);
    case ImageFormat::WebP: return webp_decode(data, limits);
    case ImageFormat::Gif: return gif_decode_first(data, limits);
    case ImageFormat::Bmp:
    case ImageFormat::Tga: return stb_decode(data, limits);
    default: return std::unexpected(std::string(kUnknownFormatText));
  }
}

std::expected<RgbaImage, std::string> decode_codec_cmyk(ImageFormat format, std::span<const std::uint8_t> data,
                                                        const CodecLimits& limits) {
  if (auto missing = missing_codec_library(format)) return std::unexpected(*missing);
  switch (format) {
    case ImageFormat::Jpeg: return jpeg_decode_cmyk(data, limits);
    case ImageFormat::Tiff: return tiff_decode_cmyk(data, limits);
    default: return std::unexpected(std::string("ink samples are read only from JPEG and TIFF"));
  }
}

std::uint64_t decode_held_bytes(ImageFormat format, const CodecHeader& header) {
  const bool sixteen = header.source == PixelSource::Rgb16 || header.source == PixelSource::Gray16;
  if (format == ImageFormat::Png && sixteen) return std::uint64_t{header.width} * header.height * 4;
  return header.output_bytes;
}

std::expected<Rgba16Image, std::string> decode_codec_rgba16(ImageFormat format, std::span<const std::uint8_t> data,
                                                            const CodecLimits& limits) {
  if (auto missing = missing_codec_library(format)) return std::unexpected(*missing);
  switch (format) {
    case ImageFormat::Png: return png_decode16(data, limits);
    case ImageFormat::Tiff: return tiff_decode16(data, limits);
    default: return std::unexpected(std::string("16-bit samples are read only from PNG and TIFF"));
  }
}

}  // namespace quoril
