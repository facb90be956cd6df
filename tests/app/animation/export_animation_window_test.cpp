// File > Export Animation as a user meets it in the real window (a private virtual display,
// synthetic input): a new Animation canvas gets a stroke on frame 2 and a third frame, the
// File menu's Export Animation > GIF opens the save panel, and the file written holds the
// three frames, with the stroke on the second only. FFmpeg's tools read the file back (the
// check of the frames is skipped without them). Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Window points (the window is 1280 x 800), as in the timeline's own window test.
constexpr std::array<int, 2> kExportAnimationPreset{76, 396};
constexpr std::array<int, 2> kExportNewCanvas{134, 130};
constexpr std::array<int, 2> kExportCreate{787, 570};
constexpr std::array<int, 2> kExportNewFrame{528, 484};
constexpr std::array<int, 4> kExportStroke{540, 200, 720, 350};
// The File menu, its Export Animation item and the GIF entry of that submenu.
constexpr std::array<int, 2> kExportFileMenu{28, 14};
constexpr std::array<int, 2> kExportAnimation{80, 349};
constexpr std::array<int, 2> kGifEntry{240, 384};
// The save panel's name field, in the panel's own window.
constexpr std::array<int, 2> kExportPanelName{500, 27};

bool have_tool(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

struct ExportAnimationWindow : test::ProgramWindow {
  ExportAnimationWindow() : ProgramWindow("quoril-export-animation-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
  void hover(int x, int y) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    settle();
  }
  // The GTK save panel is a window of its own: found by its title, given the keyboard.
  bool answer_save_panel(const std::filesystem::path& path) {
    std::string panel;
    if (!eventually([&] {
          panel = test::run(display.name, "xdotool search --name '^Export Animation$' | head -1");
          while (!panel.empty() && (panel.back() == '\n' || panel.back() == ' ')) panel.pop_back();
          return !panel.empty();
        }))
      return false;
    test::run(display.name, "xdotool windowfocus --sync " + panel);
    test::run(display.name, "xdotool mousemove --window " + panel + " " + std::to_string(kExportPanelName[0]) + " " +
                                std::to_string(kExportPanelName[1]) + " click 1");
    test::run(display.name, "xdotool key --window " + panel + " ctrl+a");
    test::run(display.name, "xdotool type --window " + panel + " --delay 10 '" + path.string() + "'");
    test::run(display.name, "xdotool key --window " + panel + " Return");
    return true;
  }
};

TEST_F(ExportAnimationWindow, GifOfThreeFramesFromTheFileMenu) {
  click(kExportAnimationPreset[0], kExportAnimationPreset[1]);
  click(kExportNewCanvas[0], kExportNewCanvas[1]);
  std::this_thread::sleep_for(500ms);
  click(kExportCreate[0], kExportCreate[1]);
  click(kExportNewFrame[0], kExportNewFrame[1]);
  drag(kExportStroke[0], kExportStroke[1], kExportStroke[2], kExportStroke[3]);
  click(kExportNewFrame[0], kExportNewFrame[1]);
  shot("export_animation_three_frames");

  click(kExportFileMenu[0], kExportFileMenu[1]);
  hover(kExportAnimation[0] - 6, kExportAnimation[1]);
  hover(kExportAnimation[0], kExportAnimation[1]);
  hover(kGifEntry[0], kExportAnimation[1]);
  hover(kGifEntry[0], kGifEntry[1]);
  shot("export_animation_menu");
  test::run(display.name, "xdotool click 1");
  const auto out = folder.path / "walk.gif";
  ASSERT_TRUE(answer_save_panel(out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the GIF was written";
  settle();
  shot("export_animation_done");
  // Nothing but the file: no staging name is left beside it.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path))
    entries += entry.path().filename().string().starts_with(".quoril-animation-") ? 100 : 0;
  EXPECT_EQ(entries, 0);

  if (!have_tool("ffprobe") || !have_tool("ffmpeg")) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the frames are not read back";
  EXPECT_EQ(test::run(display.name, "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                                        out.string() + "'"),
            "3\n");
  // Frame 2 holds the stroke: dark pixels there, none on frames 1 and 3 (paper only).
  const auto gray = folder.path / "frames.gray";
  test::run(display.name, "ffmpeg -v error -i '" + out.string() + "' -fps_mode passthrough -f rawvideo -pix_fmt gray '" +
                              gray.string() + "'");
  std::ifstream in(gray, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size() % 3, 0u);
  const std::size_t frame = bytes.size() / 3;
  std::array<int, 3> dark{};
  for (std::size_t i = 0; i < bytes.size(); ++i) dark[i / frame] += static_cast<unsigned char>(bytes[i]) < 80;
  EXPECT_EQ(dark[0], 0);
  EXPECT_GT(dark[1], 40);
  EXPECT_EQ(dark[2], 0);
}

}  // namespace
}  // namespace quoril
