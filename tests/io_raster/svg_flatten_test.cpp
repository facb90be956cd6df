// Flattening the parts of an SVG export that viewers would blend differently from the canvas:
// which parts are found, the picture pixel that a viewer's source-over turns into the canvas
// colour, and rsvg-convert showing a flattened translucent overlap as the canvas composites it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "canvas/cpu/vector_layer_tiles.h"
#include "color/adjustment_layer.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "effects/layer_effect_entries.h"
#include "io/raster/codecs.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/layered_export.h"
#include "io/raster/svg_document.h"
#include "io/raster/svg_flatten.h"
#include "io_raster/raster_fixtures.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

constexpr std::uint32_t kW = 80, kH = 60;

VectorNodeRef rect(std::uint64_t id, float x0, float y0, float x1, float y1, std::array<std::uint8_t, 4> rgba,
                   BlendMode blend = BlendMode::Normal) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x1, y1}, VectorPoint{x0, y1}})
    sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths = {sp};
  AppearanceItem fill;
  fill.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  o.appearance.rows = {fill};
  o.appearance.blend = blend;
  return make_vector_node(std::move(o));
}

VectorNodeRef group(std::uint64_t id, VectorNodeList children, float opacity) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.opacity = opacity;
  return make_vector_node(std::move(g));
}

// A document of one graphic layer (over a white pixel layer when `paper`), drawn into its
// tiles as the editing commands keep it, and its layers rendered as the SVG export renders them.
struct Sheet {
  std::uint32_t width, height;
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc;
  std::vector<std::size_t> order;
  std::vector<ExportLayerPixels> rendered;

  Sheet(VectorNodeList nodes, bool paper, float layer_opacity = 1.0f, std::uint32_t w = kW, std::uint32_t h = kH)
      : width(w), height(h), doc(build_new_document(store, w, h, std::nullopt)) {
    if (paper) {
      DecodedImage white;
      white.width = w, white.height = h;
      white.pixels.assign(std::size_t{w} * h * 4, 255);
      add_image_layer_to_document(doc, store, w, h, white, "Paper");
    }
    Layer& shapes = doc.layers[add_graphic_layer(doc)];
    shapes.opacity = layer_opacity;
    shapes.graphic = std::make_shared<const GraphicContent>(GraphicContent{std::move(nodes)});
    render_vector_layer_tiles(shapes, store, w, h, std::nullopt);
    shapes.occupancy = tile_occupancy(shapes.tiles, doc.tiles_across);
    for (const std::size_t i : exported_layer_indices(doc)) {
      auto layer = render_svg_export_layer(doc, i, w, h);
      if (!layer) {
        ADD_FAILURE() << layer.error();
        continue;
      }
      order.push_back(i);
      rendered.push_back(std::move(*layer));
    }
  }
  std::vector<SvgFlattenUnit> units() const { return svg_flatten_units(doc, order, rendered, width, height, false); }
};

