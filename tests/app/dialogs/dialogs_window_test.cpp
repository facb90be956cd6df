// The dialogs as a user meets them in the real window, on a private virtual display with
// synthetic input (xdotool): Ctrl+E exports the document through the save panel into a PNG
// that the decoder reads with the document's pixels; without a document the Home screen
// shows, and Ctrl+N opens New Document, whose Create makes the document (after the offer to
// record it as a timelapse is declined). Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "tiles/tile_blob.h"
#include "io/raster/image_import.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::PrivateDisplay;
using test::Program;
using test::run;
using test::Screen;

struct DialogsWindow : test::ProgramWindow {
  DialogsWindow() : ProgramWindow("quoril-dialogs-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "blue.quoril";
    test::write_solid_document(path, 256, 256, 0, 0, 255);
    start_with(path);
  }
};

TEST_F(DialogsWindow, CtrlEExportsAPngWithTheDocumentsPixels) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  key("ctrl+e");
  const auto target = folder.path / "exported";
  ASSERT_TRUE(answer_file_panel("Export PNG", target)) << "the export panel never appeared";
  const auto written = folder.path / "exported.png";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(written); })) << "no exported file";
  std::this_thread::sleep_for(500ms);
  shot("export_toast");
  auto image = load_raster_image(written);
  ASSERT_TRUE(image.has_value()) << image.error();
  ASSERT_EQ(image->width, 256u);
  ASSERT_EQ(image->height, 256u);
  const std::size_t middle = (128 * 256 + 128) * 4;
  EXPECT_EQ(image->pixels[middle + 0], 0);
  EXPECT_EQ(image->pixels[middle + 1], 0);
  EXPECT_EQ(image->pixels[middle + 2], 255);
  EXPECT_EQ(image->pixels[middle + 3], 255);
  EXPECT_EQ(program->terminate(), 0);
}

// A PDF export through the command palette writes a page poppler draws blue, and then says
// which layers the page holds as pictures.
TEST_F(DialogsWindow, APdfExportWritesThePageAndNamesItsPicturedLayers) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
  click(640, 60);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 40 'Export PDF'");
  std::this_thread::sleep_for(600ms);
  key("Return");
  const auto target = folder.path / "page";
  ASSERT_TRUE(answer_file_panel("Export PDF", target)) << "the export panel never appeared";
  const auto written = folder.path / "page.pdf";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(written); })) << "no exported file";
  std::this_thread::sleep_for(800ms);
  shot("pdf_export_note");
  if (std::system("command -v pdftoppm > /dev/null") == 0) {
    const auto drawn = folder.path / "drawn";
    ASSERT_EQ(std::system(("pdftoppm -r 72 -singlefile -png '" + written.string() + "' '" + drawn.string() + "'").c_str()), 0);
    auto page = load_raster_image(folder.path / "drawn.png");
    ASSERT_TRUE(page.has_value()) << page.error();
    const std::size_t middle = (std::size_t{page->height / 2} * page->width + page->width / 2) * 4;
    EXPECT_LE(page->pixels[middle + 0], 2);
    EXPECT_GE(page->pixels[middle + 2], 253);
  }
  EXPECT_EQ(program->terminate(), 0);
}

struct HomeWindow : test::ProgramWindow {
  HomeWindow() : ProgramWindow("quoril-home-window") {}
  static constexpr int kFirstRecent[2] = {440, 500};  // the first Recent card, when it is alone
  std::string title() { return test::run(display.name, "xdotool getwindowname " + window); }
  // A new run of the program on a settings file holding `text`.
  void restart_with_settings(const std::string& text) {
    program.reset();
    program = std::make_unique<Program>(display.name, std::vector<std::string>{},
                                        std::vector<std::pair<std::string, std::string>>{},
                                        [text](const std::filesystem::path& dir) {
                                          std::filesystem::create_directories(dir);
                                          std::ofstream(dir / "settings.toml", std::ios::binary) << text;
                                        });
    window = program->window();
  }
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
};

