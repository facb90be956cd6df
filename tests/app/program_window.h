// A fixture for tests that drive the real program on a private virtual display: the display,
// a temporary folder, the program started with a document, and synthetic input (xdotool).
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "ui/frame_reports.h"
#include "ui/real_display.h"
#include "ui/window_layout.h"

namespace quoril::test {

// The Layer menu's title on the menu bar at the window's default size.
inline constexpr std::array<int, 2> kLayerMenu{136, 14};
// The mode bar's Vector, window points.
inline constexpr std::array<int, 2> kVectorModeButton{1128, 14};

// The layout of the 1280 x 800 window with documents open.
inline WindowLayout document_window_layout() {
  LayoutInput in;
  in.screen = {1280, 800};
  in.has_document_tabs = true;
  in.document_open = true;
  return compute_window_layout(in);
}

// The document tab row of that window: under the mode bar and the tool options bar, the first
// tab at its left.
inline std::optional<UiRect> document_tab_row() { return document_window_layout().document_tabs; }

// The middle of that window's canvas area (x, y): where a fitted canvas's centre shows.
inline std::array<int, 2> canvas_area_centre() {
  const UiRect area = document_window_layout().canvas_viewport;
  return {int((area.min.x + area.max.x) / 2), int((area.min.y + area.max.y) / 2)};
}

struct ProgramWindow : ::testing::Test {
  PrivateDisplay display;
  TempFolder folder;
  std::unique_ptr<Program> program;
  std::string window;
  // The main window's drawing, for settle_or_drawing(); made again for another program's window.
  std::unique_ptr<FrameReports> frames;
  std::string frames_window;

  // The file panels answered so far (names the screenshots taken of them).
  int panels_answered = 0;

  explicit ProgramWindow(const std::string& folder_name) : folder(folder_name) {}

