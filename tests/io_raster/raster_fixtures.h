// Encoded images the raster tests make with the codec libraries themselves, and the
// libraries' own decodes of them as references.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quoril::test {

using Bytes = std::vector<std::uint8_t>;

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder();
  ~ScratchFolder();
  std::filesystem::path write(const std::string& name, const Bytes& bytes) const;
};

// A deterministic test pattern of w x h straight RGBA8 pixels (alpha varies when asked).
Bytes pattern_rgba(std::uint32_t w, std::uint32_t h, bool vary_alpha);
// A disc of one colour round (cx, cy), opaque within `radius - edge` of it and fading to
// clear at `radius`, as w x h straight RGBA8 pixels: translucent paint at its edge.
Bytes soft_disc_rgba(std::uint32_t w, std::uint32_t h, double cx, double cy, double radius, double edge,
                     std::uint8_t r, std::uint8_t g, std::uint8_t b);

struct PngSpec {
  std::uint32_t width = 13;
  std::uint32_t height = 7;
  int color_type = 2;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlace = false;
  bool trns = false;
  std::optional<double> gamma;  // a gAMA chunk
  Bytes icc;                    // an iCCP chunk when not empty
};
// Samples made from the pattern; the PNG is written by libpng.
Bytes make_png(const PngSpec& spec);
// libpng's simplified reader: 8-bit sRGB RGBA, 16-bit data taken as sRGB-encoded.
Bytes libpng_reference_rgba(const Bytes& png);
// An RGBA PNG whose IHDR declares width x height at `bit_depth`; its image data holds no row.
Bytes png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth = 8);
// Straight RGBA8 pixels as an 8-bit RGBA PNG (libpng), with an optional iCCP profile.
Bytes encode_rgba_png(const Bytes& rgba, std::uint32_t w, std::uint32_t h, const Bytes& icc = {});

struct JpegSpec {
  std::uint32_t width = 24;
  std::uint32_t height = 17;
  bool progressive = false;
  int components = 3;  // 1 gray, 3 YCbCr, 4 CMYK (Adobe inverted)
  Bytes icc;
  int quality = 90;
  bool full_chroma = false;  // 4:4:4 instead of the library's default subsampling
  // The first component's sampling factors (the others 1) when not 0: 2x1 is 4:2:2, 1x2 4:4:0.
  int luma_h = 0, luma_v = 0;
  int restart_rows = 0;  // a restart marker every this many MCU rows when not 0
  int restart_mcus = 0;  // or every this many MCUs
  bool scan_per_component = false;  // sequential, each component in a scan of its own
};
Bytes make_jpeg(const JpegSpec& spec, const Bytes& samples);
Bytes jpeg_samples(const JpegSpec& spec);
// The JPEG with an APP1 "Exif" segment holding `tiff` right after its SOI.
Bytes with_exif_segment(const Bytes& plain, const Bytes& tiff);
// The same with an EXIF directory holding only the orientation (1 to 8).
Bytes with_exif_orientation(const Bytes& plain, int orientation, bool little = false);
// An EXIF structure (big-endian TIFF) as a camera writes it: the picture's directory with its
// orientation, then the thumbnail's with JPEGInterchangeFormat and its length, then the
// thumbnail's bytes. For with_exif_segment; the offsets of its fields are kExifThumbnail*.
Bytes exif_with_thumbnail(const Bytes& thumbnail, int orientation);
inline constexpr std::size_t kExifThumbnailDirectory = 26;  // the thumbnail directory's count
inline constexpr std::size_t kExifThumbnailOffset = 36;     // JPEGInterchangeFormat's value
inline constexpr std::size_t kExifThumbnailLength = 48;     // JPEGInterchangeFormatLength's value
inline constexpr std::size_t kExifThumbnailBytes = 56;      // where the thumbnail's bytes start
// libjpeg's own decode as RGBA (RGB colour spaces) or raw CMYK.
Bytes libjpeg_reference(const Bytes& jpeg, bool cmyk);

struct TiffSpec {
  std::uint32_t width = 19;
  std::uint32_t height = 11;
  int bits = 8;         // 8 or 16
  int compression = 1;  // COMPRESSION_*
  int photometric = 2;  // PHOTOMETRIC_RGB, PHOTOMETRIC_SEPARATED or PHOTOMETRIC_MINISBLACK (no alpha)
  bool alpha = false;
  Bytes icc;  // an embedded profile when not empty
  std::uint32_t rows_per_strip = 4;
  std::uint32_t tile = 0;  // tiles of this side in place of strips
  int orientation = 1;     // ORIENTATION_* (the expected RGBA is the rows as stored)
  bool associated = false;  // the alpha premultiplied (the expected RGBA is then only roughly right)
};
// Returns the file and the straight RGBA8 it stands for (CMYK through the naive ink model).
std::pair<Bytes, Bytes> make_tiff(const TiffSpec& spec);

Bytes make_webp(const Bytes& rgba, std::uint32_t w, std::uint32_t h, bool lossless);
Bytes libwebp_reference(const Bytes& webp);
// An animated WebP built chunk by chunk: each frame is a still WebP (its chunks after the
// header are moved into the frame) placed at an even offset, or empty for a frame with no picture.
struct WebPAnimFrame {
  Bytes still;
  std::uint32_t x = 0, y = 0;
};
Bytes make_animated_webp(std::uint32_t canvas_w, std::uint32_t canvas_h, const std::vector<WebPAnimFrame>& frames);
// The first picture libwebp's animation decoder composes, or empty when it refuses the file.
Bytes libwebp_animation_first_frame(const Bytes& webp);

// Frames of palette indices over one palette; each frame is full-screen with a delay in
// centiseconds and a transparent index (or -1).
struct GifSpecFrame {
  std::vector<std::uint8_t> indices;
  int delay_cs = 0;
  int transparent = -1;
  int disposal = 0;
};
Bytes make_gif(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& palette_rgb,
               const std::vector<GifSpecFrame>& frames);

// A 24-bit bottom-up BMP of the given RGB pixels (hand-laid: the format is a few fields).
Bytes make_bmp24(const Bytes& rgb, std::uint32_t w, std::uint32_t h);

// libheif (x265) and libavif (aom) encodes, with their decoders' own output as reference.
Bytes make_heic(const Bytes& rgba, std::uint32_t w, std::uint32_t h);
Bytes libheif_reference(const Bytes& heic);
Bytes make_avif(const Bytes& rgba, std::uint32_t w, std::uint32_t h);
Bytes libavif_reference(const Bytes& avif);

// Largest absolute difference of two equal-length buffers (SIZE_MAX when lengths differ).
std::size_t max_difference(const Bytes& a, const Bytes& b);

// A peer program's picture of a page (RGB or RGBA rows, `peer_channels` a pixel) against our
// straight RGBA composite of the same size, away from the edges of shapes and pictures (which
// each renderer samples in its own way): the largest colour difference over the pixels whose
// 3 x 3 neighbourhood in the composite is one colour, and how many such pixels there were.
struct InteriorDifference {
  int worst = 0;
  std::size_t counted = 0;
};
InteriorDifference interior_difference(const Bytes& peer, int peer_channels, const Bytes& ours_rgba, std::uint32_t w,
                                       std::uint32_t h);

}  // namespace quoril::test
