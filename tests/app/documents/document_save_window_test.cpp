// Saving a large painting as a user meets it: after Save As the window keeps answering while
// the save composites the document for its thumbnails and writes it, and the
// Home screen's picture of the new file arrives when the file is written. Set QUORIL_TEST_SHOTS
// to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/home_thumbnails.h"
#include "app/program_window.h"
#include "io/raster/codecs.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/held_work.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Four 4096 x 4096 layers under partial opacity, the top one green: a small file whose
// whole-canvas composite on the CPU takes seconds.
void write_veiled_painting(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(4096, 4096);
  for (std::uint8_t i = 0; i < 4; ++i) {
    LayerData layer;
    layer.id = i;
    layer.name = "Layer " + std::to_string(i + 1);
    layer.opacity = i == 0 || i == 3 ? 1.0f : 0.5f;
    const auto blob = i == 3 ? test::solid_tile_blob(40, 160, 90) : test::solid_tile_blob(200, 40 * i, 30);
    layer.tiles.assign(16 * 16, blob);
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = 3;
  test::write_doc_file(path, std::move(doc));
}

// The Home picture file of `document` under the program's home folder, once it is whole.
std::optional<RgbaImage> saved_home_picture(const std::filesystem::path& home, const std::filesystem::path& document) {
  const std::string name = home_thumbnail_file_name(document);
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() != name) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto image = decode_codec_rgba(ImageFormat::Png, bytes, {}, false);
    if (image) return std::move(*image);
  }
  return std::nullopt;
}

// A running save dims the window (it takes no input away); green shows darker through it.
bool dimmed_green(int r, int g, int b) { return std::abs(r - 25) < 12 && std::abs(g - 100) < 16 && std::abs(b - 56) < 12; }

struct DocumentSaveWindow : test::ProgramWindow {
  DocumentSaveWindow() : ProgramWindow("quoril-document-save-window") {}
};

// The save's worker is held before its work while a file the test owns exists
// (QUORIL_HOLD_SAVE), so "the save still runs" is a state however fast the machine writes.
TEST_F(DocumentSaveWindow, TheWindowAnswersWhileALargePaintingSaves) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto painting = folder.path / "painting.quoril";
  const auto copy = folder.path / "copy.quoril";
  const auto hold = folder.path / "hold";
  write_veiled_painting(painting);
  start_with(painting, {{"QUORIL_HOLD_SAVE", hold.string()}});
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(40, 160, 90) > 15000; })) << "the painting never showed";
  settle();
  std::ofstream(hold).put('1');
  key("ctrl+shift+s");
  ASSERT_TRUE(answer_file_panel("Save As", copy)) << "the Save As panel never appeared";
  const auto saving = [&] {
    return test::count_window_points(screen.display, window, {300, 200, 680, 400}, dimmed_green) > 5000 &&
           !saved_home_picture(program->home, copy);
  };
  ASSERT_TRUE(eventually(saving)) << "the window never showed the save running";
  shot("painting_saving");
  ASSERT_NO_FATAL_FAILURE(test::expect_answered_while_held(
      display.name, window, test::zoom_steps(screen.display, window, dimmed_green), saving, "the painting was saved"));
  std::filesystem::remove(hold);
  std::optional<RgbaImage> picture;
  ASSERT_TRUE(eventually([&] { return (picture = saved_home_picture(program->home, copy)).has_value(); }))
      << "the saved file's Home picture never arrived";
  shot("painting_saved");
  EXPECT_TRUE(std::filesystem::exists(copy));
  // The picture is the painting reduced: its opaque green top layer covers it edge to edge.
  EXPECT_EQ(picture->width, 256u);
  EXPECT_EQ(picture->height, 256u);
  int worst = 0;
  const std::uint8_t green[4] = {40, 160, 90, 255};
  for (std::size_t i = 0; i < picture->pixels.size(); ++i)
    worst = std::max(worst, std::abs(int(picture->pixels[i]) - int(green[i % 4])));
  EXPECT_LE(worst, 2) << "the Home picture is not the painting";
  EXPECT_EQ(program->terminate(), 0);
}

// A save still held for a test when the window closes goes on, so a test that fails before it
// lets go never leaves the program waiting for it, and the file is written whole.
TEST_F(DocumentSaveWindow, AHeldSaveGoesOnWhenTheWindowCloses) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto painting = folder.path / "painting.quoril";
  const auto copy = folder.path / "copy.quoril";
  const auto hold = folder.path / "hold";
  test::write_solid_document(painting, 512, 512, 40, 160, 90);
  start_with(painting, {{"QUORIL_HOLD_SAVE", hold.string()}});
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(40, 160, 90) > 2000; })) << "the painting never showed";
  std::ofstream(hold).put('1');
  key("ctrl+shift+s");
  ASSERT_TRUE(answer_file_panel("Save As", copy)) << "the Save As panel never appeared";
  ASSERT_TRUE(eventually([&] {
    return test::count_window_points(screen.display, window, {300, 200, 680, 400}, dimmed_green) > 2000;
  })) << "the window never showed the save running";
  EXPECT_EQ(program->terminate(), 0) << "the program waited on the held save";
  EXPECT_TRUE(std::filesystem::exists(hold));
  EXPECT_EQ(test::first_stored_pixel(copy), (std::array<std::uint8_t, 4>{40, 160, 90, 255})) << "the save was not written";
}

// Save As "x.psd" writes the document as "x.psd.quoril" and says so in a notice over the
// window, rather than leaving the user to find that no Photoshop file was written.
TEST_F(DocumentSaveWindow, SaveAsWithAPsdNameSaysADocumentWasWritten) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto doc = folder.path / "poster.quoril";
  test::write_solid_document(doc, 256, 256, 255, 255, 255);
  start_with(doc);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The middle of the window, where a notice shows: the white canvas before.
  const auto light = [&] {
    return test::count_window_points(screen.display, window, {440, 300, 400, 200},
                                     [](int r, int g, int b) { return r + g + b > 600; });
  };
  const int before = light();
  key("ctrl+shift+s");
  ASSERT_TRUE(answer_file_panel("Save As", folder.path / "x.psd")) << "the Save As panel never appeared";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder.path / "x.psd.quoril"); }))
      << "the document was not written";
  EXPECT_FALSE(std::filesystem::exists(folder.path / "x.psd")) << "no Photoshop file is written by Save As";
  const bool said = eventually([&] { return light() < before * 3 / 4; });
  shot("save_as_psd_name");
  EXPECT_TRUE(said) << "no notice showed over the window: " << light() << " light points against " << before;
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
