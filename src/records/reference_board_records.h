// The stored reference board: at most one board of at most 24 images, each stored as an
// embedded PNG of at most 2048 x 2048 pixels.
//
// Writing checks each image (count, dimensions, pixel buffer length) and PNG-encodes its
// straight RGBA pixels. Reading refuses a second board, more than 24 images, bad or oversized
// dimensions before the PNG is opened, and a PNG whose header disagrees with the stored
// dimensions before its pixels are decoded; any PNG is converted to straight 8-bit RGBA.
// Non-finite placement and view values are repaired (position and pan to 0, scale and zoom
// to 1), then scale is held to 0.05..10 and zoom to 0.05..8.
#pragma once

#include "records/scene_side_records.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

class RecordWriter;
class RecordReader;

struct ReferenceImageData {
  uint64_t id = 0;
  Vec2f position{};
  std::shared_ptr<const std::vector<uint8_t>> pixels;  // straight RGBA8, width x height x 4
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 1.0f;
  bool flip_horizontal = false;
  bool flip_vertical = false;
  // The stored PNG of exactly these pixels, when known (set by the decoder). A save writes it
  // as it stands instead of encoding the pixels again; whoever replaces `pixels` drops it.
  std::shared_ptr<const std::vector<uint8_t>> png;
};

struct ReferenceBoardData {
  std::vector<ReferenceImageData> images;
  Vec2f pan{};
  float zoom = 1.0f;
};

// The `DocFile` field: no board or one.
struct ReferenceBoards {
  std::vector<ReferenceBoardData> boards;
};

inline constexpr std::size_t kReferenceImagesMax = 24;
inline constexpr uint32_t kReferenceImageSideMax = 2048;

// PNG codec of the board images, usable on their own.
std::expected<std::vector<uint8_t>, std::string> encode_embedded_png(
    const uint8_t* rgba, std::size_t length, uint32_t width, uint32_t height);
struct DecodedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};
// Decodes to straight RGBA8. When `expected` dimensions are given, a header that differs
// stops before any pixel is decoded with "reference image dimensions do not match its PNG".
std::expected<DecodedPng, std::string> decode_embedded_png(
    const std::vector<uint8_t>& png, std::optional<std::pair<uint32_t, uint32_t>> expected);

void record_io(RecordWriter&, const ReferenceBoards&);
void record_io(RecordReader&, ReferenceBoards&);
// The board list of versions 28 and older, which could hold several boards: every stored
// board is read and checked, the first is kept and the others are dropped.
void read_reference_boards_keeping_first(RecordReader&, ReferenceBoards&);

}  // namespace quoril
