// The Mesh Warp grid row of the options bar in the real window, on a private virtual display
// with synthetic input (xdotool): while a mesh is open each count says it waits for the next
// mesh, and a click on one leaves the open mesh alone. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "records/doc_file.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

// Window points of the tool strip's Mesh Warp group and that group's Mesh Warp entry; the grid row's "3 × 3" and "9 × 9"; the mesh's Cancel button over the canvas.
constexpr std::array<int, 2> kMeshWarpButton{21, 719};
constexpr std::array<int, 2> kMeshWarpEntry{96, 718};
constexpr std::array<int, 2> kGridThree{355, 41};
constexpr std::array<int, 2> kGridNine{436, 41};
constexpr std::array<int, 2> kMeshCancel{666, 100};
// Where the hover text of a grid count opens (x, y, width, height), under the options bar.
constexpr std::array<int, 4> kGridHoverBand{370, 48, 240, 16};
// A row across the canvas between the mesh's first two rows of points (x, y, width).
constexpr std::array<int, 3> kMeshScanRow{350, 338, 620};

struct MeshGridWindow : test::ProgramWindow {
  MeshGridWindow() : ProgramWindow("quoril-mesh-grid-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    DocFile doc = test::blank_doc_file(256, 256);
    LayerData layer;
    layer.name = "Layer 1";
    layer.tiles = {test::solid_tile_blob(255, 255, 255)};
    doc.layers.push_back(std::move(layer));
    const auto path = folder.path / "mesh.quoril";
    test::write_doc_file(path, std::move(doc));
    start_with(path);
  }

};

TEST_F(MeshGridWindow, CountsWaitForTheNextMeshAndSaySo) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto choose_mesh_warp = [&] {
    click(kMeshWarpButton[0], kMeshWarpButton[1]);
    click(kMeshWarpEntry[0], kMeshWarpEntry[1]);
  };
  // The mesh's columns of grid lines crossing the scan row: runs of its blue lines.
  const auto mesh_columns = [&] {
    int runs = 0;
    bool in_line = false;
    for (int x = kMeshScanRow[0]; x < kMeshScanRow[0] + kMeshScanRow[2]; ++x) {
      const bool blue = test::count_window_points(screen.display, window, {x, kMeshScanRow[1], 1, 1}, [](int r, int g, int b) {
                          return b > 180 && r < 160 && b - r > 60;
                        }) > 0;
      if (blue && !in_line) ++runs;
      in_line = blue;
    }
    return runs;
  };
  const auto light_text = [&] {
    return test::count_window_points(screen.display, window, kGridHoverBand,
                                     [](int r, int g, int b) { return r > 110 && g > 110 && b > 110; });
  };

  // Choosing Mesh Warp opens a mesh of the default 5 x 5 points.
  choose_mesh_warp();
  ASSERT_TRUE(eventually([&] { return mesh_columns() == 5; })) << "a 5 x 5 mesh opens, got " << mesh_columns();
  shot("mesh_grid_row");

  // While it is open every count says it waits for the next mesh, and a click on 9 leaves
  // the open mesh as it is (it is not committed behind the user's back).
  const int before = light_text();
  hover(kGridThree[0], kGridThree[1]);
  EXPECT_TRUE(eventually([&] { return light_text() > before + 20; })) << "the count's hover text opens";
  shot("mesh_grid_hover_while_open");
  click(kGridNine[0], kGridNine[1]);
  EXPECT_EQ(mesh_columns(), 5) << "the open mesh stays, on its grid";
  shot("mesh_grid_nine_while_open");

  // Cancel still closes the mesh.
  click(kMeshCancel[0], kMeshCancel[1]);
  EXPECT_TRUE(eventually([&] { return mesh_columns() == 0; })) << "Cancel closes the mesh";
}

}  // namespace
}  // namespace quoril
