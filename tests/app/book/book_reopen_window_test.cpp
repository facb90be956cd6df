// A comic Book as a user meets it after a reopen, in the real window on a private virtual
// display: drawings on two pages of different layer counts and a comic panel on one are saved,
// the Book is closed and opened again with File > Open Book, and pages 1 and 3 are edited in
// turn, each showing all of its own drawings and panel and none of the other's. Its PNG pages
// and its PDF carry the panel. A kill during a Book save leaves the previous file opening whole.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "book/book_file.h"
#include "io/raster/image_import.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::Screen;

struct BookReopenWindow : test::ProgramWindow {
  BookReopenWindow() : ProgramWindow("quoril-book-reopen-window") {}
  // Points of the 1280 x 800 window. The default page (1988 x 3075) shows at about 22% over
  // x 446..874, y 82..744.
  static constexpr int kHomeNewBook[2] = {90, 470};
  static constexpr int kNewBookCreate[2] = {806, 588};
  static constexpr int kCloseBook[2] = {820, 58};
  static constexpr int kExport[2] = {891, 58};
  static constexpr int kSaveAs[2] = {953, 58};
  static constexpr int kAddPage[2] = {1103, 58};
  static constexpr int kModeBarBook[2] = {1212, 14};
  static constexpr int kFileMenu[2] = {28, 14};
  static constexpr int kOpenBookItem[2] = {56, 186};
  static constexpr int kExportPdf[2] = {554, 341};
  static constexpr int kExportGo[2] = {793, 503};
  static constexpr int kCardOpenY = 343;
  static int card_open_x(int page) { return 38 + 160 * page; }  // page counted from 0

  // The bands the strokes are drawn in (screen rows), and the panel's left edge.
  static constexpr int kStrokeX0 = 520, kStrokeX1 = 800;
  static constexpr int kPageOneFirst = 250, kPageOneSecond = 600, kPageThreeFirst = 480, kPageThreeSecond = 690;
  static constexpr int kPanel[4] = {500, 150, 800, 400};

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
  std::string title() {
    std::string t = test::run(display.name, "xdotool getwindowname " + window);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }
  void type(const std::string& text) {
    test::run(display.name, "xdotool type --delay 30 '" + text + "'");
    settle();
  }
  // Dark points in a band 24 pixels high around a stroke's row, inside the panel's sides.
  int dark_in_band(int y) {
    return test::dark_pixels_in(display.name, window, kStrokeX0 + 10, y - 12, kStrokeX1 - kStrokeX0 - 20, 24);
  }
  // The panel's left border, a line of grey at this zoom, along its height.
  int panel_edge() {
    return test::dark_pixels_in(display.name, window, kPanel[0] - 4, kPanel[1] + 20, 9, kPanel[3] - kPanel[1] - 40, 200);
  }
  void stroke(int y) {
    drag(kStrokeX0, y, kStrokeX1, y + 2);
    std::this_thread::sleep_for(200ms);
    settle();
  }
  // From the page grid to a page on the canvas.
  void open_page(Screen& screen, int page) {
    click(card_open_x(page), kCardOpenY);
    ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > 15000; })) << "page " << page + 1 << " never opened";
    hover(940, 700);  // off the tool strip, whose tooltip would lie over the canvas
    settle();
  }
  void to_grid(Screen& screen) {
    click(kModeBarBook[0], kModeBarBook[1]);
    ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) < 15000; })) << "the page grid never showed";
  }
  // Both strokes of page 1 and neither of page 3, or the other way round with the panel.
  void expect_page_one(int strokes) {
    EXPECT_TRUE(eventually([&] { return dark_in_band(kPageOneFirst) > 200; })) << "page 1's first drawing";
    if (strokes > 1) EXPECT_GT(dark_in_band(kPageOneSecond), 200) << "page 1's second drawing";
    EXPECT_TRUE(eventually([&] { return dark_in_band(kPageThreeFirst) < 20; })) << "page 3's drawing on page 1";
    EXPECT_TRUE(eventually([&] { return panel_edge() < 20; })) << "page 3's panel on page 1";
  }
  void expect_page_three(int strokes) {
    EXPECT_TRUE(eventually([&] { return dark_in_band(kPageThreeFirst) > 200; })) << "page 3's first drawing";
    if (strokes > 1) EXPECT_GT(dark_in_band(kPageThreeSecond), 200) << "page 3's second drawing";
    EXPECT_TRUE(eventually([&] { return panel_edge() > 60; })) << "page 3's panel";
    EXPECT_TRUE(eventually([&] { return dark_in_band(kPageOneFirst) < 20; })) << "page 1's drawing on page 3";
  }
  // The Panel tool: the strip's last tool while a Book is open (the strip scrolled to its end).
  void draw_panel() {
    test::run(display.name, "xdotool mousemove --window " + window + " 21 600 click --repeat 10 --delay 30 5");
    settle();
    click(21, 752);
    drag(kPanel[0], kPanel[1], kPanel[2], kPanel[3]);
    key("b");  // back to the brush: the panel shows as the page will print it
  }
  // The pixels of a PNG page the export wrote (straight RGBA).
  static std::optional<RgbaImage> png_at(const fs::path& path) {
    auto image = load_raster_image(path);
    if (!image) return std::nullopt;
    return std::move(*image);
  }
  fs::path new_three_page_book_saved(Screen& screen) {
    click(kHomeNewBook[0], kHomeNewBook[1]);
    std::this_thread::sleep_for(300ms);
    click(kNewBookCreate[0], kNewBookCreate[1]);
    EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > 1500; })) << "no page grid";
    click(kAddPage[0], kAddPage[1]);
    click(kAddPage[0], kAddPage[1]);
    settle();
    // Page 1: two layers over the paper, a drawing on the top one.
    open_page(screen, 0);
    key("n");  // New Layer, twice
    key("n");
    stroke(kPageOneFirst);
    shot("reopen_page1_drawn");
    to_grid(screen);
    // Page 3: a drawing on its paper and a comic panel.
    open_page(screen, 2);
    stroke(kPageThreeFirst);
    draw_panel();
    shot("reopen_page3_drawn");
    to_grid(screen);
    shot("reopen_grid_before_save");
    click(kSaveAs[0], kSaveAs[1]);
    std::this_thread::sleep_for(300ms);
    shot("reopen_save_as");
    type("Comic");
    key("Return");
    const fs::path saved = program->home / "Documents" / "Comic.quorilbook";
    EXPECT_TRUE(eventually([&] { return fs::exists(saved); })) << "the Book was not saved";
    return saved;
  }
};

