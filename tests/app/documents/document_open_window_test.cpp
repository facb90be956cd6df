// Opening a large painting as a user meets it: the window answers while the document chosen in
// the Open panel is read (held by a file the test owns, so the read surely runs meanwhile), the
// painting shows at once after, and the Home screen's picture of it is read from the composite
// once it is whole. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/raster/codecs.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;

// Four 4096 x 4096 layers, the top one opaque green: a file of a few hundred kilobytes whose
// whole-canvas composite takes seconds on the CPU.
void write_layered_painting(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(4096, 4096);
  const std::uint64_t cells = 16 * 16;
  for (std::uint8_t i = 0; i < 4; ++i) {
    LayerData layer;
    layer.id = i;
    layer.name = "Layer " + std::to_string(i + 1);
    const auto blob = i == 3 ? test::solid_tile_blob(40, 160, 90) : test::solid_tile_blob(200, 40 * i, 30);
    layer.tiles.assign(cells, blob);
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = 3;
  test::write_doc_file(path, std::move(doc));
}

std::optional<std::filesystem::path> home_picture_file(const std::filesystem::path& home) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->path().parent_path().filename() == "thumbs" && it->path().extension() == ".png") return it->path();
  return std::nullopt;
}
bool home_picture_written(const std::filesystem::path& home) { return home_picture_file(home).has_value(); }

// The picture as the Home screen loads it: none until the file is whole.
std::optional<RgbaImage> home_picture(const std::filesystem::path& home) {
  const auto file = home_picture_file(home);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = decode_codec_rgba(ImageFormat::Png, bytes, {}, false);
  if (!image) return std::nullopt;
  return std::move(*image);
}

struct DocumentOpenWindow : test::ProgramWindow {
  DocumentOpenWindow() : ProgramWindow("quoril-document-open-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // The document's read waits while `hold` exists; until a test makes it, none does.
    start_with(std::nullopt, {{"QUORIL_HOLD_DOCUMENT_READ", hold.string()}});
  }
  std::filesystem::path hold = folder.path / "hold";
};

TEST_F(DocumentOpenWindow, ALargePaintingShowsAtOnceAndItsHomePictureFollows) {
  const auto painting = folder.path / "painting.quoril";
  write_layered_painting(painting);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  click(640, 700);  // the empty part of the Home screen takes the keyboard
  std::ofstream(hold).put('1');
  key("ctrl+o");
  ASSERT_TRUE(answer_file_panel("Open", painting)) << "the Open panel never appeared";
  // While the read is held the open shows its progress and the window answers the pointer:
  // the menu titles light up under it in turn.
  ASSERT_TRUE(eventually([&] { return test::status_bar_progress(screen.display, window) > 0; }))
      << "the open showed no progress";
  shot("painting_reading");
  ASSERT_NO_FATAL_FAILURE(test::expect_answered_while_held(display.name, window,
                                                           test::menu_hover_steps(screen.display, window),
                                                           [&] { return screen.count(40, 160, 90) < 100; },
                                                           "the painting was read"));
  std::filesystem::remove(hold);
  const auto chosen = std::chrono::steady_clock::now();  // the read goes on from here
  // The first sight of the painting: a few of its 256 tiles, with the progress beside them. It
  // is looked for every few milliseconds, not at the tenth of a second the other waits take:
  // the canvas goes on filling in a few tiles a frame, so a look that lands late counts the
  // tiles of several frames as the first frame's.
  int first_seen = 0;
  ASSERT_TRUE(test::shows([&] { return (first_seen = screen.count(40, 160, 90)) > 100; }, "the painting", 5ms));
  const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen);
  const bool picture_pending = !home_picture_written(program->home);
  std::printf("the painting showed %lld ms after its read was let go, %s its Home picture\n",
              static_cast<long long>(shown.count()), picture_pending ? "before" : "after");
  shot("painting_opened");
  // The picture is read once the canvas is whole: a painting that shows before it did not wait
  // for the whole canvas, however slow the machine; one that shows within 3 s is quick enough.
  EXPECT_TRUE(picture_pending || shown < 3000ms) << "the painting waited for its Home picture";

  ASSERT_TRUE(eventually([&] { return screen.count(40, 160, 90) > 15000; })) << "the canvas never filled in";
  shot("painting_whole");
  // The picture is the painting reduced: its opaque green top layer covers it edge to edge.
  std::optional<RgbaImage> picture;
  EXPECT_TRUE(eventually([&] { return (picture = home_picture(program->home)).has_value(); }))
      << "the Home picture never arrived";
  // The picture is read once the canvas is whole: what shows now is all of it. The first sight
  // may be all of it too (a coarse picture of the 256 tiles, made off the window's thread);
  // that it came within 3 s is checked above.
  const int whole = screen.count(40, 160, 90);
  std::printf("the first sight showed %d of %d points of the painting\n", first_seen, whole);
  if (picture) {
    EXPECT_EQ(picture->width, 256u);
    EXPECT_EQ(picture->height, 256u);
    int worst = 0;
    const std::uint8_t green[4] = {40, 160, 90, 255};
    for (std::size_t i = 0; i < picture->pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(picture->pixels[i]) - int(green[i % 4])));
    EXPECT_LE(worst, 2) << "the Home picture is not the painting";
  }
  EXPECT_EQ(program->terminate(), 0);
}

// A file named on the command line, closed with Ctrl+W while its open shows only its line in
// the status bar (no document live, nothing of it drawn yet), is not opened after: the key is
// the open's Cancel then, as it is once a picture shows.
TEST_F(DocumentOpenWindow, AnOpenClosedBeforeItShowsAnythingLeavesNothing) {
  const auto painting = folder.path / "painting.quoril";
  write_layered_painting(painting);
  std::ofstream(hold).put('1');
  ASSERT_NO_FATAL_FAILURE(launch(painting, {{"QUORIL_HOLD_DOCUMENT_READ", hold.string()}}));
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return test::status_bar_progress(screen.display, window) > 0; }))
      << "the open showed no progress";
  click(600, 14);  // the menu bar's empty middle gives the window the keyboard
  shot("open_before_close");
  key("ctrl+w");
  // Gone while its read is still held: nothing else could have ended it.
  ASSERT_TRUE(eventually([&] { return test::status_bar_progress(screen.display, window) == 0; }))
      << "Ctrl+W left the open running";
  std::filesystem::remove(hold);
  settle();
  shot("open_closed");
  EXPECT_LT(screen.count(40, 160, 90), 100) << "the painting opened after all";
  EXPECT_EQ(run(display.name, "xdotool getwindowname " + window).find("painting"), std::string::npos);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