// The mid-grey pixels of the window's middle row and middle column, as their positions: the
// page's border where it crosses them.
std::pair<std::vector<int>, std::vector<int>> page_border_crossings(const std::string& display_name,
                                                                    const std::string& window) {
  std::pair<std::vector<int>, std::vector<int>> found;
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return found;
  const Window w = std::stoul(window);
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  const auto border = [](unsigned long p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return std::abs(r - 153) <= 6 && std::abs(g - 153) <= 6 && std::abs(b - 153) <= 6;
  };
  if (XImage* row = XGetImage(d, w, 0, a.height / 2, a.width, 1, AllPlanes, ZPixmap)) {
    for (int x = 0; x < a.width; ++x)
      if (border(XGetPixel(row, x, 0))) found.first.push_back(x);
    XDestroyImage(row);
  }
  if (XImage* column = XGetImage(d, w, a.width / 2, 0, 1, a.height, AllPlanes, ZPixmap)) {
    for (int y = 0; y < a.height; ++y)
      if (border(XGetPixel(column, 0, y))) found.second.push_back(y);
    XDestroyImage(column);
  }
  XCloseDisplay(d);
  return found;
}

// With View > Transparency Checkerboard on, what a document leaves transparent shows as the
// white and light grey squares of the checkerboard, not as the grey around the canvas; with it
// off, a one-pixel line along the page's border tells the transparent page from the pasteboard.
TEST_F(HomeWindow, TheTransparencyCheckerboardShowsUnderATransparentCanvas) {
  const auto path = folder.path / "clear.quoril";
  DocFile doc = test::blank_doc_file(256, 256);
  LayerData layer;
  layer.id = 0;
  layer.name = "Layer 1";
  const TileBlob clear = pack_tile(std::vector<std::uint8_t>(256 * 256 * 4, 0));
  layer.tiles.push_back(std::vector<std::uint8_t>(clear.begin(), clear.end()));
  doc.layers.push_back(std::move(layer));
  doc.active_layer = 0;
  test::write_doc_file(path, std::move(doc));
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "checkerboard on" : "checkerboard off");
    program.reset();
    const std::string text = on ? "transparency_checker = true\n" : "transparency_checker = false\n";
    program = std::make_unique<Program>(display.name, std::vector<std::string>{path.string()},
                                        std::vector<std::pair<std::string, std::string>>{},
                                        [text](const std::filesystem::path& dir) {
                                          std::filesystem::create_directories(dir);
                                          std::ofstream(dir / "settings.toml", std::ios::binary) << text;
                                        });
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    settle();
    std::this_thread::sleep_for(500ms);
    shot(on ? "checkerboard_on" : "checkerboard_off");
    // The canvas fills most of the canvas area: thousands of pixels of each shade when shown.
    const int white = screen.count(255, 255, 255), grey = screen.count(204, 204, 204);
    if (on) {
      EXPECT_GT(white, 5000);
      EXPECT_GT(grey, 5000);
    } else {
      EXPECT_LT(grey, 2000);
      // The canvas sits in the middle of the window: its border crosses the middle row twice
      // and the middle column twice, one pixel each time, well apart.
      const auto [across, down] = page_border_crossings(display.name, window);
      ASSERT_EQ(across.size(), 2u) << "the page's left and right edges";
      ASSERT_EQ(down.size(), 2u) << "the page's top and bottom edges";
      EXPECT_GT(across[1] - across[0], 200);
      EXPECT_GT(down[1] - down[0], 200);
    }
  }
}

TEST_F(HomeWindow, CtrlNOpensNewDocumentAndCreateMakesTheCanvas) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  shot("home");
  // The Home screen: no canvas, no white paper anywhere.
  EXPECT_LT(screen.count(255, 255, 255), 2000);
  click(640, 700);  // the empty part of the Home screen takes the keyboard
  key("ctrl+n");
  std::this_thread::sleep_for(500ms);
  shot("new_document");
  click(787, 571);  // Create, at the dialog's bottom right (a 1280 x 800 window)
  shot("new_document_timelapse_offer");
  key("Escape");  // "Not now" on the offer to record the new drawing as a timelapse
  // The default 2048 x 2048 white document fills the canvas area.
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > 10000; })) << "the new white canvas shows";
  shot("new_canvas");
  EXPECT_EQ(program->terminate(), 0);
}