  // Starts the program on the document at `path` (none: without one), with `env` added to its
  // environment, and waits for its window (a fatal failure when it never shows).
  void start_with(const std::optional<std::filesystem::path>& path,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
    launch(path, env);
    if (!window.empty()) settle();
  }
  // The same for a document whose window keeps drawing as it opens (a large canvas filled in
  // over frames, work that starts with the first frame): frames drawn since the window showed
  // end the wait too, and the test's own checks wait for what they need to see.
  void start_drawing_with(const std::filesystem::path& path,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    launch(path, env);
    if (!window.empty()) settle_or_drawing();
  }
  void launch(const std::optional<std::filesystem::path>& path,
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> args;
    if (path) args.push_back(path->string());
    program = std::make_unique<Program>(display.name, args, env);
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
  }
  // Waits until the program has handled the input sent so far and drawn the result.
  // A bound, not a check: an animating state (a drag in flight) never idles, and the steps'
  // own checks say whether the input did what it should. On a loaded machine the bound
  // stretches while the program waits for a core: a step that went on before its input was
  // handled would aim the next at a window not yet there.
  void settle() { program->settle(display.pid, std::chrono::seconds(5), std::chrono::seconds(30)); }
  // The same for a step after which the window keeps drawing (a drag in flight, an animation
  // or a long apply): frames drawn since the step also end the wait. Steps that need the
  // program idle (a canvas composited whole) use settle().
  // False when the program neither quieted down nor drew within `deadline`.
  bool settle_or_drawing(std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    if (!frames || frames_window != window) {
      frames = std::make_unique<FrameReports>(display.name, window);
      frames_window = window;
    }
    return settle_or_drawn(*frames, {display.pid, program->pid}, deadline);
  }
  void key(const std::string& keys) {
    run(display.name, "xdotool key --clearmodifiers " + keys);
    settle();
  }
  // A key after which the window keeps drawing (a save or an apply with its progress).
  void key_drawing(const std::string& keys) {
    run(display.name, "xdotool key --clearmodifiers " + keys);
    settle_or_drawing();
  }
  // The pointer moved to a point of the window, nothing pressed (hover texts, submenus).
  void hover(int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    settle();
  }
  // A click at a point of the window (points: the display scale is 1).
  void click(int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    settle();
    run(display.name, "xdotool click 1");
    settle();
  }
  // Two clicks in quick succession at a point of the window (a number field's typing mode).
  void double_click(int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                          " click --repeat 2 --delay 80 1");
    settle();
  }
  // A press at one point of the window, moves in ten steps, and the release at another.
  void drag(int x0, int y0, int x1, int y1) {
    run(display.name, drag_command(x0, y0, x1, y1));
    settle();
  }
  // The xdotool command of drag().
  std::string drag_command(int x0, int y0, int x1, int y1) const {
    std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y0) +
                      " mousedown 1";
    for (int i = 1; i <= 10; ++i) {
      const int x = x0 + (x1 - x0) * i / 10, y = y0 + (y1 - y0) * i / 10;
      cmd += " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.03";
    }
    return cmd + " mouseup 1";
  }
  // The working mode the program last saved in its preferences ("illustration", "vector",
  // "animation"), empty before it saved one.
  std::string saved_mode() const {
    std::ifstream in(program->home / "config" / "quoril" / "settings.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("last_active_mode = \"");
    if (at == std::string::npos) return {};
    const auto from = at + 20;
    return text.substr(from, text.find('"', from) - from);
  }
  // The mapped window titled exactly `title` once it shows, empty when none does: the wait
  // goes on while the program works (a first panel loads GTK, which takes long on a loaded
  // machine) and ends once it has rested for a spell without showing one (see wait_shown).
  std::string visible_panel(const std::string& title) {
    std::string panel;
    wait_shown([&] {
      panel = run(display.name, "xdotool search --onlyvisible --name '^" + title + "$'");
      return !panel.empty();
    });
    return panel.substr(0, panel.find('\n'));
  }
  // Answers the GTK file panel titled `title` (open or save) with `path`, as a user would: the
  // location field (Ctrl+L, which in a save panel is the name field), the path typed over what
  // it holds, and Return once. The panel is a window of its own and the display has no window
  // manager, so it is given the keyboard first. Return waits until the field reads back the
  // whole path: the panel works through the typed keys long after they were sent on a loaded
  // machine.
  // A field that never holds the path, or a panel left open after Return, fails the test
  // (with screenshots kept, the panel as it then showed). False when no such panel ever showed.
  bool answer_file_panel(const std::string& title, const std::filesystem::path& path) {
    const std::string search = "xdotool search --onlyvisible --name '^" + title + "$'";
    const std::string panel = visible_panel(title);
    if (panel.empty()) return false;
    ++panels_answered;
    const auto open = [&] { return !run(display.name, search).empty(); };
    // A loaded machine can take many seconds to map the panel and hand it the keyboard; keys
    // typed before that go to another window, or to the panel before its location field is
    // up (seen under load: the field then stays empty). So the path is typed again, from the
    // keyboard given back to the panel, while the field does not hold it.
    std::string field;
    bool typed = false;
    for (int tries = 0; tries < 3 && !typed; ++tries) {
      focus_panel(panel);
      run(display.name, "xdotool key ctrl+l");
      run(display.name, "xdotool key ctrl+a");
      run(display.name, "xdotool type --delay 10 '" + path.string() + "'");
      typed = wait_until([&] { return (field = file_panel_field()) == path.string(); }, std::chrono::seconds(30),
                         std::chrono::milliseconds(100));
    }
    settle_file_panel();
    shot(panel_shot_name(title));
    if (!typed) {
      ADD_FAILURE() << "the file panel \"" << title << "\" took the typed path as \"" << field << "\", not \""
                    << path.string() << "\"";
      return true;
    }
    // The field is read back through the primary selection, which outlives the panel's
    // keyboard focus: a Return sent once the keyboard had gone back to the program's window
    // (seen under load) was lost there, leaving the panel open. So the panel is given the
    // keyboard again before each Return, and one that is still open once the program rests,
    // its field still holding the path, is given Return again.
    bool closed = false;
    for (int presses = 0; presses < 3 && !closed; ++presses) {
      if (presses > 0 && (field = file_panel_field()) != path.string()) break;
      focus_panel(panel);
      run(display.name, "xdotool key Return");
      closed = wait_until([&] { return !open(); }, std::chrono::seconds(10), std::chrono::milliseconds(100)) ||
               (program->settle(display.pid, std::chrono::seconds(30)), !open());
    }
    if (!closed) {
      shot(panel_shot_name(title) + "_left_open");
      ADD_FAILURE() << "the file panel \"" << title << "\" stayed open after Return with the whole path (its field: \""
                    << field << "\", the keyboard at " << run(display.name, "xdotool getwindowfocus")
                    << "); windows shown: "
                    << run(display.name, "xdotool search --onlyvisible --name . getwindowname %@ | tr '\\n' '|'");
    }
    return true;
  }
  // Gives the panel the keyboard and waits until X says it has it.
  void focus_panel(const std::string& panel) {
    wait_until([&] {
      run(display.name, "xdotool windowfocus --sync " + panel);
      return run(display.name, "xdotool getwindowfocus") == panel + "\n";
    }, std::chrono::seconds(30), std::chrono::milliseconds(100));
  }
  // Waits until a file panel whose field holds a typed path will take Return. The panel goes on
  // reading the typed folders for its completion after the field holds the path, and a Return
  // pressed before it is done is dropped (seen under load): the wait lasts until the program
  // has finished that too, which for a folder as full as /tmp on a loaded machine takes longer
  // than an ordinary step's bound. GTK's panel also works on timers while it lists a folder,
  // the program asleep between them: a Return pressed as the program first came to rest was
  // still dropped at times, one half a second later landed, so the wait looks for the program
  // at rest again after that.
  void settle_file_panel() {
    program->settle(display.pid, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    program->settle(display.pid, std::chrono::seconds(30));
  }
  // The text of the field that has the keyboard in a file panel, as the primary selection GTK
  // serves once Ctrl+A selects it all (empty for an empty field).
  std::string file_panel_field() {
    run(display.name, "xdotool key ctrl+a");
    return run(display.name, "timeout 5 xclip -o -selection primary");
  }
  // "file_panel_2_Export_SVG": the answer typed into the test's second file panel.
  std::string panel_shot_name(const std::string& title) const {
    std::string name = "file_panel_" + std::to_string(panels_answered) + "_" + title;
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
  }
  void shot(const std::string& name) {
    if (const char* shots = std::getenv("QUORIL_TEST_SHOTS"))
      run(display.name, std::string("import -window root ") + shots + "/" + name + ".png");
  }
};

}  // namespace quoril::test
