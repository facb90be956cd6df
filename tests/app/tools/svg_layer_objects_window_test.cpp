// An Inkscape drawing's layers as a user meets them in the real window (a private virtual
// display, synthetic input): each layer group arrives as a layer, its children as objects of
// their own, so a drag with the Selection tool on one path moves that path alone, not the
// whole layer. The document saved afterwards holds the two layers, the dragged path moved and
// its neighbour where it was. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "vector/geometry/node_bounds.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Colours the interface does not use, to find the paths on the screen.
constexpr std::array<int, 3> kDragged{12, 200, 90}, kNeighbour{200, 40, 160}, kOtherLayer{30, 90, 210};
constexpr std::array<int, 2> kSwitchThisDocument{604, 486};
constexpr std::array<int, 2> kLayersTab{1075, 82};

// Two layers as Inkscape writes them: the first moved by its group's transform, the second
// translucent; each holds paths side by side.
constexpr const char* kTwoLayersSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg"
  xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" width="400" height="300" viewBox="0 0 400 300">
<rect width="400" height="300" fill="#ffffff"/>
<g inkscape:groupmode="layer" inkscape:label="Roads" id="layer1" transform="translate(20 10)">
  <path d="M 40 40 L 120 40 L 120 110 L 40 110 Z" fill="#0cc85a"/>
  <path d="M 200 40 L 280 40 L 280 110 L 200 110 Z" fill="#c828a0"/>
</g>
<g inkscape:groupmode="layer" inkscape:label="Water" id="layer2" style="opacity:0.9">
  <path d="M 60 200 L 340 200 L 340 260 L 60 260 Z" fill="#1e5ad2"/>
</g>
</svg>
)svg";

// The root-window box of the canvas's pixels showing `rgb` exactly, none when none do. Only
// the canvas is searched: the swatches show the selected path's colour too.
std::optional<std::array<int, 4>> canvas_colour_box(test::Screen& screen, const std::array<int, 3>& rgb) {
  return test::colour_box_on_root(screen.display, rgb, {250, 190, 1100, 840});
}

// The layers of a saved document: names, top-level objects, and each object's top edge by its
// fill's red channel.
struct Saved {
  std::vector<std::string> layers;
  std::vector<std::size_t> objects;
  std::map<int, float> top_by_red;
};
Saved saved_of(const std::filesystem::path& path) {
  test::FakeApp fake;
  Saved out;
  open_path(fake.app, path, OpenedBy::Command);
  if (!fake.app.live) return out;
  for (const Layer& layer : fake.app.live->content.layers_state.layers) {
    if (!layer.graphic) continue;
    out.layers.push_back(layer.name);
    out.objects.push_back(layer.graphic->nodes.size());
    for (const VectorNodeRef& n : layer.graphic->nodes)
      if (const VectorObject* o = n->object(); o && !o->appearance.rows.empty())
        if (const auto* solid = std::get_if<SolidPaint>(&o->appearance.rows[0].paint))
          if (const auto b = object_bounds(*o, o->transform)) out.top_by_red[solid->rgba[0]] = (*b)[1];
  }
  return out;
}

struct SvgLayerObjectsWindow : test::ProgramWindow {
  SvgLayerObjectsWindow() : ProgramWindow("quoril-svg-layer-objects") {}
};

TEST_F(SvgLayerObjectsWindow, ADragOnOnePathOfALayerMovesThatPathAlone) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto svg = folder.path / "map.svg";
  const auto saved = folder.path / "map.quoril";
  test::write_text(svg, kTwoLayersSvg);
  const Saved opened = saved_of(svg);
  EXPECT_EQ(opened.layers, (std::vector<std::string>{"Vector 1", "Roads", "Water"})) << "the layer groups are not layers";
  EXPECT_EQ(opened.objects, (std::vector<std::size_t>{1, 2, 1})) << "a layer's paths are not its objects";

  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{svg.string()});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return canvas_colour_box(screen, kDragged).has_value(); })) << "the path never showed";
  shot("svg_layers_opened");
  click(test::kVectorModeButton[0], test::kVectorModeButton[1]);
  if (!program->settle(display.pid, 2s)) std::this_thread::sleep_for(300ms);
  click(kSwitchThisDocument[0], kSwitchThisDocument[1]);
  std::this_thread::sleep_for(300ms);
  const auto dragged = canvas_colour_box(screen, kDragged), neighbour = canvas_colour_box(screen, kNeighbour);
  ASSERT_TRUE(dragged && neighbour) << "the paths left the screen";

  key("v");  // the Selection tool
  const auto to_window = [&](int root_x, int root_y) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(screen.display, DefaultRootWindow(screen.display), std::stoul(window), root_x, root_y, &x, &y,
                          &child);
    return std::array<int, 2>{x, y};
  };
  const auto from = to_window(((*dragged)[0] + (*dragged)[2]) / 2, ((*dragged)[1] + (*dragged)[3]) / 2);
  click(from[0], from[1]);  // picks the path, its layer becoming the active one
  drag(from[0], from[1], from[0], from[1] + 60);
  // The two paths' tops lay level: the pressed one's now lies below its neighbour's, however
  // the view settles meanwhile.
  EXPECT_EQ((*dragged)[1], (*neighbour)[1]);
  EXPECT_TRUE(eventually([&] {
    const auto moved = canvas_colour_box(screen, kDragged), stayed = canvas_colour_box(screen, kNeighbour);
    return moved && stayed && (*moved)[1] > (*stayed)[1] + 20;
  })) << "the pressed path did not move apart from its neighbour";
  click(kLayersTab[0], kLayersTab[1]);  // the Layers panel lists the file's layers
  std::this_thread::sleep_for(300ms);
  shot("svg_layers_dragged");

  key("ctrl+shift+a");
  key("ctrl+s");
  ASSERT_TRUE(answer_file_panel("Save As", saved)) << "no save panel";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(saved); })) << "nothing was saved";
  std::this_thread::sleep_for(500ms);
  const Saved after = saved_of(saved);
  EXPECT_EQ(after.layers, opened.layers);
  EXPECT_EQ(after.objects, opened.objects);
  ASSERT_EQ(after.top_by_red.size(), 4u);
  EXPECT_GT(after.top_by_red.at(kDragged[0]), opened.top_by_red.at(kDragged[0]) + 10) << "the dragged path is where it was";
  EXPECT_EQ(after.top_by_red.at(kNeighbour[0]), opened.top_by_red.at(kNeighbour[0])) << "its neighbour moved";
  EXPECT_EQ(after.top_by_red.at(kOtherLayer[0]), opened.top_by_red.at(kOtherLayer[0])) << "the other layer moved";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