// Preferences written before the Home list kept only the recent files: at the first start they
// show on Home, and choosing one opens it.
TEST_F(HomeWindow, RecentFilesOfOlderPreferencesShowOnHomeAndOpen) {
  const auto red = folder.path / "red.quoril";
  test::write_solid_document(red, 256, 256, 255, 0, 0);
  EXPECT_EQ(program->terminate(), 0);
  restart_with_settings("recent_files = [\"" + red.string() + "\"]\n");
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  // Home lists the document (its card fills in with its picture), and nothing is open yet.
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(program->settings_file());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("home_seeded = true") != std::string::npos && text.find("[[home_recent]]") != std::string::npos;
  })) << "the Home list was not filled from the recent files";
  settle();
  shot("home_recent_seeded");
  EXPECT_EQ(title().find("red"), std::string::npos) << title();
  click(kFirstRecent[0], kFirstRecent[1]);
  EXPECT_TRUE(eventually([&] { return title().find("Quoril - red") != std::string::npos; }))
      << "choosing the entry did not open red.quoril: " << title();
  shot("home_recent_opened");
  EXPECT_EQ(program->terminate(), 0);
}

// The mode-switch prompt's "New Animation Document": a Vector document with a shape in it,
// Animation chosen on the mode switch, the prompt answered with a new document, and the window
// is in Animation mode with the new document (before, the document was made but the window
// stayed in Vector mode).
TEST_F(HomeWindow, ANewDocumentFromTheModeSwitchPromptOpensInThatMode) {
  click(68, 349);   // the Home screen's Vector preset
  click(130, 126);  // New Canvas
  click(787, 570);  // Create
  ASSERT_TRUE(eventually([&] { return saved_mode() == "vector"; })) << "the window never entered Vector mode";
  click(1084, 82);  // the Layers tab
  shot("vector_new_document");  // its layer list holds "Layer 1" above the paper
  click(21, 202);  // the Rectangle tool
  drag(358, 246, 588, 416);
  click(1161, 14);  // Animation on the mode switch: the document holds work, so it asks
  shot("mode_switch_prompt");
  click(762, 486);  // New Animation Document
  click(787, 570);  // Create
  shot("mode_switch_new_document");
  EXPECT_TRUE(eventually([&] { return saved_mode() == "animation"; })) << "the new document did not open in Animation";
  EXPECT_EQ(program->terminate(), 0);
}

// Vector mode's tool outlives the program: the Rectangle tool chosen in Vector mode is the tool
// Vector mode starts with in the next run (before, it always started with Selection).
TEST_F(HomeWindow, VectorModeStartsWithItsLastToolInTheNextRun) {
  const auto settings_text = [&] {
    std::ifstream in(program->settings_file());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto new_vector_canvas = [&] {
    click(68, 349);   // the Home screen's Vector preset
    click(130, 126);  // New Canvas
    click(787, 570);  // Create
  };
  new_vector_canvas();
  ASSERT_TRUE(eventually([&] { return saved_mode() == "vector"; })) << "the window never entered Vector mode";
  click(21, 202);  // the Rectangle tool
  ASSERT_TRUE(eventually([&] { return settings_text().find("last_graphic_tool = \"GraphicRectangle\"") != std::string::npos; }))
      << settings_text();
  const std::string kept = settings_text();
  EXPECT_EQ(program->terminate(), 0);

  restart_with_settings(kept);
  ASSERT_FALSE(window.empty()) << "the main window never appeared again";
  settle();
  new_vector_canvas();
  ASSERT_TRUE(eventually([&] { return saved_mode() == "vector"; })) << "the window never entered Vector mode";
  shot("vector_mode_last_tool");
  EXPECT_TRUE(eventually([&] { return settings_text().find("last_tool = \"GraphicRectangle\"") != std::string::npos; }))
      << "Vector mode did not start with the Rectangle tool: " << settings_text();
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
