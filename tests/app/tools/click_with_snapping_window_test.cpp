// A plain click with the Selection tool while Snap to Grid is on, as a user meets it in the
// real window (a private virtual display, synthetic input): an SVG opened, its object clicked
// once without moving, deselected, and the document saved. The saved object is where the SVG
// put it and the click left no undo step, though the object's box lies a few pixels off the
// grid. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "edit/undo_history.h"
#include "settings/settings.h"
#include "settings/settings_folder.h"
#include "vector/geometry/node_bounds.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/mode_switch.h"

namespace quoril {
namespace {

using test::eventually;

// A colour the interface does not use, to find the object on the screen.
constexpr std::array<int, 3> kObjectColour{12, 200, 90};

// A 400 x 300 drawing of one rectangle whose edges lie 2.3 and 2.7 pixels past the 64-pixel
// grid's lines: a box snapped onto the grid moves.
constexpr const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
<rect width="400" height="300" fill="#ffffff"/>
<path d="M 66.3 66.7 L 166.3 66.7 L 166.3 146.7 L 66.3 146.7 Z" fill="#0cc85a"/>
</svg>
)";

// The root-window box of the pixels showing `rgb` exactly, none when none do.
std::optional<std::array<int, 4>> colour_box_on_screen(test::Screen& screen, const std::array<int, 3>& rgb) {
  return test::colour_box_on_root(screen.display, rgb);
}

// The first object of the document's graphic layers with its bounds, and the undo steps.
struct Artwork {
  std::optional<BoundsRect> bounds;
  std::size_t steps = 0;
};
Artwork artwork_of(const std::filesystem::path& path) {
  test::FakeApp fake;
  Artwork out;
  open_path(fake.app, path, OpenedBy::Command);
  if (!fake.app.live) return out;
  out.steps = fake.app.live->content.undo_history ? fake.app.live->content.undo_history->undo.size() : 0;
  for (const Layer& layer : fake.app.live->content.layers_state.layers) {
    if (!layer.graphic) continue;
    for (const VectorNodeRef& n : layer.graphic->nodes)
      if (const VectorObject* o = n->object(); o && !out.bounds && o->subpaths.size() == 1 &&
                                               o->subpaths[0].anchors.size() == 4)
        if (const auto b = object_bounds(*o, o->transform); b && (*b)[2] - (*b)[0] < 200) out.bounds = b;
  }
  return out;
}

struct ClickWithSnappingWindow : test::ProgramWindow {
  ClickWithSnappingWindow() : ProgramWindow("quoril-click-snapping") {}
};

TEST_F(ClickWithSnappingWindow, AClickWithSnapToGridOnMovesNothingAndRecordsNoStep) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto svg = folder.path / "drawing.svg";
  const auto saved = folder.path / "saved.quoril";
  test::write_text(svg, kSvg);
  // What the program makes of the file without a click: the object's place and the steps.
  const Artwork opened = artwork_of(svg);
  ASSERT_TRUE(opened.bounds) << "the SVG's rectangle did not open";

  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{svg.string()},
                                            std::vector<std::pair<std::string, std::string>>{},
                                            [](const std::filesystem::path& settings_folder) {
                                              ScopedSettingsFolder scope(settings_folder);
                                              AppSettings settings;
                                              settings.vector_snap = SnapOptions{false, false, true, false};
                                              settings.grid_spacing = 64;
                                              ASSERT_TRUE(save_settings(settings));
                                            });
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return colour_box_on_screen(screen, kObjectColour).has_value(); }))
      << "the object never showed";
  shot("click_snap_opened");
  ASSERT_TRUE(test::switch_this_document(*this, screen.display, test::kVectorModeButton, "vector"));
  shot("click_snap_mode");
  const auto box = colour_box_on_screen(screen, kObjectColour);
  ASSERT_TRUE(box) << "the object left the screen";

  key("v");  // the Selection tool
  int x = 0, y = 0;
  {
    Window child = 0;
    XTranslateCoordinates(screen.display, DefaultRootWindow(screen.display), std::stoul(window), ((*box)[0] + (*box)[2]) / 2,
                          ((*box)[1] + (*box)[3]) / 2, &x, &y, &child);
  }
  click(x, y);  // one click on the object, no motion
  shot("click_snap_clicked");
  key("ctrl+shift+a");  // deselect
  key("ctrl+s");
  ASSERT_TRUE(answer_file_panel("Save As", saved)) << "no save panel";
  if (!eventually([&] { return std::filesystem::exists(saved); })) {
    // What the window showed instead (a prompt, a notice, the panel again) is the clue.
    shot("click_snap_not_saved");
    FAIL() << "nothing was saved; the windows shown: "
           << test::run(display.name, "xdotool search --onlyvisible --name . getwindowname %@ | tr '\\n' '|'")
           << "; the folder holds: " << test::run(display.name, "ls -a '" + folder.path.string() + "' | tr '\\n' ' '");
  }
  // The save puts the file in place whole (a rename): once there it reads back whole.
  const Artwork after = artwork_of(saved);
  ASSERT_TRUE(after.bounds) << "the saved file lost the rectangle";
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*after.bounds)[i], (*opened.bounds)[i], 0.01f) << "bound " << i << " moved";
  EXPECT_EQ(after.steps, opened.steps) << "the click recorded an undo step";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