TEST_F(BookReopenWindow, AReopenedBookShowsEveryPagesDrawingsAndPanelAndExportsThem) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const fs::path saved = new_three_page_book_saved(screen);
  if (HasFailure()) return;

  // The window's title names the Book and its live page while it is open.
  EXPECT_TRUE(eventually([&] { return title().starts_with("Quoril - Comic - Page 3"); })) << title();
  click(kCloseBook[0], kCloseBook[1]);
  ASSERT_TRUE(eventually([&] { return title().find("Comic") == std::string::npos; })) << "the Book never closed";
  shot("reopen_closed");
  click(kFileMenu[0], kFileMenu[1]);
  click(kOpenBookItem[0], kOpenBookItem[1]);
  ASSERT_TRUE(answer_file_panel("Open Book", saved)) << "File > Open Book showed no panel";
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > 1500; })) << "the reopened Book shows no pages";
  shot("reopen_grid");

  // Page 1, then page 3, then page 1 again: each edited and each whole.
  open_page(screen, 0);
  expect_page_one(1);
  stroke(kPageOneSecond);
  expect_page_one(2);
  shot("reopen_page1_edited");
  to_grid(screen);
  open_page(screen, 2);
  expect_page_three(1);
  stroke(kPageThreeSecond);
  expect_page_three(2);
  shot("reopen_page3_edited");
  to_grid(screen);
  open_page(screen, 0);
  expect_page_one(2);
  to_grid(screen);
  open_page(screen, 2);
  expect_page_three(2);
  shot("reopen_page3_again");
  EXPECT_EQ(program->pid > 0 && ::kill(program->pid, 0) == 0, true) << "the program ended";

  // The PNG pages: page 3 carries its panel's border, page 1 none.
  to_grid(screen);
  click(kExport[0], kExport[1]);
  shot("reopen_export_options");
  click(kExportGo[0], kExportGo[1]);
  ASSERT_TRUE(answer_file_panel("Export Book Pages", folder.path / "pages.png")) << "no export panel";
  const fs::path page1 = folder.path / "pages_001.png", page3 = folder.path / "pages_003.png";
  ASSERT_TRUE(eventually([&] { return fs::exists(page3) && fs::exists(page1); })) << "the PNG pages were not written";
  std::this_thread::sleep_for(500ms);
  // The panel's left edge in page pixels: the page shows at 428 / 1988 of its size.
  const double scale = 1988.0 / 428.0;
  const auto edge_x = static_cast<std::uint32_t>((kPanel[0] - 446) * scale);
  const auto mid_y = static_cast<std::uint32_t>(((kPanel[1] + kPanel[3]) / 2 - 82) * scale);
  const auto dark_near_edge = [&](const RgbaImage& image) {
    int dark = 0;
    for (std::uint32_t x = edge_x - 30; x < edge_x + 30; ++x) {
      const std::size_t at = (std::size_t{mid_y} * image.width + x) * 4;
      if (image.pixels[at] < 100 && image.pixels[at + 1] < 100 && image.pixels[at + 2] < 100) ++dark;
    }
    return dark;
  };
  const auto png3 = png_at(page3), png1 = png_at(page1);
  ASSERT_TRUE(png3 && png1);
  ASSERT_EQ(png3->width, 1988u);
  EXPECT_GE(dark_near_edge(*png3), 2) << "page 3's PNG has its panel";
  EXPECT_EQ(dark_near_edge(*png1), 0) << "page 1's PNG has none";

  // The PDF: one file of three pages, page 3 drawn with its panel.
  click(kExport[0], kExport[1]);
  click(kExportPdf[0], kExportPdf[1]);
  click(kExportGo[0], kExportGo[1]);
  const fs::path pdf = folder.path / "comic.pdf";
  ASSERT_TRUE(answer_file_panel("Export Book Pages", pdf)) << "no export panel for the PDF";
  ASSERT_TRUE(eventually([&] { return fs::exists(pdf); })) << "the PDF was not written";
  std::this_thread::sleep_for(500ms);
  shot("reopen_exported");
  EXPECT_EQ(program->terminate(), 0);
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm not installed";
  // At 72 DPI over a 300 DPI page the border is under a pixel: read page 3 at the page's own size.
  test::run(display.name, "pdftoppm -png -r 300 -f 3 -l 3 '" + pdf.string() + "' '" + (folder.path / "pdf").string() + "'");
  std::optional<RgbaImage> rendered;
  for (const auto& e : fs::directory_iterator(folder.path))
    if (e.path().filename().string().starts_with("pdf-")) rendered = png_at(e.path());
  ASSERT_TRUE(rendered) << "pdftoppm gave no page";
  ASSERT_NEAR(double(rendered->width), 1988.0, 2.0);
  EXPECT_GE(dark_near_edge(*rendered), 2) << "the PDF's page 3 has its panel";
}

