// The Vectorize Layer window: the trace settings, a live preview of the trace of a reduced
// copy of the layer, and Apply / Cancel. Not modal; the host traces on workers and feeds
// the window the newest preview picture.
#pragma once

#include <cstdint>
#include <optional>

namespace quoril {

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
  bool preview_busy = false;  // "Tracing…"
  bool apply_busy = false;    // "Vectorizing the whole layer…"; the settings are locked
};

enum class VectorizeWindowVerdict : std::uint8_t { None, Changed, Apply, Cancel };

// One frame of the window. Changed when a control moved this frame; Cancel also when the
// window's close button was pressed.
VectorizeWindowVerdict vectorize_window(VectorizeWindowFields& fields, const VectorizeWindowView& view);

}  // namespace quoril
