#include "platform/x_display_lost.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

namespace quoril {

namespace {

std::atomic<void (*)()> g_last_words{nullptr};
std::thread::id g_main_thread;
std::atomic<bool> g_lost_off_main{false};

int on_display_lost(Display*) {
  // Xlib's handler is process-wide: the tablet reader's own connection breaks at the same
  // moment, and its thread must not write files beside the main thread.
  if (std::this_thread::get_id() != g_main_thread) {
    g_lost_off_main.store(true);
    for (;;) ::pause();
  }
  static std::atomic<bool> spoken{false};
  if (!spoken.exchange(true))
    if (auto words = g_last_words.load()) words();
  std::_Exit(1);
}

}  // namespace

void watch_display_connection(void (*last_words)()) {
  g_main_thread = std::this_thread::get_id();
  g_last_words.store(last_words);
  XSetIOErrorHandler(&on_display_lost);
}

void rewatch_display_connection() {
  if (g_last_words.load()) XSetIOErrorHandler(&on_display_lost);
}

bool display_lost_off_main_thread() { return g_lost_off_main.load(); }

}  // namespace quoril
