/*
 * Decides which brush is in use for the active tool, tracks changes to brushes, and remembers a
 * brush per tool. Readers go through current_brush_preset; editors go through
 * current_brush_preset_mut, which also marks the views stale and records the change. Switching
 * tools stores the outgoing tool's brush before looking up the incoming one's. A stroke works on
 * its own copy, so later edits do not reach it.
 */
#include "brush/library/brush_library_state.h"

#include "brush/builtin_brushes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quoril {

std::optional<BrushNotice> load_brush_library_state(BrushLibraryState& state) {
  auto notice = open_brush_library(state.library);
  state.eraser_brush = default_eraser_brush();
  // An index set before the load may lie past the end of the list just read.
  state.current_brush_index = std::min(state.current_brush_index, state.library.presets.size() - 1);
  state.loaded = true;
  mark_brush_views_stale(state);
  return notice;
}

std::string brush_key(std::string_view pack, std::string_view name) {
  if (pack.empty()) return std::string(name);
  std::string key(pack);
  // The separator keeps pack "ab" with name "c" apart from pack "a" with name "bc". A brush
  // without a pack is keyed by its name alone.
  key += '\x1F';
  key += name;
  return key;
}

std::string brush_key(const BrushPreset& preset) { return brush_key(preset.pack_name, preset.name); }

BrushPreset default_eraser_brush() {
  BrushPreset p = default_brush_preset();
  p.name = "Eraser";
  p.size = 40.0f;
  return p;
}

// Clamps on reading and leaves the stored index alone: index 9 in a library of 5 reads as 4.
std::size_t current_library_index(const BrushLibraryState& state) {
  return state.library.presets.empty() ? 0 : std::min(state.current_brush_index, state.library.presets.size() - 1);
}

const BrushPreset& current_library_brush(const BrushLibraryState& state) {
  return state.library.presets[current_library_index(state)];
}

const BrushPreset& current_brush_preset(const BrushLibraryState& state) {
  // The order matters: the eraser has its own brush even while a draft is open, and a draft hides
  // the library brush.
  if (state.active_tool == kBrushToolEraser) return state.eraser_brush;
  if (state.brush_draft) return *state.brush_draft;
  return current_library_brush(state);
}

// Call this only to edit, since the call itself marks things changed. A library brush comes back
// as a reference into the preset vector, so adding or removing presets can invalidate it. Eraser
// edits neither mark the library unsaved nor get a revision.
BrushPreset& current_brush_preset_mut(BrushLibraryState& state) {
  state.views_stale = true;
  state.thumbnails_stale = true;
  if (state.active_tool == kBrushToolEraser) return state.eraser_brush;
  if (state.brush_draft) {
    state.draft_revision = ++state.revision_counter;
    return *state.brush_draft;
  }
  const std::size_t i = current_library_index(state);
  BrushPreset& p = state.library.presets[i];
  state.library.unsaved = true;
  // Built-ins fill the front of the list. This set and the revision below both use the name as it
  // stands now, before the caller's edit.
  if (i < state.library.builtin_count) state.library.edited_builtins.insert(p.name);
  touch_brush_revision(state, p);
  return p;
}

void touch_brush_revision(BrushLibraryState& state, const BrushPreset& preset) {
  // One counter serves all brushes and the draft, so a new number also differs from those given to
  // other brushes.
  state.revisions[brush_key(preset)] = ++state.revision_counter;
}

std::uint64_t brush_revision(const BrushLibraryState& state, const BrushPreset& preset) {
  const auto it = state.revisions.find(brush_key(preset));
  // Zero stands for a brush without a recorded change.
  return it == state.revisions.end() ? 0 : it->second;
}

void mark_brush_views_stale(BrushLibraryState& state) {
  state.views_stale = true;
  state.thumbnails_stale = true;
}

namespace {

bool name_taken(const BrushLibraryState& state, std::string_view name) {
  return std::any_of(state.library.presets.begin(), state.library.presets.end(),
                     [&](const BrushPreset& p) { return p.name == name; });
}

}  // namespace

// Drops a trailing number before searching, so numbers do not pile up. "Chalk 2" becomes "Chalk"
// if that is free, else the first free of "Chalk 2", "Chalk 3" and so on.
std::string unique_brush_name(const BrushLibraryState& state, std::string_view wanted) {
  std::string_view base = wanted;
  if (const std::size_t space = wanted.rfind(' '); space != std::string_view::npos) {
    std::string_view suffix = wanted.substr(space + 1);
    if (!suffix.empty() && suffix != "+" && suffix != "-") {
      // std::from_chars rejects a leading plus, so it is removed first and "Round +3" also reduces
      // to "Round".
      if (suffix.front() == '+') suffix.remove_prefix(1);
      std::uint32_t value = 0;
      const auto [end, ec] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), value);
      const bool digits = !suffix.empty() && std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
      // A number too large for 32 bits fails to parse and stays part of the name, as in "Dot
      // 4294967296".
      if (digits && ec == std::errc{} && end == suffix.data() + suffix.size()) base = wanted.substr(0, space);
    }
  }
  if (!name_taken(state, base)) return std::string(base);
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} {}", base, n);
    if (!name_taken(state, candidate)) return candidate;
  }
}

