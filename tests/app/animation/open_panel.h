// Answers the GTK open panel of a window test: the panel is a window of its own, found by
// its title; the location is typed in and opened with Return (at most three: the location
// field's completion may take the first one).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/program_window.h"

namespace quoril::test {

inline bool answer_gtk_open_panel(const std::string& display, const std::string& title,
                                  const std::filesystem::path& path) {
  using namespace std::chrono_literals;
  std::string panel;
  for (int wait = 0; wait < 200 && panel.empty(); ++wait) {
    if (wait > 0) std::this_thread::sleep_for(100ms);
    panel = run(display, "xdotool search --name '^" + title + "$' | head -1");
    while (!panel.empty() && (panel.back() == '\n' || panel.back() == ' ')) panel.pop_back();
  }
  if (panel.empty()) return false;
  run(display, "xdotool windowfocus --sync " + panel);
  run(display, "xdotool key --window " + panel + " ctrl+l");
  run(display, "xdotool type --window " + panel + " --delay 10 '" + path.string() + "'");
  // A closed panel may stay as an unmapped window: only a visible one counts.
  const auto gone = [&] { return run(display, "xdotool search --onlyvisible --name '^" + title + "$'").empty(); };
  for (int i = 0; i < 3 && !gone(); ++i) {
    run(display, "xdotool key --window " + panel + " Return");
    for (int wait = 0; wait < 20 && !gone(); ++wait) std::this_thread::sleep_for(150ms);
  }
  return true;
}

}  // namespace quoril::test
