// The library-level brush actions: choosing, duplicating, renaming, deleting and moving
// brushes, the folders, and the brush draft of the Create Brush tab. Each works on the
// library state and the preferences' folder maps; out-of-range indices and a missing draft
// do nothing. The caller saves the settings when an action says so, and shows the notice an
// action returns (the protected library's).
#pragma once

#include "brush/library/brush_library_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct AppSettings;

struct BrushActionResult {
  std::optional<BrushNotice> notice;
  bool save_settings = false;
};

// Makes a library brush current and drops the draft. The caller ends the stroke first.
void select_brush(BrushLibraryState& state, std::size_t index);
BrushActionResult duplicate_brush(BrushLibraryState& state, AppSettings& settings);
BrushActionResult rename_brush(BrushLibraryState& state, AppSettings& settings, std::size_t index,
                               std::string_view name);
BrushActionResult delete_brush(BrushLibraryState& state, std::size_t index);
BrushActionResult move_brush_to_folder(BrushLibraryState& state, std::size_t index, const std::string& folder);

void new_brush_folder(BrushLibraryState& state, AppSettings& settings);
void rename_brush_folder(BrushLibraryState& state, AppSettings& settings, const std::string& old_name,
                         std::string_view new_name);
void delete_brush_folder(BrushLibraryState& state, AppSettings& settings, const std::string& folder);

// Template indices 0..7 (plain round, inking pen, pencil, paint brush, airbrush,
// spray/spatter, chalk/charcoal, blender); larger ones do nothing.
void new_brush_draft_from_template(BrushLibraryState& state, std::uint8_t template_index);
void new_brush_draft_from_current(BrushLibraryState& state);
void discard_brush_draft(BrushLibraryState& state);
BrushActionResult add_brush_draft_to_library(BrushLibraryState& state, AppSettings& settings,
                                             std::string_view name, std::string_view folder);

// Every folder: the user's in creation order, then the brushes' in library order, each once.
std::vector<std::string> brush_folder_names(const BrushLibraryState& state, const AppSettings& settings);

// "a/b:c" -> "a_b_c": the characters file names cannot hold become "_".
std::string brush_file_stem(std::string_view name);

// Leading and trailing white space removed.
std::string trim_brush_text(std::string_view text);

}  // namespace quoril
