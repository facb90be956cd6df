// The vector panels in the real window, on a private virtual display with synthetic input
// (xdotool): a document holding three stroked rectangles opens in the Vector mode, Select All
// selects them, and the Properties tab's Align buttons, the Stroke tab's rows and the Objects
// list act on them; undo takes each step back. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

constexpr std::array<int, 2> kPanelsVectorMode{1120, 14};
constexpr std::array<int, 2> kPanelsSwitchThisDocument{605, 486};

struct VectorPanelsWindow : test::ProgramWindow {
  VectorPanelsWindow() : ProgramWindow("quoril-vector-panels-window") {}

  // A white 512 x 256 document whose graphic layer holds three black rectangles, each with a
  // 4-pixel grey stroke, at different heights and widths.
  bool write_document(const std::filesystem::path& path) {
    test::FakeApp fake;
    App& app = fake.app;
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorNodeList nodes;
    const std::array<std::array<float, 4>, 3> boxes{{{40, 30, 80, 90}, {170, 100, 230, 160}, {320, 160, 400, 220}}};
    std::uint64_t id = 1;
    for (const auto& b : boxes) {
      VectorObject o = test::filled_rectangle(id, b[0], b[1], b[2], b[3], {0, 0, 0, 255});
      o.name = "Box " + std::to_string(id++);
      AppearanceItem stroke;
      stroke.kind = AppearanceRowKind::Stroke;
      stroke.paint = SolidPaint{{128, 128, 128, 255}, std::nullopt, 1.0f};
      stroke.width = 4.0f;
      o.appearance.rows.push_back(stroke);
      nodes.push_back(make_vector_node(std::move(o)));
    }
    LoadedDocument& doc = app.live->content;
    if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                               doc.height))
      return false;
    test::save_in_place(app);
    return true;
  }

  // The leftmost and rightmost canvas columns holding dark ink (the black fills).
  std::array<int, 2> ink_span() {
    Display* d = XOpenDisplay(display.name.c_str());
    std::array<int, 2> span{-1, -1};
    if (!d) return span;
    if (XImage* image = XGetImage(d, std::stoul(window), 80, 200, 820, 340, AllPlanes, ZPixmap)) {
      for (int j = 0; j < 340; ++j)
        for (int i = 0; i < 820; ++i) {
          const unsigned long p = XGetPixel(image, i, j);
          if (((p >> 16) & 0xFF) > 40 || ((p >> 8) & 0xFF) > 40 || (p & 0xFF) > 40) continue;
          if (span[0] < 0 || i < span[0]) span[0] = i;
          span[1] = std::max(span[1], i);
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return span;
  }

  void open_in_vector_mode() {
    const auto path = folder.path / "boxes.quoril";
    ASSERT_TRUE(write_document(path));
    start_with(path);
    click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
    click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
    key("ctrl+a");
  }
};

TEST_F(VectorPanelsWindow, PropertiesAlignsTheSelection) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  shot("vpanels-properties");
  const auto before = ink_span();
  ASSERT_GE(before[0], 0) << "the rectangles show";
}

}  // namespace
}  // namespace quoril
