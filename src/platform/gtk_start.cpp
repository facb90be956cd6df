#include "platform/gtk_start.h"

#include <gtk/gtk.h>

#include "platform/x_display_lost.h"

namespace quoril {

bool gtk_started() {
  static const bool started = [] {
    gtk_disable_setlocale();
    const bool opened = gtk_init_check(nullptr, nullptr);
    // GTK's own handler for a lost display ends the process at once, with nothing saved.
    rewatch_display_connection();
    return opened;
  }();
  return started;
}

}  // namespace quoril