TEST_F(BookReopenWindow, AKillDuringABookSaveLeavesThePreviousFileOpeningWhole) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const fs::path saved = new_three_page_book_saved(screen);
  if (HasFailure()) return;
  const auto before = read_book_file_bytes(saved);
  ASSERT_TRUE(before.has_value());
  // Another drawing, then Ctrl+S and the kill while the save writes.
  open_page(screen, 0);
  stroke(kPageOneSecond);
  test::run(display.name, "xdotool key --clearmodifiers ctrl+s");
  std::this_thread::sleep_for(30ms);
  ::kill(program->pid, SIGKILL);
  const fs::path kept = folder.path / "Comic.quorilbook";
  {
    auto bytes = read_book_file_bytes(saved);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    auto file = decode_book_file(*bytes);
    ASSERT_TRUE(file.has_value()) << "the Book file was left torn: " << file.error();
    EXPECT_EQ(file->pages.size(), 3u);
    fs::copy_file(saved, kept, fs::copy_options::overwrite_existing);
  }
  // It opens whole: three cards, and page 3 with its drawing and panel.
  start_with(kept);
  Screen again(display.name);
  ASSERT_NE(again.display, nullptr);
  ASSERT_TRUE(eventually([&] { return again.count(255, 255, 255) > 1500; })) << "the Book did not open";
  shot("killed_save_reopened");
  open_page(again, 2);
  expect_page_three(1);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