TEST(SvgFlatten, FindsThePartsWhoseLookDependsOnTheBlending) {
  const std::array<std::uint8_t, 4> red{220, 30, 30, 255}, blue_half{30, 60, 220, 128}, green{40, 180, 60, 255};
  struct Case {
    const char* what;
    VectorNodeList nodes;
    bool paper = false;
    float layer_opacity = 1.0f;
    std::vector<std::optional<std::size_t>> parts;  // the node of each part found; none: the layer
  };
  const std::vector<Case> cases = {
      {"a lone translucent shape over the empty background", {rect(1, 10, 10, 40, 40, blue_half)}},
      {"a translucent shape over the paper layer", {rect(1, 10, 10, 40, 40, blue_half)}, true, 1.0f, {0}},
      {"a translucent shape over another of its layer",
       {rect(1, 5, 5, 30, 30, red), rect(2, 20, 20, 50, 50, blue_half)}, false, 1.0f, {1}},
      {"a translucent shape beside another", {rect(1, 5, 5, 20, 20, red), rect(2, 40, 30, 70, 50, blue_half)}},
      {"an opaque shape over a translucent one", {rect(1, 5, 5, 30, 30, blue_half), rect(2, 20, 20, 50, 50, red)}},
      {"a group's opacity over its overlapping children",
       {group(3, {rect(1, 5, 5, 30, 30, red), rect(2, 20, 20, 50, 50, green)}, 0.5f)}, false, 1.0f, {0}},
      {"a group's opacity over children apart",
       {group(3, {rect(1, 5, 5, 20, 20, red), rect(2, 40, 30, 70, 50, green)}, 0.5f)}},
      {"a blend mode over other paint",
       {rect(1, 5, 5, 30, 30, red), rect(2, 20, 20, 50, 50, green, BlendMode::Multiply)}, false, 1.0f, {1}},
      {"a blend mode over nothing", {rect(1, 20, 20, 50, 50, green, BlendMode::Multiply)}},
      {"a translucent layer over overlapping shapes",
       {rect(1, 5, 5, 30, 30, red), rect(2, 20, 20, 50, 50, green)}, false, 0.5f, {std::nullopt}},
      {"a translucent layer over the paper", {rect(1, 5, 5, 30, 30, red)}, true, 0.5f, {std::nullopt}},
  };
  for (const Case& c : cases) {
    const Sheet sheet(c.nodes, c.paper, c.layer_opacity);
    const auto units = sheet.units();
    std::vector<std::optional<std::size_t>> parts;
    for (const SvgFlattenUnit& unit : units) {
      EXPECT_EQ(unit.layer, sheet.order.size() - 1) << c.what << ": the graphic layer is the top one";
      parts.push_back(unit.node);
    }
    EXPECT_EQ(parts, c.parts) << c.what;
    // The note's offer, judged before anything is rendered, agrees.
    EXPECT_EQ(svg_flatten_offered(sheet.doc, kW, kH, false), !c.parts.empty()) << c.what;
  }
  // A page colour written under the artwork is paint a lone translucent shape lies over.
  const Sheet lone({rect(1, 10, 10, 40, 40, blue_half)}, false);
  EXPECT_EQ(svg_flatten_units(lone.doc, lone.order, lone.rendered, kW, kH, true).size(), 1u);
  EXPECT_TRUE(svg_flatten_offered(lone.doc, kW, kH, true));
}

// A document mixing on its stored values blends translucent paint and the modes SVG names as
// viewers do, so those stay as they are; a mode SVG has no name for (drawn as Normal there) and
// an adjustment layer (left out of an SVG) still read differently, and flattening draws them.
TEST(SvgFlatten, AStoredValuesDocumentFlattensWhatViewersCannotDraw) {
  struct Case {
    const char* what;
    float opacity;
    BlendMode blend;
    bool adjustment;  // an Invert layer on top
    std::size_t parts;
  };
  const Case cases[] = {
      {"a translucent layer", 0.5f, BlendMode::Normal, false, 0},
      {"a mode SVG names", 1.0f, BlendMode::Multiply, false, 0},
      {"a translucent layer in a mode SVG names", 0.5f, BlendMode::Difference, false, 0},
      {"a mode SVG has no name for", 1.0f, BlendMode::LinearDodge, false, 1},
      {"an adjustment layer", 1.0f, BlendMode::Normal, true, 1},
      {"both", 0.5f, BlendMode::LinearDodge, true, 2},
  };
  for (const Case& c : cases) {
    for (const ColorMixing mixing : {ColorMixing::StoredValues, ColorMixing::LinearLight}) {
      const Sheet sheet({rect(1, 10, 10, 40, 40, {220, 30, 30, 255})}, true, c.opacity);
      DocumentLayers doc = sheet.doc;
      doc.color_mixing = mixing;
      doc.layers.back().blend_mode = c.blend;
      if (c.adjustment) {
        Layer& invert = doc.layers[add_raster_layer(doc, doc.layers.size() - 1)];
        invert.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});
      }
      const auto order = exported_layer_indices(doc, AdjustmentLayers::Keep);
      const auto units = flatten_units_before_render(doc, order, kW, kH, false);
      // In linear light everything over the paper but the plain opaque layer reads darker.
      const bool linear_mixes = c.opacity < 1.0f || c.blend != BlendMode::Normal || c.adjustment;
      if (mixing == ColorMixing::StoredValues) EXPECT_EQ(units.size(), c.parts) << c.what;
      else EXPECT_EQ(!units.empty(), linear_mixes) << c.what << " in linear light";
      EXPECT_EQ(svg_flatten_offered(doc, kW, kH, false), !units.empty()) << c.what;
    }
  }
}

