// The dialogs in the language the system asks for, in the real window: the same document
// is opened in English, German and Japanese, painted on so it is unsaved, and the Close
// prompt (Ctrl+W) and New Document (Ctrl+N) are shown. Each dialog's pixels differ from the
// English ones, which a dialog still drawn with English words would not. Set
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

// The middle of the screen (the window is centred on it), where a modal dialog sits.
std::vector<std::uint32_t> dialog_pixels(Screen& screen) {
  constexpr int kX = 500, kY = 300, kW = 600, kH = 400;
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), kX, kY, kW, kH, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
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

TEST_F(LanguageWindow, ClosePromptAndNewDocumentFollowTheLanguage) {
  const auto path = folder.path / "blue.quoril";
  test::write_solid_document(path, 256, 256, 0, 0, 255);
  std::map<std::string, std::vector<std::uint32_t>> close_prompt, new_document;
  for (const std::string language : {"en-US", "de", "ja"}) {
    SCOPED_TRACE(language);
    start_in(path, language);
    Screen screen(display.name);
    ASSERT_NE(screen.display, nullptr);
    ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
    click(200, 450);  // the window takes the keyboard
    drag(600, 380, 680, 440);  // a stroke on the canvas: the document now has unsaved changes
    key("ctrl+w");
    shot("close_prompt_" + language);
    close_prompt[language] = dialog_pixels(screen);
    key("Escape");
    key("ctrl+n");
    shot("new_document_" + language);
    new_document[language] = dialog_pixels(screen);
    key("Escape");
    program.reset();  // ends it at once: the unsaved document is not the point here
  }
  for (const std::string language : {"de", "ja"}) {
    EXPECT_NE(close_prompt[language], close_prompt["en-US"]) << language << ": the Close prompt is still English";
    EXPECT_NE(new_document[language], new_document["en-US"]) << language << ": New Document is still English";
  }
}

}  // namespace
}  // namespace quoril
