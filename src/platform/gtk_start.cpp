#include "platform/gtk_start.h"

#include <gtk/gtk.h>

namespace quoril {

bool gtk_started() {
  static const bool started = [] {
    gtk_disable_setlocale();
    return static_cast<bool>(gtk_init_check(nullptr, nullptr));
  }();
  return started;
}

}  // namespace quoril
