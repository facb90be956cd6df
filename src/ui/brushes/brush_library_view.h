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
#include <vector>

namespace quoril {

struct BrushLibraryState;
class IdMemory;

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
};

// The folder the rail shows: the remembered one when it still exists, else the current
// brush's, else the first.
std::string brush_rail_folder(const std::vector<std::string>& folders, const std::string& remembered,
                              const std::string& current_brush_folder);

void brush_library_rail(IdMemory& memory, const BrushRailInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