// The picture pixel, composited by a viewer (Normal, straight sRGB values) onto what lies
// below, gives the canvas colour back: exactly over an opaque or empty backdrop, within
// rounding over a translucent one; where the part changed nothing it is transparent.
TEST(SvgFlatten, APicturePixelComposesIntoTheCanvasColour) {
  using Px = std::array<std::uint8_t, 4>;
  const auto over = [](const Px& src, const Px& dst) {
    const float sa = src[3] / 255.0f, da = dst[3] / 255.0f, a = sa + da * (1 - sa);
    Px out{0, 0, 0, static_cast<std::uint8_t>(std::lround(a * 255))};
    for (int c = 0; c < 3 && a > 0; ++c)
      out[c] = static_cast<std::uint8_t>(std::lround((src[c] * sa + dst[c] * da * (1 - sa)) / a));
    return out;
  };
  struct Case {
    Px target, below;
  };
  for (const Case& c : {Case{{111, 41, 28, 255}, {220, 30, 30, 255}}, Case{{30, 60, 220, 128}, {0, 0, 0, 0}},
                        Case{{150, 90, 60, 200}, {200, 40, 40, 120}}, Case{{255, 255, 255, 255}, {255, 255, 255, 255}},
                        Case{{10, 200, 90, 255}, {90, 90, 90, 64}}}) {
    const Px pixel = svg_flat_pixel(c.target, c.below);
    const Px seen = over(pixel, c.below);
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(std::abs(seen[k] - c.target[k]), c.below[3] == 255 || c.below[3] == 0 ? 0 : 2)
          << "channel " << k << " of target " << int(c.target[0]) << "," << int(c.target[3]);
    if (c.target == c.below) EXPECT_EQ(pixel[3], 0) << "an unchanged pixel is left to what lies below";
  }
}

// rsvg-convert's picture of the text, `zoom` times the document's size.
std::vector<std::uint8_t> rsvg(const std::string& svg, const test::ScratchFolder& dir, const std::string& name,
                               std::uint32_t zoom = 1) {
  std::ofstream(dir.path / (name + ".svg")) << svg;
  const std::string command = "/usr/bin/rsvg-convert -z " + std::to_string(zoom) + " -o '" +
                              (dir.path / (name + ".png")).string() + "' '" + (dir.path / (name + ".svg")).string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(dir.path / (name + ".png"), std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  auto decoded = png_decode(png, CodecLimits{0, 64u << 20}, false);
  if (!decoded || decoded->width != kW * zoom || decoded->height != kH * zoom) return {};
  return std::move(decoded->pixels);
}

// A half-transparent blue square over a red one on white paper, a half-transparent green strip
// over both: kept as vectors, rsvg-convert mixes the overlap in sRGB values and it reads darker
// than the canvas; flattened, each translucent square is a picture (the second drawn from the
// composite the first left behind) and the sheet reads as the canvas composite, while the red
// square stays a path.
TEST(SvgFlatten, RsvgShowsAFlattenedOverlapAsTheCanvasDoes) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  Sheet sheet({rect(1, 5, 5, 45, 45, {220, 30, 30, 255}), rect(2, 25, 15, 70, 55, {30, 60, 220, 128}),
               rect(3, 0, 35, 80, 45, {40, 200, 60, 100})},
              true);
  auto ours = composite_document_rgba(sheet.doc, kW, kH, 0);
  ASSERT_TRUE(ours) << ours.error();
  const auto units = sheet.units();
  ASSERT_EQ(units.size(), 2u);
  std::vector<SvgFlatPiece> pieces;
  SvgFlattenCache cache;
  for (const SvgFlattenUnit& unit : units) {
    auto piece = render_svg_flat_piece(sheet.doc, sheet.order, unit, sheet.store, kW, kH, 0, &cache);
    ASSERT_TRUE(piece) << piece.error();
    pieces.push_back(std::move(*piece));
  }
  EXPECT_FALSE(cache.rgba.empty()) << "the last composite is kept for a part stacked on it";
  auto kept = svg_layers_from_pixels(sheet.rendered);
  auto flat = svg_layers_from_pixels(sheet.rendered, {}, nullptr, pieces);
  ASSERT_TRUE(kept && flat);
  ASSERT_EQ(flat->size(), 4u) << "the paper, the red square as a path, the others as pictures";
  EXPECT_TRUE(std::holds_alternative<SvgVectorContent>((*flat)[1].content));
  EXPECT_TRUE(std::holds_alternative<SvgImageContent>((*flat)[2].content));
  EXPECT_TRUE(std::holds_alternative<SvgImageContent>((*flat)[3].content));
  test::ScratchFolder dir;
  const auto as_vectors = rsvg(write_svg_document(*kept, kW, kH, std::nullopt), dir, "kept");
  const std::string flat_svg = write_svg_document(*flat, kW, kH, std::nullopt);
  const auto flattened = rsvg(flat_svg, dir, "flat");
  ASSERT_FALSE(as_vectors.empty());
  ASSERT_FALSE(flattened.empty());
  const auto at = [](const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y, int c) {
    return int(rgba[(std::size_t{y} * kW + x) * 4 + c]);
  };
  // The overlap, the blue over the paper alone, the red alone, and the strip over all three.
  for (const auto [x, y] : {std::pair{35u, 30u}, std::pair{60u, 50u}, std::pair{10u, 10u}, std::pair{35u, 40u},
                            std::pair{2u, 40u}})
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(at(flattened, x, y, c) - at(*ours, x, y, c)), 3)
          << "flattened at " << x << "," << y << " channel " << c << "\n" << flat_svg.substr(0, 600);
  // Kept as vectors the overlap is darker than the canvas by far more than rounding.
  int darker = 0;
  for (int c = 0; c < 3; ++c) darker = std::max(darker, at(*ours, 35, 30, c) - at(as_vectors, 35, 30, c));
  EXPECT_GE(darker, 15) << "rsvg-convert mixes translucent paint in sRGB values";
  // The whole sheet within a few levels once flattened.
  const test::InteriorDifference difference = test::interior_difference(flattened, 4, *ours, kW, kH);
  EXPECT_GT(difference.counted, std::size_t{kW} * kH / 2);
  EXPECT_LE(difference.worst, 3);
}

