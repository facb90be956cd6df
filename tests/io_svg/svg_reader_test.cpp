// The SVG reader: shapes, styles, transforms, paints, layers and notes, and the limits that
// hostile files meet (external references, entities, depth, size, NaN, recursive use);
// filters and masks as pixels, markers, per-character text, style sheets.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sodium.h>
#include <webp/encode.h>
#include <zlib.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <regex>
#include <string>

#include "io/svg/svg_reader.h"
#include "io/svg/svg_scene_layers.h"
#include "io/svg/svg_syntax.h"
#include "io_svg/svg_peer_render.h"
#include "vector/vector_wire.h"
#include "effects/effect_kernels.h"
#include "effects/effects_model.h"
#include "text/font_registry.h"

namespace quoril {
namespace {

std::expected<SvgScene, std::string> read(const std::string& text, SvgOutlineStrokes outline = SvgOutlineStrokes::Yes) {
  return read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, outline);
}

std::string svg(const std::string& body, const std::string& size = "width=\"100\" height=\"50\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" " +
         size + ">" + body + "</svg>";
}

const SvgObject& object_at(const SvgScene& scene, std::size_t layer, std::size_t item) {
  return std::get<SvgObject>(scene.layers.at(layer).items.at(item).payload);
}

// Every object of the scene in drawing order, those inside groups included.
std::vector<const SvgObject*> objects_of(const SvgScene& scene) {
  std::vector<const SvgObject*> objects;
  const std::function<void(const std::vector<SvgItem>&)> collect = [&](const std::vector<SvgItem>& items) {
    for (const SvgItem& item : items) {
      if (const auto* o = std::get_if<SvgObject>(&item.payload)) objects.push_back(o);
      else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) collect(g->children);
    }
  };
  for (const auto& layer : scene.layers) collect(layer.items);
  return objects;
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
      {"L5 5", 0, 0, false},                          // no move first: an error, nothing drawn
      {"A5 5 0 0 1 10 0 M0 0 L1 1", 0, 0, false},     // nor after it
  };
  for (const Case& c : cases) {
    std::vector<SubPath> out;
    std::uint64_t budget = 1000;
    svg_parse_path_data(c.d, out, budget);
    ASSERT_EQ(out.size(), c.subpaths) << c.d;
    if (out.empty()) continue;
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

// Every font- and viewport-relative unit, alone and in math, against a face whose measures
// are all different, so that a unit read as another one shows.
TEST(SvgSyntax, RelativeUnitsMeasureTheirFaceRootAndAxis) {
  struct Face final : SvgFaceMeasure {
    SvgFaceUnits u;
    const SvgFaceUnits& units() const override { return u; }
  };
  Face own, root;
  own.u = {0.6f, 0.7f, 1.1f, 1.3f};
  root.u = {0.5f, 0.75f, 1.0f, 1.5f};
  const SvgLengthScope lengths({10.0f, 200.0f, 100.0f, 50.0f, 50.0f, &own});
  const SvgRootFontScope horizontal({20.0f, &root, false});
  const std::pair<const char*, float> cases[] = {
      {"2em", 20},    {"2ex", 10},     {"2ch", 12},   {"2cap", 14},  {"2ic", 22},   {"2lh", 26},
      {"2rem", 40},   {"2rlh", 60},    {"10vw", 20},  {"10vh", 10},  {"10vi", 20},  {"10vb", 10},
      {"10vmin", 10}, {"10vmax", 20},  {"1CAP", 7},   {"1Lh", 13},   {"calc(1cap + 1lh)", 20},
      {"max(1ch, 1ic)", 11}, {"clamp(1px, 2rlh, 1ic)", 11}};
  for (const auto& [text, px] : cases) {
    const auto v = svg_parse_length(text);
    ASSERT_TRUE(v) << text;
    EXPECT_NEAR(*v, px, 1e-4) << text;
  }
  {
    // The inline axis is the root's: in vertical writing it runs down.
    const SvgRootFontScope vertical({20.0f, &root, true});
    EXPECT_FLOAT_EQ(*svg_parse_length("10vi"), 10.0f);
    EXPECT_FLOAT_EQ(*svg_parse_length("10vb"), 20.0f);
  }
  // Without a face, CSS's stand-ins.
  const SvgLengthScope faceless({10.0f, 200.0f, 100.0f, 50.0f, 50.0f});
  EXPECT_FLOAT_EQ(*svg_parse_length("1ch"), 5.0f);
  EXPECT_FLOAT_EQ(*svg_parse_length("1ic"), 10.0f);
  for (const char* bad : {"1 cap", "1lhx", "1vbb", "1cap2"}) EXPECT_FALSE(svg_parse_length(bad)) << bad;
}

// The transform attribute's own grammar, the CSS property's with units taken whole, and
// neither: a list mixing them draws untransformed.
TEST(SvgSyntax, TransformAttributeTakesBothGrammars) {
  const SvgLengthScope lengths({10.0f, 100.0f, 100.0f, 100.0f, 100.0f});
  const auto near = [](const std::optional<VectorTransform>& t, const VectorTransform& want) {
    if (!t) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
      if (std::fabs((*t)[i] - want[i]) > 1e-4f) return false;
    return true;
  };
  const std::pair<const char*, VectorTransform> cases[] = {
      {"translate(10 20)", {1, 0, 0, 1, 10, 20}},
      {"translate(1em, 5px)", {1, 0, 0, 1, 10, 5}},
      {"TRANSLATE(1EM,5PX)", {1, 0, 0, 1, 10, 5}},
      {"translate(calc(1em + (2px * 3)), max(1px, 2px))", {1, 0, 0, 1, 16, 2}},
      {"translateX(2em) translateY(50%)", {1, 0, 0, 1, 20, 20}},
      {"rotate(0.25turn)", {0, 1, -1, 0, 0, 0}},
      {"rotate(100grad)", {0, 1, -1, 0, 0, 0}},
      {"rotate(90DEG)", {0, 1, -1, 0, 0, 0}},
      {"skewX(45deg)", {1, 0, 1, 1, 0, 0}},
      {"scaleX(2) scaleY(3)", {2, 0, 0, 3, 0, 0}},
  };
  for (const auto& [text, want] : cases) EXPECT_TRUE(near(svg_parse_transform(text, 40, 40), want)) << text;
  for (const char* bad : {"translate(-1em 0)", "rotate(45deg 10 10)", "translate(1em, 0", "translate(calc(1em), 0))"})
    EXPECT_FALSE(svg_parse_transform(bad)) << bad;
  EXPECT_TRUE(near(svg_parse_css_transform("translate(calc(10px + 1em), 0)"), {1, 0, 0, 1, 20, 0}));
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
    // Asked to keep strokes editable, as the preference can ask.
    auto scene = read(svg(std::string("<g transform=\"") + c.transform + "\"><path d=\"M0 0L5 5\" fill=\"red\" stroke=\"blue\" stroke-width=\"2\"" +
                          c.extra + "/></g>"),
                      SvgOutlineStrokes::No);
    ASSERT_TRUE(scene) << scene.error();
    const auto* object = std::get_if<SvgObject>(&scene->layers[0].items[0].payload);
    ASSERT_TRUE(object) << c.transform;
    ASSERT_EQ(object->rows.size(), 2u);
    const AppearanceItem& stroke = object->rows[c.stroke_first ? 0 : 1];
    EXPECT_EQ(stroke.kind, AppearanceRowKind::Stroke) << c.extra;
    EXPECT_NEAR(stroke.width, c.width, 1e-4) << c.transform;
    EXPECT_EQ(!scene->notes.empty(), c.approximated) << c.transform << c.extra;
  }
  // A shape without a stroke has none to approximate, however it is stretched.
  auto unstroked = read(svg("<path transform=\"scale(2,1)\" d=\"M0 0L5 5L0 5Z\" fill=\"red\"/>"));
  ASSERT_TRUE(unstroked) << unstroked.error();
  EXPECT_TRUE(unstroked->notes.empty()) << unstroked->notes.front();
}

