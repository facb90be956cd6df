// Switching the open document to another working mode as a user does in the real window: the
// mode switch, then the prompt's "Switch this document". Include after screen_sampler.h.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "app/program_window.h"

namespace quoril::test {

// The prompt's buttons, window points: "Switch this document", and a spot of the accent-coloured
// button at its right end (a new document of that mode).
inline constexpr std::array<int, 2> kSwitchThisDocument{604, 486};
inline constexpr std::array<int, 4> kModePromptAccent{770, 480, 50, 12};

// Whether the mode switch's prompt shows (its accent button).
inline bool mode_prompt_shown(Display* d, const std::string& window) {
  return count_window_points(d, window, kModePromptAccent, [](int r, int g, int b) { return r < 70 && g > 200 && b > 235; }) > 60;
}

// Clicks the mode switch's button at `mode` and answers the prompt with "Switch this document",
// waiting for the state each step needs: the prompt shown before its button is clicked, then the
// prompt gone, the window in `mode_name` ("vector", as the settings name it) and at rest, so the
// canvas is found where the new layout draws it. A loaded machine takes seconds over each step,
// and a click sent before the prompt showed lands on the canvas under it.
inline ::testing::AssertionResult switch_this_document(ProgramWindow& w, Display* d, std::array<int, 2> mode,
                                                        const std::string& mode_name) {
  w.click(mode[0], mode[1]);
  if (auto shown = shows([&] { return mode_prompt_shown(d, w.window); }, "the mode switch's prompt"); !shown)
    return shown;
  w.click(kSwitchThisDocument[0], kSwitchThisDocument[1]);
  if (auto gone = shows([&] { return !mode_prompt_shown(d, w.window) && w.saved_mode() == mode_name; },
                        "the document switched to " + mode_name + " mode");
      !gone)
    return gone;
  // The new layout drawn whole: a bound for a hang only.
  w.program->settle(w.display.pid, std::chrono::seconds(60));
  return ::testing::AssertionSuccess();
}

}  // namespace quoril::test
