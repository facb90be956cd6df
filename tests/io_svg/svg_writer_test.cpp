// The vector SVG writer: path data, the simple-path and row-group forms, clipping groups,
// wrappers, paints with their definitions, strokes and markers.
#include <gtest/gtest.h>

#include <cmath>

#include "io/svg/svg_format.h"
#include "io/svg/svg_vector_writer.h"

namespace quoril {
namespace {

SubPath line_path(std::vector<VectorPoint> points, bool closed = false) {
  SubPath sp;
  for (VectorPoint p : points) sp.anchors.push_back({p, p, p});
  sp.closed = closed;
  return sp;
}

AppearanceItem fill_row(std::array<std::uint8_t, 4> rgba, bool visible = true) {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  row.visible = visible;
  return row;
}

AppearanceItem stroke_row(std::array<std::uint8_t, 4> rgba, float width = 2) {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Stroke;
  row.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  row.width = width;
  return row;
}

VectorObject square(std::vector<AppearanceItem> rows) {
  VectorObject o;
  o.id = 1;
  o.subpaths = {line_path({{0, 0}, {10, 0}, {10, 10}}, true)};
  o.appearance.rows = std::move(rows);
  return o;
}

struct Written {
  std::string body, defs;
};

Written write(const VectorNode& node, const std::vector<SymbolDefinition>* symbols = nullptr) {
  Written w;
  SvgWriteContext ctx{symbols};
  write_svg_node(node, kIdentityTransform, {}, w.body, w.defs, ctx);
  return w;
}

TEST(SvgFormat, EscapesTextAndNamesBlendModes) {
  EXPECT_EQ(xml_escape("a&b\"c'<>"), "a&amp;b&quot;c&apos;&lt;&gt;");
  EXPECT_TRUE(svg_blend_mode_supported(BlendMode::PassThrough));
  EXPECT_FALSE(svg_blend_mode_supported(BlendMode::LinearBurn));
}

TEST(SvgPathData, TransformsPointsAndWritesLinesAndCurves) {
  VectorObject o;
  SubPath curve;
  curve.anchors = {{{0, 0}, {0, 0}, {5, 0}}, {{10, 10}, {10, 5}, {10, 10}}};
  o.subpaths = {line_path({{1, 1}, {2, 1}}), curve, line_path({{7, 7}})};
  EXPECT_EQ(svg_path_data(o, {2, 0, 0, 2, 1, 0}), "M3 2L5 2M1 0C11 0 21 10 21 20M15 14");
  o.subpaths = {line_path({{0, 0}, {4, 0}, {4, 4}}, true)};
  EXPECT_EQ(svg_path_data(o, kIdentityTransform), "M0 0L4 0L4 4L0 0Z");
}

TEST(SvgObjectWriter, ChoosesOnePathOrARowGroup) {
  struct Case {
    std::vector<AppearanceItem> rows;
    std::string expected;
  };
  const std::string d = "M0 0L10 0L10 10L0 0Z";
  const Case cases[] = {
      {{fill_row({255, 0, 16, 255}), stroke_row({0, 0, 255, 128})},
       "<path d=\"" + d + "\" fill=\"#ff0010\" stroke=\"#0000ff\" stroke-opacity=\"0.502\" stroke-width=\"2\"/>\n"},
      {{stroke_row({0, 0, 255, 255}), fill_row({255, 0, 0, 255})},
       "<g>\n<path d=\"" + d + "\" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"2\"/>\n<path d=\"" + d +
           "\" fill=\"#ff0000\" stroke=\"none\"/>\n</g>\n"},
      {{fill_row({1, 2, 3, 255}, false)}, "<path d=\"" + d + "\" fill=\"none\"/>\n"},
      {{fill_row({0, 0, 0, 0})}, "<path d=\"" + d + "\" fill=\"#000000\" fill-opacity=\"0\"/>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(*make_vector_node(square(c.rows))).body, c.expected);
  VectorObject hidden = square({fill_row({0, 0, 0, 255})});
  hidden.hidden = true;
  EXPECT_EQ(write(*make_vector_node(hidden)).body, "");
}

TEST(SvgObjectWriter, WidthProfileStrokeIsAFilledOutline) {
  AppearanceItem row = stroke_row({9, 9, 9, 255}, 4);
  row.width_profile = std::vector<std::array<float, 2>>{{0, 0.5f}, {1, 1}};
  VectorObject o = square({row});
  o.subpaths = {line_path({{0, 0}, {100, 0}})};
  const Written w = write(*make_vector_node(o));
  EXPECT_NE(w.body.find("fill=\"#090909\" fill-rule=\"nonzero\" stroke=\"none\""), std::string::npos) << w.body;
  EXPECT_TRUE(w.body.starts_with("<g>\n"));
  // Half width 1 at the start, 2 at the end.
  EXPECT_NE(w.body.find("M0 1L"), std::string::npos) << w.body;
  EXPECT_NE(w.body.find("L100 -2"), std::string::npos) << w.body;
}

TEST(SvgGroupWriter, WrappersAndClipping) {
  VectorGroup g;
  g.blend = BlendMode::Multiply;
  g.isolate = true;
  g.opacity = 1.5f;
  g.transform = {1, 0, 0, 1, 5, 0};
  g.children = {make_vector_node(square({fill_row({0, 0, 0, 255})}))};
  Written w = write(*make_vector_node(g));
  EXPECT_TRUE(w.body.starts_with("<g style=\"mix-blend-mode:multiply;isolation:isolate\">\n<path d=\"M5 0L15 0"))
      << w.body;

  VectorGroup clip;
  clip.clip = true;
  VectorObject shape = square({fill_row({0, 0, 0, 255})});
  shape.transform = {2, 0, 0, 2, 0, 0};
  clip.children = {make_vector_node(square({fill_row({0, 255, 0, 255})})), make_vector_node(shape)};
  w = write(*make_vector_node(clip));
  EXPECT_EQ(w.defs, "<clipPath id=\"clip0\" clipPathUnits=\"userSpaceOnUse\">\n<path d=\"M0 0L20 0L20 20L0 0Z\"/>\n</clipPath>\n");
  EXPECT_EQ(w.body, "<g clip-path=\"url(#clip0)\">\n<path d=\"M0 0L10 0L10 10L0 0Z\" fill=\"#00ff00\"/>\n</g>\n");

  // Many objects under one clip, and a faded clipping group inside it: each group names its
  // own shape once, on itself, so a reader finds the two clipped groups and nothing more.
  {
    VectorGroup inner = clip;
    inner.opacity = 0.5f;
    VectorGroup outer = clip;
    outer.children = {make_vector_node(square({fill_row({0, 255, 0, 255})})),
                      make_vector_node(square({fill_row({0, 0, 255, 255})})), make_vector_node(inner),
                      make_vector_node(shape)};
    w = write(*make_vector_node(outer));
    const std::string path = "<path d=\"M0 0L10 0L10 10L0 0Z\"";
    EXPECT_EQ(w.body, "<g clip-path=\"url(#clip0)\">\n" + path + " fill=\"#00ff00\"/>\n" + path +
                          " fill=\"#0000ff\"/>\n<g opacity=\"0.5\" clip-path=\"url(#clip1)\">\n" + path +
                          " fill=\"#00ff00\"/>\n</g>\n</g>\n");
    EXPECT_NE(w.defs.find("<clipPath id=\"clip1\""), std::string::npos) << w.defs;
  }

  clip.clip_mode = ClipMode::Alpha;
  w = write(*make_vector_node(clip));
  EXPECT_TRUE(w.defs.starts_with("<mask id=\"mask0\" maskUnits=\"userSpaceOnUse\" style=\"mask-type:alpha\">\n<path"));
  EXPECT_NE(w.body.find("mask=\"url(#mask0)\""), std::string::npos);

  // A source of one anchor gives no clip and is never drawn.
  VectorObject dot = square({fill_row({0, 0, 0, 255})});
  dot.subpaths = {line_path({{3, 3}})};
  clip.children.back() = make_vector_node(dot);
  w = write(*make_vector_node(clip));
  EXPECT_EQ(w.defs, "");
  EXPECT_EQ(w.body, "<path d=\"M0 0L10 0L10 10L0 0Z\" fill=\"#00ff00\"/>\n");
}

TEST(SvgPaints, GradientStopsSortedReversedAndSpread) {
  GradientPaint g;
  g.ramp.stops = {{0.8f, {255, 0, 0}, 255, false}, {0.2f, {0, 0, 255}, 128, false}, {1.5f, {0, 0, 0}, 255, true}};
  g.spread = GradientSpread::Reflect;
  g.kind = GradientPaintKind::Radial;
  g.xform = {10, 0, 0, 10, 0, 0};
  std::string defs;
  SvgWriteContext ctx;
  auto ref = svg_paint_ref(g, {1, 0, 0, 1, 5, 5}, defs, ctx);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->value, "url(#grad0)");
  EXPECT_EQ(defs,
            "<radialGradient id=\"grad0\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"1\" fx=\"0\" fy=\"0\" "
            "gradientTransform=\"matrix(10 0 0 10 5 5)\" spreadMethod=\"reflect\">\n"
            "<stop offset=\"0.2\" stop-color=\"#0000ff\" stop-opacity=\"0.502\"/>\n"
            "<stop offset=\"0.8\" stop-color=\"#ff0000\"/>\n"
            "<stop offset=\"1\" stop-color=\"#808080\"/>\n</radialGradient>\n");
  g.ramp.stops.resize(1);
  EXPECT_FALSE(svg_paint_ref(g, kIdentityTransform, defs, ctx));
  EXPECT_EQ(ctx.definition_counter, 1u);
}

// The focal point is written where the canvas draws it: a highlight past the circle just
// inside it (a viewer would draw a cone there), a cone's where it stands.
TEST(SvgPaints, TheFocalPointIsWrittenWhereTheCanvasDrawsIt) {
  GradientPaint g;
  g.ramp.stops = {{0, {255, 0, 0}, 255, false}, {1, {0, 0, 255}, 255, false}};
  g.kind = GradientPaintKind::Radial;
  const struct {
    std::array<float, 2> focal;
    bool cone;
    const char* written;
  } cases[] = {{{0.5f, -0.25f}, false, "fx=\"0.5\" fy=\"-0.25\""},
               {{1.0f, 1.0f}, false, "fx=\"0.706\" fy=\"0.706\""},
               {{3.0f, 0.0f}, false, "fx=\"0.999\" fy=\"0\""},
               {{1.5f, 1.0f}, true, "fx=\"1.5\" fy=\"1\""}};
  for (const auto& c : cases) {
    g.focal = c.focal;
    g.cone = c.cone;
    std::string defs;
    SvgWriteContext ctx;
    ASSERT_TRUE(svg_paint_ref(g, kIdentityTransform, defs, ctx));
    EXPECT_NE(defs.find(c.written), std::string::npos) << defs;
  }
}

TEST(SvgPaints, StrokeAttributesAndMarkers) {
  AppearanceItem row = stroke_row({1, 2, 3, 255}, -2);
  row.cap = 1;
  row.join = 0;
  row.miter_limit = 0.5f;
  row.dash = {4, -1, 2};
  row.dash_offset = 0.0005f;
  row.start_marker = 2;
  row.end_marker = 3;
  std::string defs;
  SvgWriteContext ctx;
  EXPECT_EQ(svg_stroke_attrs(&row, kIdentityTransform, defs, ctx),
            " stroke=\"#010203\" stroke-width=\"0\" stroke-linecap=\"round\" stroke-miterlimit=\"1\" "
            "stroke-dasharray=\"4,0,2\" marker-start=\"url(#marker0)\" marker-end=\"url(#marker1)\"");
  EXPECT_NE(defs.find("<marker id=\"marker0\" orient=\"auto-start-reverse\" markerUnits=\"strokeWidth\" "
                      "viewBox=\"-4 -1.5 4 3\" markerWidth=\"4\" markerHeight=\"3\" refX=\"0\" refY=\"0\" "
                      "overflow=\"visible\"><path d=\"M0,0 L-4,-1.5 L-4,1.5 Z\" fill=\"#010203\"/></marker>"),
            std::string::npos)
      << defs;
  row.miter_limit = 4.0005f;
  row.start_marker.reset(), row.end_marker.reset();
  row.dash.clear();
  row.dash_offset = 3;
  EXPECT_EQ(svg_stroke_attrs(&row, kIdentityTransform, defs, ctx),
            " stroke=\"#010203\" stroke-width=\"0\" stroke-linecap=\"round\"");
  row.paint = NoPaint{};
  EXPECT_EQ(svg_stroke_attrs(&row, kIdentityTransform, defs, ctx), "");
  AppearanceItem fill = fill_row({0, 0, 0, 255});
  fill.paint = NoPaint{};
  fill.fill_rule = 1;
  EXPECT_EQ(svg_fill_attrs(&fill, kIdentityTransform, defs, ctx), " fill=\"none\" fill-rule=\"evenodd\"");
}

TEST(SvgPaints, PatternWritesItsSymbolWithInnerDefinitionsFirst) {
  GradientPaint inner;
  inner.ramp.stops = {{0, {0, 0, 0}, 255, false}, {1, {255, 255, 255}, 255, false}};
  VectorObject tile = square({});
  AppearanceItem row = fill_row({0, 0, 0, 255});
  row.paint = inner;
  tile.appearance.rows = {row};
  std::vector<SymbolDefinition> symbols(1);
  symbols[0].id = 7;
  symbols[0].roots = {make_vector_node(tile)};
  PatternPaint pattern;
  pattern.symbol = 7;
  pattern.origin = {1, 1};
  pattern.size = {0, 8};
  pattern.opacity = 0.4f;
  std::string defs;
  SvgWriteContext ctx{&symbols};
  auto ref = svg_paint_ref(pattern, kIdentityTransform, defs, ctx);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->value, "url(#pat0)");
  EXPECT_EQ(ref->opacity, 0.4f);
  const auto grad = defs.find("<linearGradient id=\"grad1\"");
  const auto pat = defs.find("<pattern id=\"pat0\" patternUnits=\"userSpaceOnUse\" x=\"1\" y=\"1\" width=\"0.01\" height=\"8\"");
  ASSERT_NE(grad, std::string::npos) << defs;
  ASSERT_NE(pat, std::string::npos) << defs;
  EXPECT_LT(grad, pat);
  EXPECT_NE(defs.find("<path d=\"M-1 -1L9 -1L9 9L-1 -1Z\" fill=\"url(#grad1)\"/>"), std::string::npos) << defs;
  pattern.symbol = 8;
  EXPECT_FALSE(svg_paint_ref(pattern, kIdentityTransform, defs, ctx));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// SVG has no mesh gradient: a mesh's colours go in as a PNG picture over the outline's area,
// its strokes over the picture as paths, and a mesh without a stroke still shows.
TEST(SvgObjectWriter, AMeshFillIsAnEmbeddedPictureUnderItsStrokes) {
  const auto mesh_square = [](std::vector<AppearanceItem> rows) {
    VectorObject o = square(std::move(rows));
    AdvancedLive live;
    AdvMesh mesh;
    mesh.rows = mesh.columns = 2;
    mesh.points = {{{0, 0}, {255, 0, 0, 255}}, {{10, 0}, {255, 0, 0, 255}},
                   {{0, 10}, {0, 0, 255, 255}}, {{10, 10}, {0, 0, 255, 255}}};
    live.parameters = mesh;
    live.output = o.subpaths;
    o.live = LiveData{AdvancedBox(std::move(live))};
    return o;
  };
  const Written filled = write(*make_vector_node(mesh_square({fill_row({128, 128, 128, 255})})));
  const std::size_t image = filled.body.find("<image x=\"0\" y=\"0\" width=\"10\" height=\"10\"");
  ASSERT_NE(image, std::string::npos) << filled.body;
  EXPECT_NE(filled.body.find("href=\"data:image/png;base64,iVBORw0KGgo", image), std::string::npos)
      << "a PNG picture";
  EXPECT_EQ(filled.body.find("#808080"), std::string::npos) << "the row's flat colour is not drawn";

  const Written stroked = write(*make_vector_node(mesh_square({fill_row({128, 128, 128, 255}), stroke_row({0, 0, 0, 255})})));
  const std::size_t picture = stroked.body.find("<image ");
  const std::size_t outline = stroked.body.find("stroke=\"#000000\"");
  ASSERT_NE(picture, std::string::npos);
  ASSERT_NE(outline, std::string::npos);
  EXPECT_LT(picture, outline) << "the strokes are drawn over the picture";

  AppearanceItem unpainted = fill_row({0, 0, 0, 255});
  unpainted.paint = NoPaint{};
  EXPECT_EQ(write(*make_vector_node(mesh_square({unpainted}))).body.find("<image"), std::string::npos)
      << "a fill without paint has no picture";
}

// An artboard's export writes only the objects that meet the artboard: one wholly outside is
// left out, one across its edge stays whole, a thick stroke that reaches in counts, and a
// group keeps its children that meet it.
TEST(SvgGroupWriter, AnArtboardsRegionLeavesOutWhatLiesWhollyOutside) {
  const auto at = [](float x, float y, std::vector<AppearanceItem> rows) {
    VectorObject o = square(std::move(rows));
    o.transform = {1, 0, 0, 1, x, y};
    return make_vector_node(o);
  };
  VectorGroup g;
  g.children = {at(10, 10, {fill_row({255, 0, 0, 255})}),           // inside
                at(95, 40, {fill_row({0, 255, 0, 255})}),           // across the right edge
                at(300, 300, {fill_row({0, 0, 255, 255})}),         // far outside
                at(115, 10, {stroke_row({0, 0, 0, 255}, 20)}),      // outside, its stroke reaching in
                at(140, 10, {stroke_row({0, 0, 0, 255}, 2)})};      // outside, a thin stroke
  const VectorNodeRef group = make_vector_node(std::move(g));
  const auto paths = [&](std::optional<std::array<float, 4>> region) {
    Written w;
    SvgWriteContext ctx;
    ctx.region = region;
    write_svg_node(*group, kIdentityTransform, {}, w.body, w.defs, ctx);
    std::size_t n = 0;
    for (std::size_t i = w.body.find("<path"); i != std::string::npos; i = w.body.find("<path", i + 1)) ++n;
    return n;
  };
  EXPECT_EQ(paths(std::nullopt), 5u);
  EXPECT_EQ(paths(std::array<float, 4>{0, 0, 100, 100}), 3u);
  EXPECT_EQ(paths(std::array<float, 4>{200, 200, 400, 400}), 1u);
  EXPECT_EQ(paths(std::array<float, 4>{1000, 1000, 1100, 1100}), 0u);
}

}  // namespace
}  // namespace quoril