std::optional<BrushNotice> persist_brush_library(BrushLibraryState& state) {
  // Set before the attempt, so a failed save leaves the library marked.
  state.library.unsaved = true;
  auto saved = save_brush_library_of(state.library);
  if (!saved) return std::nullopt;  // stays unsaved; the shutdown checks try again
  return *saved;
}

// ---------------------------------------------------------------------------------------
// Per-tool memory

std::optional<std::string_view> brush_tool_name(std::uint8_t tool) {
  // Indexed by tool number, as is the folder table below, so both must keep the same order.
  static constexpr std::string_view kNames[] = {"Brush", "ink_pen", "raster_pencil", "airbrush"};
  if (tool < 4) return kNames[tool];
  return std::nullopt;
}

namespace {

bool is_blender_tool(std::uint8_t tool) { return tool == kBrushToolSmudge || tool == kBrushToolBlur; }

std::string_view default_folder_for_tool(std::uint8_t tool) {
  static constexpr std::string_view kFolders[] = {"Painting", "Inking", "Pencils", "Airbrush"};
  // Has no range check: tool must be below 4. The caller ensures it by returning early for tools
  // without a name.
  return kFolders[tool];
}

}  // namespace

void remember_tool_brush(BrushLibraryState& state, std::uint8_t tool) {
  // current_library_brush indexes the list directly, so an empty library has to stop here.
  if (state.library.presets.empty()) return;
  const BrushPreset& brush = current_library_brush(state);
  if (const auto name = brush_tool_name(tool)) {
    state.tool_brush_names[std::string(*name)] = brush.name;
  } else if (is_blender_tool(tool) && brush.category == "Blend") {
    state.tool_brush_names["Smudge"] = brush.name;
  }
}

// Matches by name alone, so the first of several equal names wins. A remembered name that is no
// longer in the library falls through to the folder search.
std::optional<std::size_t> remembered_brush_for_tool(std::uint8_t tool,
                                                     const std::map<std::string, std::string>& names,
                                                     const std::vector<BrushPreset>& presets) {
  // Smudge and Blur share one remembered blending brush, else the first of the "Blend" folder.
  const auto tool_name = is_blender_tool(tool) ? std::optional<std::string_view>("Smudge") : brush_tool_name(tool);
  if (!tool_name) return std::nullopt;
  if (const auto it = names.find(std::string(*tool_name)); it != names.end()) {
    for (std::size_t i = 0; i < presets.size(); ++i)
      if (presets[i].name == it->second) return i;
  }
  const std::string_view folder = is_blender_tool(tool) ? std::string_view("Blend") : default_folder_for_tool(tool);
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i].category == folder) return i;
  return std::nullopt;
}

void switch_brush_tool(BrushLibraryState& state, std::uint8_t new_tool) {
  const std::uint8_t old_tool = state.active_tool;
  if (old_tool == new_tool) return;
  // Must come before the index and active tool change, because it reads the brush that is current
  // now.
  remember_tool_brush(state, old_tool);
  // Painting and blending tools keep separate indices. With painting at 3 and blending at 7, going
  // from Brush to Smudge stores 3 and takes 7; going back stores the blending index and returns to
  // 3. The min covers a library that has shrunk since.
  if (is_blender_tool(old_tool) != is_blender_tool(new_tool) && !state.library.presets.empty()) {
    const std::size_t last = state.library.presets.size() - 1;
    if (is_blender_tool(old_tool)) {
      state.blender_brush_index = state.current_brush_index;
      state.current_brush_index = std::min(state.painting_brush_index, last);
    } else {
      state.painting_brush_index = state.current_brush_index;
      state.current_brush_index = std::min(state.blender_brush_index, last);
    }
    state.views_stale = true;
  }
  state.active_tool = new_tool;
  // A remembered or folder match overrides the index restored above, which stands only when
  // nothing is found.
  if (const auto i = remembered_brush_for_tool(new_tool, state.tool_brush_names, state.library.presets))
    state.current_brush_index = *i;
}

BrushPreset stroke_brush_snapshot(const BrushLibraryState& state, float screen_scale) {
  BrushPreset p = clone_brush_preset(current_brush_preset(state));
  if (p.size_on_screen) {
    // The floor prevents division by zero, and a scale that is not finite counts as 1. A 40-pixel
    // screen size at scale 2 becomes 20.
    const float scale = std::isfinite(screen_scale) ? std::max(screen_scale, 0.001f) : 1.0f;
    p.size = std::clamp(p.size / scale, 1.0f, 2000.0f);
    // The size is now converted, and clearing the flag keeps it from being divided again.
    p.size_on_screen = false;
  }
  return p;
}

}  // namespace quoril
