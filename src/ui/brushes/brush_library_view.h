// The brush library rail: Import and New brush buttons, a New folder button, the search
// field, and below them either the search results or a folder column beside the brushes of
// the chosen folder. Each brush is a row with its preview and name; a click makes it the
// current brush, its context menu duplicates, renames, moves, exports or deletes it.
//
// The rail changes nothing itself: every request leaves as an action. What it remembers
// between frames (search text, chosen folder, rename and delete in progress) lives in the
// toolkit's per-id memory.
#pragma once

#include "ui/commands/app_action.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct BrushGroup;
struct BrushLibraryState;
class IdMemory;
class UiContext;

struct BrushThumbnail {
  void* texture = nullptr;  // none: not rendered yet
  float width = 0, height = 0;
};

struct BrushRailInput {
  const BrushLibraryState* library = nullptr;
  const std::vector<std::string>* user_folders = nullptr;
  std::uint8_t tool = 0;
  std::function<BrushThumbnail(std::size_t)> thumbnail;
  std::optional<float> import_progress;  // an import is running
  UiContext* context = nullptr;           // fonts; none draws with the default font
};

// The folder the rail shows: the remembered one while it is still visible and was chosen for
// this tool, else the first visible folder holding the current brush, else the first.
std::string brush_rail_folder(const std::vector<BrushGroup>& groups, const std::string& remembered,
                              std::optional<std::uint8_t> remembered_tool, std::uint8_t tool, std::size_t active);

// What the rail shows below its search row: nothing without a visible folder, the search
// results while the search has terms, the one folder's brushes alone, or a folder column
// (wide) or folder combo box (narrow) beside the chosen folder's brushes.
enum class BrushRailBody : std::uint8_t { Nothing, Results, OneFolder, Wide, Narrow };
BrushRailBody brush_rail_body(std::size_t visible_groups, bool search_terms, float available);
// "1 result", "{n} results".
std::string brush_results_label(std::size_t count);

// A folder row's label "{name}  ({count})": the name shortened with an ellipsis to the width
// the count leaves (never under 16 points); `elided` says the row needs the full name as its
// hover text.
struct BrushFolderLabel {
  std::string text;
  bool elided = false;
};
BrushFolderLabel brush_folder_row_label(std::string_view name, std::size_t count, float available, float padding,
                                        const std::function<float(std::string_view)>& measure);

// The entry row under a brush's preview: a user brush gets a delete button when the row has
// room for it and 16 points of name; the name box width.
struct BrushEntryLayout {
  bool delete_button = false;
  float name_width = 0;
};
BrushEntryLayout brush_entry_row_layout(std::size_t index, std::size_t builtin_count, float available,
                                        float delete_width, float spacing);

// The delete confirmation's message.
std::string brush_delete_message(std::string_view name);

// Narrower than this, the rail picks its folder from a combo box instead of a folder column.
inline constexpr float kBrushRailWideWidth = 224.0f;

// A list of brushes: rows (one brush a line) where allowed in a list under 170 points, else
// a grid of floor((w + 6) / 154) columns, at least one.
struct BrushListLayout {
  bool rows = false;
  std::uint32_t columns = 1;
};
BrushListLayout brush_list_layout(float available, bool rows_allowed);
// A grid tile's preview height for column width `width`: the preview's aspect, at most 56.
float brush_tile_height(float width, float preview_width, float preview_height);

// Lays one brush row's content out in one group as wide as the space left in the layout.
void brush_row_frame(const std::function<void()>& row);
void brush_library_rail(IdMemory& memory, const BrushRailInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
