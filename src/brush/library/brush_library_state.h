// The brush library as the program holds it: the presets (built-ins first, then the user's),
// the current index, the brush draft of the Create Brush tab, the eraser brush, the per-tool
// brush memory and the flags that tell the panels to rebuild their lists and previews.
//
// Which brush is "in use" depends on the active tool: the eraser brush while the Eraser is
// active, else the draft when there is one, else the current library brush. Every change to
// a brush goes through current_brush_preset_mut, which marks the views stale, marks a library
// brush unsaved (and a built-in as edited) and moves the brush's revision on, so cached
// previews know to render it again.
//
// Main thread only. Tools are given by their number: 0 Brush, 1 ink_pen, 2 raster_pencil,
// 3 airbrush, 4 Eraser, 5 Smudge, 6 Blur.
#pragma once

#include "brush/brush_library_file.h"
#include "brush/brush_preset.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quoril {

struct AppSettings;

inline constexpr std::uint8_t kBrushToolEraser = 4;
inline constexpr std::uint8_t kBrushToolSmudge = 5;
inline constexpr std::uint8_t kBrushToolBlur = 6;

struct BrushLibraryState {
  BrushLibrary library;  // presets, built-in count, edited built-ins, protected and unsaved
  std::size_t current_brush_index = 0;
  std::optional<BrushPreset> brush_draft;
  BrushPreset eraser_brush;
  bool views_stale = true;
  bool thumbnails_stale = true;
  // Tool name ("Brush", "ink_pen", "raster_pencil", "airbrush", "Smudge") -> brush name.
  std::map<std::string, std::string> tool_brush_names;
  std::size_t painting_brush_index = 0;
  std::size_t blender_brush_index = 0;
  std::uint8_t active_tool = 0;
  // Preview cache keys: a brush's revision moves on with every change to it.
  std::unordered_map<std::string, std::uint64_t> revisions;
  std::uint64_t revision_counter = 0;
  std::uint64_t draft_revision = 0;
  bool loaded = false;
};

// The built-ins and brushes.dat; the notice to show when the file is protected.
std::optional<BrushNotice> load_brush_library_state(BrushLibraryState& state);

// The key of the preference maps: the name, or pack U+001F name.
std::string brush_key(const BrushPreset& preset);
std::string brush_key(std::string_view pack, std::string_view name);

BrushPreset default_eraser_brush();

// min(current index, last index); the library is never empty once loaded.
std::size_t current_library_index(const BrushLibraryState& state);
const BrushPreset& current_library_brush(const BrushLibraryState& state);
const BrushPreset& current_brush_preset(const BrushLibraryState& state);
BrushPreset& current_brush_preset_mut(BrushLibraryState& state);
// A library brush changed outside the accessor (an import replaced it): new previews.
void touch_brush_revision(BrushLibraryState& state, const BrushPreset& preset);
std::uint64_t brush_revision(const BrushLibraryState& state, const BrushPreset& preset);
void mark_brush_views_stale(BrushLibraryState& state);  // both flags

// The base of `wanted` (a trailing " N" dropped), or "base N" with the smallest free N >= 2.
std::string unique_brush_name(const BrushLibraryState& state, std::string_view wanted);

// Saves the user brushes and edited built-ins; the notice when the library is protected.
// A failed write leaves the library unsaved and shows nothing.
std::optional<BrushNotice> persist_brush_library(BrushLibraryState& state);

// --- Per-tool memory ------------------------------------------------------------------------

std::optional<std::string_view> brush_tool_name(std::uint8_t tool);
void remember_tool_brush(BrushLibraryState& state, std::uint8_t tool);
std::optional<std::size_t> remembered_brush_for_tool(std::uint8_t tool,
                                                     const std::map<std::string, std::string>& names,
                                                     const std::vector<BrushPreset>& presets);
// The tool switch: remembers the old tool's brush, swaps painting and blender brushes, and
// restores the new tool's remembered brush.
void switch_brush_tool(BrushLibraryState& state, std::uint8_t new_tool);

// The brush a stroke paints with: a copy of the brush in use, with a size set on screen
// turned into canvas pixels (`screen_scale` window pixels per canvas pixel).
BrushPreset stroke_brush_snapshot(const BrushLibraryState& state, float screen_scale);

}  // namespace quoril
