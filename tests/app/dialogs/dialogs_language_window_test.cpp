// The dialogs in the language the system asks for, in the real window: the same document
// is opened in English, German and Japanese, painted on so it is unsaved, and the Close
// prompt (Ctrl+W) and New Document (Ctrl+N) are shown. Each dialog's pixels, and those of the
// docks' panel tab strips, differ from the English ones, which words still drawn in English
// would not. Set
// QUORIL_TEST_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::Program;
using test::Screen;

struct ScreenArea {
  int x, y, w, h;
};
// The middle of the screen (the window is centred on it), where a modal dialog sits.
constexpr ScreenArea kDialogArea{500, 300, 600, 400};
// The tab strips of the default docks: Tool Settings and Brush on the left, Layers and
// Navigator top right, Color, Timelapse and Reference below them.
constexpr ScreenArea kDockTabAreas[] = {{215, 172, 300, 22}, {1140, 172, 300, 22}, {1140, 558, 300, 22}};

std::vector<std::uint32_t> area_pixels(Screen& screen, const ScreenArea& area) {
  std::vector<std::uint32_t> pixels;
  XImage* image =
      XGetImage(screen.display, DefaultRootWindow(screen.display), area.x, area.y, area.w, area.h, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<std::size_t>(area.w) * area.h);
  for (int y = 0; y < area.h; ++y)
    for (int x = 0; x < area.w; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  XDestroyImage(image);
  return pixels;
}

struct LanguageWindow : test::ProgramWindow {
  LanguageWindow() : ProgramWindow("quoril-language-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  // Starts the program on `path` with the system asking for `language`.
  void start_in(const std::filesystem::path& path, const std::string& language) {
    program = std::make_unique<Program>(display.name, std::vector<std::string>{path.string()},
                                        std::vector<std::pair<std::string, std::string>>{{"LANGUAGE", language}});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    settle();
  }
};

TEST_F(LanguageWindow, DialogsAndDockTabsFollowTheLanguage) {
  const auto path = folder.path / "blue.quoril";
  test::write_solid_document(path, 256, 256, 0, 0, 255);
  std::map<std::string, std::vector<std::uint32_t>> close_prompt, new_document;
  std::map<std::string, std::vector<std::vector<std::uint32_t>>> dock_tabs;
  for (const std::string language : {"en-US", "de", "ja"}) {
    SCOPED_TRACE(language);
    start_in(path, language);
    Screen screen(display.name);
    ASSERT_NE(screen.display, nullptr);
    ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
    for (const ScreenArea& area : kDockTabAreas) dock_tabs[language].push_back(area_pixels(screen, area));
    click(200, 450);  // the window takes the keyboard
    drag(600, 380, 680, 440);  // a stroke on the canvas: the document now has unsaved changes
    key("ctrl+w");
    shot("close_prompt_" + language);
    close_prompt[language] = area_pixels(screen, kDialogArea);
    key("Escape");
    key("ctrl+n");
    shot("new_document_" + language);
    new_document[language] = area_pixels(screen, kDialogArea);
    key("Escape");
    program.reset();  // ends it at once: the unsaved document is not the point here
  }
  for (const std::string language : {"de", "ja"}) {
    EXPECT_NE(close_prompt[language], close_prompt["en-US"]) << language << ": the Close prompt is still English";
    EXPECT_NE(new_document[language], new_document["en-US"]) << language << ": New Document is still English";
    for (std::size_t i = 0; i < std::size(kDockTabAreas); ++i)
      EXPECT_NE(dock_tabs[language][i], dock_tabs["en-US"][i]) << language << ": dock tab strip " << i << " is still English";
  }
}

}  // namespace
}  // namespace quoril