// An adjustment layer over a soft disc (translucent at its edge) and a hidden layer: a picture
// laid over the disc could not change the colour of its translucent pixels, so flattening draws
// the adjustment with its backdrop, the disc's own layer is in that picture and the hidden
// layer stays in the file, hidden. Over white paper the picture of the change alone does, and
// the layers below keep their own place.
TEST(SvgFlatten, AnAdjustmentOverATranslucentBackdropIsDrawnWithIt) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  DecodedImage disc;
  disc.width = kW, disc.height = kH;
  disc.pixels = test::soft_disc_rgba(kW, kH, 40, 30, 26, 20, 40, 90, 200);
  for (const bool paper : {false, true}) {
    SCOPED_TRACE(paper ? "over paper" : "over nothing");
    auto store = make_tile_store(nullptr, kMinCachePages);
    DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
    if (paper) {
      DecodedImage white;
      white.width = kW, white.height = kH;
      white.pixels.assign(std::size_t{kW} * kH * 4, 255);
      add_image_layer_to_document(doc, store, kW, kH, white, "Paper");
    }
    add_image_layer_to_document(doc, store, kW, kH, disc, "Hidden");
    doc.layers.back().visible = false;
    add_image_layer_to_document(doc, store, kW, kH, disc, "Disc");
    Layer& invert = doc.layers[add_raster_layer(doc, doc.layers.size())];
    invert.name = "Invert";
    invert.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});
    const std::vector<std::size_t> order = exported_layer_indices(doc, AdjustmentLayers::Keep);
    std::vector<ExportLayerPixels> rendered;
    for (const std::size_t i : order) {
      auto layer = render_svg_export_layer(doc, i, kW, kH);
      ASSERT_TRUE(layer) << layer.error();
      rendered.push_back(std::move(*layer));
    }
    SvgFlatSteps steps(order, svg_flatten_units(doc, order, rendered, kW, kH, false), kW, kH, 0);
    while (!steps.done()) ASSERT_TRUE(steps.step(doc, store));
    const std::vector<SvgFlatPiece> pieces = steps.take_pieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].span, paper ? 1u : order.size()) << "the picture holds the layers below when it must";
    auto items = svg_layers_from_pixels(rendered, {}, nullptr, pieces);
    ASSERT_TRUE(items) << items.error();
    std::vector<std::pair<std::string, bool>> written;  // layer name, hidden
    for (const SvgExportLayer& item : *items)
      if (item.layer && (written.empty() || written.back().first != item.layer->second))
        written.emplace_back(item.layer->second, item.hidden);
    using Written = std::vector<std::pair<std::string, bool>>;
    const Written expected = paper ? Written{{"Paper", false}, {"Hidden", true}, {"Disc", false}, {"Invert", false}}
                                   : Written{{"Hidden", true}, {"Invert", false}};
    EXPECT_EQ(written, expected);
    test::ScratchFolder dir;
    const std::string svg = write_svg_document(*items, kW, kH, std::nullopt);
    const auto theirs = rsvg(svg, dir, "adjusted");
    ASSERT_FALSE(theirs.empty());
    auto ours = composite_document_rgba(doc, kW, kH, 0);
    ASSERT_TRUE(ours) << ours.error();
    // Both on white, as a viewer's page shows them.
    int worst = 0;
    for (std::size_t p = 0; p < std::size_t{kW} * kH; ++p)
      for (int c = 0; c < 3; ++c) {
        const auto on_white = [&](const std::vector<std::uint8_t>& rgba) {
          return rgba[p * 4 + c] * rgba[p * 4 + 3] / 255.0 + 255.0 - rgba[p * 4 + 3];
        };
        worst = std::max(worst, int(std::lround(std::fabs(on_white(theirs) - on_white(*ours)))));
      }
    EXPECT_LE(worst, 3) << svg.substr(0, 800);
  }
}

