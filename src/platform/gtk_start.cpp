#include "platform/gtk_start.h"

#include <gtk/gtk.h>

#include "common/system_libraries/system_library.h"
#include "platform/x_display_lost.h"

namespace quoril {

const std::optional<std::string>& gtk_start_failure() {
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    // Loaded here, not at the program's start: a conversion on the command line never maps it.
    if (auto missing = load_system_libraries({SystemLibrary::Gtk})) {
      return "GTK cannot be loaded: " + *missing;
    }
    gtk_disable_setlocale();
    const bool opened = gtk_init_check(nullptr, nullptr);
    // GTK's own handler for a lost display ends the process at once, with nothing saved.
    rewatch_display_connection();
    if (!opened) return std::string("GTK could not open the display");
    return std::nullopt;
  }();
  return failure;
}

}  // namespace quoril
