/*
 * Carries out edits to the brush library: the presets, the folders they sit in and a single
 * unsaved draft. Indices refer to positions in the preset list, with built-in brushes at the
 * front, so edits that add or remove a preset also adjust the current index. Per-brush settings
 * are filed under brush_key, which has to be taken again whenever a name changes. Edits to presets
 * themselves end by persisting the library, while folder-wide edits and starting or dropping a
 * draft change memory and mark the views stale.
 */
#include "brush/library/brush_actions.h"

#include "brush/builtin_brushes.h"
#include "common/unicode_text.h"
#include "settings/app_settings.h"

#include <fmt/format.h>

#include <algorithm>

namespace quoril {

std::string trim_brush_text(std::string_view text) { return std::string(trim_white_space(text)); }

// Swaps each listed character for one underscore, so the length stays the same and multi-byte
// UTF-8 passes through. Results need not be unique: "a/b" and "a:b" both give "a_b".
std::string brush_file_stem(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  return out;
}

void select_brush(BrushLibraryState& state, std::size_t index) {
  if (index >= state.library.presets.size()) return;
  state.current_brush_index = index;
  // An open draft is dropped even when the index is already the current one.
  if (state.brush_draft) {
    state.brush_draft.reset();
    state.views_stale = true;
  }
}

BrushActionResult duplicate_brush(BrushLibraryState& state, AppSettings& settings) {
  if (state.library.presets.empty()) return {};
  // May refer into the preset list, so every use of it comes before push_back, which can
  // reallocate that list.
  const BrushPreset& source = current_library_brush(state);
  BrushPreset clone = clone_brush_preset(source);
  clone.name = unique_brush_name(state, source.name);
  if (const auto f = settings.brush_folders.find(brush_key(source)); f != settings.brush_folders.end())
    settings.brush_folders[brush_key(clone)] = std::string(f->second);
  touch_brush_revision(state, clone);
  state.library.presets.push_back(std::move(clone));
  state.current_brush_index = state.library.presets.size() - 1;
  mark_brush_views_stale(state);
  return {persist_brush_library(state), true};
}

BrushActionResult rename_brush(BrushLibraryState& state, AppSettings& settings, std::size_t index,
                               std::string_view name) {
  auto& presets = state.library.presets;
  const std::string trimmed = trim_brush_text(name);
  if (index < state.library.builtin_count || index >= presets.size() || trimmed.empty()) return {};
  BrushPreset& brush = presets[index];
  if (trimmed == brush.name) return {};
  // The brush's own name was ruled out above, so a match here is a different preset.
  const bool taken = std::any_of(presets.begin(), presets.end(), [&](const BrushPreset& p) { return p.name == trimmed; });
  const std::string new_name = taken ? unique_brush_name(state, trimmed) : trimmed;
  // Must be taken before the name changes; the entries below are found under the old key and
  // refiled under the new one.
  const std::string old_key = brush_key(brush);
  brush.name = new_name;
  const std::string new_key = brush_key(brush);
  if (auto f = settings.brush_folders.extract(old_key)) {
    f.key() = new_key;
    settings.brush_folders.insert(std::move(f));
  }
  if (auto s = settings.brush_sizes.extract(old_key)) {
    s.key() = new_key;
    settings.brush_sizes.insert(std::move(s));
  }
  touch_brush_revision(state, brush);
  state.views_stale = true;
  return {persist_brush_library(state), true};
}

BrushActionResult delete_brush(BrushLibraryState& state, std::size_t index) {
  auto& presets = state.library.presets;
  if (index < state.library.builtin_count || index >= presets.size()) return {};
  presets.erase(presets.begin() + static_cast<std::ptrdiff_t>(index));
  // Keeps the same brush current when an earlier one goes: with 5 current, deleting 2 gives 4.
  // Deleting the current brush selects its successor, or the new last one if it was at the end.
  if (index < state.current_brush_index) --state.current_brush_index;
  state.current_brush_index = std::min(state.current_brush_index, presets.size() - 1);
  mark_brush_views_stale(state);
  return {persist_brush_library(state), false};
}

BrushActionResult move_brush_to_folder(BrushLibraryState& state, std::size_t index, const std::string& folder) {
  if (index < state.library.presets.size()) {
    BrushPreset& brush = state.library.presets[index];
    // Only crossing the "Blend" boundary alters the flags: entering sets smudge, leaving clears
    // smudge and blur. Moves between two other folders keep both.
    const bool was_blend = brush.category == "Blend";
    if (folder == "Blend" && !was_blend) brush.smudge = true;
    if (folder != "Blend" && was_blend) brush.smudge = brush.blur = false;
    brush.category = folder;
    touch_brush_revision(state, brush);
  }
  mark_brush_views_stale(state);
  return {persist_brush_library(state), false};
}

void new_brush_folder(BrushLibraryState& state, AppSettings& settings) {
  const std::vector<std::string> existing = brush_folder_names(state, settings);
  // Takes the lowest free number: with "Folder 1" and "Folder 3" present, the new one is "Folder
  // 2".
  for (std::uint64_t n = 1;; ++n) {
    std::string name = fmt::format("Folder {}", n);
    if (std::find(existing.begin(), existing.end(), name) == existing.end()) {
      settings.brush_user_folders.push_back(std::move(name));
      break;
    }
  }
  state.views_stale = true;
}

void rename_brush_folder(BrushLibraryState& state, AppSettings& settings, const std::string& old_name,
                         std::string_view new_name) {
  const std::string trimmed = trim_brush_text(new_name);
  if (trimmed.empty() || trimmed == old_name) return;
  auto& user = settings.brush_user_folders;
  // Must be worked out before the loop below, which gives presets the new name and would make it
  // look already present. Renaming onto an existing folder merges the two.
  const bool exists = std::find(user.begin(), user.end(), trimmed) != user.end() ||
                      std::any_of(state.library.presets.begin(), state.library.presets.end(),
                                  [&](const BrushPreset& p) { return p.category == trimmed; });
  for (BrushPreset& p : state.library.presets)
    if (p.category == old_name) p.category = trimmed;
  std::erase(user, old_name);
  if (!exists) user.push_back(trimmed);
  state.views_stale = true;
}

void delete_brush_folder(BrushLibraryState& state, AppSettings& settings, const std::string& folder) {
  std::erase(settings.brush_user_folders, folder);
  // Presets outlive their folder by moving to "Basic".
  for (BrushPreset& p : state.library.presets)
    if (p.category == folder) p.category = "Basic";
  state.views_stale = true;
}

void new_brush_draft_from_template(BrushLibraryState& state, std::uint8_t template_index) {
  if (template_index >= kBrushTemplateCount) return;
  state.brush_draft = builtin_brush_template(static_cast<BrushTemplate>(template_index));
  // The counter is advanced first, so a new draft does not reuse the number of the previous one.
  state.draft_revision = ++state.revision_counter;
  state.views_stale = true;
}

void new_brush_draft_from_current(BrushLibraryState& state) {
  if (state.library.presets.empty()) return;
  state.brush_draft = clone_brush_preset(current_library_brush(state));
  state.draft_revision = ++state.revision_counter;
  state.views_stale = true;
}

void discard_brush_draft(BrushLibraryState& state) {
  if (!state.brush_draft) return;
  state.brush_draft.reset();
  state.views_stale = true;
}

BrushActionResult add_brush_draft_to_library(BrushLibraryState& state, AppSettings& settings,
                                             std::string_view name, std::string_view folder) {
  if (!state.brush_draft) return {};
  BrushPreset brush = std::move(*state.brush_draft);
  // Moving out of the optional leaves it engaged, so without this reset a moved-from draft would
  // still count as open.
  state.brush_draft.reset();
  const std::string trimmed = trim_brush_text(name);
  brush.name = unique_brush_name(state, trimmed.empty() ? "My Brush" : trimmed);
  // A blank folder keeps the category the draft already had.
  if (std::string f = trim_brush_text(folder); !f.empty()) brush.category = std::move(f);
  // Needs the final name and category, so it follows both assignments.
  settings.brush_folders[brush_key(brush)] = brush.category;
  touch_brush_revision(state, brush);
  state.library.presets.push_back(std::move(brush));
  state.current_brush_index = state.library.presets.size() - 1;
  mark_brush_views_stale(state);
  return {persist_brush_library(state), true};
}

// Lists folders in order of first appearance, those used by presets before the user's own. The
// user list is what keeps a folder without presets visible.
std::vector<std::string> brush_folder_names(const BrushLibraryState& state, const AppSettings& settings) {
  std::vector<std::string> out;
  const auto add = [&](const std::string& f) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  for (const BrushPreset& p : state.library.presets) add(p.category);
  for (const std::string& f : settings.brush_user_folders) add(f);
  return out;
}

}  // namespace quoril
