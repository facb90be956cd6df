// The SVG reader: shapes, styles, transforms, paints, layers and notes, and the limits that
// hostile files meet (external references, entities, depth, size, NaN, recursive use).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "io/svg/svg_reader.h"
#include "io/svg/svg_scene_layers.h"
#include "io/svg/svg_syntax.h"
#include "text/font_registry.h"

namespace quoril {
namespace {

std::expected<SvgScene, std::string> read(const std::string& text) {
  return read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string svg(const std::string& body, const std::string& size = "width=\"100\" height=\"50\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" " +
         size + ">" + body + "</svg>";
}

const SvgObject& object_at(const SvgScene& scene, std::size_t layer, std::size_t item) {
  return std::get<SvgObject>(scene.layers.at(layer).items.at(item).payload);
}

TEST(SvgSyntax, PathDataBecomesAnchors) {
  struct Case {
    const char* d;
    std::size_t subpaths, anchors_first;
    bool closed;
  };
  const Case cases[] = {
      {"M0 0L10 0L10 10Z", 1, 3, true},
      {"M0,0 10,0 10,10 0,0z", 1, 3, true},           // implicit line-tos, closing point merged
      {"m1 1h5v5h-5z m10 10 l1 1", 2, 4, true},
      {"M0 0C1 1 2 2 3 3S5 5 6 6Q7 7 8 8T9 9", 1, 5, false},
      {"M0 0A5 5 0 0 1 10 0", 1, 3, false},           // half circle: two cubics
      {"M0 0L1 1L nan 3", 1, 2, false},               // stops at the error
      {"M0 0L2 2L1e999 3", 1, 2, false},              // not finite: stops
      {"L5 5", 1, 2, false},                          // no move: starts at the origin
  };
  for (const Case& c : cases) {
    std::vector<SubPath> out;
    std::uint64_t budget = 1000;
    svg_parse_path_data(c.d, out, budget);
    ASSERT_EQ(out.size(), c.subpaths) << c.d;
    EXPECT_EQ(out[0].anchors.size(), c.anchors_first) << c.d;
    EXPECT_EQ(out[0].closed, c.closed) << c.d;
  }
  std::vector<SubPath> out;
  std::uint64_t budget = 3;
  EXPECT_FALSE(svg_parse_path_data("M0 0L1 1L2 2L3 3L4 4", out, budget));

  // Anchors whose handles leave in nearly opposite directions come in smooth; the ends of an
  // open path, a handle of no length and a bend of 170 degrees stay corners.
  const auto kinds = [](const char* d) {
    std::vector<SubPath> paths;
    std::uint64_t left = 1000;
    svg_parse_path_data(d, paths, left);
    std::string k;
    for (const SubPath& sp : paths)
      for (const Anchor& a : sp.anchors) k += a.kind == AnchorKind::Smooth ? 's' : 'c';
    return k;
  };
  EXPECT_EQ(kinds("M0 0C0 5 5 10 10 10C15 10 20 5 20 0"), "csc") << "straight through at 180 degrees";
  EXPECT_EQ(kinds("M0 0C0 5 5 10 10 10C15 10.85 20 5 20 0"), "csc") << "a bend under 10 degrees is smooth";
  EXPECT_EQ(kinds("M0 0C0 5 5 10 10 10C15 10.9 20 5 20 0"), "ccc") << "a bend just over 10 degrees stays a corner";
  EXPECT_EQ(kinds("M0 0C0 5 5 10 10 10L20 10"), "ccc") << "the line's end has no handle";
  EXPECT_EQ(kinds("M0 5C0 -2 10 -2 10 5C10 12 0 12 0 5Z"), "ss") << "a closed curve tests every anchor";
  EXPECT_EQ(kinds("M0 0C-1 -1 1 1 0 0"), "cc") << "an open path's ends are never tested";
}

TEST(SvgSyntax, TransformsColorsAndLengths) {
  EXPECT_EQ(svg_parse_transform("translate(10,20) scale(2)"), (VectorTransform{2, 0, 0, 2, 10, 20}));
  EXPECT_EQ(svg_parse_transform("matrix(1 2 3 4 5 6)"), (VectorTransform{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(svg_parse_transform("scale(nan)"));
  EXPECT_FALSE(svg_parse_transform("rotate(45"));
  // A rotation about a point: the point stays, and a step to its right turns to a step down.
  const auto about = svg_parse_transform("rotate(90 10 20)");
  ASSERT_TRUE(about);
  const VectorTransform turned{0, 1, -1, 0, 30, 10};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR((*about)[i], turned[i], 1e-5f) << "rotate(90 10 20) element " << i;
  EXPECT_EQ(svg_parse_transform("rotate(30 5)"), std::nullopt) << "a centre needs both coordinates";
  const std::pair<const char*, std::array<std::uint8_t, 4>> colors[] = {
      {"#f00", {255, 0, 0, 255}},       {"#00ff0080", {0, 255, 0, 128}}, {"rgb(0, 0, 255)", {0, 0, 255, 255}},
      {"rgb(100%,50%,0%)", {255, 128, 0, 255}}, {"teal", {0, 128, 128, 255}}};
  for (const auto& [text, rgba] : colors) EXPECT_EQ(svg_parse_color(text), rgba) << text;
  EXPECT_FALSE(svg_parse_color("#12"));
  EXPECT_FLOAT_EQ(*svg_parse_length("1in"), 96.0f);
  EXPECT_FLOAT_EQ(*svg_parse_length("50%", 300), 150.0f);
  EXPECT_FALSE(svg_parse_length("12furlongs"));
}

TEST(SvgReader, ShapesStylesAndTransforms) {
  auto scene = read(svg(
      "<style>.b{fill:#0000ff}</style>"
      "<g transform=\"scale(2)\" style=\"stroke:red\"><rect id=\"r\" x=\"1\" y=\"1\" width=\"4\" height=\"3\"/>"
      "<circle class=\"b\" cx=\"10\" cy=\"10\" r=\"2\" stroke-width=\"3\"/></g>"
      "<path d=\"M0 0L5 5\" fill=\"none\" stroke=\"currentColor\" color=\"lime\" opacity=\"0.5\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  EXPECT_EQ(scene->width, 100u);
  ASSERT_EQ(scene->layers.size(), 1u);
  EXPECT_EQ(scene->layers[0].name, "Artwork");
  ASSERT_EQ(scene->layers[0].items.size(), 2u);
  const auto& group = std::get<SvgGroup>(scene->layers[0].items[0].payload);
  EXPECT_EQ(group.transform, (VectorTransform{2, 0, 0, 2, 0, 0}));
  const auto& rect = std::get<SvgObject>(group.children[0].payload);
  EXPECT_EQ(rect.name, "r");
  ASSERT_EQ(rect.rows.size(), 2u);
  EXPECT_EQ(std::get<SolidPaint>(rect.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(std::get<SolidPaint>(rect.rows[1].paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_FLOAT_EQ(rect.rows[1].width, 2.0f);  // the group's scale carried into the stroke
  const auto& circle = std::get<SvgObject>(group.children[1].payload);
  EXPECT_EQ(std::get<SolidPaint>(circle.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_FLOAT_EQ(circle.rows[1].width, 6.0f);
  const SvgObject& line = object_at(*scene, 0, 1);
  ASSERT_EQ(line.rows.size(), 1u);
  EXPECT_EQ(std::get<SolidPaint>(line.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_FLOAT_EQ(line.opacity, 0.5f);
  EXPECT_EQ(scene->vector_objects, 3u);
}

TEST(SvgReader, StrokesUnderTransformsTakeTheMeanScale) {
  struct Case {
    const char* transform;
    const char* extra;
    float width;
    bool approximated;
    bool stroke_first;
  };
  const Case cases[] = {
      {"scale(2,1)", "", 3.0f, true, false},
      {"rotate(30) scale(3)", "", 6.0f, false, false},
      {"scale(2,1)", " stroke-opacity=\"0\"", 3.0f, false, false},
      {"scale(1)", " paint-order=\"stroke\"", 2.0f, false, true},
  };
  for (const Case& c : cases) {
    auto scene = read(svg(std::string("<g transform=\"") + c.transform + "\"><path d=\"M0 0L5 5\" fill=\"red\" stroke=\"blue\" stroke-width=\"2\"" +
                          c.extra + "/></g>"));
    ASSERT_TRUE(scene) << scene.error();
    const auto* object = std::get_if<SvgObject>(&scene->layers[0].items[0].payload);
    ASSERT_TRUE(object) << c.transform;
    ASSERT_EQ(object->rows.size(), 2u);
    const AppearanceItem& stroke = object->rows[c.stroke_first ? 0 : 1];
    EXPECT_EQ(stroke.kind, AppearanceRowKind::Stroke) << c.extra;
    EXPECT_NEAR(stroke.width, c.width, 1e-4) << c.transform;
    EXPECT_EQ(!scene->notes.empty(), c.approximated) << c.transform << c.extra;
  }
}

TEST(SvgReader, UnevenStrokesComeInAsFilledOutlinesWhenAsked) {
  struct Case {
    const char* transform;
    const char* attrs;
    SvgItemKind kind;            // the item made
    const char* outline_name;    // of the outline object, "" when the stroke stays a stroke
    bool outline_first;
  };
  const Case cases[] = {
      {"scale(2,1)", "fill=\"red\"", SvgItemKind::VectorGroup, "bar (stroke)", false},
      {"scale(2,1)", "fill=\"red\" paint-order=\"stroke\"", SvgItemKind::VectorGroup, "bar (stroke)", true},
      {"scale(2,1)", "fill=\"none\"", SvgItemKind::Path, "bar", false},
      {"scale(2,1)", "fill=\"red\" stroke-dasharray=\"2 1\"", SvgItemKind::Path, "", false},
      {"scale(2,1)", "fill=\"red\" stroke-opacity=\"0\"", SvgItemKind::Path, "", false},
      {"scale(1.02,1)", "fill=\"red\"", SvgItemKind::Path, "", false},
      {"rotate(30) scale(3)", "fill=\"red\"", SvgItemKind::Path, "", false},
  };
  for (const Case& c : cases) {
    const std::string text = svg(std::string("<g transform=\"") + c.transform + "\"><path id=\"bar\" d=\"M0 10L20 10\" " +
                                 c.attrs + " stroke=\"blue\" stroke-width=\"4\"/></g>");
    auto scene = read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, SvgOutlineStrokes::Yes);
    ASSERT_TRUE(scene) << scene.error();
    const SvgItem& item = scene->layers[0].items.at(0);
    ASSERT_EQ(item.kind, c.kind) << c.transform << c.attrs;
    const SvgObject* outline = nullptr;
    float outer_scale = 1;  // of the group, when the enclosing transform lands on it
    if (const auto* group = std::get_if<SvgGroup>(&item.payload)) {
      EXPECT_EQ(group->name, "bar");
      outer_scale = group->transform[0];
      ASSERT_EQ(group->children.size(), 2u);
      const auto& fill = std::get<SvgObject>(group->children[c.outline_first ? 1 : 0].payload);
      outline = &std::get<SvgObject>(group->children[c.outline_first ? 0 : 1].payload);
      ASSERT_EQ(fill.rows.size(), 1u);
      EXPECT_EQ(fill.rows[0].kind, AppearanceRowKind::Fill);
      EXPECT_EQ(scene->vector_objects, 2u);
    } else if (*c.outline_name) {
      outline = &std::get<SvgObject>(item.payload);
    }
    if (!outline) {
      const auto& kept = std::get<SvgObject>(item.payload);
      EXPECT_TRUE(std::any_of(kept.rows.begin(), kept.rows.end(),
                              [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; }))
          << c.transform << c.attrs;
      continue;
    }
    EXPECT_EQ(outline->name, c.outline_name);
    ASSERT_EQ(outline->rows.size(), 1u);
    EXPECT_EQ(outline->rows[0].kind, AppearanceRowKind::Fill);
    EXPECT_EQ(outline->rows[0].fill_rule, 0);
    // The outline is in the path's own space: a 20 x 4 band around y = 10 before the scale.
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const SubPath& sp : outline->subpaths)
      for (const auto& a : sp.anchors) {
        x0 = std::min(x0, a.pos[0]), x1 = std::max(x1, a.pos[0]);
        y0 = std::min(y0, a.pos[1]), y1 = std::max(y1, a.pos[1]);
      }
    EXPECT_NEAR(x0, 0, 0.2);
    EXPECT_NEAR(x1, 20, 0.2);
    EXPECT_NEAR(y0, 8, 0.2);
    EXPECT_NEAR(y1, 12, 0.2);
    EXPECT_NEAR(outer_scale * outline->transform[0], 2, 1e-5);
    ASSERT_FALSE(scene->notes.empty());
    EXPECT_NE(scene->notes.back().find("imported as filled outlines (bar)"), std::string::npos) << scene->notes.back();
  }
}

TEST(SvgReader, GradientsAndViewBox) {
  auto scene = read(svg(
      "<defs><linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"#000\"/><stop offset=\"1\" "
      "style=\"stop-color:#fff;stop-opacity:0.5\"/></linearGradient>"
      "<radialGradient id=\"b\" xlink:href=\"#a\" gradientUnits=\"userSpaceOnUse\" cx=\"5\" cy=\"5\" r=\"5\"/></defs>"
      "<rect width=\"10\" height=\"20\" x=\"10\" fill=\"url(#a)\"/><rect width=\"10\" height=\"10\" fill=\"url(#b)\"/>",
      "width=\"200\" height=\"100\" viewBox=\"0 0 100 50\""));
  ASSERT_TRUE(scene) << scene.error();
  const SvgObject& linear = object_at(*scene, 0, 0);
  EXPECT_EQ(linear.transform, (VectorTransform{2, 0, 0, 2, 0, 0}));
  const auto& g = std::get<GradientPaint>(linear.rows[0].paint);
  EXPECT_EQ(g.kind, GradientPaintKind::Linear);
  EXPECT_EQ(g.xform, (PaintXform{10, 0, 0, 20, 10, 0}));  // the unit square onto the bounding box
  EXPECT_EQ(g.ramp.stops[1].alpha, 128);
  const auto& r = std::get<GradientPaint>(object_at(*scene, 0, 1).rows[0].paint);
  EXPECT_EQ(r.kind, GradientPaintKind::Radial);
  EXPECT_EQ(r.xform, (PaintXform{5, 0, 0, 5, 5, 5}));
  EXPECT_EQ(r.ramp.stops.size(), 2u);  // stops from the gradient it refers to
}

TEST(SvgReader, PatternsBecomeSymbolsThatPatternPaintsName) {
  auto scene = read(svg(
      "<pattern id=\"dots\" patternUnits=\"userSpaceOnUse\" x=\"1\" y=\"2\" width=\"4\" height=\"5\">"
      "<circle cx=\"2\" cy=\"2\" r=\"1\"/></pattern>"
      "<pattern id=\"empty\" width=\"1\" height=\"1\"><title>x</title></pattern>"
      "<pattern id=\"self\" width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\" fill=\"url(#self)\"/></pattern>"
      "<rect width=\"10\" height=\"10\" fill=\"url(#dots)\"/><rect width=\"3\" height=\"3\" fill=\"url(#dots)\"/>"
      "<rect width=\"3\" height=\"3\" fill=\"url(#empty) red\"/><rect width=\"3\" height=\"3\" fill=\"url(#self)\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->patterns.size(), 1u);  // one symbol however often it is used
  EXPECT_EQ(scene->patterns[0].name, "dots");
  const auto& paint = std::get<PatternPaint>(object_at(*scene, 0, 1).rows[0].paint);
  EXPECT_EQ(paint.symbol, 0u);
  EXPECT_EQ(paint.origin, (std::array<float, 2>{1, 2}));
  EXPECT_EQ(paint.size, (std::array<float, 2>{4, 5}));
  // A pattern without vector artwork, or drawn inside itself, paints nothing and is told.
  EXPECT_EQ(scene->layers[0].items.size(), 2u);
  EXPECT_NE(std::find(scene->notes.begin(), scene->notes.end(), "2 pattern fills held no vector artwork and arrived unfilled."),
            scene->notes.end());
  std::uint64_t next_id = 1;
  std::vector<SymbolDefinition> symbols;
  auto layers = svg_scene_layers(std::move(*scene), next_id, &symbols);
  ASSERT_TRUE(layers);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].id, kSvgFirstSymbolId);
  EXPECT_EQ(symbols[0].roots.size(), 1u);
  const VectorObject* filled = (*layers)[0].nodes[0]->object();
  EXPECT_EQ(std::get<PatternPaint>(filled->appearance.rows[0].paint).symbol, kSvgFirstSymbolId);
}

TEST(SvgReader, InkscapeLayersKeepNamesAndHiddenFlags) {
  auto scene = read(svg(
      "<rect width=\"1\" height=\"1\"/>"
      "<g inkscape:groupmode=\"layer\" inkscape:label=\"Sky\" style=\"fill:red; display : none\">"
      "<rect width=\"2\" height=\"2\"/><rect width=\"3\" height=\"3\"/></g>"
      "<g inkscape:groupmode=\"layer\" opacity=\"0.5\"><rect width=\"2\" height=\"2\"/><rect width=\"3\" height=\"3\"/></g>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.size(), 3u);
  EXPECT_EQ(scene->layers[0].name, "Artwork");
  EXPECT_EQ(scene->layers[1].name, "Sky");
  EXPECT_FALSE(scene->layers[1].visible);
  ASSERT_EQ(scene->layers[1].items.size(), 2u);  // a plain layer group dissolves
  EXPECT_EQ(std::get<SolidPaint>(object_at(*scene, 1, 0).rows[0].paint).rgba[0], 255);
  EXPECT_EQ(scene->layers[2].name, "Layer");
  ASSERT_EQ(scene->layers[2].items.size(), 1u);
  EXPECT_EQ(std::get<SvgGroup>(scene->layers[2].items[0].payload).name, "Layer");
}

// A layer is hidden the way Inkscape writes it: the first display declaration of its style,
// else its display attribute, exactly "none"; the artwork of every layer still converts.
TEST(SvgReader, LayerHiddenFlagFollowsTheFirstDisplayAndArtworkSurvives) {
  struct Case {
    const char* style;
    std::optional<std::string_view> display;
    bool hidden;
  };
  const Case cases[] = {{"display:none", std::nullopt, true},
                        {"fill:red; display : none !important", std::nullopt, true},
                        {"display:inline;display:none", std::nullopt, false},
                        {"fill:red", "none", true},
                        {"display:block", "none", false},
                        {"display:None", std::nullopt, false},
                        {"", "NONE", false},
                        {"displayx:none;fill", std::nullopt, false},
                        {"", std::nullopt, false}};
  for (const Case& c : cases) EXPECT_EQ(svg_layer_display_hidden(c.style, c.display), c.hidden) << c.style;
  EXPECT_EQ(svg_style_without_display("fill:red; display : none;stroke:blue"), "fill:red;stroke:blue");

  auto scene = read(svg(
      "<g inkscape:groupmode=\"layer\" inkscape:label=\"A\" style=\"display:inline;display:none\">"
      "<rect width=\"2\" height=\"2\"/></g>"
      "<g inkscape:groupmode=\"layer\" inkscape:label=\"B\" display=\"none\"><rect width=\"2\" height=\"2\"/></g>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.size(), 2u);
  EXPECT_TRUE(scene->layers[0].visible) << "the first display declaration decides";
  EXPECT_EQ(scene->layers[0].items.size(), 1u) << "its artwork is there either way";
  EXPECT_FALSE(scene->layers[1].visible);
  EXPECT_EQ(scene->layers[1].items.size(), 1u);
}

TEST(SvgReader, ClipsMasksAndNotes) {
  auto scene = read(svg(
      "<clipPath id=\"c\"><circle r=\"5\" cx=\"5\" cy=\"5\"/></clipPath>"
      "<clipPath id=\"two\"><rect width=\"1\" height=\"1\"/><rect width=\"2\" height=\"2\"/></clipPath>"
      "<filter id=\"f\"/>"
      "<g clip-path=\"url(#c)\"><rect width=\"10\" height=\"10\"/><rect width=\"3\" height=\"3\"/></g>"
      "<g clip-path=\"url(#two)\" filter=\"url(#f)\"><rect width=\"10\" height=\"10\"/><rect width=\"3\" height=\"3\"/></g>"));
  ASSERT_TRUE(scene) << scene.error();
  const auto& clipped = std::get<SvgGroup>(scene->layers[0].items[0].payload);
  ASSERT_TRUE(clipped.clip);
  EXPECT_EQ(clipped.clip->name, "Clip");
  EXPECT_EQ(scene->notes,
            (std::vector<std::string>{
                "1 filter effect (blur, drop shadow and the like) were ignored.",
                "1 clip path used more than one shape, which a clip group cannot hold; that artwork arrives "
                "unclipped."}));
  std::uint64_t next_id = 1;
  auto layers = svg_scene_layers(std::move(*scene), next_id);
  ASSERT_TRUE(layers);
  ASSERT_EQ(layers->size(), 1u);
  const VectorGroup* group = (*layers)[0].nodes[0]->group();
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->clip);
  EXPECT_EQ(group->children.size(), 3u);  // two rectangles and the clip shape last
  EXPECT_EQ(group->children.back()->object()->name, "Clip");
  // Text that no installed font could lay out is told first, counted over every text element.
  SvgImportCounts counts;
  counts.text_elements = 2;
  counts.text_not_laid_out = true;
  counts.filters_ignored = 1;
  EXPECT_EQ(svg_import_notes(counts),
            (std::vector<std::string>{
                "2 text elements could not be laid out: no font was found on this machine for it, so it did not "
                "import. Convert text to paths in the source app to bring it across.",
                "1 filter effect (blur, drop shadow and the like) were ignored."}));
}

TEST(SvgReader, TextComesInAsGlyphOutlinesInAGroupNamedAfterIt) {
  auto scene = read(svg("<text id=\"title\" x=\"10\" y=\"40\" font-family=\"'No Such Face', sans-serif\" font-size=\"20\" "
                        "fill=\"red\">\n  Hi <tspan fill=\"blue\">there</tspan>  </text>"
                        "<text x=\"90\" y=\"20\" text-anchor=\"end\" font-size=\"10\">end</text>",
                        "width=\"100\" height=\"50\""));
  ASSERT_TRUE(scene) << scene.error();
  if (scene->layers.empty() || scene->layers[0].items.size() < 2) GTEST_SKIP() << "no font is installed";
  EXPECT_TRUE(scene->notes.empty()) << scene->notes[0];
  const auto bounds = [](const SvgObject& o) {
    std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const SubPath& sp : o.subpaths)
      for (const Anchor& a : sp.anchors) {
        b[0] = std::min(b[0], a.pos[0]), b[1] = std::min(b[1], a.pos[1]);
        b[2] = std::max(b[2], a.pos[0]), b[3] = std::max(b[3], a.pos[1]);
      }
    return b;
  };
  const auto& title = std::get<SvgGroup>(scene->layers[0].items[0].payload);
  EXPECT_EQ(title.name, "title");
  ASSERT_EQ(title.children.size(), 2u);  // the leading newline and trailing spaces are gone
  const auto& hi = std::get<SvgObject>(title.children[0].payload);
  const auto& there = std::get<SvgObject>(title.children[1].payload);
  EXPECT_EQ(hi.name, "Hi ");
  EXPECT_EQ(there.name, "there");
  EXPECT_EQ(std::get<SolidPaint>(hi.rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(std::get<SolidPaint>(there.rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  const auto hb = bounds(hi), tb = bounds(there);
  // Capitals of a 20 px font stand about 14 px over the baseline at y = 40.
  EXPECT_NEAR(hb[0], 11, 2);
  EXPECT_NEAR(hb[1], 26, 2.5);
  EXPECT_NEAR(hb[3], 40, 0.5);
  EXPECT_GT(tb[0], hb[2] + 3);  // after "Hi" and its space
  // Anchored at its end, the second text finishes at x = 90.
  const auto& end = std::get<SvgGroup>(scene->layers[0].items[1].payload);
  EXPECT_EQ(end.name, "Text");
  EXPECT_NEAR(bounds(std::get<SvgObject>(end.children.at(0).payload))[2], 90, 1.5);
}

TEST(SvgReader, EmbeddedImagesComeInAndReferencesOutsideAreNeverRead) {
  // A 1x1 red PNG.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  auto scene = read(svg("<image x=\"2\" y=\"3\" width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64," + png +
                        "\"/><image width=\"4\" height=\"4\" href=\"/etc/passwd\"/>"
                        "<image width=\"4\" height=\"4\" href=\"https://example.com/a.png\"/>"
                        "<use xlink:href=\"other.svg#thing\"/><rect width=\"1\" height=\"1\" fill=\"url(http://x/#p)\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers[0].items.size(), 1u);
  // Scaled past the edge limit: the import stops with the limit's text.
  auto huge = read(svg("<image width=\"1\" height=\"1\" transform=\"scale(20000)\" href=\"data:image/png;base64," + png +
                       "\"/>"));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "a transformed SVG image exceeds the supported 16384 pixel edge limit");
  const auto& image = std::get<SvgImage>(scene->layers[0].items[0].payload);
  EXPECT_EQ(image.x, 2);
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.pixels[0], 255);
  EXPECT_TRUE(scene->notes.empty());
}

// Files beside the SVG that it names as an external entity, a style sheet or an @import are
// never read: a rectangle they would add does not come, a colour they would set does not apply.
TEST(SvgReader, ExternalEntitiesAndStyleSheetsAreNeverRead) {
  char folder[] = "/tmp/quoril-svg-external-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::FILE* f = std::fopen((dir + "/part.xml").c_str(), "w");
  std::fputs("<rect width=\"5\" height=\"5\"/>", f);
  std::fclose(f);
  f = std::fopen((dir + "/red.css").c_str(), "w");
  std::fputs("rect { fill: #ff0000 }", f);
  std::fclose(f);
  auto entity = read("<!DOCTYPE svg [<!ENTITY part SYSTEM \"file://" + dir + "/part.xml\">]>" + svg("&part;"));
  ASSERT_FALSE(entity);
  EXPECT_EQ(entity.error(), "the SVG contains no importable paths or images");
  auto styled = read("<?xml-stylesheet type=\"text/css\" href=\"file://" + dir + "/red.css\"?>" +
                     svg("<style>@import url(\"" + dir + "/red.css\");</style><rect width=\"4\" height=\"4\"/>"));
  ASSERT_TRUE(styled) << styled.error();
  EXPECT_EQ(std::get<SolidPaint>(object_at(*styled, 0, 0).rows[0].paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 0, 255}))
      << "the default black, not the sheet's red";
  std::remove((dir + "/part.xml").c_str());
  std::remove((dir + "/red.css").c_str());
  ::rmdir(folder);
}

TEST(SvgReader, HostileFilesFailWithTheirLimitOrLoseOnlyWhatIsBad) {
  std::string deep;
  for (int i = 0; i < 140; ++i) deep += "<g><rect width=\"1\" height=\"1\"/>";
  deep += "<rect width=\"1\" height=\"1\"/>";
  for (int i = 0; i < 140; ++i) deep += "</g>";
  std::string very_deep;
  for (int i = 0; i < 5000; ++i) very_deep += "<g>";
  for (int i = 0; i < 5000; ++i) very_deep += "</g>";
  std::string bomb = "<defs><rect id=\"u0\" width=\"1\" height=\"1\"/>";
  for (int i = 1; i < 30; ++i)
    bomb += "<g id=\"u" + std::to_string(i) + "\"><use href=\"#u" + std::to_string(i - 1) + "\"/><use href=\"#u" +
            std::to_string(i - 1) + "\"/></g>";
  bomb += "</defs><use href=\"#u29\"/>";
  const std::string kTooDeep =
      "The SVG artwork exceeds the 128-level nesting limit. Ungroup the deepest groups in the source file and import "
      "it again.";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"\x1f\x8b\x08", "the SVG did not parse: compressed SVG data is not read; decompress the file first"},
      {"<svg>\xff</svg>", "the SVG did not parse: provided data has not an UTF-8 encoding"},
      {"<svg", "the SVG did not parse: SVG data parsing failed cause"},
      {svg("<rect width=\"1\" height=\"1\"/>", "width=\"0\" height=\"10\""), "the SVG declares an empty canvas"},
      {svg(""), "the SVG contains no importable paths or images"},
      {svg(deep), kTooDeep},
      {svg(very_deep), kTooDeep},
      {svg(bomb), "the SVG did not parse: the maximum number of SVG elements has been reached"},
      // Glyph outlines spend the path budget; with no font there is nothing to import.
      {svg("<text y=\"9\">" + std::string(400'000, '@') + "</text>"),
       scan_font_families().empty() ? "the SVG contains no importable paths or images"
                                    : "the SVG did not parse: its path data holds more than 10000000 commands"},
      {"<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
           svg("<desc>&b;&b;&b;</desc>"),
       "the SVG contains no importable paths or images"},
  };
  for (const Case& c : cases) {
    auto scene = read(c.text);
    ASSERT_FALSE(scene) << c.text.substr(0, 80);
    EXPECT_TRUE(scene.error().starts_with(c.error)) << scene.error();
  }
  // Recursive `use` and NaN coordinates lose only themselves.
  auto scene = read(svg("<g id=\"a\"><use href=\"#a\"/><rect width=\"1\" height=\"1\"/><use href=\"#b\"/></g>"
                        "<g id=\"b\"><use href=\"#a\"/></g>"
                        "<rect x=\"nan\" width=\"NaN\" height=\"1\"/><path d=\"M0 0L3 3L NaN 4\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  // A width of 0 is gone (NaN reads as absent); the rest is artwork.
  std::uint64_t next_id = 1;
  auto layers = svg_scene_layers(std::move(*scene), next_id);
  ASSERT_TRUE(layers);
  EXPECT_GE(next_id, 3u);
  // The huge path budget holds across a file, not per path.
  std::string big = "M0 0";
  for (int i = 0; i < 200; ++i) big += "L1 1";
  std::vector<SubPath> out;
  std::uint64_t budget = 100;
  EXPECT_FALSE(svg_parse_path_data(big, out, budget));
}

}  // namespace
}  // namespace quoril
