// A vector layer as a user meets it in the program: a document holding a graphic layer whose
// objects were stored without their pixels opens with the objects drawn over the raster
// layer below; Save As writes the objects without a picture of them, and the saved copy opens
// with the same objects drawn.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "app/program_harness.h"
#include "vector/vector_fixtures.h"
#include "vector/vector_wire.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

bool shell_run(const std::string& command) { return std::system(command.c_str()) == 0; }

using test::close_to;

// Where the canvas sits depends on the panels the last session left open: the window is
// searched for the colour instead. Counts the pixels of that colour on a 2-pixel grid.
int count_colour(Display* d, Window w, int r, int g, int b) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs)) return 0;
  XImage* image = XGetImage(d, w, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
  if (!image) return 0;
  int n = 0;
  for (int y = 0; y < attrs.height; y += 2)
    for (int x = 0; x < attrs.width; x += 2) n += close_to(XGetPixel(image, x, y) & 0xFFFFFF, r, g, b);
  XDestroyImage(image);
  return n;
}

// 300 x 200: a white raster layer under a graphic layer holding one red rectangle over the
// middle third, stored as a tree without pixels.
void write_vector_document(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(300, 200);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.assign(2, test::solid_tile_blob(255, 255, 255));
  doc.layers.push_back(std::move(paper));
  LayerData graphic;
  graphic.id = 1;
  graphic.name = "Graphic 1";
  graphic.tiles.resize(2);
  doc.layers.push_back(std::move(graphic));
  doc.active_layer = 1;
  doc.vector_trees = {VectorTreeEntry{1, 2, nodes_to_shadows({make_vector_node(test::filled_rectangle(1, 100, 60, 200, 140, {230, 20, 20, 255}))})}};
  test::write_doc_file(path, std::move(doc));
}

// Waits until the colour covers at least `least` grid points; returns the last count.
int wait_for_colour(Display* d, Window w, int r, int g, int b, int least) {
  int n = 0;
  for (int i = 0; i < 300 && n < least; ++i) {
    std::this_thread::sleep_for(100ms);
    n = count_colour(d, w, r, g, b);
  }
  return n;
}

TEST(VectorLayerProgram, OpensWithItsObjectsDrawnAndSavesThemToBeDrawnAgain) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!shell_run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  test::TempFolder folder("quoril-vector-program");
  const auto source = folder.path / "vector.quoril";
  write_vector_document(source);

  const auto saved = folder.path / "copy.quoril";
  {
    test::HomeProgram program({source.string()});
    const Window w = test::wait_for_main_window(x.display, program.pid);
    ASSERT_NE(w, 0u);
    // The object is a third of the canvas each way, and the paper shows around it.
    const int red = wait_for_colour(x.display, w, 230, 20, 20, 200);
    EXPECT_GE(red, 200);
    EXPECT_GE(count_colour(x.display, w, 255, 255, 255), red) << "the raster layer shows around the object";

    const std::string win = std::to_string(w);
    ASSERT_TRUE(shell_run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win));
    ASSERT_TRUE(shell_run("xdotool key --clearmodifiers ctrl+shift+s"));
    bool focused = false;
    for (int i = 0; i < 200 && !focused; ++i) {
      std::this_thread::sleep_for(100ms);
      focused = shell_run("xdotool search --name '^Save As$' >/dev/null && "
                    "xdotool windowfocus --sync $(xdotool search --name '^Save As$' | head -1) 2>/dev/null");
    }
    ASSERT_TRUE(focused) << "the Save As panel never took the focus";
    ASSERT_TRUE(shell_run("xdotool key ctrl+a && xdotool type '" + (folder.path / "copy").string() + "' && xdotool key Return"));
    for (int i = 0; i < 300 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(saved));
    std::this_thread::sleep_for(500ms);
    ::kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
  }

  // The saved file holds the object, not a picture of it: the open draws it again.
  auto decoded = decode_document_at_path(saved);
  ASSERT_TRUE(decoded) << decoded.error().display();
  ASSERT_EQ(decoded->record.vector_trees.size(), 1u);
  EXPECT_EQ(decoded->record.vector_trees[0].nodes.size(), 1u);
  ASSERT_EQ(decoded->record.layers.size(), 2u);
  for (const auto& tile : decoded->record.layers[1].tiles) EXPECT_FALSE(tile.has_value());

  test::HomeProgram again({saved.string()});
  const Window w = test::wait_for_main_window(x.display, again.pid);
  ASSERT_NE(w, 0u);
  EXPECT_GE(wait_for_colour(x.display, w, 230, 20, 20, 200), 200) << "the saved copy shows the object";
  ::kill(again.pid, SIGTERM);
  EXPECT_EQ(again.wait_exit(10s), 0);
}

}  // namespace
}  // namespace quoril
