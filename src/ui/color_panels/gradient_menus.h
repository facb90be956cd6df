// The context menus of the gradient swatches in the vector object panels: a shared
// gradient's ("Delete Shared Gradient": every object using it keeps its look, unlinked) and
// a saved preset's ("Remove Preset"). A choice queues its action and closes the menu.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/tool_gradient.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct SharedGradientView {
  std::string_view name;
  std::uint64_t id = 0;
  std::span<const ToolGradientStop> stops;  // as long as the list it was read from
};

void shared_gradient_menu(const SharedGradientView& gradient, std::vector<AppAction>& actions);
void gradient_preset_menu(std::vector<AppAction>& actions, std::uint64_t preset_index);

}  // namespace quoril
