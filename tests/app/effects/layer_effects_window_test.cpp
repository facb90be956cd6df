// The layer effects editor as a user reaches it in the real window, on a private virtual
// display with synthetic input (xdotool): Layer > Layer Effects opens the editor, adding a
// drop shadow shows it on the canvas at once and it follows a slider while the slider is
// dragged, Cancel gives the canvas back exactly, and an
// applied shadow stays until one Undo removes it. The
// canvas is read back from the screen. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "tiles/tile_blob.h"
#include "records/doc_file.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::Screen;
using test::run;

// A green paper layer under a layer holding a red bar along its left edge (the active layer),
// clear of the editor, which opens over the middle: a drop shadow darkens the green beside it.
void write_square_on_green(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(256, 256);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.push_back(test::solid_tile_blob(0, 255, 0));
  doc.layers.push_back(std::move(paper));
  std::vector<std::uint8_t> pixels(std::size_t{kTileSize} * kTileSize * 4, 0);
  for (std::size_t y = 24; y < 200; ++y)
    for (std::size_t x = 4; x < 40; ++x) {
      std::uint8_t* p = &pixels[(y * kTileSize + x) * 4];
      p[0] = 255, p[3] = 255;
    }
  const TileBlob blob = pack_tile(pixels);
  LayerData mark;
  mark.id = 1;
  // Longer than the window is wide: the header cuts it to one line, and the rows stay put.
  mark.name = "Mark with a very long name that runs far past the width of the Layer Effects window";
  mark.tiles.emplace_back(std::vector<std::uint8_t>(blob.begin(), blob.end()));
  doc.layers.push_back(std::move(mark));
  doc.active_layer = 1;
  test::write_doc_file(path, std::move(doc));
}

// Window points of the Layer menu and its Layer Effects entry, and of the editor's Add
// Effect button and the Drop Shadow entry of its menu.
using test::kLayerMenu;
constexpr std::array<int, 2> kLayerEffectsItem{170, 96};
constexpr std::array<int, 2> kAddEffect{507, 210};
constexpr std::array<int, 2> kDropShadowItem{544, 226};
constexpr std::array<int, 2> kApply{818, 510};  // right-aligned, after Cancel
// The handle of the new drop shadow's Opacity slider (75%).
constexpr std::array<int, 2> kOpacityHandle{687, 344};
// A point on the red bar, clear of the editor.
constexpr std::array<int, 2> kRedBarDab{415, 450};

struct LayerEffectsWindow : test::ProgramWindow {
  LayerEffectsWindow() : ProgramWindow("quoril-layer-effects-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "square.quoril";
    write_square_on_green(path);
    start_with(path);
  }
};

TEST_F(LayerEffectsWindow, ADropShadowPreviewsCancelsAppliesAndUndoes) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto green = [&] { return screen.count(0, 255, 0); };
  ASSERT_TRUE(eventually([&] { return green() > 1000 && screen.count(255, 0, 0) > 100; })) << "the canvas shows";
  // The canvas is counted with the pointer over the menu bar: the brush outline follows a
  // pointer over the canvas.
  const auto pointer_away = [&] {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kLayerMenu[0]) + " " +
                                std::to_string(kLayerMenu[1]));
    settle();
  };
  pointer_away();
  const int plain = green();

  click(kLayerMenu[0], kLayerMenu[1]);
  std::this_thread::sleep_for(800ms);
  click(kLayerEffectsItem[0], kLayerEffectsItem[1]);
  std::this_thread::sleep_for(1s);
  shot("effects_open");
  const int before = green();  // with the editor over part of the canvas

  click(kAddEffect[0], kAddEffect[1]);
  std::this_thread::sleep_for(800ms);
  click(kDropShadowItem[0], kDropShadowItem[1]);
  EXPECT_TRUE(eventually([&] { return green() < before - 40; })) << "the shadow shows on the canvas";
  shot("effects_shadow");

  // While the Opacity handle is dragged to the track's left end (the button still held) the
  // shadow fades out.
  const int shadowed = green();
  run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kOpacityHandle[0]) + " " +
                        std::to_string(kOpacityHandle[1]) + " sleep 0.3 mousedown 1 sleep 0.2");
  for (int dx = 20; dx <= 160; dx += 20)
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kOpacityHandle[0] - dx) + " " +
                          std::to_string(kOpacityHandle[1]) + " sleep 0.1");
  EXPECT_TRUE(eventually([&] { return green() > shadowed + 40; })) << "the shadow follows the slider as it moves";
  shot("effects_shadow_dragged");
  run(display.name, "xdotool mouseup 1");
  settle();

  key("Escape");
  pointer_away();
  EXPECT_TRUE(eventually([&] { return green() == plain; })) << "Cancel gives the canvas back";
  shot("effects_cancelled");

  // Apply keeps the shadow; one Undo takes it away again.
  click(kLayerMenu[0], kLayerMenu[1]);
  std::this_thread::sleep_for(800ms);
  click(kLayerEffectsItem[0], kLayerEffectsItem[1]);
  std::this_thread::sleep_for(1s);
  click(kAddEffect[0], kAddEffect[1]);
  std::this_thread::sleep_for(800ms);
  click(kDropShadowItem[0], kDropShadowItem[1]);
  EXPECT_TRUE(eventually([&] { return green() < before - 40; }));
  click(kApply[0], kApply[1]);
  std::this_thread::sleep_for(1s);
  pointer_away();
  EXPECT_TRUE(eventually([&] { return green() > before && green() < plain - 40; })) << "the applied shadow stays";
  shot("effects_applied");
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  key("ctrl+z");
  pointer_away();
  EXPECT_TRUE(eventually([&] { return green() == plain; })) << "Undo removes the shadow in one step";
  shot("effects_undone");
}


