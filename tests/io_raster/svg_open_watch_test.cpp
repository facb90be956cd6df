// An SVG's open tells its watch of the document once it is built and before its vector
// layers' tiles are drawn (the window shows the page meanwhile): the layers then hold their
// artwork and no tiles; afterwards the tiles and what the layers record of them agree, and a
// watch that stops the open leaves no document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "canvas/cpu/vector_raster.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "io/raster/svg_import.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

TEST(SvgOpenWatch, SeesTheLayersBeforeTheirTilesAndCanStopTheOpen) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quoril-svg-open-watch-" + std::to_string(getpid()) + ".svg");
  // Two shapes over tiles of their own on a page of several tiles each way.
  std::ofstream(file) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"600\">"
                         "<rect x=\"10\" y=\"10\" width=\"200\" height=\"200\" fill=\"#f80\"/>"
                         "<circle cx=\"700\" cy=\"450\" r=\"100\" fill=\"#08f\"/></svg>";
  auto store = make_tile_store(nullptr, kMinCachePages);
  std::size_t graphic_layers = 0;
  auto opened = open_svg_document(store, file, SvgOutlineStrokes::No, [&](const LoadedDocument& doc,
                                                                           std::span<const std::shared_ptr<const PreparedVectorArtwork>> artwork) {
    EXPECT_EQ(artwork.size(), doc.layers_state.layers.size());
    for (std::size_t i = 0; i < doc.layers_state.layers.size() && i < artwork.size(); ++i) {
      const Layer& layer = doc.layers_state.layers[i];
      if (!layer.graphic) continue;
      ++graphic_layers;
      EXPECT_FALSE(layer.graphic->nodes.empty());
      EXPECT_EQ(layer.occupancy.present, 0u) << "tiles were drawn before the watch";
      // The artwork the tiles are drawn from next, made ready for a picture of the page too.
      if (!artwork[i]) {
        ADD_FAILURE() << "layer " << i << " has no artwork to draw from";
        continue;
      }
      EXPECT_EQ(artwork[i]->graphic, layer.graphic);
      EXPECT_FALSE(artwork[i]->items.empty());
    }
    return true;
  });
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_GT(graphic_layers, 0u);
  const DocumentLayers& doc = opened->content.layers_state;
  for (const Layer& layer : doc.layers) {
    if (!layer.graphic) continue;
    EXPECT_EQ(layer.occupancy, tile_occupancy(layer.tiles, doc.tiles_across)) << "the layer's record of its tiles is stale";
    // The square's tile and the circle's, apart on the page.
    EXPECT_GE(layer.occupancy.present, 2u);
  }

  auto stopped = open_svg_document(store, file, SvgOutlineStrokes::No, [](const LoadedDocument&, auto) { return false; });
  std::filesystem::remove(file);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "the open was cancelled");
}

}  // namespace
}  // namespace quoril
