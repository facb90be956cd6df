// A close view's picture of graphic layers: which stacks it draws, that at one pixel per
// canvas pixel it gives the compositor's own result (layers below, the graphic layers' opacity
// and order), and that zoomed in an edge stays a screen pixel or two wide where the magnified
// canvas pixels make it a staircase as wide as the zoom.
#include <gtest/gtest.h>

#include <cstdlib>

#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/sharp_view.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/tile_grid.h"
#include "tiles/tile.h"
#include "vector/vector_node.h"

namespace quoril {
namespace {

constexpr std::uint32_t kW = 300, kH = 200;

VectorNodeRef polygon(std::uint64_t id, std::initializer_list<VectorPoint> pts, std::array<std::uint8_t, 4> fill,
                      std::optional<float> stroke = std::nullopt) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : pts) sp.anchors.push_back({p, p, p});
  sp.closed = !stroke;
  o.subpaths = {sp};
  AppearanceItem row;
  row.paint = SolidPaint{fill, std::nullopt, 1.0f};
  if (stroke) {
    row.kind = AppearanceRowKind::Stroke;
    row.width = *stroke;
  }
  o.appearance.rows = {row};
  return make_vector_node(std::move(o));
}

// Its tiles drawn as a document that mixes so draws them (`stored`: on the stored values).
Layer graphic_layer(std::uint64_t id, VectorNodeList nodes, const std::shared_ptr<TileStore>& store, float opacity = 1.0f,
                    bool stored = false) {
  const GridSize grid = grid_size_for_canvas(kW, kH);
  Layer layer;
  layer.id = id;
  layer.tiles.assign(grid.tile_count, nullptr);
  layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
  auto content = std::make_shared<GraphicContent>();
  content->nodes = std::move(nodes);
  layer.graphic = content;
  layer.opacity = opacity;
  render_vector_layer_tiles(layer, store, kW, kH, std::nullopt, {},
                            stored ? ColorMixing::StoredValues : ColorMixing::LinearLight);
  return layer;
}

// A raster layer of one colour, as the tiles store it (premultiplied, sRGB-encoded).
Layer paper(std::uint64_t id, const std::shared_ptr<TileStore>& store, std::array<std::uint8_t, 4> rgba) {
  const GridSize grid = grid_size_for_canvas(kW, kH);
  Layer layer;
  layer.id = id;
  std::vector<std::uint8_t> px(kTileBytes);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy(rgba.begin(), rgba.end(), px.begin() + std::ptrdiff_t(i));
  for (std::uint64_t c = 0; c < grid.tile_count; ++c) layer.tiles.push_back(tile_from_pixels(store, px));
  layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
  return layer;
}

SharpViewRequest request_for(const DocumentLayers& doc, PixelScale scale, std::uint32_t w, std::uint32_t h) {
  const auto run = sharp_view_run(doc);
  EXPECT_TRUE(run.has_value());
  SharpViewRequest r;
  r.width = w;
  r.height = h;
  r.scale = scale;
  if (!run) return r;
  for (std::uint64_t i : run->layers) r.layers.push_back({doc.layers[i].graphic, doc.layers[i].opacity});
  r.mixing = doc.color_mixing;
  if (run->shows_below) {
    DocumentLayers below = doc;
    for (std::size_t i = run->first(); i < below.layers.size(); ++i) below.layers[i].visible = false;
    ReferenceInputs in{&below, kW, kH, nullptr, nullptr, 0};
    in.cells = std::array<std::uint64_t, 4>{0, 0, 1, 0};
    r.below_rect = reference_composite_rect(in);
    r.below = std::make_shared<const std::vector<std::uint8_t>>(reference_composite(in).value());
  }
  return r;
}