// The sheet's artwork drawn `scale` times larger on white paper, composited as the PNG export
// composites it: what an export at that scale should show.
std::vector<std::uint8_t> composite_at_scale(const VectorNodeList& nodes, std::uint32_t scale) {
  const std::uint32_t w = kW * scale, h = kH * scale;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, w, h, std::nullopt);
  DecodedImage white;
  white.width = w, white.height = h;
  white.pixels.assign(std::size_t{w} * h * 4, 255);
  add_image_layer_to_document(doc, store, w, h, white, "Paper");
  VectorGroup larger;
  larger.children = nodes;
  larger.transform = {float(scale), 0, 0, float(scale), 0, 0};
  Layer& shapes = doc.layers[add_graphic_layer(doc)];
  shapes.graphic = std::make_shared<const GraphicContent>(GraphicContent{{make_vector_node(std::move(larger))}});
  render_vector_layer_tiles(shapes, store, w, h, std::nullopt);
  shapes.occupancy = tile_occupancy(shapes.tiles, doc.tiles_across);
  auto pixels = composite_document_rgba(doc, w, h, 0);
  return pixels ? std::move(*pixels) : std::vector<std::uint8_t>{};
}

// Flattened for an export at twice the size, the part's picture is its box alone drawn at that
// scale: rsvg-convert at 2x matches the artwork composited at 2x, along the translucent
// square's edge too, where a picture at the document's resolution is blurred across two pixels.
TEST(SvgFlatten, APictureAtTheExportsScaleIsSharpWhereTheDocumentsIsBlurred) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  const VectorNodeList nodes = {rect(1, 5, 5, 45, 45, {220, 30, 30, 255}),
                                rect(2, 25.5f, 15.5f, 70.5f, 55.5f, {30, 60, 220, 128})};
  const Sheet sheet(nodes, true);
  const auto units = sheet.units();
  ASSERT_EQ(units.size(), 1u);
  const std::vector<std::uint8_t> expected = composite_at_scale(nodes, 2);
  ASSERT_FALSE(expected.empty());
  test::ScratchFolder dir;
  const auto seen_at_2x = [&](float scale) {
    auto piece = render_svg_flat_piece(sheet.doc, sheet.order, units[0], sheet.store, kW, kH, 0, nullptr, scale);
    if (!piece) {
      ADD_FAILURE() << piece.error();
      return std::vector<std::uint8_t>{};
    }
    EXPECT_EQ(piece->pixel_width, std::uint32_t(piece->width * scale));
    EXPECT_EQ(piece->pixel_height, std::uint32_t(piece->height * scale));
    EXPECT_LT(piece->width, kW) << "the part's box, not the whole canvas";
    auto layers = svg_layers_from_pixels(sheet.rendered, {}, nullptr, std::span<const SvgFlatPiece>(&*piece, 1));
    if (!layers) return std::vector<std::uint8_t>{};
    return rsvg(write_svg_document(*layers, kW, kH, std::nullopt), dir, "scale" + std::to_string(int(scale)), 2);
  };
  const auto sharp = seen_at_2x(2.0f), blurred = seen_at_2x(1.0f);
  ASSERT_FALSE(sharp.empty());
  ASSERT_FALSE(blurred.empty());
  const std::uint32_t w = kW * 2;
  const auto worst_on_edge = [&](const std::vector<std::uint8_t>& seen) {
    int worst = 0;
    // The blue square's left edge (x 51 at 2x) over the red square, and its top edge over the paper.
    for (const auto [x, y] : {std::pair{50u, 60u}, std::pair{51u, 60u}, std::pair{120u, 30u}, std::pair{120u, 31u}})
      for (int c = 0; c < 3; ++c) {
        const std::size_t at = (std::size_t{y} * w + x) * 4 + c;
        worst = std::max(worst, std::abs(int(seen[at]) - int(expected[at])));
      }
    return worst;
  };
  EXPECT_LE(worst_on_edge(sharp), 3);
  EXPECT_GT(worst_on_edge(blurred), 12) << "a picture at the document's resolution is blurred at 2x";
  const test::InteriorDifference difference = test::interior_difference(sharp, 4, expected, w, kH * 2);
  EXPECT_GT(difference.counted, std::size_t{w} * kH);
  EXPECT_LE(difference.worst, 3);
}

