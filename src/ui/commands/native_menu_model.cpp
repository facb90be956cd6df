#include "ui/commands/native_menu_model.h"

namespace quoril {

std::optional<AppAction> native_menu_tag_action(std::uint64_t tag) {
  ActionTag action;
  switch (tag) {
    case 1: action = ActionTag::Home; break;
    case 2: action = ActionTag::Open; break;
    case 3: action = ActionTag::Save; break;
    case 4: action = ActionTag::SaveAs; break;
    case 5: action = ActionTag::ExportPng; break;
    case 7: action = ActionTag::Undo; break;
    case 8: action = ActionTag::Redo; break;
    case 9: action = ActionTag::CheckForUpdates; break;
    default: return std::nullopt;
  }
  return AppAction{action, std::monostate{}};
}

bool native_menu_item_enabled(std::uint64_t tag, std::uint8_t state) {
  const bool document = (state & 1) != 0;
  const bool book = (state & 2) != 0;
  switch (tag) {
    case 1: case 9: return true;
    case 2: return !book;
    case 3: case 4: return document || book;
    case 5: return document;
    case 7: return (state & 4) != 0;
    case 8: return (state & 8) != 0;
    default: return false;
  }
}

}  // namespace quoril
