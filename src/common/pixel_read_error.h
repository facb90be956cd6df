// Why a document's pixels could not be read: the GPU tile store failed, the system refused a
// file read, or a step found the data unusable. Its display is the one sentence that reaches
// the user or the log.
//
// The tile store sits above this area, so a GPU failure travels as the tile store's own
// display text ("GPU tile readback failed: …" and the others), unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace quoril {

struct PixelReadError {
  enum class Kind : std::uint8_t { Gpu, Read, Message };
  Kind kind = Kind::Message;
  std::string text;  // Gpu: the tile store's text; Message: the step's own text
  int os_error = 0;  // Read: the system's error number

  static PixelReadError gpu(std::string tile_store_text) { return {Kind::Gpu, std::move(tile_store_text), 0}; }
  static PixelReadError read(int error_number) { return {Kind::Read, {}, error_number}; }
  static PixelReadError message(std::string text) { return {Kind::Message, std::move(text), 0}; }
};

// Gpu: the tile store's text; Read: "read failed: {description} (os error {n})"; Message:
// the text alone.
std::string fmt_pixel_read_error(const PixelReadError& error);
// The owned display text, for callers that keep only the sentence.
std::string snapshot_error_text(PixelReadError error);

}  // namespace quoril
