/*
 * Keeps the native menu bar as one constant table and hands it out as a read-only view of static
 * storage, so a caller may hold the view for the whole run. Rows that share the command selector
 * carry a nonzero tag, and choosing one sends that tag on as an app event. The other rows name a
 * system selector or are separators, and their tag stays 0.
 */
#include "app/commands/native_menu.h"

#include <array>

namespace quoril {

namespace {

constexpr std::string_view kCommand = "quorilMenuCommand:";

// The row count is part of the type: a 23rd row does not compile until the number is raised, while
// a row too few leaves an empty entry at the end that reads as a separator.
constexpr std::array<NativeMenuItem, 22> kItems = {{
    {"menu.quoril", "menu.about_quoril", "orderFrontStandardAboutPanel:", 0, "", 0},
    {"menu.quoril", "", "", 0, "", 0},
    {"menu.quoril", "menu.hide_quoril", "hide:", 0, "h", kModifierCommand},
    {"menu.quoril", "menu.hide_others", "hideOtherApplications:", 0, "h", kModifierCommand | kModifierOption},
    {"menu.quoril", "menu.show_all", "unhideAllApplications:", 0, "", 0},
    {"menu.quoril", "", "", 0, "", 0},
    {"menu.quoril", "menu.quit_quoril", "terminate:", 0, "q", kModifierCommand},
    {"menu.file", "menu.home", kCommand, 1, "", 0},
    {"menu.file", "", "", 0, "", 0},
    {"menu.file", "menu.open", kCommand, 2, "", 0},
    {"menu.file", "", "", 0, "", 0},
    {"menu.file", "menu.save", kCommand, 3, "", 0},
    {"menu.file", "menu.save_as", kCommand, 4, "", 0},
    {"menu.file", "menu.export_png", kCommand, 5, "", 0},
    {"menu.file", "", "", 0, "", 0},
    {"menu.file", "menu.close_window", "performClose:", 0, "w", kModifierCommand},
    {"menu.edit", "menu.undo", kCommand, 7, "", 0},
    {"menu.edit", "menu.redo", kCommand, 8, "", 0},
    {"menu.view", "menu.enter_full_screen", "toggleFullScreen:", 0, "f", kModifierCommand | kModifierControl},
    {"menu.window", "menu.minimize", "performMiniaturize:", 0, "m", kModifierCommand},
    {"menu.window", "menu.zoom", "performZoom:", 0, "", 0},
    {"menu.help", "menu.check_for_updates", kCommand, 9, "", 0},
}};

}  // namespace

std::span<const NativeMenuItem> native_menu_items() { return kItems; }

void native_menu_command(const AppEventProxy& proxy, std::uint32_t tag) {
  // Separators and system items carry tag 0, so they send nothing from here.
  if (tag == 0) return;
  (void)send_app_event(proxy, app_event::NativeMenuCommand{tag});
}

}  // namespace quoril
