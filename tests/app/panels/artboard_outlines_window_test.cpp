// The artboard outlines of a document opened from the command line into the Illustration
// workspace sit on the artboards from the document's first look and stay there: five
// artboards on a wide canvas, the active one drawn round a red rectangle of its exact size.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/tools/object_window_fixture.h"
#include "ui/appearance/artboards_panel.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

constexpr std::array<int, 3> kBoardRed{200, 30, 30};
constexpr std::array<int, 3> kBoardActiveOutline{0, 170, 255};

struct ArtboardOutlinesOpened : test::ObjectWindow {
  ArtboardOutlinesOpened() : ObjectWindow("quoril-artboard-outlines-opened") {}
  std::filesystem::path path = folder.path / "boards.quoril";
};

TEST_F(ArtboardOutlinesOpened, TheOutlinesSitOnTheArtboardsFromTheFirstLook) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  constexpr float kW = 3000, kH = 2000;
  constexpr std::array<float, 4> kActive{300, 200, 900, 600};
  test::write_paper_and_artwork(
      path, {make_vector_node(test::filled_rectangle(1, kActive[0], kActive[1], kActive[2], kActive[3],
                                                     {std::uint8_t(kBoardRed[0]), std::uint8_t(kBoardRed[1]), std::uint8_t(kBoardRed[2]), 255}))},
      2, std::uint32_t(kW), std::uint32_t(kH));
  ASSERT_FALSE(HasFatalFailure());
  {
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live && fake.app.live->content.carried);
    // Four quarters of the canvas, then the red rectangle's artboard, which a new artboard
    // leaves active.
    const std::array<std::array<float, 4>, 5> rects{{{150, 100, 1350, 900}, {1650, 100, 2850, 900},
                                                     {150, 1100, 1350, 1900}, {1650, 1100, 2850, 1900}, kActive}};
    for (std::size_t i = 0; i < rects.size(); ++i) {
      run_app_action(fake.app, artboard_edit_action(AddArtboard{}));
      Artboard b = fake.app.live->content.carried->record.advanced.deliverables.artboards.at(i);
      b.rect = rects[i];
      run_app_action(fake.app, artboard_edit_action(UpdateArtboard{false, i, b}));
    }
    test::save_in_place(fake.app);
  }
  launch(path);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The outline of the active artboard round the red rectangle, each read off the screen.
  // The canvas area of the 1280 x 800 window at (160, 100) on the root, left of the panels
  // (whose colour wheel holds the same red).
  constexpr std::array<int, 4> kCanvasOnRoot{500, 150, 1130, 870};
  const auto outline_on_red = [&]() -> std::optional<std::string> {
    const auto red = test::colour_box_on_root(screen.display, kBoardRed, kCanvasOnRoot);
    if (!red) return "no red rectangle shows";
    const std::array<int, 4> near{(*red)[0] - 80, (*red)[1] - 80, (*red)[2] + 80, (*red)[3] + 80};
    const auto outline = test::colour_box_on_root(screen.display, kBoardActiveOutline, near);
    if (!outline) return "no active outline near the red rectangle";
    for (int i = 0; i < 4; ++i)
      if (std::abs((*outline)[i] - (*red)[i]) > 3)
        return "the outline " + std::to_string((*outline)[0]) + "," + std::to_string((*outline)[1]) + " to " +
               std::to_string((*outline)[2]) + "," + std::to_string((*outline)[3]) + " is not on the red " +
               std::to_string((*red)[0]) + "," + std::to_string((*red)[1]) + " to " + std::to_string((*red)[2]) + "," +
               std::to_string((*red)[3]);
    return std::nullopt;
  };
  ASSERT_TRUE(test::eventually([&] { return test::colour_box_on_root(screen.display, kBoardRed, kCanvasOnRoot).has_value(); }))
      << "the document never showed";
  shot("artboard-outlines-first-look");
  EXPECT_EQ(outline_on_red(), std::nullopt) << "at the first look";
  std::this_thread::sleep_for(3s);
  shot("artboard-outlines-later");
  EXPECT_EQ(outline_on_red(), std::nullopt) << "seconds later";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
