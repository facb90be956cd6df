// The native menu bar as a model: its menus, items, tags and key equivalents. Linux shows
// only the in-window menu bar, so nothing draws this; choosing a command item posts its tag
// as a native menu command event, which the handler maps to an action.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/app_event.h"

namespace quoril {

inline constexpr std::uint32_t kModifierCommand = 1048576;
inline constexpr std::uint32_t kModifierOption = 524288;
inline constexpr std::uint32_t kModifierControl = 262144;

struct NativeMenuItem {
  std::string_view menu;    // title key of the top-level menu
  std::string_view title;   // title key of the item; empty for a separator
  std::string_view action;  // the system action, or "quorilMenuCommand:" for command items
  std::uint32_t tag = 0;    // command items only
  std::string_view key;     // key equivalent, empty for none
  std::uint32_t modifiers = 0;
};

std::span<const NativeMenuItem> native_menu_items();

// What choosing a command item does: posts its tag. A tag of 0 is not posted.
void native_menu_command(const AppEventProxy& proxy, std::uint32_t tag);

}  // namespace quoril