// The recovery backup comes due while the editor is open (the interval shortened to its
// least): the editor stays open with its drop shadow, nothing is backed up meanwhile, and the
// backup runs once Apply has put the shadow in the document. The backup used to settle the
// document by cancelling the editor, the effect thrown away without a word.
struct LayerEffectsBackupWindow : test::ProgramWindow {
  LayerEffectsBackupWindow() : ProgramWindow("quoril-layer-effects-backup-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "square.quoril";
    write_square_on_green(path);
    program = std::make_unique<test::Program>(display.name, std::vector<std::string>{path.string()},
                                        std::vector<std::pair<std::string, std::string>>{{"MORVINEL_AUTOSAVE_SECS", "5"}});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    settle();
  }
  // The newest write time of the session's snapshots; none before the first.
  std::optional<std::filesystem::file_time_type> snapshot_written() const {
    std::optional<std::filesystem::file_time_type> newest;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(program->home / "config" / "quoril" / "autosave", ec))
      if (e.path().extension() == ".morvinel") newest = std::max(newest.value_or(e.last_write_time()), e.last_write_time());
    return newest;
  }
};

TEST_F(LayerEffectsBackupWindow, ABackupDueWhileTheEditorIsOpenLeavesItOpen) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto green = [&] { return screen.count(0, 255, 0); };
  ASSERT_TRUE(eventually([&] { return green() > 1000 && screen.count(255, 0, 0) > 100; })) << "the canvas shows";
  const auto pointer_away = [&] {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kLayerMenu[0]) + " " +
                                std::to_string(kLayerMenu[1]));
    settle();
  };
  // A dab on the red bar: the document has unsaved work for the backup to keep.
  click(kRedBarDab[0], kRedBarDab[1]);
  pointer_away();
  shot("backup_dab");
  const int plain = green();
  // The first backup of the unsaved work, before the editor opens.
  ASSERT_TRUE(eventually([&] { return snapshot_written().has_value(); })) << "the backup keeps the unsaved work";
  const auto first = snapshot_written();

  click(kLayerMenu[0], kLayerMenu[1]);
  std::this_thread::sleep_for(800ms);
  click(kLayerEffectsItem[0], kLayerEffectsItem[1]);
  std::this_thread::sleep_for(1s);
  const int before = green();
  click(kAddEffect[0], kAddEffect[1]);
  std::this_thread::sleep_for(800ms);
  click(kDropShadowItem[0], kDropShadowItem[1]);
  pointer_away();
  ASSERT_TRUE(eventually([&] { return green() < before - 40; })) << "the shadow shows on the canvas";
  const int shadowed = green();
  shot("backup_editor_open");

  // Past the interval and the pause in changes a due backup waits for, twice over.
  std::this_thread::sleep_for(16s);
  settle();
  shot("backup_due_editor_open");
  EXPECT_EQ(green(), shadowed) << "the editor is still open with its shadow";
  EXPECT_EQ(snapshot_written(), first) << "the backup waits for the editor";

  click(kApply[0], kApply[1]);
  std::this_thread::sleep_for(1s);
  pointer_away();
  EXPECT_TRUE(eventually([&] { return green() > before && green() < plain - 40; })) << "the applied shadow stays";
  EXPECT_TRUE(eventually([&] { return snapshot_written() != first; })) << "the backup runs once the editor closed";
  shot("backup_applied");
}

}  // namespace
}  // namespace quoril
