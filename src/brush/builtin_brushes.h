// The program's built-in brushes and the templates new brushes start from. Built-ins are
// computed, not stored: their position in the list is their identity for restoring them, and
// the library file lays the user's edits over them by name.
#pragma once

#include "brush/brush_preset.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace quoril {

inline constexpr std::size_t kBuiltinBrushCount = 52;

// The 52 built-in presets in their fixed order. Tips are the shared built-in images; each
// grain is a new texture per call.
std::vector<BrushPreset> build_builtin_brushes();

// Index of the first preset whose category is exactly "Blend", or 0 when none is.
std::size_t first_blend_brush_index(const std::vector<BrushPreset>& presets);

enum class BrushTemplate : uint8_t {
  PlainRound = 0,
  InkingPen = 1,
  Pencil = 2,
  PaintBrush = 3,
  Airbrush = 4,
  SpraySpatter = 5,
  ChalkCharcoal = 6,
  Blender = 7,
};
inline constexpr std::size_t kBrushTemplateCount = 8;

// A fresh preset for the creation wizard; grainy templates generate their own tip image.
BrushPreset builtin_brush_template(BrushTemplate kind);

// The folder names the brush creator starts from: exactly "Created Brushes".
std::unordered_set<std::string> created_brushes_folder_set();

}  // namespace quoril
