// Opening a large painting as a user meets it: the document chosen in the Open panel shows at
// once, and the Home screen's picture of it, a composite of the whole canvas that takes
// seconds, is made on a worker while the window keeps answering and drawing. Set
// QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/records/doc_file.h"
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

bool home_picture_written(const std::filesystem::path& home) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->path().parent_path().filename() == "thumbs" && it->path().extension() == ".png") return true;
  return false;
}

struct DocumentOpenWindow : test::ProgramWindow {
  DocumentOpenWindow() : ProgramWindow("quoril-document-open-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
};

TEST_F(DocumentOpenWindow, ALargePaintingShowsAtOnceWhileItsHomePictureIsMadeAside) {
  const auto painting = folder.path / "painting.quoril";
  write_layered_painting(painting);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  click(640, 700);  // the empty part of the Home screen takes the keyboard
  key("ctrl+o");
  ASSERT_TRUE(answer_file_panel("Open", painting)) << "the Open panel never appeared";
  const auto chosen = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return screen.count(40, 160, 90) > 2000; })) << "the painting never showed";
  const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen);
  const bool picture_pending = !home_picture_written(program->home);
  std::printf("the painting showed %lld ms after the panel closed, %s its Home picture\n",
              static_cast<long long>(shown.count()), picture_pending ? "before" : "after");
  shot("painting_opened");
  // The picture was composited on the main thread before: the window stayed black until it was
  // written. A painting that shows while the picture is still being made did not wait for it,
  // however slow the machine; one that shows within 3 s is quick enough whatever the picture did.
  EXPECT_TRUE(picture_pending || shown < 3000ms) << "the painting waited for its Home picture";

  // Once most of the canvas shows, and while the picture is still being made (seconds), the window
  // answers the pointer: the menu titles light up under it in turn.
  ASSERT_TRUE(eventually([&] { return screen.count(40, 160, 90) > 15000; })) << "the canvas never filled in";
  shot("painting_whole");
  const auto frames = test::frames_while_pointer_sweeps(display.name, screen.display, window, 1200ms);
  test::expect_steady_frames(frames, 8, "the Home picture was made");
  EXPECT_TRUE(eventually([&] { return home_picture_written(program->home); })) << "the Home picture never arrived";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
