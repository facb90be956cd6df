// Quitting after an HD animation played, as a user does it in the real window (a private
// virtual display, synthetic input): play for four seconds, stop, then File > Quit or SIGTERM.
// Playback leaves frames being composited ahead on worker threads, each holding the document's
// tiles; the program must still end with status 0 and no crash report. Set QUORIL_TEST_SHOTS
// to a folder to keep screenshots.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/animation/timeline_host.h"
#include "app/panels/workspace_host.h"
#include "app/program_window.h"
#include "document/tile_grid.h"
#include "records/doc_file.h"
#include "tiles/tile.h"
#include "ui/commands/app_action.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kHdWidth = 1920, kHdHeight = 1080, kHdFrames = 96, kHdLayers = 1;
// File on the menu bar and its Quit entry, window points.
constexpr std::array<int, 2> kPlaybackFileMenu{28, 14};
constexpr std::array<int, 2> kQuitEntry{38, 384};

// One 256 x 256 opaque tile of diagonal bands, shifted by `phase` so that each frame differs.
TileRef banded_tile(App& app, std::uint32_t phase) {
  std::vector<std::uint8_t> pixels(std::size_t{256} * 256 * 4);
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 256; ++x) {
      const std::uint32_t band = ((x + y + phase * 23) / 32) % 4;
      std::uint8_t* p = &pixels[(std::size_t{y} * 256 + x) * 4];
      p[0] = std::uint8_t(60 + band * 50);
      p[1] = std::uint8_t(200 - band * 40);
      p[2] = std::uint8_t(90 + phase * 10);
      p[3] = 255;
    }
  return tile_from_pixels(app.store, pixels);
}

// A 1920 x 1080 animation, each frame its own drawing over the whole canvas: enough frames
// that four seconds of playback leave the frames after the stop still being composited ahead.
void write_hd_animation(const std::filesystem::path& path) {
  const std::uint64_t cells = std::uint64_t{(kHdWidth + 255) / 256} * ((kHdHeight + 255) / 256);
  DocFile file = test::blank_doc_file(kHdWidth, kHdHeight);
  for (std::uint64_t id = 0; id < kHdLayers; ++id) {
    LayerData layer;
    layer.id = id;
    layer.name = "Layer " + std::to_string(id + 1);
    layer.opacity = 0.8f;
    layer.tiles.assign(cells, test::solid_tile_blob(255, 255, 255));
    file.layers.push_back(std::move(layer));
  }
  file.active_layer = 0;
  test::write_animation(path, std::move(file), kHdFrames, [cells](App& app, std::uint32_t f) {
    DocumentLayers& layers = app.live->content.layers_state;
    for (std::uint32_t l = 0; l < layers.layers.size(); ++l) {
      const TileRef tile = banded_tile(app, f + l * 5);
      for (std::uint64_t c = 0; c < cells; ++c) set_layer_cell(layers.layers[l], c, tile);
    }
  });
}

struct QuitAfterPlaybackWindow : test::ProgramWindow {
  QuitAfterPlaybackWindow() : ProgramWindow("quoril-quit-after-playback") {}

  std::string crash_log() const {
    std::ifstream in(program->home / "config" / "quoril" / "crash.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The program's exit status once it ends, -1 when it is still running after `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(program->pid, &status, WNOHANG) == program->pid) {
        program->pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
};

TEST_F(QuitAfterPlaybackWindow, QuitThroughTheMenuOrBySigtermAfterPlayingEndsCleanly) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "hd.quoril";
  ASSERT_NO_FATAL_FAILURE(write_hd_animation(path));
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "File > Quit");
    ASSERT_NO_FATAL_FAILURE(start_with(path));
    std::this_thread::sleep_for(1s);
    key("Return");  // play
    std::this_thread::sleep_for(4s);
    shot(by_signal ? "hd_playing_signal" : "hd_playing_menu");
    // Stopped and quit at once, as a user does, while the frames after the stop are still
    // being made: no wait for the program to idle in between.
    if (by_signal) {
      test::run(display.name, "xdotool key --clearmodifiers Return");
      ::kill(program->pid, SIGTERM);
    } else {
      test::run(display.name, "xdotool key --clearmodifiers Return mousemove --window " + window + " " +
                                  std::to_string(kPlaybackFileMenu[0]) + " " + std::to_string(kPlaybackFileMenu[1]) +
                                  " click 1 sleep 0.3 mousemove --window " + window + " " + std::to_string(kQuitEntry[0]) +
                                  " " + std::to_string(kQuitEntry[1]) + " click 1");
    }
    const int status = wait_exit(30s);
    EXPECT_EQ(status, 0) << "the program did not end cleanly";
    const std::string log = crash_log();
    EXPECT_EQ(log.find("====="), std::string::npos) << "a crash report: " << log;
    program.reset();
  }
}

}  // namespace
}  // namespace quoril
