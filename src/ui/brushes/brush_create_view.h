// The Create Brush tab: choose a template (or start from the current brush), shape the draft
// with the brush editor while painting with it, then name it, pick its folder and add it to
// the library, or cancel. The draft is the brush in use while it exists.
#pragma once

#include "ui/commands/app_action.h"

#include <array>
#include <string_view>
#include <vector>

namespace quoril {

struct BrushLibraryState;
struct AppSettings;
class IdMemory;

struct BrushTemplateCard {
  std::string_view name;
  std::string_view description;
};
const std::array<BrushTemplateCard, 8>& brush_template_cards();

void brush_create_tab(IdMemory& memory, const BrushLibraryState& library, const std::vector<std::string>& folders,
                      std::vector<AppAction>& actions);

}  // namespace quoril