TEST(SvgReader, UnevenStrokesComeInAsFilledOutlinesWhenAsked) {
  struct Case {
    const char* transform;
    const char* attrs;
    SvgItemKind kind;            // the item made
    const char* outline_name;    // of the outline object, "" when the stroke stays a stroke
    bool outline_first;
    std::size_t dashes = 0;      // the outline's pieces, when it is dashed
  };
  const Case cases[] = {
      {"scale(2,1)", "fill=\"red\"", SvgItemKind::VectorGroup, "bar (stroke)", false},
      {"scale(2,1)", "fill=\"red\" paint-order=\"stroke\"", SvgItemKind::VectorGroup, "bar (stroke)", true},
      {"scale(2,1)", "fill=\"none\"", SvgItemKind::Path, "bar", false},
      // Dashes are measured along the path before the transform stretches them.
      {"scale(2,1)", "fill=\"red\" stroke-dasharray=\"2 1\"", SvgItemKind::VectorGroup, "bar (stroke)", false, 7},
      {"scale(2,1)", "fill=\"none\" stroke-dasharray=\"5\" stroke-dashoffset=\"2\"", SvgItemKind::Path, "bar", false, 3},
      {"scale(1,2)", "fill=\"none\" stroke-dasharray=\"5\" stroke-dashoffset=\"-3\"", SvgItemKind::Path, "bar", false, 2},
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
    if (c.dashes) EXPECT_EQ(outline->subpaths.size(), c.dashes) << c.attrs;
    if (c.transform == std::string_view("scale(1,2)")) continue;  // starts in a gap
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

// A polyline of one point is a lone move, which draws nothing whatever its caps; one whose
// points meet is a zero-length subpath, which its square or round caps draw.
TEST(SvgReader, APolylineOfOnePointDrawsNothing) {
  const std::pair<const char*, bool> cases[] = {
      {"<polyline points=\"50 60\" stroke=\"green\" stroke-width=\"16\" stroke-linecap=\"square\"/>", false},
      {"<polyline points=\"50 60\" fill=\"green\" stroke=\"green\" stroke-linecap=\"round\"/>", false},
      {"<polyline points=\"50 60 50 60\" stroke=\"green\" stroke-width=\"16\" stroke-linecap=\"square\"/>", true},
  };
  for (const auto& [shape, drawn] : cases) {
    auto scene = read(svg(shape));
    ASSERT_TRUE(scene) << scene.error();
    EXPECT_EQ(svg_scene_has_items(*scene), drawn) << shape;
  }
}

// A miter-clip join past its limit has no stroke row to hold it: the stroke comes in as its
// filled outline and the note says why; within the limit, or when strokes stay strokes, it is
// a plain miter stroke.
TEST(SvgReader, ClippedMitersComeInAsFilledOutlinesAndSaySo) {
  const struct {
    const char* limit;
    SvgOutlineStrokes outline;
    bool outlined;
  } cases[] = {{"2", SvgOutlineStrokes::Yes, true}, {"10", SvgOutlineStrokes::Yes, false}, {"2", SvgOutlineStrokes::No, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto scene = read(svg(std::string("<path id=\"v\" d=\"M 10 40 L 30 5 L 50 40\" fill=\"none\" stroke=\"blue\" "
                                      "stroke-width=\"6\" stroke-linejoin=\"miter-clip\" stroke-miterlimit=\"") +
                          c.limit + "\"/>"),
                      c.outline);
    ASSERT_TRUE(scene) << scene.error();
    const auto& object = std::get<SvgObject>(scene->layers.at(0).items.at(0).payload);
    ASSERT_EQ(object.rows.size(), 1u);
    EXPECT_EQ(object.rows[0].kind, c.outlined ? AppearanceRowKind::Fill : AppearanceRowKind::Stroke);
    if (c.outlined) {
      // The tip is cut at the limit: twice the half width above the vertex, not the miter's
      // full reach nor the bevel.
      float top = 1e9f;
      for (const SubPath& sp : object.subpaths)
        for (const auto& a : sp.anchors) top = std::min(top, a.pos[1]);
      EXPECT_NEAR(top, 5 - 2 * 3, 0.05);
      EXPECT_EQ(scene->notes, (std::vector<std::string>{"1 stroked path with clipped miter joins imported as filled outlines."}));
    } else {
      EXPECT_TRUE(scene->notes.empty()) << scene->notes.front();
    }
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
  EXPECT_EQ(scene->layers[2].items.size(), 2u) << "its children are the layer's objects";
  EXPECT_EQ(scene->layers[2].opacity, 0.5f) << "the group's opacity is the layer's";
}

// Ours of an SVG given as text, through a file as the cases are drawn.
std::expected<PeerImage, std::string> render_svg_text_ours(const std::string& text) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("quoril-svg-text-" + std::to_string(getpid()) + ".svg");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::unexpected(std::string("no scratch file"));
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  auto image = render_svg_file_ours(path);
  std::filesystem::remove(path);
  return image;
}

// A layer group arrives as a layer whose objects are its children, each picked on its own:
// moved, faded or blended, as Inkscape writes its layers; groups other programs name as
// layers too. What the layer draws stays as the file draws it.
TEST(SvgReader, LayerGroupsArriveAsLayersOfTheirChildren) {
  struct Case {
    const char* group;    // the attributes of the top-level group
    const char* name;     // the layer made, "" when the group is no layer
    std::size_t objects;  // the layer's top-level objects
    float opacity;
    BlendMode blend;
  };
  const Case cases[] = {
      {"inkscape:groupmode=\"layer\" inkscape:label=\"Roads\" transform=\"translate(10 5)\"", "Roads", 3, 1, BlendMode::Normal},
      {"inkscape:groupmode=\"layer\" inkscape:label=\"Water\" style=\"opacity:0.25\"", "Water", 3, 0.25f, BlendMode::Normal},
      {"inkscape:groupmode=\"layer\" style=\"mix-blend-mode:multiply\" transform=\"scale(2)\"", "Layer", 3, 1, BlendMode::Multiply},
      {"id=\"Layer_1\" transform=\"rotate(10)\"", "Layer 1", 3, 1, BlendMode::Normal},
      {"id=\"g7\" inkscape:label=\"layer2\"", "layer2", 3, 1, BlendMode::Normal},
      {"id=\"Shapes\" data-name=\"LAYER-3\" opacity=\"0.5\"", "LAYER-3", 3, 0.5f, BlendMode::Normal},
      // A clipped layer keeps its clip once, on one group.
      {"inkscape:groupmode=\"layer\" clip-path=\"url(#c)\"", "Layer", 1, 1, BlendMode::Normal},
      {"id=\"layers-of-paint\" transform=\"translate(3 0)\"", "", 1, 1, BlendMode::Normal},
      {"id=\"g1\" transform=\"translate(3 0)\"", "", 1, 1, BlendMode::Normal},
  };
  for (const Case& c : cases) {
    const std::string group = std::string("<g ") + c.group +
                              "><rect width=\"10\" height=\"10\" fill=\"red\"/><circle cx=\"30\" cy=\"10\" r=\"5\"/>"
                              "<g transform=\"translate(40 0)\"><rect width=\"5\" height=\"5\"/><rect y=\"6\" width=\"5\" height=\"5\"/></g></g>";
    const std::string text =
        svg("<clipPath id=\"c\"><rect width=\"20\" height=\"20\"/></clipPath>" + group, "width=\"100\" height=\"50\"");
    auto scene = read(text);
    ASSERT_TRUE(scene) << scene.error();
    ASSERT_EQ(scene->layers.size(), 1u) << c.group;
    const SvgLayerGroup& layer = scene->layers[0];
    EXPECT_EQ(layer.name, *c.name ? c.name : "Artwork") << c.group;
    EXPECT_EQ(layer.items.size(), c.objects) << c.group;
    EXPECT_EQ(layer.opacity, c.opacity) << c.group;
    EXPECT_EQ(layer.blend, c.blend) << c.group;
    // The picture is the one the plain group draws.
    const std::string plain = svg("<clipPath id=\"c\"><rect width=\"20\" height=\"20\"/></clipPath>" +
                                      std::regex_replace(group, std::regex("(inkscape:groupmode|inkscape:label|data-name|id)=\"[^\"]*\""), ""),
                                  "width=\"100\" height=\"50\"");
    const auto ours = render_svg_text_ours(text), theirs = render_svg_text_ours(plain);
    ASSERT_TRUE(ours && theirs) << c.group;
    EXPECT_EQ(ours->rgba, theirs->rgba) << c.group;
  }
}

// A layer holding nothing but one plain group keeps that group: the layer's own group is the
// one taken apart into objects, never the user's group inside it, however the layer is named.
TEST(SvgReader, LayerOfOnePlainGroupKeepsTheGroup) {
  const char* layers[] = {
      "inkscape:groupmode=\"layer\" inkscape:label=\"Map\"",
      "inkscape:groupmode=\"layer\" inkscape:label=\"Map\" transform=\"translate(5 2)\"",
      "id=\"Map\" inkscape:groupmode=\"layer\" style=\"opacity:0.5\"",
      "id=\"Layer_1\"",
  };
  for (const char* attributes : layers) {
    const std::string group = std::string("<g ") + attributes +
                              "><g id=\"roads\" transform=\"translate(10 0)\"><rect width=\"10\" height=\"10\" fill=\"red\"/>"
                              "<circle cx=\"30\" cy=\"10\" r=\"5\"/><rect y=\"20\" width=\"5\" height=\"5\"/></g></g>";
    const std::string text = svg(group);
    auto scene = read(text);
    ASSERT_TRUE(scene) << scene.error();
    std::uint64_t next_id = 1;
    auto imported = svg_scene_layers(std::move(*scene), next_id);
    ASSERT_TRUE(imported) << attributes;
    ASSERT_EQ(imported->size(), 1u) << attributes;
    const SvgImportedLayer& layer = (*imported)[0];
    EXPECT_NE(layer.name, "Vector 1") << attributes;
    ASSERT_EQ(layer.nodes.size(), 1u) << attributes << ": the group is the layer's one object";
    const VectorGroup* kept = layer.nodes[0]->group();
    ASSERT_TRUE(kept) << attributes;
    EXPECT_EQ(kept->name, "roads") << attributes;
    EXPECT_EQ(kept->children.size(), 3u) << attributes;
    // What the layer draws is what the file draws.
    const std::string plain = svg(std::regex_replace(group, std::regex("(inkscape:groupmode|inkscape:label|id)=\"[^\"]*\""), ""));
    const auto ours = render_svg_text_ours(text), theirs = render_svg_text_ours(plain);
    ASSERT_TRUE(ours && theirs) << attributes;
    EXPECT_EQ(ours->rgba, theirs->rgba) << attributes;
  }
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

// The root's display takes no part in the layers' own flags but hides the whole picture.
TEST(SvgReader, UndisplayedRootArrivesOnHiddenLayers) {
  auto scene = read(svg("<rect width=\"2\" height=\"2\"/>"
                        "<g inkscape:groupmode=\"layer\" inkscape:label=\"A\"><rect width=\"2\" height=\"2\"/></g>",
                        "width=\"100\" height=\"50\" display=\"none\""));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.size(), 2u);
  for (const SvgLayerGroup& g : scene->layers) {
    EXPECT_FALSE(g.visible) << g.name;
    EXPECT_EQ(g.items.size(), 1u) << g.name;
  }
  auto shown = read(svg("<rect width=\"2\" height=\"2\"/>", "width=\"100\" height=\"50\" display=\"inline\""));
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->layers[0].visible);
}

TEST(SvgReader, ClipsMasksAndNotes) {
  auto scene = read(svg(
      "<clipPath id=\"c\"><circle r=\"5\" cx=\"5\" cy=\"5\" filter=\"blur(2px)\"/></clipPath>"
      "<clipPath id=\"two\"><rect width=\"1\" height=\"1\"/><rect width=\"2\" height=\"2\"/></clipPath>"
      "<clipPath id=\"none\"><rect width=\"4\" height=\"4\" visibility=\"hidden\"/></clipPath>"
      "<filter id=\"empty\"/>"
      "<g clip-path=\"url(#c)\"><rect width=\"10\" height=\"10\"/><rect width=\"3\" height=\"3\"/></g>"
      "<g clip-path=\"url(#two)\" filter=\"blur(-1px)\"><rect width=\"10\" height=\"10\"/><rect width=\"3\" height=\"3\"/></g>"
      "<rect width=\"5\" height=\"5\" clip-path=\"url(#none)\"/><rect width=\"5\" height=\"5\" filter=\"url(#empty)\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  // Two shapes clip to their union; a clip of hidden shapes and a filter of no primitives
  // hide their element whole. A clip child's filter takes no part in the clip and loses
  // nothing: only the invalid function is told.
  ASSERT_EQ(scene->layers[0].items.size(), 2u);
  for (const SvgItem& item : scene->layers[0].items) {
    const auto& clipped = std::get<SvgGroup>(item.payload);
    ASSERT_TRUE(clipped.clip);
    EXPECT_EQ(clipped.clip->name, "Clip");
  }
  const auto& two = *std::get<SvgGroup>(scene->layers[0].items[1].payload).clip;
  const auto bounds = [&] {
    float x1 = 0, y1 = 0;
    for (const SubPath& sp : two.subpaths)
      for (const Anchor& a : sp.anchors) x1 = std::max(x1, a.pos[0]), y1 = std::max(y1, a.pos[1]);
    return std::array<float, 2>{x1, y1};
  }();
  EXPECT_NEAR(bounds[0], 2.0f, 0.01f);
  EXPECT_NEAR(bounds[1], 2.0f, 0.01f);
  EXPECT_EQ(scene->notes, (std::vector<std::string>{"1 filter effect could not be drawn and was ignored."}));
  std::uint64_t next_id = 1;
  auto layers = svg_scene_layers(std::move(*scene), next_id);
  ASSERT_TRUE(layers);
  ASSERT_EQ(layers->size(), 1u);
  ASSERT_EQ((*layers)[0].nodes.size(), 2u);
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
                "2 text elements could not be laid out: no font was found on this machine for them, so they did "
                "not import. Convert text to paths in the source app to bring it across.",
                "1 filter effect could not be drawn and was ignored."}));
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

// A file naming more languages than the reader hands the shaper, itself or in an SVG image it
// shows: the first ones keep their letter forms (the Serbian be) wherever they come again, a
// new one past the limit takes the face's own forms, as text without a language does.
TEST(SvgReader, TextLanguagesPastTheLimitTakeTheFacesOwnForms) {
  const auto be = [](const char* lang) {
    return fmt::format("<text x=\"10\" y=\"40\" font-family=\"DejaVu Sans\" font-size=\"30\"{}>б</text>",
                       lang ? fmt::format(" xml:lang=\"{}\"", lang) : "");
  };
  const auto last_outline = [](const std::string& body) {
    auto scene = read(svg(body));
    EXPECT_TRUE(scene) << scene.error();
    std::vector<float> points;
    if (!scene) return points;
    const std::vector<const SvgObject*> objects = objects_of(*scene);
    if (objects.empty()) return points;
    for (const SubPath& sp : objects.back()->subpaths)
      for (const Anchor& a : sp.anchors) points.insert(points.end(), {a.pos[0], a.pos[1]});
    return points;
  };
  const std::vector<float> plain = last_outline(be(nullptr)), serbian = last_outline(be("sr"));
  if (plain.empty() || plain == serbian) GTEST_SKIP() << "DejaVu Sans with its Serbian forms is not installed";
  std::string others;
  for (std::size_t i = 0; i < kSvgTextLanguagesMax; ++i)
    others += fmt::format("<text x='0' y='10' font-size='4' xml:lang='x-l{}'>a</text>", i);
  // The same languages named by an SVG image inside the file count against it too.
  std::string image = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + others + "</svg>";
  std::string encoded;
  for (char ch : image) encoded += ch == ' ' ? std::string("%20") : ch == '#' ? std::string("%23") : std::string(1, ch);
  image = "<image width=\"10\" height=\"10\" href=\"data:image/svg+xml," + encoded + "\"/>";
  const struct {
    std::string body;
    const std::vector<float>& drawn;
  } cases[] = {
      {others + be("sr"), plain},
      {be("sr") + others + be("sr"), serbian},
      {image + be("sr"), plain},
  };
  for (const auto& c : cases) EXPECT_EQ(last_outline(c.body), c.drawn) << c.body.substr(c.body.size() - 160);
}

// A text box as older Inkscape wrote it (flowed text over a flow region): its paragraphs
// wrapped to the box, a line a tspan, the centred one about the box's middle, the lines past
// its foot left out, an empty paragraph taking no line.
TEST(SvgReader, FlowedTextWrapsIntoItsBox) {
  const std::string first = "A text box wraps its words at the edge of the box, line after line.";
  auto scene = read(svg("<flowRoot xml:space=\"preserve\" style=\"font-size:16px;line-height:125%;font-family:sans-serif\" "
                        "transform=\"translate(10,6)\"><flowRegion><rect x=\"10\" y=\"10\" width=\"160\" height=\"110\"/>"
                        "</flowRegion><flowPara>" + first + "</flowPara><flowPara></flowPara>"
                        "<flowPara style=\"text-align:center\">Centred</flowPara>"
                        "<flowPara>More words than the box has room for go past its foot and are not shown.</flowPara></flowRoot>",
                        "width=\"200\" height=\"140\""));
  ASSERT_TRUE(scene) << scene.error();
  if (scene->layers.empty() || scene->layers[0].items.empty()) GTEST_SKIP() << "no font is installed";
  const auto& box = std::get<SvgGroup>(scene->layers[0].items.at(0).payload);
  std::vector<std::string> lines;
  std::vector<std::array<float, 4>> extents;
  for (const SvgItem& child : box.children) {
    const auto& line = std::get<SvgObject>(child.payload);
    lines.push_back(line.name);
    std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const SubPath& sp : line.subpaths)
      for (const Anchor& a : sp.anchors) {
        const VectorPoint p = apply_transform(compose_transforms(box.transform, line.transform), a.pos);
        b = {std::min(b[0], p[0]), std::min(b[1], p[1]), std::max(b[2], p[0]), std::max(b[3], p[1])};
      }
    extents.push_back(b);
  }
  ASSERT_GE(lines.size(), 4u);
  // The first paragraph's lines give back its words in order, each inside the box.
  std::string joined;
  std::size_t k = 0;
  for (; k < lines.size() && joined.size() < first.size(); ++k) joined += (joined.empty() ? "" : " ") + lines[k];
  EXPECT_EQ(joined, first);
  EXPECT_GE(k, 3u) << "wrapped to the 160 px box";
  for (std::size_t i = 0; i < extents.size(); ++i) {
    EXPECT_GE(extents[i][0], 19.0f) << lines[i];
    EXPECT_LE(extents[i][2], 181.0f) << lines[i];
    EXPECT_LE(extents[i][3], 136.5f) << lines[i] << " lies above the box's foot";
  }
  ASSERT_LT(k, lines.size());
  EXPECT_EQ(lines[k], "Centred");
  EXPECT_NEAR((extents[k][0] + extents[k][2]) / 2, 100.0f, 2.0f);
  // Its line follows the first paragraph's last at the paragraph's line height: no blank line.
  EXPECT_NEAR(extents[k][3] - extents[k - 1][3], 20.0f, 5.0f);
  EXPECT_LT(lines.size(), k + 4) << "the last paragraph is cut at the foot";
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
  EXPECT_EQ(scene->notes, (std::vector<std::string>{"2 linked images did not import: web addresses and the "
                                                    "links inside an SVG picture are never read, and a linked file "
                                                    "must exist and be a regular file."}));
}

// A WebP picture, embedded or cut short, comes in as the other kinds do or is noted as not
// decoded.
TEST(SvgReader, WebpPicturesComeInAndBrokenOnesAreNoted) {
  // A 2x1 picture: red on the left, blue on the right, losslessly.
  const std::uint8_t two[] = {255, 0, 0, 255, 0, 0, 255, 255};
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(two, 2, 1, 8, &encoded);
  ASSERT_GT(size, 12u);
  const std::vector<std::uint8_t> bytes(encoded, encoded + size);
  WebPFree(encoded);
  const auto base64 = [](const std::vector<std::uint8_t>& b) {
    std::string out(sodium_base64_ENCODED_LEN(b.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
  };
  auto scene = read(svg("<image width=\"20\" height=\"10\" preserveAspectRatio=\"none\" image-rendering=\"pixelated\" "
                        "href=\"data:image/webp;base64," + base64(bytes) + "\"/>",
                        "width=\"20\" height=\"10\""));
  ASSERT_TRUE(scene) << scene.error();
  const auto& image = std::get<SvgImage>(scene->layers.at(0).items.at(0).payload);
  ASSERT_EQ(image.width, 20u);
  ASSERT_EQ(image.height, 10u);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(2, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(17, 5), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  // Cut short after its header: nothing drawn, the note counts it.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size() - 4, 30));
  auto broken = read(svg("<image width=\"20\" height=\"10\" href=\"data:image/webp;base64," + base64(cut) + "\"/>"));
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_TRUE(broken->layers.empty() || broken->layers[0].items.empty());
  EXPECT_EQ(broken->notes.size(), 1u);
}

// A turned, mirrored or skewed picture draws through its whole transform into the pixels of
// the box it covers, its edges faded by how much of each pixel they cover, what lies outside
// it clear; one turned past the edge limit stops the import with the limit's text.
TEST(SvgReader, TurnedPicturesDrawThroughTheirWholeTransform) {
  // A 2x1 picture: red on the left, blue on the right.
  const std::uint8_t two[] = {255, 0, 0, 255, 0, 0, 255, 255};
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 2;
  png.height = 1;
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> encoded(1024);
  png_alloc_size_t size = encoded.size();
  ASSERT_TRUE(png_image_write_to_memory(&png, encoded.data(), &size, 0, two, 0, nullptr));
  std::string base64(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(), encoded.data(), size, sodium_base64_VARIANT_ORIGINAL);
  base64.resize(std::strlen(base64.c_str()));
  const auto picture = [&](const std::string& transform) {
    return read(svg("<image width=\"20\" height=\"10\" preserveAspectRatio=\"none\" transform=\"" + transform +
                        "\" href=\"data:image/png;base64," + base64 + "\"/>",
                    "width=\"40\" height=\"40\""));
  };
  using Rgba = std::array<std::uint8_t, 4>;
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
  const struct {
    const char* transform;
    std::int64_t x, y;
    std::uint32_t width, height;
    std::vector<std::pair<std::array<int, 2>, Rgba>> at;  // canvas pixel, colour there
  } cases[] = {
      {"translate(20 0) scale(-1 1)", 0, 0, 20, 10, {{{2, 5}, blue}, {{17, 5}, red}}},
      {"translate(10 0) rotate(90)", 0, 0, 10, 20, {{{5, 2}, red}, {{5, 17}, blue}}},
      {"translate(0 20) scale(1 -1)", 0, 10, 20, 10, {{{2, 15}, red}, {{17, 15}, blue}}},
      {"translate(10 10) rotate(45)", 2, 10, 23, 22, {{{2, 10}, clear}, {{8, 15}, red}, {{17, 24}, blue}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transform);
    auto scene = picture(c.transform);
    ASSERT_TRUE(scene) << scene.error();
    const auto& image = std::get<SvgImage>(scene->layers.at(0).items.at(0).payload);
    EXPECT_EQ(image.x, c.x);
    EXPECT_EQ(image.y, c.y);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    for (const auto& [xy, rgba] : c.at) {
      const std::size_t i = (std::size_t(xy[1] - image.y) * image.width + std::size_t(xy[0] - image.x)) * 4;
      ASSERT_LT(i, image.pixels.size());
      const Rgba there{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
      EXPECT_EQ(there, rgba)
          << "at " << xy[0] << "," << xy[1];
    }
    EXPECT_TRUE(scene->notes.empty()) << scene->notes.front();
  }
  // The turned edges are smooth: some pixels along them are partly covered.
  auto turned = picture("translate(10 10) rotate(30)");
  ASSERT_TRUE(turned) << turned.error();
  const auto& edges = std::get<SvgImage>(turned->layers.at(0).items.at(0).payload);
  std::size_t partial = 0;
  for (std::size_t i = 3; i < edges.pixels.size(); i += 4) partial += edges.pixels[i] > 0 && edges.pixels[i] < 255;
  EXPECT_GT(partial, 20u);
  auto huge = picture("rotate(30) scale(2000)");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "a transformed SVG image exceeds the supported 16384 pixel edge limit");
}

// A picture given one size takes the other from its proportions; an SVG picture's strokes
// scale with it as its shapes do, compressed or not.
TEST(SvgReader, PicturesKeepTheirProportionsAndScaleTheirStrokes) {
  // A 4x2 green PNG.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAYAAAB/qH1jAAAAE0lEQVR4nGNkaGD4z4AEmBjQAAAuSAGDkSXIigAAAABJRU5ErkJggg==";
  const struct {
    const char* size;
    std::uint32_t width, height;
  } sizes[] = {{"width=\"40\"", 40, 20}, {"height=\"10\"", 20, 10}, {"width=\"auto\" height=\"6\"", 12, 6}, {"", 4, 2}};
  for (const auto& c : sizes) {
    auto scene = read(svg(std::string("<image ") + c.size + " href=\"data:image/png;base64," + png + "\"/>"));
    ASSERT_TRUE(scene) << scene.error();
    const auto& image = std::get<SvgImage>(scene->layers.at(0).items.at(0).payload);
    EXPECT_EQ(image.width, c.width) << c.size;
    EXPECT_EQ(image.height, c.height) << c.size;
  }
  // A 10x10 SVG of one square stroked 2 wide, placed 30 wide: its stroke is 6 wide.
  const std::string plain =
      "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIxMCIgaGVpZ2h0PSIxMCI+PHJlY3QgeD0iMiIgeT0iMiIgd2lk"
      "dGg9IjYiIGhlaWdodD0iNiIgZmlsbD0ibm9uZSIgc3Ryb2tlPSJibHVlIiBzdHJva2Utd2lkdGg9IjIiLz48L3N2Zz4=";
  const std::string gzipped =
      "H4sIAAAAAAACA0WNwQ7CIBBEf2Wzd7uISQ8G+BgVgYhgYOvWv7c2jb1M3iRvMqa/A8zPXLrFyPw6E4nIIKehtkBaKUWLgSDpxtHiUSFEn0LklZ1p"
      "/sowW9QInzU3cdy9Be8pZ4ulFo/QudWHt3jJ078dtpVGcuZ36L6/WcNMmAAAAA==";
  for (const auto& [name, data] : {std::pair{"plain", plain}, std::pair{"gzipped", gzipped}}) {
    auto scene = read(svg("<image width=\"30\" href=\"data:image/svg+xml;base64," + data + "\"/>"));
    ASSERT_TRUE(scene) << scene.error();
    EXPECT_TRUE(scene->notes.empty()) << name << ": " << scene->notes.front();
    const SvgItem* item = &scene->layers.at(0).items.at(0);
    while (const auto* g = std::get_if<SvgGroup>(&item->payload)) item = &g->children.at(0);
    const auto& square = std::get<SvgObject>(item->payload);
    ASSERT_EQ(square.rows.size(), 1u);
    EXPECT_NEAR(square.rows[0].width, 6, 0.001f) << name;
  }
}

// A document names its linked pictures wherever they lie on this machine: below its folder,
// in a sibling folder through "..", through a link, by an absolute path or a file: address; an
// SVG picture's own links are not followed, as a picture on a web page does not follow them. A
// pipe, a folder or a missing file named as a picture is not read (the pipe's bytes stay in
// it, and the open does not wait on it), and a web address is never fetched.
TEST(SvgReader, LinkedPicturesAreReadFromLocalFilesOnly) {
  char folder[] = "/tmp/quoril-svg-linked-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string top = folder;
  const std::string dir = top + "/art";
  std::filesystem::create_directories(dir + "/parts");
  std::filesystem::create_directories(top + "/pictures/empty");
  const auto write = [](const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  const std::string square =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>";
  write(dir + "/parts/inner.svg", square);
  write(dir + "/parts/with space.svg", square);
  write(top + "/pictures/beside.svg", square);
  // A picture that links one more beside itself: only its own square shows.
  write(top + "/pictures/framed.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"4\" height=\"4\"/>"
        "<image width=\"10\" height=\"10\" href=\"beside.svg\"/></svg>");
  std::filesystem::create_symlink(top + "/pictures/beside.svg", dir + "/link.svg");
  const std::string fifo = top + "/pictures/pipe.svg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing with a picture's bytes waiting, so a read that took it would get them.
  const int pipe_fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe_fd, 0);
  ASSERT_EQ(::write(pipe_fd, square.data(), square.size()), ssize_t(square.size()));
  const std::string drawn[] = {"parts/inner.svg", "../pictures/beside.svg", "link.svg", top + "/pictures/beside.svg",
                               "parts/with%20space.svg", "file://" + top + "/pictures/beside.svg",
                               "../pictures/framed.svg"};
  const std::string refused[] = {"../pictures/pipe.svg", "../pictures/empty", "../pictures/missing.svg",
                                 "https://example.com/a.svg", "ftp:pictures/beside.svg"};
  std::string body;
  for (const std::string& href : drawn) body += "<image width=\"20\" height=\"20\" href=\"" + href + "\"/>";
  for (const std::string& href : refused) body += "<image width=\"20\" height=\"20\" href=\"" + href + "\"/>";
  // Under a web address's base an absolute path is a path on that site, not a local file.
  body += "<g xml:base=\"https://example.com/art/\"><image width=\"20\" height=\"20\" href=\"" + top +
          "/pictures/beside.svg\"/></g>";
  write(dir + "/main.svg", svg("<image x=\"10\" width=\"20\" height=\"20\" href=\"parts/inner.svg\"/>" + body,
                               "width=\"40\" height=\"40\""));
  auto scene = read_svg_file_scene(dir + "/main.svg");
  // Named relative to the working folder, the file reads the same pictures.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto relative = read_svg_file_scene("main.svg");
  std::filesystem::current_path(was);
  std::string left(square.size() + 1, '\0');
  const ssize_t still = ::read(pipe_fd, left.data(), left.size());
  ::close(pipe_fd);
  std::filesystem::remove_all(top);
  EXPECT_EQ(still, ssize_t(square.size())) << "the pipe was read";
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_EQ(relative->layers.at(0).items.size(), std::size(drawn) + 1);
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.size(), 1u);
  ASSERT_EQ(scene->layers[0].items.size(), std::size(drawn) + 1);
  const auto& group = std::get<SvgGroup>(scene->layers[0].items[0].payload);
  EXPECT_EQ(group.transform, (VectorTransform{2, 0, 0, 2, 10, 0}));  // 10 px scaled into its 20 px box
  // The framed picture holds its own square only.
  const SvgItem* item = &scene->layers[0].items.back();
  while (const auto* g = std::get_if<SvgGroup>(&item->payload)) {
    ASSERT_EQ(g->children.size(), 1u);
    item = &g->children.at(0);
  }
  EXPECT_TRUE(std::holds_alternative<SvgObject>(item->payload));
  ASSERT_EQ(scene->notes.size(), 2u);
  EXPECT_TRUE(scene->notes[1].starts_with("In an embedded SVG image: 1 linked image did not import")) << scene->notes[1];
  scene->notes.pop_back();
  EXPECT_EQ(scene->notes, (std::vector<std::string>{"6 linked images did not import: web addresses and the "
                                                    "links inside an SVG picture are never read, and a linked file "
                                                    "must exist and be a regular file."}));
}

// A `use` shows an element of another local SVG file, styled by the use as its own content is
// and by that file's style sheet, with that file's own references; files that show each other stop at the cycle, and a
// use of a web address shows nothing.
// A style sheet's imports read sheets from data URLs and from local files wherever they lie, as
// the file's pictures are read (by "..", an absolute path or a link out of the folder), in
// their place in the cascade, dot segments resolved by the address's text; a ring, one nested
// too deep or a missing one is not read, and the note names the limits.
TEST(SvgReader, StyleSheetImportsReadLocalFilesWithinTheirLimits) {
  char folder[] = "/tmp/quoril-svg-import-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path top = folder;
  std::filesystem::create_directories(top / "doc/css");
  const auto write = [&](const char* name, const std::string& text) { std::ofstream(top / name) << text; };
  write("outside.css", ".far, .abs, .link { fill: #00ff00 }");
  std::filesystem::create_symlink(top / "outside.css", top / "doc/css/link.css");
  write("doc/css/a.css", "@import 'b.css'; .a { fill: #00ff00 }");
  write("doc/css/b.css", ".b { fill: #00ff00 } .late { fill: #ff0000 }");
  write("doc/ring1.css", "@import url(ring2.css); .ring { fill: #00ff00 }");
  write("doc/ring2.css", "@import url(ring1.css);");
  write("doc/d1.css", "@import 'd2.css'; .d1 { fill: #00ff00 }");
  write("doc/d2.css", "@import 'd3.css'; .d2 { fill: #00ff00 }");
  write("doc/d3.css", "@import 'd4.css'; .d3 { fill: #00ff00 }");
  write("doc/d4.css", "@import 'd5.css'; .d4 { fill: #00ff00 }");
  write("doc/d5.css", ".d5 { fill: #00ff00 }");
  write("doc/print.css", ".print { fill: #00ff00 }");
  write("doc/dots.css", ".dots { fill: #00ff00 }");
  const std::string absolute = (top / "outside.css").string();
  // Each rect is green when its sheet was read and red when not.
  const std::vector<std::pair<std::string, bool>> rects = {
      {"a", true}, {"b", true}, {"late", true}, {"data", true}, {"ring", true}, {"d1", true}, {"d4", true},
      {"d5", false}, {"far", true}, {"abs", true}, {"link", true}, {"print", false}, {"after", false},
      {"dots", true}};
  std::string body =
      "<style>@charset \"utf-8\"; @import url(\"css/a.css\"); @import \"data:text/css,.data%7Bfill:%2300ff00%7D\";"
      "@import url(ring1.css); @import 'd1.css'; @import '../outside.css'; @import url(" + absolute + ");"
      "@import url(css/link.css); @import url(missing.css); @import url(print.css) print;"
      "@import url(no-such-folder/../dots.css);"
      ".late { fill: #00ff00 } @import url(after.css);</style>";
  write("doc/after.css", ".after { fill: #00ff00 }");
  for (const auto& [name, read] : rects) body += "<rect class=\"" + name + "\" width=\"4\" height=\"4\" fill=\"#ff0000\"/>";
  write("doc/main.svg", svg(body));
  auto scene = read_svg_file_scene((top / "doc/main.svg").string());
  std::filesystem::remove_all(top);
  ASSERT_TRUE(scene) << scene.error();
  const std::vector<const SvgObject*> objects = objects_of(*scene);
  ASSERT_EQ(objects.size(), rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i)
    EXPECT_EQ(std::get<SolidPaint>(objects[i]->rows.at(0).paint).rgba[1], rects[i].second ? 255 : 0) << rects[i].first;
  // The ring back to ring1, d5 past the depth and the missing one; the print sheet is not
  // asked for and the import after a rule is no import.
  ASSERT_EQ(scene->notes.size(), 1u);
  EXPECT_EQ(scene->notes[0],
            "3 style sheet imports were not read: a sheet is read from a data URL or a local file (never from the "
            "web), at most 16 in all and 4 deep within 1048576 bytes of style sheets, and never one that imports "
            "itself.");
}

// An imported sheet takes the place of its import without ending the importer's head: the
// importer's namespaces still count and the imported sheet's stay its own; a brace inside an
// import's address does not end the imports, nor do the marks that hid a sheet from old
// browsers; one into a layer is read into it, and one under a feature test only where the
// test holds.
TEST(SvgReader, StyleSheetImportsKeepEachSheetsHead) {
  struct Case {
    const char* sheet;
    bool green;
    int not_read;
  };
  const Case cases[] = {
      {"@import url(\"data:text/css,.x%7B%7D\"); @namespace s url(http://www.w3.org/2000/svg); s|rect{fill:#00ff00}",
       true, 0},
      {"@import url(\"data:text/css,@namespace s url(http://www.w3.org/2000/svg);\"); s|rect{fill:#00ff00}", false, 0},
      {"@import url(\"data:text/css,@namespace s url(http://www.w3.org/2000/svg); s|rect{fill:%2300ff00}\");"
       "@namespace s url(http://example.com/other); s|rect{fill:#ff0000}",
       true, 0},
      {"@import url(\"data:text/css,rect{fill:%23ff0000}\"); @import 'data:text/css,rect{fill:%2300ff00}';", true, 0},
      // The marks that hid a sheet from old browsers do not end its head.
      {"&lt;!-- @import url(\"data:text/css,rect{fill:%2300ff00}\"); --&gt;", true, 0},
      // A block left open in the imported sheet ends with it.
      {"@import url(\"data:text/css,rect{fill:%23ff0000\"); rect{fill:#00ff00}", true, 0},
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") layer(base);", true, 0},
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") layer;", true, 0},
      // A feature test holds as an @supports block's does, before the media list.
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") supports(display: grid);", true, 0},
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") supports((display: grid) and (fill: red)) screen;", true, 0},
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") supports(not (display: grid));", false, 0},
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") supports(no-such-property: 1);", false, 0},
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") supports(display: grid) print;", false, 0},
      // A test left open is not weighed: the sheet is not read, and the note says so.
      {"@import url(\"data:text/css,rect{fill:%2300ff00}\") supports(display: grid;", false, 1},
  };
  for (const Case& c : cases) {
    auto scene = read(svg(std::string("<style>") + c.sheet + "</style><rect width=\"9\" height=\"9\" fill=\"#ff0000\"/>"));
    ASSERT_TRUE(scene) << scene.error();
    const std::vector<const SvgObject*> objects = objects_of(*scene);
    ASSERT_EQ(objects.size(), 1u) << c.sheet;
    EXPECT_EQ(std::get<SolidPaint>(objects[0]->rows.at(0).paint).rgba[1], c.green ? 255 : 0) << c.sheet;
    EXPECT_EQ(scene->notes.size(), c.not_read ? 1u : 0u) << c.sheet;
    if (c.not_read && !scene->notes.empty()) EXPECT_TRUE(scene->notes[0].starts_with(std::to_string(c.not_read) + " style sheet import")) << c.sheet;
  }
}