// Layer effects keep their sizes in document pixels: over them a part is pictured at the
// document's resolution, its shadow where the canvas has it, rather than a sharp picture with
// the shadow at half its offset.
TEST(SvgFlatten, APartOverLayerEffectsIsPicturedAtTheDocumentsResolution) {
  const VectorNodeList nodes = {rect(1, 5, 5, 45, 45, {220, 30, 30, 255}),
                                rect(2, 25.5f, 15.5f, 70.5f, 55.5f, {30, 60, 220, 128})};
  Sheet sheet(nodes, true);
  const auto units = sheet.units();
  ASSERT_EQ(units.size(), 1u);
  auto plain = render_svg_flat_piece(sheet.doc, sheet.order, units[0], sheet.store, kW, kH, 0, nullptr, 2.0f);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->pixel_width, plain->width * 2);
  sheet.doc.layers.back().live_effects = std::make_shared<const LayerEffects>();
  auto over_effects = render_svg_flat_piece(sheet.doc, sheet.order, units[0], sheet.store, kW, kH, 0, nullptr, 2.0f);
  ASSERT_TRUE(over_effects.has_value()) << over_effects.error();
  EXPECT_EQ(over_effects->pixel_width, over_effects->width);
  EXPECT_EQ(over_effects->pixel_height, over_effects->height);
}

// A flattened part is never pictured below the document's resolution: not at an export scale
// under 1 (a PDF page smaller than the canvas), nor when the part is too large for the picture
// budget at the asked scale, where it keeps the document's pixels.
TEST(SvgFlatten, APartIsNeverPicturedBelowTheDocumentsResolution) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    float scale;
  };
  const Case cases[] = {{"half the document's scale", kW, kH, 0.5f},
                        {"a tenth of it", kW, kH, 0.1f},
                        {"a part over the budget at 2x", 4300, 4100, 2.0f}};
  for (const Case& c : cases) {
    const float x1 = float(c.w) - 2, y1 = float(c.h) - 2;
    const Sheet sheet({rect(1, 1, 1, x1 * 0.6f, y1 * 0.6f, {220, 30, 30, 255}),
                       rect(2, 2, 2, x1, y1, {30, 60, 220, 128})},
                      false, 1.0f, c.w, c.h);
    const auto units = sheet.units();
    ASSERT_EQ(units.size(), 1u) << c.what;
    auto piece = render_svg_flat_piece(sheet.doc, sheet.order, units[0], sheet.store, c.w, c.h, 0, nullptr, c.scale);
    ASSERT_TRUE(piece.has_value()) << c.what << ": " << piece.error();
    EXPECT_GT(std::uint64_t{piece->width} * piece->height, c.w * c.h / 2) << c.what << ": the part covers most of it";
    EXPECT_EQ(piece->pixel_width, piece->width) << c.what;
    EXPECT_EQ(piece->pixel_height, piece->height) << c.what;
  }
}

}  // namespace
}  // namespace quoril