TEST(SharpView, TheTopRunOfPlainGraphicLayersIsDrawnAndAnythingElseAboveKeepsThePixels) {
  auto store = make_tile_store(nullptr, 8);
  struct Case {
    const char* name;
    std::function<void(DocumentLayers&)> change;
    std::optional<std::vector<std::uint64_t>> run;
  };
  const std::vector<Case> cases{
      {"two graphic layers over paper", [](DocumentLayers&) {}, std::vector<std::uint64_t>{1, 2}},
      {"a raster layer on top", [&](DocumentLayers& d) { d.layers.push_back(paper(9, store, {0, 0, 0, 40})); }, std::nullopt},
      {"a hidden raster layer on top",
       [&](DocumentLayers& d) {
         d.layers.push_back(paper(9, store, {0, 0, 0, 40}));
         d.layers.back().visible = false;
       },
       std::vector<std::uint64_t>{1, 2}},
      {"the top one multiplies", [](DocumentLayers& d) { d.layers[2].blend_mode = BlendMode::Multiply; }, std::nullopt},
      {"the lower one multiplies", [](DocumentLayers& d) { d.layers[1].blend_mode = BlendMode::Multiply; },
       std::vector<std::uint64_t>{2}},
      {"the top one is clipped", [](DocumentLayers& d) { d.layers[2].clipped = true; }, std::nullopt},
      {"both in a half-opaque folder",
       [](DocumentLayers& d) {
         d.folders.push_back(FolderNode{.id = 5, .opacity = 0.5f});
         d.layers[1].folder = d.layers[2].folder = 5;
       },
       std::nullopt},
      {"both in a plain folder",
       [](DocumentLayers& d) {
         d.folders.push_back(FolderNode{.id = 5, .blend_mode = BlendMode::PassThrough});
         d.layers[1].folder = d.layers[2].folder = 5;
       },
       std::vector<std::uint64_t>{1, 2}},
  };
  for (const Case& c : cases) {
    DocumentLayers doc;
    doc.layers.push_back(paper(1, store, {255, 255, 255, 255}));
    doc.layers.push_back(graphic_layer(2, {polygon(1, {{10, 10}, {60, 10}, {60, 60}}, {0, 0, 255, 255})}, store));
    doc.layers.push_back(graphic_layer(3, {polygon(2, {{30, 30}, {90, 30}, {90, 90}}, {255, 0, 0, 255})}, store));
    c.change(doc);
    const auto run = sharp_view_run(doc);
    EXPECT_EQ(run.has_value(), c.run.has_value()) << c.name;
    if (run && c.run) {
      EXPECT_EQ(run->layers, *c.run) << c.name;
      EXPECT_TRUE(run->shows_below) << c.name;
    }
  }
}

// At 100 % the picture is the composite: paper under two translucent graphic layers, the
// upper one at half opacity over the lower, mixed in linear light or on the stored values,
// the objects within a layer as well as the layers.
TEST(SharpView, AtOnePixelACanvasPixelThePictureIsTheCompositorsComposite) {
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues}) {
    auto store = make_tile_store(nullptr, 8);
    DocumentLayers doc;
    doc.color_mixing = mixing;
    doc.layers.push_back(paper(1, store, {200, 180, 40, 255}));
    const bool stored = mixing == ColorMixing::StoredValues;
    doc.layers.push_back(
        graphic_layer(2, {polygon(1, {{10, 10}, {160, 20}, {60, 150}}, {0, 90, 255, 200})}, store, 1.0f, stored));
    doc.layers.push_back(
        graphic_layer(3, {polygon(2, {{40, 30}, {250, 60}, {90, 190}}, {255, 0, 40, 255}), polygon(3, {{20, 180}, {280, 12}}, {0, 0, 0, 255}, 1.0f)},
                      store, 0.5f, stored));
    const std::vector<std::uint8_t> composite = reference_composite({&doc, kW, kH, nullptr, nullptr, 0}).value();
    const std::vector<std::uint8_t> picture = render_sharp_view(request_for(doc, {}, kW, kH));
    ASSERT_EQ(picture.size(), composite.size());
    int worst = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) worst = std::max(worst, std::abs(int(picture[i]) - int(composite[i])));
    EXPECT_LE(worst, 2) << int(mixing);
  }
}

// A 1-unit black line from (20, 180) to (280, 12) on white paper, seen at 900 % from canvas
// point (100, 80) on: along each picture row the line's two edges, where the paper turns to
// black, take a few pixels between them (an edge this slanted crosses about two and a half
// pixels of a row), and its middle is black.
TEST(SharpView, ZoomedInALineKeepsEdgesOfAScreenPixel) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  doc.layers.push_back(paper(1, store, {255, 255, 255, 255}));
  doc.layers.push_back(graphic_layer(2, {polygon(1, {{20, 180}, {280, 12}}, {0, 0, 0, 255}, 1.0f)}, store));
  constexpr double kZoom = 9.0;
  constexpr std::uint32_t kSide = 400;
  const std::vector<std::uint8_t> picture = render_sharp_view(request_for(doc, {kZoom, -100 * kZoom, -80 * kZoom}, kSide, kSide));
  ASSERT_EQ(picture.size(), std::size_t(kSide) * kSide * 4);
  int rows = 0;
  for (std::uint32_t y = 0; y < kSide; y += 7) {
    int partial = 0, dark = 0, first = -1, last = -1;
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::uint8_t g = picture[(std::size_t(y) * kSide + x) * 4 + 1];
      dark += g < 20;
      partial += g >= 20 && g <= 235;
      if (g <= 235) last = int(x), first = first < 0 ? int(x) : first;
    }
    if (dark == 0 || first < 10 || last > int(kSide) - 10) continue;  // the line at the view's edge
    ++rows;
    EXPECT_LE(partial, 6) << "row " << y;  // magnified canvas pixels: 9 or more
    EXPECT_GE(dark, 8) << "row " << y;  // the line is 9 screen pixels across, more along a row
  }
  EXPECT_GT(rows, 20) << "the line crosses the view";
}

}  // namespace
}  // namespace quoril