// Style text is read as CSS tokens: a control byte is text of its sheet, not the end of it,
// and comment marks inside strings and unquoted addresses (in a sheet, a style attribute or
// an import's address) start no comment, while a quote inside a comment opens no string.
TEST(SvgReader, SheetTextKeepsItsStringsAndControlBytes) {
  struct Case {
    std::string style_element;
    std::string style_attribute;
  };
  const Case cases[] = {
      {"rect{fill:#ff0000; --x:\"\x01\"} rect{fill:#00ff00}", ""},
      {"rect{fill:#ff0000; --x:\x01} rect{fill:#00ff00}", ""},
      {"rect{fill:#ff0000; --c:\"/*\"} rect{fill:#00ff00} /* */", ""},
      {"rect{fill:#ff0000; --u:url(a/*b)} rect{fill:#00ff00} /* */", ""},
      {"/* it's */ rect{fill:#00ff00} /* ' */", ""},
      {"@import url(\"data:text/css,rect{fill:%2300ff00}/*\");", ""},
      {"", "fill:#ff0000; --c:'/*'; fill:#00ff00"},
      {"", "--u:url(a/*b); fill:#00ff00"},
  };
  for (const Case& c : cases) {
    const std::string body = "<style>" + c.style_element + "</style><rect width=\"9\" height=\"9\" fill=\"#ff0000\" style=\"" +
                             c.style_attribute + "\"/>";
    auto scene = read(svg(body));
    ASSERT_TRUE(scene) << scene.error();
    const std::vector<const SvgObject*> objects = objects_of(*scene);
    ASSERT_EQ(objects.size(), 1u) << body;
    EXPECT_EQ(std::get<SolidPaint>(objects[0]->rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << body;
  }
}

// A run of rules without blocks is read in one pass (the scan once stepped to the sheet's end
// for each of them, minutes for a sheet near the cap), and a sheet past the budget is read up
// to it and said so.
TEST(SvgReader, LongSheetsAreReadInOnePassWithinTheBudget) {
  const std::string green = "rect{fill:#00ff00}";
  const struct {
    std::string sheet;
    bool cut;
  } cases[] = {
      {[] { std::string s; for (int i = 0; i < 250'000; ++i) s += "@a;"; return s; }() + green, false},
      {[] { std::string s; for (int i = 0; i < 60'000; ++i) s += "@charset \"x\";"; return s; }() + green, false},
      {green + std::string(kSvgCssSheetBytesMax, ' ') + "rect{fill:#ff0000}", true},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = svg_css_scanned_chars();
    auto scene = read(svg("<style>" + c.sheet + "</style><rect width=\"9\" height=\"9\" fill=\"#ff0000\"/>"));
    const std::uint64_t scanned = svg_css_scanned_chars() - before;
    ASSERT_TRUE(scene) << scene.error();
    const std::vector<const SvgObject*> objects = objects_of(*scene);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(std::get<SolidPaint>(objects[0]->rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_LT(scanned, 20 * c.sheet.size());
    const bool noted = std::any_of(scene->notes.begin(), scene->notes.end(), [](const std::string& n) {
      return n == "1 style sheet ran past the 1048576 bytes of style sheets a file may hold and was read only up to there.";
    });
    EXPECT_EQ(noted, c.cut);
  }
}

TEST(SvgReader, UseShowsAnElementOfAnotherLocalFile) {
  char folder[] = "/tmp/quoril-svg-use-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path top = folder;
  std::filesystem::create_directories(top / "doc");
  std::filesystem::create_directories(top / "shared");
  const auto write = [&](const char* name, const std::string& text) { std::ofstream(top / name) << text; };
  write("shared/defs.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs>"
            "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/>"
            "</linearGradient></defs>"
            "<style>.tint { fill: #0000ff }</style>"
            "<rect id=\"plain\" width=\"10\" height=\"10\"/>"
            "<rect id=\"tinted\" class=\"tint\" width=\"10\" height=\"10\"/>"
            "<rect id=\"shaded\" width=\"10\" height=\"10\" fill=\"url(#g)\"/>"
            "<g id=\"loop\"><use href=\"../doc/main.svg#back\"/></g></svg>");
  write("doc/main.svg",
            svg("<use href=\"../shared/defs.svg#plain\" fill=\"#00ff00\"/>"
                "<use href=\"../shared/defs.svg#shaded\" x=\"20\"/>"
                "<use href=\"../shared/defs.svg#tinted\" x=\"40\"/>"
                "<g id=\"back\"><use href=\"../shared/defs.svg#loop\"/></g>"
                "<use href=\"https://example.com/defs.svg#plain\"/><use href=\"../shared/defs.svg#none\"/>"));
  auto scene = read_svg_file_scene((top / "doc/main.svg").string());
  std::filesystem::remove_all(top);
  ASSERT_TRUE(scene) << scene.error();
  std::vector<const SvgObject*> objects;
  const auto collect = [&](auto& self, const std::vector<SvgItem>& items) -> void {
    for (const SvgItem& item : items) {
      if (const auto* o = std::get_if<SvgObject>(&item.payload)) objects.push_back(o);
      else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) self(self, g->children);
    }
  };
  collect(collect, scene->layers.at(0).items);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(std::get<SolidPaint>(objects[0]->rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_TRUE(std::holds_alternative<GradientPaint>(objects[1]->rows.at(0).paint));
  EXPECT_EQ(std::get<SolidPaint>(objects[2]->rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  ASSERT_FALSE(scene->notes.empty());
  EXPECT_NE(scene->notes[0].find("led back"), std::string::npos) << scene->notes[0];
}

// A compressed SVG (.svgz, one gzip member) reads as the plain file does; one that inflates
// past the import cap, or is cut short, is refused with the reason.
TEST(SvgReader, CompressedFilesReadAsThePlainOnesWithinTheCap) {
  char folder[] = "/tmp/quoril-svg-gzip-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const auto gzip = [](std::string_view text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  const std::string art = svg("<rect width=\"30\" height=\"20\" fill=\"#2060f0\"/><circle cx=\"40\" cy=\"40\" r=\"9\"/>",
                              "width=\"64\" height=\"48\"");
  write(dir + "/art.svg", art);
  write(dir + "/art.svgz", gzip(art));
  // Padding that inflates past the 64 MiB cap from a file of a few kilobytes.
  write(dir + "/bomb.svgz", gzip(art + std::string(kSvgFileBytesMax, ' ')));
  const std::string packed = gzip(art);
  write(dir + "/cut.svgz", packed.substr(0, packed.size() / 2));
  auto plain = read_svg_file_scene(dir + "/art.svg");
  auto compressed = read_svg_file_scene(dir + "/art.svgz");
  auto bomb = read_svg_file_scene(dir + "/bomb.svgz");
  auto cut = read_svg_file_scene(dir + "/cut.svgz");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(compressed) << compressed.error();
  EXPECT_EQ(compressed->width, 64u);
  EXPECT_EQ(compressed->height, 48u);
  EXPECT_EQ(compressed->vector_objects, plain->vector_objects);
  ASSERT_EQ(compressed->layers.size(), plain->layers.size());
  EXPECT_EQ(compressed->layers[0].items.size(), plain->layers[0].items.size());
  ASSERT_FALSE(bomb);
  EXPECT_NE(bomb.error().find("limit of 67108864 bytes"), std::string::npos) << bomb.error();
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().find("compressed SVG"), std::string::npos) << cut.error();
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
  ASSERT_TRUE(entity) << entity.error();
  EXPECT_FALSE(svg_scene_has_items(*entity)) << "nothing from the outside file";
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
  // A size or viewBox that is there but measures nothing usable, where nothing else gives the
  // size, is refused, never guessed.
  const std::string kInvalidSize = "the SVG did not parse: SVG has an invalid size";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"\x1f\x8b\x08", "the SVG did not parse: compressed SVG data is not read; decompress the file first"},
      {"<svg>\xff</svg>", "the SVG did not parse: provided data has not an UTF-8 encoding"},
      {"<svg", "the SVG did not parse: SVG data parsing failed cause"},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "width=\"0\" height=\"10\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "width=\"10\" height=\"-4\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "width=\"abc\" height=\"10\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "width=\"1e39\" height=\"10\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "width=\"inf\" height=\"10\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "width=\"100\" viewBox=\"0 0 200 inf\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "viewBox=\"0 0 0 10\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "width=\"100%\" height=\"50\" viewBox=\"0 0 abc 10\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "viewBox=\"0 0 10\""), kInvalidSize},
      {svg("<path d=\"M0 0L10 10\" stroke=\"red\" stroke-width=\"1e30\"/>", "viewBox=\"0 0 -5 10\""), kInvalidSize},
      {svg(deep), kTooDeep},
      {svg(very_deep), kTooDeep},
      {svg(bomb), "the SVG did not parse: the maximum number of SVG elements has been reached"},
      // An attribute named twice, on the root or deep inside, is not well-formed.
      {svg("<rect x=\"1\" x=\"2\" width=\"5\" height=\"5\"/>"),
       "the SVG did not parse: the attribute x is given twice on one element at byte"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" width=\"9\" height=\"9\"/>",
       "the SVG did not parse: the attribute width is given twice"},
      {svg("<g><g><path d=\"M0 0h5\" style=\"fill:red\" stroke=\"red\" style=\"fill:blue\"/></g></g>"),
       "the SVG did not parse: the attribute style is given twice"},
  };
  for (const Case& c : cases) {
    auto scene = read(c.text);
    ASSERT_FALSE(scene) << c.text.substr(0, 80);
    EXPECT_TRUE(scene.error().starts_with(c.error)) << scene.error();
  }
  // Glyph outlines spend the path budget; with no font the text draws nothing.
  const std::string many_glyphs = svg("<text y=\"9\">" + std::string(400'000, '@') + "</text>");
  if (!scan_font_families().empty()) {
    auto scene = read(many_glyphs);
    ASSERT_FALSE(scene);
    EXPECT_TRUE(scene.error().starts_with("the SVG did not parse: its path data holds more than 10000000 commands"))
        << scene.error();
  }
  // A valid file that draws nothing is an empty picture of its size, not a failure.
  std::vector<std::string> empty = {
      svg(""), "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                   svg("<desc>&b;&b;&b;</desc>")};
  if (scan_font_families().empty()) empty.push_back(many_glyphs);
  for (const std::string& text : empty) {
    auto scene = read(text);
    ASSERT_TRUE(scene) << text.substr(0, 80) << ": " << scene.error();
    EXPECT_FALSE(svg_scene_has_items(*scene));
    EXPECT_GT(scene->width, 0u);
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

namespace quoril {
namespace {

std::array<float, 4> item_bounds(const SvgItem& item, const VectorTransform& parent = kIdentityTransform) {
  std::array<float, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  const auto visit = [&](auto& self, const SvgItem& it, const VectorTransform& t) -> void {
    if (const auto* o = std::get_if<SvgObject>(&it.payload)) {
      const VectorTransform m = compose_transforms(t, o->transform);
      for (const SubPath& sp : o->subpaths)
        for (const Anchor& a : sp.anchors) {
          const VectorPoint p = apply_transform(m, a.pos);
          b = {std::min(b[0], p[0]), std::min(b[1], p[1]), std::max(b[2], p[0]), std::max(b[3], p[1])};
        }
    } else if (const auto* g = std::get_if<SvgGroup>(&it.payload)) {
      for (const SvgItem& c : g->children) self(self, c, compose_transforms(t, g->transform));
    }
  };
  visit(visit, item, parent);
  return b;
}

// What vector objects cannot hold is drawn in its place, at the canvas resolution, and the
// notes name it: a blurred square, a mask of two shapes, a primitive not known here (passed
// over: the offset after it moves the source).
TEST(SvgReader, FiltersAndUnheldMasksArriveAsImagesInTheirPlace) {
  auto scene = read(svg("<filter id=\"b\"><feGaussianBlur stdDeviation=\"2\"/></filter>"
                        "<filter id=\"odd\"><feFoo/><feOffset dx=\"1\"/></filter>"
                        "<mask id=\"m\"><rect width=\"100\" height=\"50\" fill=\"white\"/><rect width=\"50\" "
                        "height=\"50\" fill=\"black\"/></mask>"
                        "<rect x=\"20\" y=\"10\" width=\"20\" height=\"20\" fill=\"#00f\" filter=\"url(#b)\"/>"
                        "<rect width=\"100\" height=\"50\" fill=\"#f00\" mask=\"url(#m)\"/>"
                        "<rect width=\"5\" height=\"5\" filter=\"url(#odd)\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers[0].items.size(), 3u);
  const auto& blurred = std::get<SvgImage>(scene->layers[0].items[0].payload);
  // The filter region: a tenth of the box beyond it on each side.
  EXPECT_EQ(blurred.x, 18);
  EXPECT_EQ(blurred.y, 8);
  EXPECT_EQ(blurred.width, 24u);
  const auto pixel = [](const SvgImage& image, std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{image.pixels[(y * image.width + x) * 4], image.pixels[(y * image.width + x) * 4 + 1],
                                       image.pixels[(y * image.width + x) * 4 + 2], image.pixels[(y * image.width + x) * 4 + 3]};
  };
  EXPECT_EQ(pixel(blurred, 12, 12), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_GT(pixel(blurred, 0, 12)[3], 0);    // blurred past the square's edge
  EXPECT_LT(pixel(blurred, 0, 12)[3], 128);
  const auto& masked = std::get<SvgImage>(scene->layers[0].items[1].payload);
  EXPECT_EQ(pixel(masked, 25, 25)[3], 0);    // under the black half
  EXPECT_EQ(pixel(masked, 75, 25), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  const auto& moved = std::get<SvgImage>(scene->layers[0].items[2].payload);
  ASSERT_EQ(moved.x, 0);
  ASSERT_EQ(moved.y, 0);
  EXPECT_EQ(pixel(moved, 0, 2)[3], 0);  // the square moved one pixel right
  EXPECT_EQ(pixel(moved, 1, 2)[3], 255);
  EXPECT_EQ(scene->notes,
            (std::vector<std::string>{
                "1 masked element was drawn into raster layers at the document's resolution: its mask held more "
                "than one shape or paints a clip group cannot hold.",
                "2 filtered elements were drawn into raster layers at the document's resolution: vector objects "
                "hold no filter effects.",
                "1 filter primitive could not be drawn and was left out (feFoo)."}));
}

// filter: none is a keyword, read in any case: the shapes stay vector shapes and nothing is
// said of a filter that could not be drawn.
TEST(SvgReader, AFilterOfNoneInAnyCaseLeavesTheShapeAsItIs) {
  auto scene = read(svg("<rect width=\"5\" height=\"5\" filter=\"NONE\"/>"
                        "<rect width=\"5\" height=\"5\" style=\"filter: None\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers[0].items.size(), 2u);
  for (const SvgItem& item : scene->layers[0].items) EXPECT_FALSE(std::holds_alternative<SvgImage>(item.payload));
  EXPECT_TRUE(scene->notes.empty()) << scene->notes.front();
}

// Lights hold their ranges: a spot's focus below one lights as one does, a specular exponent
// outside 1 to 128 makes its filter invalid (the element shows nothing), and a spot's cone
// fades out over a narrow band at its edge instead of ending in a cut.
TEST(SvgReader, LightsKeepTheirRangesAndSpotConesFadeAtTheirEdge) {
  const std::string kPlain = "<rect x=\"98\" y=\"98\" width=\"2\" height=\"2\" fill=\"green\"/>";
  const auto lit = [&](const std::string& primitive) {
    auto scene = read(svg("<filter id=\"l\" color-interpolation-filters=\"sRGB\">" + primitive + "</filter>"
                          "<rect width=\"100\" height=\"100\" filter=\"url(#l)\"/>" + kPlain,
                          "width=\"100\" height=\"100\""));
    EXPECT_TRUE(scene) << scene.error();
    std::vector<std::uint8_t> red;  // the red channel over the canvas, empty when nothing is drawn
    if (!scene || scene->layers.empty() || scene->layers[0].items.empty()) return red;
    const auto* image = std::get_if<SvgImage>(&scene->layers[0].items[0].payload);
    if (!image) return red;
    red.assign(100 * 100, 0);
    for (std::uint32_t y = 0; y < image->height; ++y)
      for (std::uint32_t x = 0; x < image->width; ++x)
        if (image->x + x < 100 && image->y + y < 100)
          red[(image->y + y) * 100 + image->x + x] = image->pixels[(std::size_t(y) * image->width + x) * 4];
    return red;
  };
  const auto spot = [](const std::string& extra) {
    return "<feDiffuseLighting><feSpotLight x=\"10\" y=\"50\" z=\"80\" pointsAtX=\"10\" pointsAtY=\"50\" " + extra +
           "/></feDiffuseLighting>";
  };
  const auto focus_one = lit(spot("specularExponent=\"1\""));
  ASSERT_FALSE(focus_one.empty());
  EXPECT_TRUE(lit(spot("specularExponent=\"-10\"")) == focus_one);
  EXPECT_TRUE(lit(spot("specularExponent=\"0.5\"")) == focus_one);
  const auto specular = [&](const char* exponent) {
    return lit("<feSpecularLighting specularExponent=\"" + std::string(exponent) +
               "\"><fePointLight x=\"50\" y=\"50\" z=\"30\"/></feSpecularLighting>");
  };
  // Under 1 the filter is invalid; over 128 it is as shiny as 128.
  for (const char* exponent : {"0", "-3", "0.5"}) EXPECT_TRUE(specular(exponent).empty()) << exponent;
  const auto shiniest = specular("128");
  ASSERT_FALSE(shiniest.empty());
  for (const char* exponent : {"129", "256", "1e9"}) EXPECT_TRUE(specular(exponent) == shiniest) << exponent;
  // Along the row through the light, from under it out past the cone's edge (80 * tan 30,
  // some 46 pixels away): no step between neighbours is a cut.
  const auto cone = lit(spot("limitingConeAngle=\"30\""));
  ASSERT_FALSE(cone.empty());
  EXPECT_GT(cone[50 * 100 + 10], 150);
  EXPECT_EQ(cone[50 * 100 + 70], 0);
  int steepest = 0;
  for (int x = 10; x < 70; ++x) steepest = std::max(steepest, std::abs(cone[50 * 100 + x] - cone[50 * 100 + x + 1]));
  EXPECT_LT(steepest, cone[50 * 100 + 10] / 3);
}

// A fractional turbulence seed is cut to its whole part: 1.5 draws the noise of 1, not of 2.
TEST(SvgReader, TurbulenceSeedsAreCutToTheirWholePart) {
  const auto noise = [](const char* seed) {
    auto scene = read(svg(std::string("<filter id=\"t\"><feTurbulence baseFrequency=\"0.05\" seed=\"") + seed +
                          "\"/></filter><rect width=\"40\" height=\"40\" filter=\"url(#t)\"/>"));
    EXPECT_TRUE(scene) << scene.error();
    const auto* image = scene && !scene->layers.empty() && !scene->layers[0].items.empty()
                            ? std::get_if<SvgImage>(&scene->layers[0].items[0].payload)
                            : nullptr;
    EXPECT_TRUE(image) << seed;
    return image ? image->pixels : std::vector<std::uint8_t>{};
  };
  EXPECT_TRUE(noise("1.5") == noise("1"));
  EXPECT_TRUE(noise("1.5") != noise("2"));
  EXPECT_TRUE(noise("-1.5") == noise("-1"));
}

// A percentage, missing or invalid root width or height follows the other side through the
// viewBox; an invalid viewBox is left out where the width and height give the size.
TEST(SvgReader, PercentageRootSizeFollowsTheViewBoxAspect) {
  struct Case {
    const char* size;
    std::uint32_t width, height;
  } cases[] = {
      {"width=\"100%\" height=\"50\"", 100, 50},  {"height=\"50\"", 100, 50},
      {"width=\"50%\" height=\"80\"", 160, 80},   {"width=\"100%\" height=\"100%\"", 200, 100},
      {"width=\"60\" height=\"100%\"", 60, 30},   {"width=\"300\" height=\"40\"", 300, 40},
      {"width=\"-10\" height=\"50\"", 100, 50},   {"width=\"abc\" height=\"50\"", 100, 50},
      {"width=\"10px5\" height=\"-1\"", 200, 100}, {"width=\"inf\"", 200, 100},
  };
  for (const Case& c : cases) {
    auto scene = read(svg("<rect width=\"200\" height=\"100\"/>", std::string(c.size) + " viewBox=\"0 0 200 100\""));
    ASSERT_TRUE(scene) << c.size << ": " << scene.error();
    EXPECT_EQ(scene->width, c.width) << c.size;
    EXPECT_EQ(scene->height, c.height) << c.size;
  }
  for (const char* box : {"0 0 -5 10", "0 0 200 inf", "0 0 abc 10", "0 0 10", "0,0,-10,-10"}) {
    auto scene = read(svg("<rect width=\"20\" height=\"10\"/>", std::string("width=\"40\" height=\"30\" viewBox=\"") + box + "\""));
    ASSERT_TRUE(scene) << box << ": " << scene.error();
    EXPECT_EQ(scene->width, 40u) << box;
    EXPECT_EQ(scene->height, 30u) << box;
    EXPECT_EQ(object_at(*scene, 0, 0).transform, kIdentityTransform) << box;
  }
  // Without a viewBox the open sides reach the artwork, its stroke included.
  auto open = read(svg("<rect x=\"10\" y=\"5\" width=\"150\" height=\"60\" stroke=\"#000\" stroke-width=\"4\"/>",
                       "width=\"100%\" height=\"30\""));
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(open->width, 162u);
  EXPECT_EQ(open->height, 30u);
  auto far = read(svg("<rect x=\"1e9\" width=\"5\" height=\"5\"/>", "width=\"100%\" height=\"30\""));
  ASSERT_TRUE(far) << far.error();
  EXPECT_EQ(far->width, kSvgImageEdgeMax);
}

// Raster images in a pattern's tile and inside an embedded SVG image come across as pixels
// in their place: the patterned shape is drawn whole, with the note saying so.
// An element drawn into pixels keeps its blend mode on the picture's layer, which mixes
// with what lies below: for its filter, for a mask the vector model cannot hold, and for a
// pattern of pictures.
TEST(SvgReader, AnElementDrawnIntoPixelsKeepsItsBlendMode) {
  const std::string picture =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGM4kWL0H4QZYAwAVEAJdaZokMIAAAAASUVORK5CYII=";
  struct Case {
    const char* element;
    BlendMode blend;
  };
  const Case cases[] = {
      {R"svg(<rect width="40" height="40" fill="red" filter="url(#soft)" style="mix-blend-mode:difference"/>)svg", BlendMode::Difference},
      {R"svg(<g filter="url(#soft)" style="mix-blend-mode:multiply"><rect width="40" height="40"/><rect x="20" width="40" height="40"/></g>)svg",
       BlendMode::Multiply},
      {R"svg(<rect width="40" height="40" fill="red" mask="url(#holed)" style="mix-blend-mode:screen"/>)svg", BlendMode::Screen},
      {R"svg(<g mask="url(#holed)" style="mix-blend-mode:luminosity"><rect width="40" height="40"/><circle cx="40" cy="20" r="9"/></g>)svg",
       BlendMode::Luminosity},
      {R"svg(<rect width="40" height="40" fill="url(#pictures)" style="mix-blend-mode:difference"/>)svg", BlendMode::Difference},
      {R"svg(<rect width="40" height="40" fill="url(#pictures)" opacity="0.5" style="mix-blend-mode:multiply"/>)svg", BlendMode::Multiply},
  };
  for (const Case& c : cases) {
    const std::string text = svg(
        "<filter id=\"soft\"><feGaussianBlur stdDeviation=\"2\"/></filter>"
        "<mask id=\"holed\"><rect width=\"100\" height=\"50\" fill=\"white\"/><circle cx=\"20\" cy=\"20\" r=\"5\"/></mask>"
        "<pattern id=\"pictures\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\"><image width=\"8\" height=\"8\" href=\"" +
        picture + "\"/></pattern><rect width=\"100\" height=\"50\" fill=\"#3080c0\"/>" + c.element);
    auto scene = read(text);
    ASSERT_TRUE(scene) << scene.error();
    std::uint64_t next_id = 1;
    auto layers = svg_scene_layers(std::move(*scene), next_id);
    ASSERT_TRUE(layers) << c.element;
    const auto picture_layer = std::find_if(layers->begin(), layers->end(), [](const SvgImportedLayer& l) { return bool(l.image); });
    ASSERT_NE(picture_layer, layers->end()) << c.element;
    EXPECT_EQ(picture_layer->blend, c.blend) << c.element;
  }
}

TEST(SvgReader, RasterImagesInPatternsAndSvgImagesArriveAsPixels) {
  const std::string red = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFElEQVQI12P8z8Dwn4GBgYGJAQoAHxcCAmep4oIAAAAASUVORK5CYII=";
  const std::string inner = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='10' "
                            "height='10'><rect width='10' height='10' fill='blue'/><image x='5' width='5' height='10' "
                            "xlink:href='" + red + "'/></svg>";
  std::string encoded;
  for (char ch : inner) encoded += ch == ' ' ? std::string("%20") : ch == '#' ? std::string("%23") : std::string(1, ch);
  auto scene = read(svg("<pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"10\" height=\"10\">"
                        "<image width=\"5\" height=\"10\" xlink:href=\"" + red + "\"/></pattern>"
                        "<rect width=\"40\" height=\"20\" fill=\"url(#p)\" opacity=\"0.5\"/>"
                        "<image x=\"60\" width=\"20\" height=\"20\" xlink:href=\"data:image/svg+xml," + encoded + "\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  const auto& items = scene->layers.at(0).items;
  ASSERT_EQ(items.size(), 3u);  // the patterned rect, then the SVG image's vector part and its pixels
  const auto& patterned = std::get<SvgImage>(items[0].payload);
  const auto at = [](const SvgImage& image, std::int64_t x, std::int64_t y) {
    const std::size_t i = (std::size_t(y - image.y) * image.width + std::size_t(x - image.x)) * 4;
    return std::array<std::uint8_t, 4>{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
  };
  EXPECT_EQ(at(patterned, 12, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));  // the tile's image, at half opacity
  EXPECT_EQ(at(patterned, 17, 5)[3], 0);                                           // the tile's empty half
  EXPECT_EQ(items[1].kind, SvgItemKind::VectorGroup);
  const auto& embedded = std::get<SvgImage>(items[2].payload);
  EXPECT_EQ(embedded.x, 70);  // the right half of the image's 20-unit box
  EXPECT_EQ(embedded.width, 10u);
  EXPECT_EQ(at(embedded, 75, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_NE(std::find(scene->notes.begin(), scene->notes.end(),
                      "1 element painted with a pattern that holds raster images was drawn into raster layers at the "
                      "document's resolution: pattern tiles hold vector artwork only."),
            scene->notes.end());
}

// A filter that is only a drop shadow of a whole top-level element comes across as the
// layer's own drop shadow when the effect holds it exactly (whole-pixel offset, one
// deviation, the shadow inside the filter region); otherwise, or deeper down, as pixels.
TEST(SvgReader, PlainDropShadowsOfTopLevelElementsBecomeLayerEffects) {
  const std::string chain =
      "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"2\"/><feOffset dx=\"{dx}\" dy=\"-3\" result=\"o\"/>"
      "<feFlood flood-color=\"#ff0000\" flood-opacity=\"0.5\"/><feComposite in2=\"o\" operator=\"in\"/>"
      "<feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge>";
  const auto with = [&](const std::string& dx) {
    std::string c = chain;
    c.replace(c.find("{dx}"), 4, dx);
    return c;
  };
  auto scene = read(svg("<filter id=\"s\" x=\"-2\" y=\"-2\" width=\"5\" height=\"5\">" + with("4") + "</filter>"
                        "<filter id=\"half\" x=\"-1\" y=\"-1\" width=\"3\" height=\"3\">" + with("2.5") + "</filter>"
                        "<filter id=\"tight\">" + with("4") + "</filter>"
                        "<rect x=\"2\" y=\"2\" width=\"4\" height=\"4\"/>"
                        "<rect id=\"box\" x=\"30\" y=\"20\" width=\"10\" height=\"10\" fill=\"#00f\" filter=\"url(#s)\"/>"
                        "<rect x=\"60\" y=\"20\" width=\"10\" height=\"10\" filter=\"url(#half)\"/>"
                        "<rect x=\"60\" y=\"20\" width=\"10\" height=\"10\" filter=\"url(#tight)\"/>"
                        "<g><rect x=\"80\" y=\"20\" width=\"10\" height=\"10\" filter=\"url(#s)\"/></g>",
                        "width=\"100\" height=\"50\""));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.size(), 3u);
  EXPECT_FALSE(scene->layers[0].shadow);
  const SvgLayerGroup& own = scene->layers[1];
  EXPECT_EQ(own.name, "box");
  ASSERT_TRUE(own.shadow);
  EXPECT_EQ(own.shadow->rgb, (std::array<std::uint8_t, 3>{255, 0, 0}));
  EXPECT_FLOAT_EQ(own.shadow->opacity, 0.5f);
  EXPECT_EQ(own.shadow->dx, 4);
  EXPECT_EQ(own.shadow->dy, -3);
  EXPECT_FLOAT_EQ(own.shadow->deviation, 2);
  ASSERT_EQ(own.items.size(), 1u);
  EXPECT_EQ(own.items[0].kind, SvgItemKind::Path);  // the rect stays vector artwork
  // The shadow's pixels, at full strength: red under the moved square's middle.
  const SvgImage& pixels = own.shadow->pixels;
  const std::size_t middle = (std::size_t(22 - pixels.y) * pixels.width + std::size_t(39 - pixels.x)) * 4;
  EXPECT_EQ(pixels.pixels[middle], 255);
  EXPECT_GT(pixels.pixels[middle + 3], 236);  // the blur reaches in a little from the edges
  EXPECT_LE(pixels.pixels[middle + 3], 255);
  // The half-pixel offset, the tight region and the nested element stay pixels.
  for (const SvgItem& item : scene->layers[2].items) EXPECT_EQ(item.kind, SvgItemKind::Image);
  EXPECT_EQ(scene->layers[2].items.size(), 3u);
  EXPECT_NE(std::find(scene->notes.begin(), scene->notes.end(),
                      "1 filtered element came across as vector artwork on a layer of its own with the filter as the "
                      "layer's drop shadow effect."),
            scene->notes.end());

  std::uint64_t next_id = 1;
  auto layers = svg_scene_layers(std::move(*scene), next_id);
  ASSERT_TRUE(layers) << layers.error();
  ASSERT_EQ(layers->size(), 6u);  // artwork, the shadow, the box, three images of pixels
  const SvgImportedLayer& shadow_layer = (*layers)[1];
  const SvgImportedLayer& box = (*layers)[2];
  EXPECT_EQ(shadow_layer.name, "box's Drop Shadow");
  EXPECT_TRUE(shadow_layer.image);
  EXPECT_FLOAT_EQ(shadow_layer.opacity, 0.5f);
  ASSERT_TRUE(box.effects);
  EXPECT_EQ(box.effect_layers, (std::vector<std::size_t>{1}));
  ASSERT_EQ(box.effects->drop_shadows.size(), 1u);
  const EffectShadow& effect = box.effects->drop_shadows[0];
  EXPECT_EQ(effect.color, (Rgb8{255, 0, 0}));
  EXPECT_FLOAT_EQ(effect.opacity, 0.5f);
  EXPECT_FLOAT_EQ(effect.distance, 5);
  // The effect moves by (-distance cos a, distance sin a): (4, -3).
  const double a = effect.angle * std::numbers::pi / 180;
  EXPECT_NEAR(-effect.distance * std::cos(a), 4, 1e-4);
  EXPECT_NEAR(effect.distance * std::sin(a), -3, 1e-4);
  EXPECT_NEAR(effect.size * kSigmaPerSize, 2, 1e-4);
  EXPECT_TRUE(layer_effects_within_limits(*box.effects));

  // The same shadow written offset first, with named results, and as one feDropShadow.
  for (const char* filter :
       {"<feOffset in=\"SourceAlpha\" dx=\"-4\" dy=\"5\"/><feGaussianBlur stdDeviation=\"2.5\" result=\"b\"/>"
        "<feFlood flood-color=\"#203080\" result=\"c\"/><feComposite in=\"c\" in2=\"b\" operator=\"in\" "
        "result=\"s\"/><feMerge><feMergeNode in=\"s\"/><feMergeNode in=\"SourceGraphic\"/></feMerge>",
        "<feDropShadow dx=\"-4\" dy=\"5\" stdDeviation=\"2.5\" flood-color=\"#203080\"/>"}) {
    auto other = read(svg(std::string("<filter id=\"s\" x=\"-1\" y=\"-2\" width=\"3\" height=\"5\">") + filter +
                          "</filter><g filter=\"url(#s)\"><rect x=\"30\" y=\"10\" width=\"10\" height=\"10\"/>"
                          "<rect x=\"45\" y=\"10\" width=\"10\" height=\"10\"/></g>"));
    ASSERT_TRUE(other) << other.error();
    ASSERT_EQ(other->layers.size(), 1u) << filter;
    ASSERT_TRUE(other->layers[0].shadow) << filter;
    EXPECT_EQ(other->layers[0].shadow->dx, -4);
    EXPECT_EQ(other->layers[0].shadow->rgb, (std::array<std::uint8_t, 3>{0x20, 0x30, 0x80})) << filter;
  }
}

// Markers come in as vector groups on the vertices, turned with the path and clipped to
// their viewport; context-stroke takes the marked path's stroke.
TEST(SvgReader, MarkersAreVectorGroupsOnThePathVertices) {
  auto scene = read(svg("<marker id=\"m\" markerWidth=\"4\" markerHeight=\"4\" refX=\"2\" refY=\"2\" orient=\"auto\" "
                        "markerUnits=\"userSpaceOnUse\"><rect width=\"4\" height=\"4\" fill=\"context-stroke\"/></marker>"
                        "<polyline points=\"10,10 50,10 50,40\" fill=\"none\" stroke=\"#0f0\" marker-start=\"url(#m)\" "
                        "marker-mid=\"url(#m)\" marker-end=\"url(#m)\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  const auto& group = std::get<SvgGroup>(scene->layers[0].items.at(0).payload);
  ASSERT_EQ(group.children.size(), 4u);  // the path and three markers
  const VectorPoint vertices[] = {{10, 10}, {50, 10}, {50, 40}};
  for (std::size_t i = 0; i < 3; ++i) {
    const SvgItem& marker = group.children[i + 1];
    const auto& g = std::get<SvgGroup>(marker.payload);
    EXPECT_TRUE(g.clip);
    const auto b = item_bounds(marker);
    EXPECT_NEAR((b[0] + b[2]) / 2, vertices[i][0], 0.01f) << i;
    EXPECT_NEAR((b[1] + b[3]) / 2, vertices[i][1], 0.01f) << i;
    const auto& rect = std::get<SvgObject>(g.children.at(0).payload);
    EXPECT_EQ(std::get<SolidPaint>(rect.rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  }
  // The middle vertex turns by half the corner: its square stands at 45 degrees.
  const auto& mid = std::get<SvgGroup>(group.children[2].payload);
  EXPECT_NEAR(mid.transform[0], std::cos(std::numbers::pi_v<float> / 4), 0.001f);
}

// A marker whose content is drawn as pixels (here a mask of two shapes) stands on every vertex
// as the vector ones do; the note says the shape went to pixels for it, not that it was drawn
// as vectors.
TEST(SvgReader, MarkersDrawnAsPixelsStandOnTheVertices) {
  auto scene = read(svg("<mask id=\"k\" maskContentUnits=\"userSpaceOnUse\"><rect width=\"2\" height=\"4\" "
                        "fill=\"white\"/><rect x=\"2\" width=\"2\" height=\"4\" fill=\"#808080\"/></mask>"
                        "<marker id=\"m\" markerWidth=\"4\" markerHeight=\"4\" refX=\"2\" refY=\"2\" "
                        "markerUnits=\"userSpaceOnUse\" opacity=\"0.5\"><g mask=\"url(#k)\"><rect width=\"4\" "
                        "height=\"4\" fill=\"#00f\"/></g></marker>"
                        "<polyline points=\"10,10 50,10 50,40\" fill=\"none\" stroke=\"#0f0\" stroke-width=\"0.5\" "
                        "marker-start=\"url(#m)\" marker-mid=\"url(#m)\" marker-end=\"url(#m)\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.at(0).items.size(), 1u);
  const auto* image = std::get_if<SvgImage>(&scene->layers[0].items[0].payload);
  ASSERT_TRUE(image);
  const auto alpha = [&](std::int64_t x, std::int64_t y) -> int {
    if (x < image->x || y < image->y || x >= image->x + image->width || y >= image->y + image->height) return 0;
    return image->pixels[(std::size_t(y - image->y) * image->width + std::size_t(x - image->x)) * 4 + 3];
  };
  // Each marker's left half is masked by white, its right by grey, and all of it fades by half;
  // nothing shows past its 4 by 4 viewport.
  for (const auto [x, y] : {std::pair{10, 10}, std::pair{50, 10}, std::pair{50, 40}}) {
    EXPECT_NEAR(alpha(x - 2, y + 1), 128, 3) << x << "," << y;
    EXPECT_NEAR(alpha(x + 1, y + 1), 64, 3) << x << "," << y;
    EXPECT_EQ(alpha(x + 3, y + 3), 0) << x << "," << y;
  }
  ASSERT_FALSE(scene->notes.empty());
  EXPECT_NE(scene->notes.back().find("1 element whose markers hold pictures"), std::string::npos) << scene->notes.back();
}

// A bounding-box paint on text spans the text's laid-out box, the same for every part of it:
// the glyph cells, from the font's ascent to its descent, not the outlines' ink.
TEST(SvgReader, TextBoundingBoxPaintsSpanTheGlyphCells) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  auto scene = read(svg("<linearGradient id=\"g\" x2=\"0\" y2=\"1\"><stop stop-color=\"red\"/>"
                        "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient>"
                        "<text x=\"10\" y=\"60\" font-size=\"40\" fill=\"url(#g)\">Tx <tspan fill=\"url(#g)\" "
                        "font-weight=\"bold\">x</tspan></text>",
                        "width=\"200\" height=\"100\""));
  ASSERT_TRUE(scene) << scene.error();
  const auto& text = std::get<SvgGroup>(scene->layers.at(0).items.at(0).payload);
  ASSERT_EQ(text.children.size(), 2u);
  std::optional<float> top, bottom;
  for (const SvgItem& child : text.children) {
    const SvgObject& part = std::get<SvgObject>(child.payload);
    const auto& g = std::get<GradientPaint>(part.rows.at(0).paint);
    const float from = apply_transform(g.xform, {0, 0})[1], to = apply_transform(g.xform, {1, 0})[1];
    const auto ink = item_bounds(child);
    // "Tx x" has no descender and no ascender taller than its capitals.
    EXPECT_LT(from, ink[1] - 3) << "the ascent reaches above the capitals";
    EXPECT_GT(to, 60 + 5) << "the descent reaches below the baseline";
    EXPECT_LE(ink[3], 60.5f);
    if (top) EXPECT_NEAR(from, *top, 0.01) << "one box for the whole text";
    if (bottom) EXPECT_NEAR(to, *bottom, 0.01);
    top = from, bottom = to;
  }
}

// The first path object of the first layer's i-th item, inside the groups that hold it.
const SvgObject& first_outline(const SvgScene& scene, std::size_t i) {
  const SvgItem* item = &scene.layers[0].items.at(i);
  while (const auto* g = std::get_if<SvgGroup>(&item->payload)) item = &g->children.at(0);
  return std::get<SvgObject>(item->payload);
}

// Characters take their own positions: lists of x and y, dx and dy alone (not at y = 0),
// spacing, and a path to follow.
TEST(SvgReader, TextCharactersTakeTheirOwnPositions) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  auto scene = read(svg("<text x=\"10 60\" y=\"20 40\" font-size=\"10\">AB</text>"
                        "<text dx=\"30\" dy=\"45\" font-size=\"10\">C</text>"
                        "<defs><path id=\"p\" d=\"M0 10 L100 10\"/><path id=\"q\" d=\"M20 30 A 30 30 0 0 1 80 30\"/>"
                        "</defs><text font-size=\"10\"><textPath href=\"#p\" "
                        "startOffset=\"80\">D</textPath></text>"
                        "<text font-size=\"10\"><textPath href=\"#p\" side=\"right\" startOffset=\"10\">E</textPath></text>"
                        "<text font-size=\"10\"><textPath href=\"#p\" method=\"stretch\" startOffset=\"80\">D</textPath></text>"
                        "<text font-size=\"20\"><textPath href=\"#q\" method=\"stretch\">M</textPath></text>"
                        "<path id=\"r\" d=\"M0 30 L100 30\" pathLength=\"10\"/>"
                        "<text font-size=\"10\"><textPath href=\"#r\" startOffset=\"5\">F</textPath></text>"
                        "<defs><path id=\"s\" d=\"M0 10 L20 10 M0 45 L100 45\"/></defs>"
                        "<text font-size=\"10\"><textPath href=\"#s\" startOffset=\"25\">G</textPath></text>",
                        "width=\"100\" height=\"50\""));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers[0].items.size(), 9u);
  // Past the first sub-path's end the text runs on along the next; the move adds no length.
  const auto g = item_bounds(scene->layers[0].items[8]);
  EXPECT_NEAR(g[0], 5, 1.5);
  EXPECT_NEAR(g[3], 45, 0.5);
  // The start offset counts in the path's own pathLength: 5 of 10 is halfway.
  EXPECT_NEAR(item_bounds(scene->layers[0].items[7])[0], 50, 1.5);
  // The right side runs from the path's end: E stands upside down, hanging from the line
  // 10 units before its end.
  const auto e = item_bounds(scene->layers[0].items[3]);
  EXPECT_NEAR(e[2], 90, 1.5);
  EXPECT_NEAR(e[1], 10, 0.5);
  // Stretched along a straight path a glyph keeps its shape; on an arc its points keep their
  // height above the baseline along the arc's normal.
  const auto glyphs = [&](std::size_t i) -> const SvgObject& { return first_outline(*scene, i); };
  const SvgObject& turned = glyphs(2);
  const SvgObject& stretched = glyphs(4);
  ASSERT_EQ(turned.subpaths.size(), stretched.subpaths.size());
  for (std::size_t i = 0; i < turned.subpaths.size(); ++i)
    for (std::size_t k = 0; k < turned.subpaths[i].anchors.size(); ++k) {
      EXPECT_NEAR(turned.subpaths[i].anchors[k].pos[0], stretched.subpaths[i].anchors[k].pos[0], 0.01f);
      EXPECT_NEAR(turned.subpaths[i].anchors[k].pos[1], stretched.subpaths[i].anchors[k].pos[1], 0.01f);
    }
  const SvgObject& bent = glyphs(5);
  ASSERT_EQ(bent.transform, kIdentityTransform);
  float nearest = 1e9f, farthest = 0;
  for (const SubPath& sp : bent.subpaths)
    for (const Anchor& a : sp.anchors) {
      const float r = std::hypot(a.pos[0] - 50, a.pos[1] - 30);
      nearest = std::min(nearest, r), farthest = std::max(farthest, r);
    }
  EXPECT_NEAR(nearest, 30, 0.5);   // M's feet on the arc
  EXPECT_GT(farthest, 40);          // its top along the radius, above the arc
  const auto ab = item_bounds(scene->layers[0].items[0]);
  EXPECT_NEAR(ab[0], 10, 1.5);
  EXPECT_GT(ab[2], 60);   // B stands at x = 60
  EXPECT_NEAR(ab[3], 40, 0.5);  // on the baseline at y = 40
  const auto c = item_bounds(scene->layers[0].items[1]);
  EXPECT_NEAR(c[0], 30, 1.5);
  EXPECT_NEAR(c[3], 45, 0.5);
  const auto d = item_bounds(scene->layers[0].items[2]);
  EXPECT_NEAR(d[0], 80, 1.5);
  EXPECT_NEAR(d[3], 10, 0.5);
}

// Stretched onto a path a glyph bends: every point of its outline, not only its anchors,
// stands at its own distance along the path and its height along the path's normal there.
TEST(SvgReader, AGlyphStretchedOntoAPathBendsWithIt) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  // Points all along the outline's curves.
  const auto along_outline = [](const SvgObject& o) {
    std::vector<VectorPoint> out;
    for (const SubPath& sp : o.subpaths)
      for (std::size_t i = 0; i < sp.anchors.size(); ++i) {
        const Anchor& a = sp.anchors[i];
        const Anchor& b = sp.anchors[(i + 1) % sp.anchors.size()];
        for (int k = 0; k < 16; ++k) {
          const float t = float(k) / 16, u = 1 - t;
          out.push_back({u * u * u * a.pos[0] + 3 * u * u * t * a.out_handle[0] + 3 * u * t * t * b.in_handle[0] + t * t * t * b.pos[0],
                         u * u * u * a.pos[1] + 3 * u * u * t * a.out_handle[1] + 3 * u * t * t * b.in_handle[1] + t * t * t * b.pos[1]});
        }
      }
    return out;
  };
  // A long bar (an em dash) laid straight, then round a circle of radius 30 about (60, 60)
  // from its leftmost point clockwise, its middle at the top.
  auto scene = read(svg("<defs><path id=\"line\" d=\"M0 100 L120 100\"/>"
                        "<path id=\"round\" d=\"M30 60 A30 30 0 0 1 90 60 A30 30 0 0 1 30 60\"/></defs>"
                        "<text font-family=\"DejaVu Sans\" font-size=\"40\"><textPath href=\"#line\" "
                        "method=\"stretch\">\u2014</textPath></text>"
                        "<text font-family=\"DejaVu Sans\" font-size=\"40\" text-anchor=\"middle\"><textPath "
                        "href=\"#round\" method=\"stretch\" startOffset=\"25%\">\u2014</textPath></text>",
                        "width=\"120\" height=\"120\""));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers[0].items.size(), 2u);
  const auto bar = item_bounds(scene->layers[0].items[0]);
  const float above = 100 - bar[1], below = 100 - bar[3];  // the bar's top and bottom edges' heights
  ASSERT_GT(above - below, 1);
  ASSERT_GT(bar[2] - bar[0], 25);
  float widest = -INFINITY, narrowest = INFINITY, nearest = INFINITY, farthest = 0;
  for (const VectorPoint& q : along_outline(first_outline(*scene, 1))) {
    const float r = std::hypot(q[0] - 60, q[1] - 60), angle = std::atan2(q[1] - 60, q[0] - 60);
    nearest = std::min(nearest, r), farthest = std::max(farthest, r);
    widest = std::max(widest, angle), narrowest = std::min(narrowest, angle);
  }
  // Its edges keep their heights all along the arc: a chord between bent anchors would dip.
  EXPECT_NEAR(nearest, 30 + below, 0.05);
  EXPECT_NEAR(farthest, 30 + above, 0.05);
  // Its length along the baseline is its length along the arc.
  EXPECT_NEAR((widest - narrowest) * 30, bar[2] - bar[0], 0.1);
  EXPECT_NEAR((widest + narrowest) / 2, -std::numbers::pi_v<float> / 2, 0.02);

  // On a straight path a stretched glyph is the glyph placed as align places it, with its
  // shifts, turns and text-length stretch.
  // A glyph keeps to the sub-path its middle stands on, running straight on past its start.
  const struct {
    const char* path;
    const char* attributes;
    const char* text;
  } straight[] = {
      {"M5 40 L95 40", "startOffset=\"10\"", "Sg"},
      {"M5 40 L95 40", "startOffset=\"10\"", "S<tspan dy=\"-7\" dx=\"4\">g</tspan>"},
      {"M5 40 L95 40", "startOffset=\"10\"", "S<tspan rotate=\"30\">g</tspan>"},
      {"M5 40 L95 40", "startOffset=\"10\" side=\"right\"", "Sg"},
      {"M5 40 L95 40", "textLength=\"60\" lengthAdjust=\"spacingAndGlyphs\"", "Sg"},
      {"M5 10 L30 10 M5 40 L95 40", "startOffset=\"20\"", "Sg"},
  };
  for (const auto& row : straight) {
    SCOPED_TRACE(std::string(row.path) + " " + row.attributes + " " + row.text);
    const std::string body = std::string("<defs><path id=\"p\" d=\"") + row.path + "\"/></defs>";
    const auto one = [&](const char* method) {
      return read(svg(body + "<text font-family=\"DejaVu Sans\" font-size=\"20\"><textPath href=\"#p\" method=\"" +
                      method + "\" " + row.attributes + ">" + row.text + "</textPath></text>"));
    };
    auto aligned = one("align"), stretched = one("stretch");
    ASSERT_TRUE(aligned && stretched);
    // The same anchors and curve handles; a straight piece may take its handles on its line.
    const SvgObject &want = first_outline(*aligned, 0), &got = first_outline(*stretched, 0);
    ASSERT_EQ(want.subpaths.size(), got.subpaths.size());
    float off = 0;
    const auto differ = [&](VectorPoint a, VectorPoint b) { off = std::max(off, std::hypot(a[0] - b[0], a[1] - b[1])); };
    for (std::size_t i = 0; i < want.subpaths.size(); ++i) {
      ASSERT_EQ(want.subpaths[i].anchors.size(), got.subpaths[i].anchors.size());
      for (std::size_t k = 0; k < want.subpaths[i].anchors.size(); ++k) {
        const Anchor &a = want.subpaths[i].anchors[k], &b = got.subpaths[i].anchors[k];
        differ(a.pos, b.pos);
        if (a.in_handle != a.pos) differ(a.in_handle, b.in_handle);
        if (a.out_handle != a.pos) differ(a.out_handle, b.out_handle);
      }
    }
    EXPECT_LT(off, 0.01f);
  }
}

// Vertical text (writing-mode inherited from a group) stands in one column at its x, each y
// of a list further down it; its underline runs along the column, as it runs along a path.
TEST(SvgReader, VerticalTextAndDecorationsFollowTheirLine) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  auto scene = read(svg("<g writing-mode=\"tb\"><text x=\"50\" y=\"5 20 35\" font-size=\"10\">ABC</text></g>"
                        "<text x=\"20\" y=\"5\" writing-mode=\"tb\" font-size=\"10\" "
                        "text-decoration=\"underline\">Under</text>"
                        "<path id=\"p\" d=\"M60 10 L60 45\" fill=\"none\"/>"
                        "<text font-size=\"10\" text-decoration=\"underline\"><textPath href=\"#p\">Down</textPath></text>"
                        "<text x=\"80\" y=\"5\" writing-mode=\"tb\" style=\"text-orientation: upright\" font-size=\"10\">ii</text>",
                        "width=\"100\" height=\"50\""));
  ASSERT_TRUE(scene) << scene.error();
  const auto& items = scene->layers[0].items;
  ASSERT_GE(items.size(), 4u);
  const auto abc = item_bounds(items[0]);
  EXPECT_GT(abc[0], 44);
  EXPECT_LT(abc[2], 56);
  EXPECT_NEAR(abc[1], 5, 1.5);
  EXPECT_GT(abc[3], 40);
  const auto bar_of = [&](const SvgItem& item) -> std::optional<std::array<float, 4>> {
    for (const SvgItem& child : std::get<SvgGroup>(item.payload).children)
      if (std::get<SvgObject>(child.payload).name == "Decoration") return item_bounds(child);
    return std::nullopt;
  };
  // Upright letters take an em each down the column.
  const auto upright = item_bounds(items.at(3));
  EXPECT_GT(upright[3] - upright[1], 15);
  EXPECT_LT(upright[2] - upright[0], 5);
  for (std::size_t i : {1u, 2u}) {
    const auto bar = bar_of(items.at(i));
    ASSERT_TRUE(bar) << "text " << i << " has no underline";
    EXPECT_LT((*bar)[2] - (*bar)[0], 2) << "text " << i;
    EXPECT_GT((*bar)[3] - (*bar)[1], 20) << "text " << i;
  }
}

// The bounds of the last item a 200 x 100 SVG of `body` comes in with (none when nothing does).
std::array<float, 4> text_bounds(const std::string& body) {
  auto scene = read(svg(body, "width=\"200\" height=\"100\""));
  EXPECT_TRUE(scene) << scene.error();
  if (!scene || scene->layers.empty() || scene->layers[0].items.empty()) return std::array<float, 4>{};
  return item_bounds(scene->layers[0].items.back());
}

// A clip path in bounding-box units cuts a filtered text where it cuts the same text without
// a filter, at its glyphs' ink, though the filter's own region spans the glyph cells: a flood
// over three times the box, clipped to the box, covers the outlines' box.
TEST(SvgReader, AClipOnAFilteredTextMeasuresItsInk) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  const auto ink = text_bounds("<text x=\"10\" y=\"60\" font-size=\"40\">Tx</text>");
  auto scene = read(svg("<filter id=\"wide\" x=\"-1\" y=\"-1\" width=\"3\" height=\"3\"><feFlood/></filter>"
                        "<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\"><rect width=\"1\" height=\"1\"/>"
                        "</clipPath><text x=\"10\" y=\"60\" font-size=\"40\" filter=\"url(#wide)\" "
                        "clip-path=\"url(#c)\">Tx</text>",
                        "width=\"200\" height=\"100\""));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.at(0).items.size(), 1u);
  const auto* image = std::get_if<SvgImage>(&scene->layers[0].items[0].payload);
  ASSERT_TRUE(image);
  std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (std::uint32_t y = 0; y < image->height; ++y)
    for (std::uint32_t x = 0; x < image->width; ++x)
      if (image->pixels[(std::size_t(y) * image->width + x) * 4 + 3] > 127)
        x0 = std::min(x0, image->x + x), x1 = std::max(x1, image->x + x + 1),
        y0 = std::min(y0, image->y + y), y1 = std::max(y1, image->y + y + 1);
  // "Tx" has no descender: the cells would reach a quarter of an em below its ink.
  EXPECT_NEAR(double(y1), ink[3], 1.0);
  EXPECT_NEAR(double(y0), ink[1], 1.0);
  EXPECT_NEAR(double(x0), ink[0], 1.0);
  EXPECT_NEAR(double(x1), ink[2], 1.0);
}

// A column of vertical text stands on its central baseline; a baseline a text or tspan names
// moves its glyphs across the column so that that baseline runs down the column's line.
TEST(SvgReader, AVerticalColumnStandsOnTheBaselineItNames) {
  if (!std::ranges::any_of(scan_font_families(), [](const auto& f) { return f.name == "Noto Sans"; }))
    GTEST_SKIP() << "Noto Sans is not installed";
  const auto column = [](const std::string& attributes, const std::string& content = "Vdom") {
    return text_bounds("<text x=\"100\" y=\"5\" writing-mode=\"tb\" font-family=\"Noto Sans\" font-size=\"20\" " +
                       attributes + ">" + content + "</text>");
  };
  const auto centred = column("");
  EXPECT_NEAR((centred[0] + centred[2]) / 2, 100, 3);
  const auto central = column("dominant-baseline=\"central\"");
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(central[k], centred[k], 0.01f);
  // H and V stand flat on the alphabetic baseline, which their left edges show: the baseline
  // named runs down the column's line (x = 100), whichever way the columns stack, as a browser
  // draws them: the alphabetic one on it, the hanging one 0.8 of the ascent above it, the
  // ideographic one at the descent.
  for (const char* mode : {"tb", "vertical-rl", "vertical-lr"})
    for (const auto& [baseline, height] : {std::pair{"alphabetic", 0.0f}, {"hanging", 0.8f * 1.069f}, {"ideographic", -0.293f}}) {
      const auto flat = text_bounds(std::string("<text x=\"100\" y=\"5\" writing-mode=\"") + mode +
                                    "\" font-family=\"Noto Sans\" font-size=\"20\" dominant-baseline=\"" + baseline +
                                    "\">HV</text>");
      EXPECT_NEAR(flat[0], 100 - 20 * height, 0.3f) << mode << " " << baseline;
    }
  // A tspan's alignment-baseline moves its own glyphs alone.
  const auto split = column("", "V<tspan alignment-baseline=\"hanging\">dom</tspan>");
  EXPECT_LT(split[0], centred[0] - 5);
  EXPECT_NEAR(split[2], column("", "V")[2], 0.01f);
}

// kerning as a length turns the font's kerning off and spaces the characters by it, as
// letter-spacing does; font-kerning counts from style sheets only, never as an attribute; a
// textLength of none is a length too; a tref takes the text of an SVG element, of no element
// outside SVG.
TEST(SvgReader, TextSpacingAndReferencedTextFollowTheirRules) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  const auto width_of = [](const std::string& text) {
    const auto b = text_bounds(text);
    return b[2] - b[0];
  };
  const struct {
    const char *text, *same_as;
  } cases[] = {
      {"<text x=\"10\" y=\"50\" font-size=\"20\" kerning=\"6\">AVAV</text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\" letter-spacing=\"6\" style=\"font-kerning: none\">AVAV</text>"},
      {"<text x=\"10\" y=\"50\" font-size=\"20\" kerning=\"5%\">AVAV</text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\" letter-spacing=\"7.906\" style=\"font-kerning: none\">AVAV</text>"},
      {"<text x=\"10\" y=\"50\" font-size=\"20\" font-kerning=\"none\">AVAV</text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\">AVAV</text>"},
      {"<text x=\"10\" y=\"50\" font-size=\"20\" kerning=\"auto\">AVAV</text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\">AVAV</text>"},
  };
  for (const auto& c : cases) EXPECT_NEAR(width_of(c.text), width_of(c.same_as), 0.01f) << c.text;
  EXPECT_GT(width_of(cases[0].text), width_of(cases[2].same_as) + 17);
  // A textLength of none draws the characters back over each other, each gap closed by the
  // natural width over the gaps: some stand left of the text's x.
  auto none = read(svg("<text x=\"100\" y=\"50\" font-size=\"20\" textLength=\"0\">AVAV</text>", "width=\"200\" height=\"100\""));
  ASSERT_TRUE(none) << none.error();
  const auto squeezed = item_bounds(none->layers.at(0).items.at(0));
  EXPECT_LT(squeezed[0], 99);
  EXPECT_LT(squeezed[2], 100 + width_of(cases[2].same_as) / 2);
  auto scene = read(svg("<defs><not-svg id=\"n\">Hidden</not-svg><rect id=\"r\">Shown</rect></defs>"
                        "<text id=\"a\" x=\"10\" y=\"30\"><tref href=\"#n\"/></text>"
                        "<text id=\"b\" x=\"10\" y=\"60\"><tref href=\"#r\"/></text>",
                        "width=\"200\" height=\"100\""));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.at(0).items.size(), 1u);
  EXPECT_EQ(std::get<SvgGroup>(scene->layers[0].items[0].payload).name, "b");
}

// font-variant small-caps draws lower-case letters as small capitals (the face's own where it
// has them, else capitals at a smaller size), inherits into inner elements, leaves capitals
// as they are, and the font shorthand sets it back to normal.
TEST(SvgReader, SmallCapsDrawLowerCaseLettersAsSmallerCapitals) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  for (const char* family : {"Noto Sans", "DejaVu Sans", "sans-serif"}) {
    const auto height_of = [&](const std::string& attributes, const std::string& content) {
      const auto b = text_bounds(std::string("<text x=\"10\" y=\"80\" font-size=\"40\" font-family=\"") + family + "\" " +
                                 attributes + ">" + content + "</text>");
      return b[3] - b[1];
    };
    const float lower = height_of("", "h"), capital = height_of("", "H");
    const float small = height_of("font-variant=\"small-caps\"", "h");
    EXPECT_LT(small, capital * 0.9f) << family;
    EXPECT_GT(small, capital * 0.5f) << family;
    EXPECT_LT(small, lower * 0.85f) << family;
    EXPECT_NEAR(height_of("style=\"font-variant-caps: small-caps\"", "h"), small, 0.01f) << family;
    EXPECT_NEAR(height_of("font-variant=\"small-caps\"", "<tspan>h</tspan>"), small, 0.01f) << family;
    EXPECT_NEAR(height_of("font-variant=\"small-caps\"", "H"), capital, 0.01f) << family;
    EXPECT_NEAR(height_of("style=\"font-variant: small-caps; font: 40px sans-serif\"", "h"),
                height_of("style=\"font: 40px sans-serif\"", "h"), 0.01f) << family;
  }
}

// Every outline point of the objects a 300 x 100 SVG of `body` comes in with, in canvas space.
std::vector<float> outline_points(const std::string& body) {
  std::vector<float> points;
  auto scene = read(svg(body, "width=\"300\" height=\"100\""));
  EXPECT_TRUE(scene) << scene.error();
  if (!scene) return points;
  for (const SvgObject* o : objects_of(*scene))
    for (const SubPath& sp : o->subpaths)
      for (const Anchor& a : sp.anchors) {
        const VectorPoint q = apply_transform(o->transform, a.pos);
        points.insert(points.end(), {q[0], q[1]});
      }
  return points;
}

// The font-variant parts and font-feature-settings reach the shaper: from style sheets only,
// inherited, each part apart, the feature list over them, a value in error left aside (the
// inherited one stays), and the font shorthand sets the parts, the feature list and font-kerning
// back to normal. font-kerning is each part's own too, so a tspan sets it on again inside a text
// that sets it off.
TEST(SvgReader, FontVariantsAndFeatureSettingsReachTheShaper) {
  if (!std::ranges::any_of(scan_font_families(), [](const auto& f) { return f.name == "Noto Sans"; }))
    GTEST_SKIP() << "Noto Sans is not installed";
  const auto outline_of = [](const std::string& body) {
    return outline_points("<g font-family=\"Noto Sans\" font-size=\"30\">" + body + "</g>");
  };
  const auto text = [](const std::string& attributes, const std::string& content = "1234 0") {
    return "<text x=\"10\" y=\"60\" " + attributes + ">" + content + "</text>";
  };
  const std::string plain = text(""), oldstyle = text("style=\"font-variant-numeric: oldstyle-nums\"");
  const std::string av = text("", "AVAV"), av_unkerned = text("style=\"font-kerning: none\"", "AVAV");
  std::string many_settings;  // the longest list a style may give, with a ligature part's features over it
  for (int k = 0; k < 63; ++k) many_settings += "'ss20' 0, ";
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {oldstyle, plain, false},
      {text("style=\"font-variant-ligatures: no-common-ligatures; font-feature-settings: " + many_settings + "'onum'\""),
       oldstyle, true},
      {oldstyle, text("style=\"font-feature-settings: 'onum'\""), true},
      {oldstyle, text("style=\"font-variant: oldstyle-nums\""), true},
      {oldstyle, "<g style=\"font-variant-numeric: oldstyle-nums\">" + text("") + "</g>", true},
      {text("style=\"font-variant-numeric: slashed-zero lining-nums\""), plain, false},
      // Two of one group, or a word of another part, make a value in error.
      {"<g style=\"font-variant-numeric: oldstyle-nums\">" + text("style=\"font-variant-numeric: oldstyle-nums lining-nums\"") + "</g>",
       oldstyle, true},
      {text("style=\"font-variant-numeric: super\""), plain, true},
      {"<g style=\"font-variant: small-caps\">" + text("style=\"font-variant-caps: bogus\"", "Text") + "</g>",
       text("style=\"font-variant: small-caps\"", "Text"), true},
      {text("style=\"font-variant: oldstyle-nums bogus\""), plain, true},
      // Another part leaves the numerals as they are; the feature list wins over the parts.
      {"<g style=\"font-variant-numeric: oldstyle-nums\">" + text("style=\"font-variant-position: normal\"") + "</g>",
       oldstyle, true},
      {text("style=\"font-variant-numeric: oldstyle-nums; font-feature-settings: 'onum' off\""), plain, true},
      {text("style=\"font-feature-settings: 'onum' 1, 'onu' 1\""), plain, true},
      {text("style=\"font-feature-settings: onum\""), plain, true},
      {text("font-variant-numeric=\"oldstyle-nums\""), plain, true},
      {text("style=\"font-variant-numeric: oldstyle-nums; font: 30px 'Noto Sans'\""), plain, true},
      {text("style=\"font-feature-settings: 'onum'; font: 30px 'Noto Sans'\""), plain, true},
      {"<g style=\"font-feature-settings: 'onum'\">" + text("style=\"font: 30px 'Noto Sans'\"") + "</g>", plain, true},
      {text("style=\"font: 30px 'Noto Sans'; font-feature-settings: 'onum'\""), oldstyle, true},
      {text("style=\"font-variant-numeric: oldstyle-nums; font-variant-numeric: initial\""), plain, true},
      {text("style=\"font-variant-position: super\""), plain, false},
      {av_unkerned, av, false},
      {text("style=\"font-kerning: none\"", "<tspan style=\"font-kerning: normal\">AVAV</tspan>"), av, true},
      {text("style=\"font-kerning: none\"", "<tspan style=\"font-kerning: bogus\">AVAV</tspan>"), av_unkerned, true},
      {text("", "AV<tspan style=\"font-kerning: none\">AVAV</tspan>"), text("", "AV<tspan>AVAV</tspan>"), false},
      {text("style=\"font-kerning: none\"", "AV<tspan style=\"font-kerning: normal\">AVAV</tspan>"),
       text("style=\"font-kerning: none\"", "AV<tspan>AVAV</tspan>"), false},
      {text("style=\"font-feature-settings: 'kern' 0\"", "AVAV"), av_unkerned, true},
      // The font shorthand sets font-kerning back to auto, but SVG's kerning is no part of it.
      {text("style=\"font-kerning: none; font: 30px 'Noto Sans'\"", "AVAV"), av, true},
      {"<g style=\"font-kerning: none\">" + text("style=\"font: 30px 'Noto Sans'\"", "AVAV") + "</g>", av, true},
      {"<g kerning=\"0\">" + text("style=\"font: 30px 'Noto Sans'\"", "AVAV") + "</g>", av_unkerned, true},
      {text("kerning=\"0\" style=\"font-kerning: normal\"", "AVAV"), av_unkerned, true},
  };
  for (const auto& c : cases) {
    const std::vector<float> a = outline_of(c.a), b = outline_of(c.b);
    ASSERT_FALSE(a.empty()) << c.a;
    bool same = a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i) same = std::abs(a[i] - b[i]) < 0.01f;
    EXPECT_EQ(same, c.same) << c.a << (c.same ? " draws as " : " draws unlike ") << c.b;
  }
}

// A character the style's face lacks comes from the next family of its list that has it,
// before the font configuration's own pick; a family of the list that is not installed is
// passed over, and one before the face the text is drawn in is not gone back to.
TEST(SvgReader, TextFallsBackThroughItsFamilyListACharacterAtATime) {
  const auto families = scan_font_families();
  for (const char* family : {"Noto Sans", "Noto Kufi Arabic"})
    if (!std::ranges::any_of(families, [&](const auto& f) { return f.name == family; }))
      GTEST_SKIP() << family << " is not installed";
  const auto outline_of = [](const std::string& family, const std::string& content) {
    return outline_points("<text x=\"10\" y=\"60\" font-size=\"30\" font-family=\"" + family + "\">" + content + "</text>");
  };
  // Arabic, which Noto Sans lacks and the font configuration gives another face for.
  const std::string arabic = "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A";
  const auto kufi = outline_of("Noto Kufi Arabic", arabic);
  ASSERT_FALSE(kufi.empty());
  EXPECT_EQ(outline_of("Noto Sans, Noto Kufi Arabic", arabic), kufi);
  EXPECT_EQ(outline_of("'Noto Sans', No Such Family, 'Noto Kufi Arabic'", arabic), kufi);
  EXPECT_EQ(outline_of("Noto Kufi Arabic, Noto Sans", arabic), kufi);
  // The letters the first family has stay its own.
  EXPECT_EQ(outline_of("Noto Sans, Noto Kufi Arabic", "Text"), outline_of("Noto Sans", "Text"));
}

// A combining mark goes with the letter before it: a position or shift a list gives the mark
// is passed over (the mark still takes its place in the list), so it never stands apart.
TEST(SvgReader, ACombiningMarkStaysOnItsLetterWhateverTheListsGiveIt) {
  if (!std::ranges::any_of(scan_font_families(), [](const auto& f) { return f.name == "Noto Sans"; }))
    GTEST_SKIP() << "Noto Sans is not installed";
  // i, a combining breve, then a.
  const auto outline_of = [](const std::string& attributes) {
    return outline_points("<text font-family=\"Noto Sans\" font-size=\"30\" " + attributes + ">\xD0\xB8\xCC\x86" "a</text>");
  };
  const struct {
    const char *attributes, *same_as;
  } cases[] = {
      {"x=\"10 50 100\" y=\"60 90\"", "x=\"10 0 100\" y=\"60\""},
      {"x=\"10\" y=\"60\" dx=\"0 20\" dy=\"0 20\"", "x=\"10\" y=\"60\""},
  };
  for (const auto& c : cases) {
    const auto a = outline_of(c.attributes);
    ASSERT_FALSE(a.empty()) << c.attributes;
    EXPECT_EQ(a, outline_of(c.same_as)) << c.attributes;
  }
  // The letter after the mark takes its own place.
  EXPECT_NE(outline_of("x=\"10 50 100\" y=\"60\""), outline_of("x=\"10 50 150\" y=\"60\""));
}

// A text-decoration value naming a line or blink twice, or none beside a line, is invalid and
// draws no line, as one with a word it does not know.
TEST(SvgReader, DecorationListsNamingALineTwiceAreInvalid) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  const struct {
    const char* value;
    std::size_t bars;
  } cases[] = {
      {"underline", 1}, {"overline underline red", 2}, {"underline line-through overline", 3},
      {"underline line-through underline", 0}, {"none underline", 0}, {"underline blink blink", 0},
      {"blink underline", 1}, {"none red", 0}, {"underline bogus", 0},
      // A thickness may stand beside the lines once, as a length, a percentage or a keyword;
      // a bare number or a negative length is no thickness.
      {"underline 2px", 1}, {"underline 10% red", 1}, {"from-font underline", 1}, {"underline 0", 1},
      {"underline 2px 3px", 0}, {"underline 2", 0}, {"underline -2px", 0},
  };
  for (const auto& c : cases) {
    auto scene = read(svg(std::string("<text x=\"10\" y=\"30\" font-size=\"20\" style=\"text-decoration: ") + c.value +
                          "\">Text</text>"));
    ASSERT_TRUE(scene) << scene.error();
    std::size_t bars = 0;
    for (const SvgObject* o : objects_of(*scene))
      if (o->name == "Decoration") bars += o->subpaths.size();
    EXPECT_EQ(bars, c.bars) << c.value;
  }
}

// CSS matches keywords and units in any ASCII case: a text property written in capitals or
// mixed case lays the text out as its lower-case spelling does, and does change it.
TEST(SvgReader, TextKeywordsAndUnitsMatchInAnyCase) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  const auto text = [](const std::string& on_text, const std::string& on_part) {
    return "<text x=\"150\" y=\"50\" font-size=\"20\" " + on_text + ">Ab<tspan " + on_part + ">cd  ef</tspan>gh</text>";
  };
  const struct {
    const char *on_text, *on_part, *lower_text, *lower_part;
  } cases[] = {
      {"text-anchor=\"MIDDLE\"", "", "text-anchor=\"middle\"", ""},
      {"style=\"text-anchor: End\"", "", "style=\"text-anchor: end\"", ""},
      {"font-weight=\"BOLD\"", "font-weight=\"Normal\"", "font-weight=\"bold\"", "font-weight=\"normal\""},
      {"", "font-weight=\"Bolder\"", "", "font-weight=\"bolder\""},
      {"font-style=\"ITALIC\"", "", "font-style=\"italic\"", ""},
      {"text-decoration=\"UNDERLINE\"", "style=\"text-decoration: Line-Through\"", "text-decoration=\"underline\"",
       "style=\"text-decoration: line-through\""},
      {"", "baseline-shift=\"SUPER\"", "", "baseline-shift=\"super\""},
      {"", "baseline-shift=\"6PX\"", "", "baseline-shift=\"6px\""},
      {"letter-spacing=\"4PX\" word-spacing=\"1EM\"", "", "letter-spacing=\"4px\" word-spacing=\"1em\"", ""},
      {"", "font-size=\"LARGER\"", "", "font-size=\"larger\""},
      {"font-variant=\"SMALL-CAPS\"", "", "font-variant=\"small-caps\"", ""},
      {"dominant-baseline=\"Central\"", "", "dominant-baseline=\"central\"", ""},
      {"writing-mode=\"TB\"", "", "writing-mode=\"tb\"", ""},
      {"direction=\"RTL\" unicode-bidi=\"BIDI-OVERRIDE\"", "", "direction=\"rtl\" unicode-bidi=\"bidi-override\"", ""},
      {"", "style=\"white-space: PRE\"", "", "style=\"white-space: pre\""},
      {"style=\"font: ITALIC Bold 24PX sans-serif\"", "", "style=\"font: italic bold 24px sans-serif\"", ""},
  };
  const std::vector<float> plain = outline_points(text("", ""));
  ASSERT_FALSE(plain.empty());
  for (const auto& c : cases) {
    const std::vector<float> cased = outline_points(text(c.on_text, c.on_part));
    EXPECT_EQ(cased, outline_points(text(c.lower_text, c.lower_part))) << c.on_text << c.on_part;
    EXPECT_NE(cased, plain) << c.on_text << c.on_part;
  }
}

// CSS font matching narrows the faces by width before it looks at the weight: a light or
// heavy condensed text takes the family's condensed face of the nearest weight, not a face of
// that weight at the normal width.
TEST(SvgReader, AWidthNarrowsTheFacesBeforeTheWeight) {
  if (!std::ranges::any_of(scan_font_families(), [](const auto& f) { return f.name == "DejaVu Sans"; }))
    GTEST_SKIP() << "DejaVu Sans is not installed";
  const auto text = [](const std::string& attributes) {
    return "<text x=\"10\" y=\"50\" font-family=\"DejaVu Sans\" font-size=\"20\" " + attributes + ">Width</text>";
  };
  const struct {
    const char *asked, *same_as, *unlike;
  } cases[] = {
      {"font-stretch=\"condensed\" font-weight=\"200\"", "font-stretch=\"condensed\"", "font-weight=\"200\""},
      {"font-stretch=\"75%\" font-weight=\"300\" font-style=\"italic\"", "font-stretch=\"condensed\" font-style=\"italic\"",
       "font-weight=\"300\" font-style=\"italic\""},
      {"font-stretch=\"semi-condensed\" font-weight=\"800\"", "font-stretch=\"semi-condensed\" font-weight=\"bold\"",
       "font-weight=\"800\""},
  };
  for (const auto& c : cases) {
    const std::vector<float> asked = outline_points(text(c.asked));
    ASSERT_FALSE(asked.empty()) << c.asked;
    EXPECT_EQ(asked, outline_points(text(c.same_as))) << c.asked;
    EXPECT_NE(asked, outline_points(text(c.unlike))) << c.asked;
  }
}

// A width is matched before the slant: in a family whose condensed face has no italic, a
// condensed italic text takes the condensed face slanted, not the wide italic one. No family
// installed here lacks such an italic, so the test gives a process of its own a font
// configuration holding three faces of one family.
TEST(SvgReaderDeathTest, ACondensedItalicTakesTheCondensedFaceWhereItHasNoItalic) {
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSansCondensed.ttf"})
    if (!std::filesystem::exists(dejavu / file)) GTEST_SKIP() << file << " is not installed";
  char folder[] = "/tmp/quoril-svg-faces-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path top = folder;
  std::filesystem::create_directories(top / "fonts");
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSansCondensed.ttf"})
    std::filesystem::copy_file(dejavu / file, top / "fonts" / file);
  std::ofstream(top / "fonts.conf") << "<?xml version=\"1.0\"?><fontconfig><dir>" << (top / "fonts").string()
                                    << "</dir><cachedir>" << (top / "cache").string() << "</cachedir></fontconfig>";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto in_own_process = [&top] {
    ::setenv("FONTCONFIG_FILE", (top / "fonts.conf").c_str(), 1);
    const auto width_of = [](const std::string& attributes) {
      const auto b = text_bounds("<text x=\"10\" y=\"50\" font-family=\"DejaVu Sans\" font-size=\"20\" " +
                                 attributes + ">Condensed</text>");
      return b[2] - b[0];
    };
    const auto points = [](const std::string& attributes) {
      return outline_points("<text x=\"10\" y=\"50\" font-family=\"DejaVu Sans\" font-size=\"20\" " +
                            attributes + ">Condensed</text>");
    };
    const float italic = width_of("font-style=\"italic\""), condensed = width_of("font-stretch=\"condensed\"");
    const float both = width_of("font-stretch=\"condensed\" font-style=\"italic\"");
    int code = 0;
    if (!(condensed < italic * 0.95f)) code = 2;  // the condensed face was not found at all
    else if (!(std::abs(both - condensed) < italic - condensed - 1)) code = 3;
    // Slanted, by the reader, since the face is upright.
    else if (points("font-stretch=\"condensed\" font-style=\"italic\"") == points("font-stretch=\"condensed\"")) code = 4;
    if (code) std::fprintf(stderr, "condensed italic %g wide, condensed %g, italic %g\n", both, condensed, italic);
    // This process made its own folder.
    std::filesystem::remove_all(top);
    std::_Exit(code);
  };
  EXPECT_EXIT(in_own_process(), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(top);
}

// A rotate list with a unit in it is no list; xml:space passes down to inner elements and a
// tref's own decides for the text it takes; dominant-baseline no-change keeps the baseline;
// xxx-large is a size.
TEST(SvgReader, TextListsSpacesAndBaselinesKeepTheirRules) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  const auto& bounds_of = text_bounds;
  const struct {
    const char *text, *same_as;
  } cases[] = {
      {"<text x=\"10\" y=\"50\" font-size=\"20\" rotate=\"30mm\">Text</text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\">Text</text>"},
      {"<text x=\"10\" y=\"50\" font-size=\"20\" xml:space=\"preserve\"><tspan>a     b</tspan></text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\"><tspan xml:space=\"preserve\">a     b</tspan></text>"},
      {"<defs><text id=\"t\">a     b</text></defs>"
       "<text x=\"10\" y=\"50\" font-size=\"20\"><tref href=\"#t\" xml:space=\"preserve\"/></text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\" xml:space=\"preserve\">a     b</text>"},
      {"<text x=\"10\" y=\"50\" font-size=\"20\" dominant-baseline=\"central\">"
       "<tspan dominant-baseline=\"no-change\">Text</tspan></text>",
       "<text x=\"10\" y=\"50\" font-size=\"20\" dominant-baseline=\"central\"><tspan>Text</tspan></text>"},
      // The newest size keyword, one step past xx-large.
      {"<text x=\"10\" y=\"50\" font-size=\"xxx-large\">Text</text>",
       "<text x=\"10\" y=\"50\" font-size=\"24.8832\">Text</text>"},
  };
  for (const auto& c : cases) {
    const auto a = bounds_of(c.text), b = bounds_of(c.same_as);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 0.01f) << c.text;
  }
  // The preserved spaces do widen the text.
  EXPECT_GT(bounds_of(cases[1].same_as)[2], bounds_of("<text x=\"10\" y=\"50\" font-size=\"20\">a     b</text>")[2] + 10);
}

// A text whose font families are none of them installed is drawn in another, and the notes
// say which; a list that ends in a generic family, or no list, is no loss, nor is an installed
// name written unquoted with its words further apart, or quoted with a comma inside.
TEST(SvgReader, AMissingFontFamilyIsNamedInTheNotes) {
  const auto families = scan_font_families();
  if (families.empty()) GTEST_SKIP() << "no fonts installed";
  std::string spaced = families.front().name, in_quotes = "'" + families.front().name + "'";
  for (const auto& f : families)
    if (const auto gap = f.name.find(' '); gap != std::string::npos) {
      spaced = f.name.substr(0, gap) + "  \t " + f.name.substr(gap + 1);
      break;
    }
  in_quotes = "'No Such, Face', " + in_quotes;
  const struct {
    std::string family;
    bool noted;
  } cases[] = {{"No Such Face", true}, {"'No Such Face', 'Nor This'", true}, {"'No Such Face', serif", false}, {"", false},
               {spaced, false},        {in_quotes, false}};
  for (const auto& c : cases) {
    const std::string attr = !c.family.empty() ? std::string(" font-family=\"") + c.family + "\"" : std::string();
    auto scene = read(svg("<text x=\"5\" y=\"30\"" + attr + ">Hi</text><text x=\"5\" y=\"45\"" + attr + ">again</text>"));
    ASSERT_TRUE(scene) << scene.error();
    const auto note = std::find_if(scene->notes.begin(), scene->notes.end(),
                                   [](const std::string& n) { return n.find("font family") != std::string::npos; });
    EXPECT_EQ(note != scene->notes.end(), c.noted) << c.family;
    if (note != scene->notes.end())
      EXPECT_TRUE(note->starts_with("1 font family the text asks for is not installed, so another stands in (")) << *note;
  }
}

// A size too large to lay out, asked directly or through font-size-adjust, is held at the
// largest one: the text still comes in, with finite outlines and no note blaming the fonts.
TEST(SvgReader, AnOverlargeFontSizeIsHeldAtTheLargestAndTheTextStays) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  for (const char* attrs : {"font-size=\"1e37\"", "font-size=\"30\" font-size-adjust=\"1e37\"",
                            "font-size=\"30\" style=\"font-size-adjust: cap-height 1e37\"",
                            "font-size=\"1e37\" font-size-adjust=\"0.5\""}) {
    SCOPED_TRACE(attrs);
    auto scene = read(svg(std::string("<text x=\"5\" y=\"30\" font-family=\"DejaVu Sans\" ") + attrs +
                          ">Hi</text><text x=\"5\" y=\"45\">again</text>"));
    ASSERT_TRUE(scene) << scene.error();
    for (const std::string& note : scene->notes) EXPECT_EQ(note.find("could not be laid out"), std::string::npos) << note;
    const auto objects = objects_of(*scene);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->name, "Hi");
    bool any = false;
    for (const SubPath& sp : objects[0]->subpaths)
      for (const Anchor& a : sp.anchors) {
        any = true;
        ASSERT_TRUE(std::isfinite(a.pos[0]) && std::isfinite(a.pos[1]));
      }
    EXPECT_TRUE(any);
  }
}

// Text on a path starts at the path's start offset whatever text comes before it, ignores y,
// and the text after it goes on from where the path's text ended.
TEST(SvgReader, TextPathStartsAfreshAndTheTextAfterItFollowsOn) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  auto scene = read(svg("<path id=\"p\" d=\"M0 10 L100 10\" fill=\"none\"/>"
                        "<text x=\"5\" y=\"40\" font-size=\"10\">AB<textPath href=\"#p\" startOffset=\"50\" "
                        "fill=\"green\">C</textPath><tspan fill=\"blue\">E</tspan></text>",
                        "width=\"100\" height=\"50\""));
  ASSERT_TRUE(scene) << scene.error();
  const auto& text = std::get<SvgGroup>(scene->layers[0].items.back().payload);
  ASSERT_EQ(text.children.size(), 3u);
  const auto before = item_bounds(text.children[0]), on = item_bounds(text.children[1]), after = item_bounds(text.children[2]);
  EXPECT_NEAR(before[3], 40, 0.5);
  EXPECT_NEAR(on[0], 50, 1.5);
  EXPECT_NEAR(on[3], 10, 0.5);
  EXPECT_GT(after[0], on[2] - 1);
  EXPECT_LT(after[0], on[2] + 3);
  EXPECT_NEAR(after[3], 10, 0.5);
}

// textLength on a tspan fits its characters to the length, spacing them or stretching their
// glyphs, and what follows in the line moves on by the difference, right to left too; on a
// text of several chunks, or around a part fitted to its own length, it follows the same rules.
TEST(SvgReader, TextLengthOnATspanFitsItsCharacters) {
  if (scan_font_families().empty()) GTEST_SKIP() << "no fonts installed";
  for (const char* adjust : {"spacing", "spacingAndGlyphs"}) {
    auto scene = read(svg(std::string("<text x=\"5\" y=\"20\" font-size=\"10\">A <tspan fill=\"red\" textLength=\"60\" "
                                      "lengthAdjust=\"") +
                              adjust + "\">wide</tspan><tspan fill=\"blue\"> end</tspan></text>",
                          "width=\"100\" height=\"50\""));
    ASSERT_TRUE(scene) << scene.error();
    const auto& text = std::get<SvgGroup>(scene->layers[0].items.at(0).payload);
    ASSERT_EQ(text.children.size(), 3u) << adjust;
    const auto wide = item_bounds(text.children[1]), end = item_bounds(text.children[2]);
    EXPECT_NEAR(wide[2] - wide[0], 60, 3) << adjust;
    EXPECT_GT(end[0], wide[2] + 2) << adjust;  // after the space
    EXPECT_LT(end[0], wide[2] + 8) << adjust;
    // Right to left the part grows leftwards from where it starts, and what follows it moves
    // on leftwards: the text still starts at its x.
    auto rtl = read(svg(std::string("<text x=\"95\" y=\"20\" font-family=\"DejaVu Sans\" font-size=\"10\" "
                                    "direction=\"rtl\">\u05d0\u05d1 <tspan fill=\"red\" textLength=\"60\" lengthAdjust=\"") +
                            adjust + "\">\u05d2\u05d3\u05d4\u05d5</tspan><tspan fill=\"blue\"> \u05d6\u05d7</tspan></text>",
                        "width=\"100\" height=\"50\""));
    ASSERT_TRUE(rtl) << rtl.error();
    const auto& rtl_text = std::get<SvgGroup>(rtl->layers[0].items.at(0).payload);
    ASSERT_EQ(rtl_text.children.size(), 3u) << adjust;
    // The parts come in the order they stand in, left to right.
    const auto first = item_bounds(rtl_text.children[2]), fitted = item_bounds(rtl_text.children[1]),
               after = item_bounds(rtl_text.children[0]);
    EXPECT_NEAR(first[2], 95, 2) << adjust;
    EXPECT_NEAR(fitted[2] - fitted[0], 60, 5) << adjust;  // the letters' side bearings stretch too
    EXPECT_LT(fitted[2], first[0] - 1) << adjust;
    EXPECT_LT(after[2], fitted[0] - 2) << adjust;  // before the space
    EXPECT_GT(after[2], fitted[0] - 8) << adjust;
  }
  // A whole text of two chunks: one spacing over all its characters, each chunk growing from
  // its own x by its own gaps (one and three here).
  const auto chunk_widths = [](const std::string& attributes) {
    auto scene = read(svg("<text x=\"5\" y=\"20\" font-size=\"10\" " + attributes +
                              "><tspan fill=\"red\">ab</tspan><tspan fill=\"blue\" x=\"5\" y=\"40\">cdef</tspan></text>",
                          "width=\"200\" height=\"50\""));
    EXPECT_TRUE(scene) << scene.error();
    const auto& text = std::get<SvgGroup>(scene->layers[0].items.at(0).payload);
    EXPECT_EQ(text.children.size(), 2u);
    const auto a = item_bounds(text.children.at(0)), b = item_bounds(text.children.at(1));
    return std::array<float, 2>{a[2] - a[0], b[2] - b[0]};
  };
  const auto natural = chunk_widths(""), spread = chunk_widths("textLength=\"100\"");
  EXPECT_GT(spread[0] - natural[0], 5);
  EXPECT_NEAR(spread[1] - natural[1], 3 * (spread[0] - natural[0]), 0.05f);
  // A part fitted to a length of its own keeps it inside a fitted text: it spreads as one.
  auto nested = read(svg("<text x=\"5\" y=\"20\" font-size=\"10\" textLength=\"150\">ab<tspan fill=\"red\" "
                         "textLength=\"60\">cdef</tspan><tspan fill=\"blue\">gh</tspan></text>",
                         "width=\"200\" height=\"50\""));
  ASSERT_TRUE(nested) << nested.error();
  const auto& nested_text = std::get<SvgGroup>(nested->layers[0].items.at(0).payload);
  ASSERT_EQ(nested_text.children.size(), 3u);
  EXPECT_NEAR(item_bounds(nested_text.children[1])[2] - item_bounds(nested_text.children[1])[0], 60, 3);
  EXPECT_NEAR(item_bounds(nested_text.children[2])[2] - item_bounds(nested_text.children[0])[0], 150, 3);
}

// A file in another encoding than UTF-8, as its declaration or byte order mark says, is read
// as other XML readers read it; an encoding no one knows, or text that is not in the encoding
// named, fails with a note that says so.
TEST(SvgReader, DeclaredEncodingsAreReadOrNamed) {
  const std::string body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                           "<rect id=\"\xcf\xf0\xe8\" width=\"5\" height=\"5\"/></svg>";  // "При" in windows-1251
  auto cyrillic = read("<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + body);
  ASSERT_TRUE(cyrillic) << cyrillic.error();
  EXPECT_EQ(object_at(*cyrillic, 0, 0).name, "\u041f\u0440\u0438");
  auto unknown = read("<?xml version='1.0' encoding='x-no-such-encoding'?>" + body);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("declared encoding x-no-such-encoding is not known"), std::string::npos) << unknown.error();
  // UTF-16 cut inside a character.
  std::string utf16 = "\xff\xfe";
  for (char c : svg("<rect width=\"5\" height=\"5\"/>")) utf16 += c, utf16 += '\0';
  utf16.pop_back();
  auto cut = read(utf16);
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().find("is not valid UTF-16LE"), std::string::npos) << cut.error();
  utf16 += '\0';
  EXPECT_TRUE(read(utf16)) << "the whole UTF-16 file";
  // A UTF-8 file that kept a UTF-16 declaration.
  auto mislabelled = read("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + svg("<rect width=\"5\" height=\"5\"/>"));
  EXPECT_TRUE(mislabelled) << mislabelled.error();
}

// Style sheets with attribute tests, child combinators and !important, colours in hsl(),
// internal entities expanded and a file of multiplying entities stopped at the cap.
TEST(SvgReader, StyleSheetsEntitiesAndColours) {
  auto scene = read("<!DOCTYPE svg [<!ENTITY c \"#00ff00\">]>" +
                    svg("<style>rect[data-k~=\"b\"] { fill: &c; } g > .x { fill: red !important }</style>"
                        "<rect data-k=\"a b\" width=\"1\" height=\"1\"/>"
                        "<g><rect class=\"x\" width=\"1\" height=\"1\" style=\"fill: blue\"/></g>"
                        "<rect width=\"1\" height=\"1\" fill=\"hsl(240, 100%, 50%)\"/>"));
  ASSERT_TRUE(scene) << scene.error();
  const auto fill = [&](std::size_t i) {
    const auto& item = scene->layers[0].items.at(i);
    const SvgObject* o = std::get_if<SvgObject>(&item.payload);
    if (!o) o = &std::get<SvgObject>(std::get<SvgGroup>(item.payload).children.at(0).payload);
    return std::get<SolidPaint>(o->rows.at(0).paint).rgba;
  };
  EXPECT_EQ(fill(0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(fill(1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(fill(2), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  std::string bomb = "<!DOCTYPE svg [<!ENTITY a0 \"xxxxxxxxxx\">";
  for (int i = 1; i < 8; ++i)
    bomb += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
      std::string ten;
      for (int k = 0; k < 10; ++k) ten += "&a" + std::to_string(i - 1) + ";";
      return ten;
    }() + "\">";
  bomb += "]>" + svg("<desc>&a7;</desc><rect width=\"1\" height=\"1\"/>");
  auto refused = read(bomb);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the SVG did not parse: its entities expand beyond the 64 MB SVG import cap");
}

// A hostile sheet: negations and :is() lists nested as deep as the text allows, an :is() list
// of many selectors, and long sibling chains, parse and match within their bounds; the rule
// after them still applies.
TEST(SvgReader, ADeepOrLongSelectorIsSkippedAndTheSheetGoesOn) {
  // Far past the nesting and list limits, yet all within the style sheet budget.
  std::string nested;
  for (const char* open : {":not(", ":is(rect, "}) {
    for (int i = 0; i < 30000; ++i) nested += open;
    nested += "rect";
    for (int i = 0; i < 30000; ++i) nested += ")";
    nested += "{fill:red} ";
  }
  nested += "rect:is(rect";
  for (int i = 0; i < 30000; ++i) nested += ", .a" + std::to_string(i);
  nested += ")";
  std::string siblings = "rect";
  for (int i = 0; i < 2000; ++i) siblings += " ~ rect";
  std::string rects;
  for (int i = 0; i < 300; ++i) rects += "<rect width=\"1\" height=\"1\"/>";
  auto scene = read(svg("<style>" + nested + "{fill:red} " + siblings + "{fill:red} rect:last-child{fill:#00ff00}</style>" + rects));
  ASSERT_TRUE(scene) << scene.error();
  const auto& items = scene->layers[0].items;
  ASSERT_FALSE(items.empty());
  const SvgObject& last = std::get<SvgObject>(items.back().payload);
  EXPECT_EQ(std::get<SolidPaint>(last.rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  // None of the hostile rules took: the first square keeps the initial black.
  const SvgObject& first = std::get<SvgObject>(items.front().payload);
  EXPECT_EQ(std::get<SolidPaint>(first.rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

// Custom properties that refer to themselves, chain past the reference depth or double at
// each step are invalid where they are used: the property reads as unset (the fill inherits,
// here from the group) and the note names what was left out; the rest of the file draws.
TEST(SvgReader, CustomPropertiesThatLoopOrGrowTooLongReadAsUnsetAndSaySo) {
  std::string doubling = "--d0: x;";
  for (int i = 1; i <= 40; ++i) doubling += fmt::format(" --d{}: var(--d{}) var(--d{});", i, i - 1, i - 1);
  // A chain is as long declared in either order.
  std::string deep = "--e0: blue;", deep_back;
  for (int i = 1; i <= 40; ++i) deep += fmt::format(" --e{}: var(--e{});", i, i - 1);
  for (int i = 40; i >= 1; --i) deep_back += fmt::format(" --f{}: var(--f{});", i, i - 1);
  deep += deep_back + " --f0: blue;";
  const std::string sheet = "<style>:root { --a: var(--b); --b: var(--a); " + doubling + deep +
                            " } .loop { fill: var(--a) } .long { fill: var(--d40) } .deep { fill: var(--e40) }"
                            " .back { fill: var(--f40) } .ok { fill: var(--e3, red) } .ok_back { fill: var(--f3) }</style>";
  struct Case {
    const char* cls;
    std::array<std::uint8_t, 4> rgba;
  };
  const Case cases[] = {{"loop", {0, 128, 0, 255}}, {"long", {0, 128, 0, 255}}, {"deep", {0, 128, 0, 255}},
                        {"back", {0, 128, 0, 255}}, {"ok", {0, 0, 255, 255}},      {"ok_back", {0, 0, 255, 255}}};
  std::string rects;
  for (const Case& c : cases) rects += fmt::format("<rect class=\"{}\" fill=\"red\" width=\"1\" height=\"1\"/>", c.cls);
  auto scene = read(svg(sheet + "<g fill=\"green\">" + rects + "</g>"));
  ASSERT_TRUE(scene) << scene.error();
  const std::vector<const SvgObject*> objects = objects_of(*scene);
  ASSERT_EQ(objects.size(), std::size(cases));
  for (std::size_t i = 0; i < objects.size(); ++i)
    EXPECT_EQ(std::get<SolidPaint>(objects[i]->rows.at(0).paint).rgba, cases[i].rgba) << cases[i].cls;
  const auto has = [&](std::string_view text) {
    return std::any_of(scene->notes.begin(), scene->notes.end(), [&](const std::string& n) { return n.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("led back to themselves")) << fmt::format("{}", fmt::join(scene->notes, "\n"));
  EXPECT_TRUE(has("custom property --a")) << fmt::format("{}", fmt::join(scene->notes, "\n"));
  EXPECT_TRUE(has("nested deeper than 32 references")) << fmt::format("{}", fmt::join(scene->notes, "\n"));
  EXPECT_TRUE(has("grew past 65536 bytes through var()")) << fmt::format("{}", fmt::join(scene->notes, "\n"));
}

// A few bytes of doubling make a value near its size limit; many such values, each copied to
// every element that declares one more, would fill the memory. What a file's custom
// properties hold in all is bounded, the ones past it read as unset and are named, and an
// element that declares its own still sees its ancestors' values.
TEST(SvgReader, CustomPropertiesHoldABoundedAmountInAll) {
  std::string root = "--d0: x;";
  for (int i = 1; i <= 15; ++i) root += fmt::format(" --d{}: var(--d{}) var(--d{});", i, i - 1, i - 1);
  for (int k = 0; k < 400; ++k) root += fmt::format(" --p{}: var(--d15);", k);
  root += " --kept: blue;";
  std::string groups;
  for (int k = 0; k < 50; ++k) groups += fmt::format("<g style=\"--z{}: 0\"><rect fill=\"var(--kept)\" width=\"1\" height=\"1\"/></g>", k);
  auto scene = read(svg("<style>:root {" + root + "}</style><g fill=\"green\">" + groups +
                        "<rect fill=\"var(--p399, red)\" width=\"1\" height=\"1\"/></g>"));
  ASSERT_TRUE(scene) << scene.error();
  const std::vector<const SvgObject*> objects = objects_of(*scene);
  ASSERT_EQ(objects.size(), 51u);
  for (std::size_t i = 0; i < 50; ++i)
    ASSERT_EQ(std::get<SolidPaint>(objects[i]->rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << i;
  // A value past the bound is as if never set: var() takes its fallback.
  EXPECT_EQ(std::get<SolidPaint>(objects[50]->rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  const std::string all = fmt::format("{}", fmt::join(scene->notes, "\n"));
  EXPECT_NE(all.find("passed the 16777216 bytes an SVG's custom properties may hold in all"), std::string::npos) << all;
}

// A scene read for a new document gives its geometry to the vector objects rather than copying
// it: what comes out is what the copying conversion of the same scene makes, groups, their
// clips and the objects beside them included.
TEST(SvgSceneLayers, TheSceneGivenUpMakesTheNodesACopyWouldMake) {
  auto scene = read(svg("<defs><clipPath id='c'><circle cx='20' cy='20' r='15'/></clipPath></defs>"
                        "<g id='outer' opacity='0.5'><rect x='1' y='2' width='30' height='10' fill='#123456'/>"
                        "<g clip-path='url(#c)' transform='translate(5 5)'><path d='M0 0 L20 0 L10 15 Z' fill='red' "
                        "stroke='blue' stroke-width='2'/></g></g><ellipse cx='70' cy='25' rx='20' ry='10' fill='green'/>"));
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.size(), 1u);
  std::uint64_t copied_id = 1;
  VectorNodeList copied;
  for (const SvgItem& item : scene->layers[0].items) {
    auto node = svg_item_to_vector_node(item, copied_id);
    ASSERT_TRUE(node) << node.error();
    copied.push_back(std::move(*node));
  }
  std::uint64_t given_id = 1;
  auto layers = svg_scene_layers(std::move(*scene), given_id);
  ASSERT_TRUE(layers) << layers.error();
  ASSERT_EQ(layers->size(), 1u);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(given_id, copied_id);
  EXPECT_TRUE(nodes_to_shadows((*layers)[0].nodes) == nodes_to_shadows(copied));
}

// A sheet whose selectors search every later sibling of every element runs out of the file's
// selector tests partway: the elements after that draw without the sheet's rules and the note
// says so, and a negation whose search was cut short does not take it as a miss.
TEST(SvgReader, SelectorsPastTheirTestBudgetLeaveTheRestUnstyledAndSaySo) {
  std::string rects;
  for (int i = 0; i < 25000; ++i) rects += "<rect width=\"1\" height=\"1\"/>";
  rects += "<rect class=\"end\" width=\"1\" height=\"1\"/>";
  // Every square but the last has the last after it: none is red.
  auto scene = read(svg("<style>rect:not(.end):not(:has(~ .end)) { fill: red } rect { fill: blue }</style>" + rects));
  ASSERT_TRUE(scene) << scene.error();
  const std::vector<const SvgObject*> objects = objects_of(*scene);
  ASSERT_EQ(objects.size(), 25001u);
  std::size_t blue = 0, black = 0, red = 0;
  for (const SvgObject* o : objects) {
    const auto rgba = std::get<SolidPaint>(o->rows.at(0).paint).rgba;
    (rgba == std::array<std::uint8_t, 4>{0, 0, 255, 255}   ? blue
     : rgba == std::array<std::uint8_t, 4>{0, 0, 0, 255} ? black
                                                          : red)++;
  }
  EXPECT_EQ(red, 0u);
  EXPECT_GT(blue, 1000u);
  ASSERT_GT(black, 1000u);
  // The squares styled are the first ones, those left unstyled all the rest.
  EXPECT_EQ(std::get<SolidPaint>(objects[blue - 1]->rows.at(0).paint).rgba, (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  // The one being matched as the tests ran out may have taken a rule before.
  ASSERT_EQ(scene->notes.size(), 1u);
  const std::string& note = scene->notes[0];
  EXPECT_TRUE(note.ends_with(" styled without some or all of the style sheet's rules: matching its selectors took more than "
                             "the 200000000 tests a file may spend on them."))
      << note;
  const std::size_t counted = std::stoul(note);
  EXPECT_TRUE(counted == black || counted == black + 1) << note << " for " << black << " unstyled";
}


// Masked layer groups nested in one another each keep a canvas-sized mask: every one counts
// against the picture budget as it is entered, so a file nesting them deep is held to the
// budget rather than each inner group passing against the same room as the outer. Here two
// masks and the plane one is drawn on are past the budget: the outer group alone stays a
// masked folder, the inner comes in as its layer.
TEST(SvgReader, NestedMaskedFoldersKeepTheirMasksWithinThePictureBudget) {
  constexpr std::uint64_t kW = 11000, kH = 10000;
  static_assert(kW * kH * 4 <= kSvgImageBudget && kW * kH * 5 > kSvgImageBudget);
  const std::string text = fmt::format(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
      width="{0}" height="{1}"><defs><mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="{0}" height="{1}"/></defs>
    <g inkscape:groupmode="layer" inkscape:label="Outer" mask="url(#m)">
      <g inkscape:groupmode="layer" inkscape:label="Inner" mask="url(#m)">
        <g inkscape:groupmode="layer" inkscape:label="Leaf"><rect width="10" height="10"/></g>
      </g>
    </g></svg>)svg",
      kW, kH);
  auto scene = read_svg_scene(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                              SvgOutlineStrokes::Yes, {}, SvgLayerFolders::Keep);
  ASSERT_TRUE(scene) << scene.error();
  std::uint64_t kept = 0;
  std::vector<std::string> masked;
  for (const SvgSceneFolder& f : scene->folders)
    if (!f.mask.empty()) kept += f.mask.size(), masked.push_back(f.name);
  EXPECT_EQ(masked, std::vector<std::string>{"Outer"});
  // What the masks keep beside the last one's plane, drawn at four bytes a pixel.
  EXPECT_LE(kept - kW * kH + kW * kH * 4, kSvgImageBudget);
  EXPECT_FALSE(scene->layers.empty());
}

}  // namespace
}  // namespace quoril
