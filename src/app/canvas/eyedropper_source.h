// The pixels a colour pick samples while it is held (the Eyedropper's drag, the Alt pick, a
// held touch): the document composite (straight alpha) with Sample Merged on, else a copy of
// the active layer (premultiplied), taken after every pending painting has landed. Held for
// the whole pick, so moves sample without reading the GPU again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/rgb8.h"

namespace quoril {

struct App;

struct EyedropperSource {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // canvas width x height x 4
  bool premultiplied = false;
};

// None when the pixels cannot be read; `report` shows that as a status message.
std::optional<EyedropperSource> capture_eyedropper_source(App& app, bool report);
// The Eyedropper's average around the canvas point (clamped to the canvas); none for a
// transparent spot or a source that does not fit the canvas.
std::optional<Rgb8> sample_eyedropper_source(App& app, const EyedropperSource& source, std::array<float, 2> at);

}  // namespace quoril
