// Raster image import: the entry points that turn an image file (or encoded bytes) into
// straight sRGB RGBA8 pixels with every limit checked before anything is allocated.
//
//   decode_import_image   a file that becomes document pixels: the embedded profile is
//                         converted to sRGB and each edge is at most 16,384 px
//                         (or handed on a strip of rows at a time as they are decoded)
//   decode_import_bytes   the same for encoded bytes already in memory
//   load_raster_image     an image used as material (brush tips, watermark): no edge
//                         limit and no profile conversion (except on the HEIF/AVIF road)
//   decode_gif_frames     every frame of a GIF, composed, converted with the file's profile
//
// Format detection is by content; a PNG named .jpg decodes as PNG.
#pragma once

#include "color/icc/embedded_profile.h"
#include "io/raster/codecs.h"
#include "io/raster/profile_probes.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct DecodedImage {
  ProfileOutcome profile;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4: straight sRGB RGBA8
  bool rows_streamed = false;        // the rows went to an ImportStripSink: `pixels` is empty
};

// The rows of a picture handed on as they are decoded, so a reader builds from them while
// the rest is still being decoded and the picture is never held whole. `begin` gets the
// picture's size before its first rows; `take` gets straight sRGB RGBA8 rows (through the
// file's profile) as an Rgba8StripSink does, `strip_rows` at a time, and answers false to stop
// the decode. `look` (when given) gets a JPEG's, an interlaced PNG's or a TIFF's first look
// before any of its rows: the whole picture reduced (jpeg_decode_look for `look_edge`,
// png_decode_first_pass, tiff_decode_look), through the profile as the rows are, with the
// picture's own size; it too answers false to stop. `thumbnail` (when given) gets a
// JPEG's EXIF thumbnail before that look, where the look would reduce the picture and the
// thumbnail matches it (jpeg_decode_thumbnail), through the profile as the look is; it answers
// false to stop too.
struct ImportStripSink {
  std::uint32_t strip_rows = 256;
  std::function<void(std::uint32_t width, std::uint32_t height)> begin;
  Rgba8StripSink take;
  std::uint32_t look_edge = 0;
  std::function<bool(std::uint32_t width, std::uint32_t height, const RgbaImage& look)> look;
  std::function<bool(std::uint32_t width, std::uint32_t height, const RgbaImage& thumbnail)> thumbnail;
  // A PNG inflated whole before its first strip: the rows inflated so far, and the rows it is
  // done with as a look before their strips, through the profile as the strips are
  // (png_decode_strips).
  PngInflateProgress inflated;
  PngInflatedRows inflated_rows;
  // Whether the decode is to stop, asked from a thread of the decoder's where it cannot hand on
  // a strip for a while (a PNG inflated whole): it then ends as a `take` answering false does.
  DecodeStopped stopped;
  // `take` may be called from a thread of the decoder's (one at a time), and strips may come
  // again from the top after a read that failed was read again (png_decode_strips).
  PngStripThread strip_thread = PngStripThread::Reader;
};

std::expected<DecodedImage, ImageImportError> decode_import_image(
    const std::filesystem::path& path);
// The same, the rows of a file that decodes top down in one pass (a PNG not interlaced, its
// 16-bit samples through its profile first; a JPEG stored upright, except CMYK under a
// profile; a TIFF stored upright in strips or tiles that fall evenly into the sink's) handed to
// `sink`
// instead of kept (`rows_streamed`); any other file is decoded whole, `sink`'s rows never
// called (a JPEG's look still is). A decode that `sink` stopped fails with an empty text.
std::expected<DecodedImage, ImageImportError> decode_import_image(const std::filesystem::path& path,
                                                                  const ImportStripSink& sink);
// An image file read whole ahead of its decode (an open started before the window exists):
// its bytes, and the file as it was opened, checked unchanged once the decode ends.
struct ImportFileRead;
std::expected<std::shared_ptr<ImportFileRead>, ImageImportError> read_import_image(const std::filesystem::path& path);
// The same as decode_import_image(path, sink) on the bytes read. `ReadBytes::Keep`: the bytes are
// decoded again after this (a first look taken ahead), so they are not spent as they decode.
enum class ReadBytes { Spend, Keep };
std::span<const std::uint8_t> import_read_bytes(const ImportFileRead& read);
// Whether `path` still names the file that was read (not another one renamed over it since, as
// a save through a temporary file leaves it): the read's own checks follow the file it opened.
bool import_read_is_at(const ImportFileRead& read, const std::filesystem::path& path);
// The file read is as it was when it was read (its size and modification time).
std::expected<void, ImageImportError> import_read_unchanged(const ImportFileRead& read);
std::expected<DecodedImage, ImageImportError> decode_import_read(ImportFileRead& read, const ImportStripSink& sink,
                                                                 ReadBytes use);
// `tga_by_name`: the bytes came from a file named .tga (TGA has no signature).
std::expected<DecodedImage, ImageImportError> decode_import_bytes(
    std::span<const std::uint8_t> data, bool tga_by_name = false);
std::expected<DecodedImage, ImageImportError> decode_import_bytes(std::span<const std::uint8_t> data,
                                                                  const ImportStripSink& sink);
std::expected<RgbaImage, std::string> load_raster_image(const std::filesystem::path& path);

struct GifImport {
  std::vector<GifFrame> frames;  // full-canvas frames of the first frame's size
  bool stopped_early = false;    // more frames remained past the frame budget
  ProfileOutcome profile;
};
inline constexpr std::uint32_t kMaxGifFrames = 300;
inline constexpr std::uint64_t kGifFrameBudgetBytes = 268'435'456;
std::expected<GifImport, ImageImportError> decode_gif_frames(const std::filesystem::path& path);
// The frames through the file's profile, handed to `take` one at a time as they decode (none
// kept here, so a long animation holds one frame at a time); `take` answers false to stop.
struct GifStream {
  bool stopped_early = false;  // frames remained past `max_frames` or where `take` stopped
  ProfileOutcome profile;
};
std::expected<GifStream, ImageImportError> stream_gif_frames(const std::filesystem::path& path,
                                                             std::uint32_t max_frames, const GifFrameSink& take);
// `frames_budget` (0: none) lowers `max_frames` to the whole RGBA frames it holds.
std::expected<GifStream, ImageImportError> decode_gif_frame_stream(std::span<const std::uint8_t> data,
                                                                   std::uint32_t max_frames,
                                                                   std::uint64_t frames_budget,
                                                                   const GifFrameSink& take);
std::expected<GifImport, ImageImportError> decode_gif_frame_bytes(std::span<const std::uint8_t> data);

// The note after an import whose embedded profile was converted; nothing otherwise.
std::optional<std::string> color_profile_converted_note(const ProfileOutcome& outcome,
                                                        std::string_view label);

// "Couldn't read {}:\n{}", the body of the open and import failure notices.
std::string import_failure_body(const std::filesystem::path& path, std::string_view error);

}  // namespace quoril
