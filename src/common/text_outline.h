// The outline drawn around text: its colour and its width in canvas pixels. Shared by the
// text blocks of text layers and the Text tool's remembered settings.
#pragma once

#include "common/rgb8.h"

namespace quoril {

struct TextOutline {
  Rgb8 color{};
  float width = 0.0f;
  bool operator==(const TextOutline&) const = default;
};

}  // namespace quoril
