// The Vectorize Layer window: the trace settings, a live preview of the trace of a reduced
// copy of the layer, and Apply / Cancel. Not modal; the host traces on workers and feeds
// the window the newest preview picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quoril {

class UiContext;

struct VectorizeWindowFields {
  std::uint32_t colors = 8;
  float detail = 0.5f;
  float smoothing = 0.5f;
  std::uint32_t speckle = 9;
  std::uint8_t threshold = 128;
  bool colour_mode = true;
  bool ignore_white = false;
  bool operator==(const VectorizeWindowFields&) const = default;
};

struct VectorizePreviewPicture {
  void* texture = nullptr;  // the toolkit's texture id
  std::uint32_t width = 0, height = 0;
  std::uint32_t shapes = 0;
};

struct VectorizeWindowView {
  std::optional<VectorizePreviewPicture> preview;
  bool preview_busy = false;  // a preview trace is under way
  bool apply_busy = false;    // the whole layer is being traced; only Cancel is left
};

enum class VectorizeWindowVerdict : std::uint8_t { None, Changed, Apply, Cancel };

// The preview's size in points: it fits 300 x 220 and is never enlarged more than twice.
// None for a picture with a zero side, which then takes no room.
struct VectorizePreviewSize {
  float width = 0, height = 0;
};
std::optional<VectorizePreviewSize> vectorize_preview_size(std::uint32_t width, std::uint32_t height);
// "3 shapes", "1 shape", and ", tracing…" after it while a newer preview is on its way.
std::string vectorize_preview_caption(std::uint32_t shapes, bool tracing);
// A whole-number setting from its slider's value: halves away from zero, clamped.
std::uint32_t vectorize_whole_setting(float value, std::uint32_t lo, std::uint32_t hi);

// One frame of the window. Changed when a control moved this frame; Cancel when Cancel, the
// window's close button or Escape was pressed.
VectorizeWindowVerdict vectorize_window(UiContext& context, VectorizeWindowFields& fields,
                                        const VectorizeWindowView& view);

}  // namespace quoril
