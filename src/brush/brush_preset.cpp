#include "brush/brush_preset.h"

namespace quoril {

BrushPreset default_brush_preset() { return BrushPreset{}; }

BrushPreset clone_brush_preset(const BrushPreset& preset) {
  // Shared pointers make the plain copy the sharing copy.
  return preset;
}

}  // namespace quoril
