#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "canvas/cpu/vector_raster.h"

namespace quoril {
namespace {

ColorMixing mixing_of(bool stored) { return stored ? ColorMixing::StoredValues : ColorMixing::LinearLight; }

VectorObject rect(std::uint64_t id, float x0, float y0, float x1, float y1, std::array<std::uint8_t, 4> rgba) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths = {sp};
  AppearanceItem fill;
  fill.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  o.appearance.rows = {fill};
  return o;
}

// A rectangle with no fill, only a stroke of `width` in `rgba`.
VectorObject outline(std::uint64_t id, float x0, float y0, float x1, float y1, std::array<std::uint8_t, 4> rgba,
                     float width) {
  VectorObject o = rect(id, x0, y0, x1, y1, {0, 0, 0, 0});
  o.appearance.rows[0].paint = NoPaint{};
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  stroke.width = width;
  o.appearance.rows.push_back(stroke);
  return o;
}

std::array<std::uint8_t, 4> rgba_at(const std::vector<std::uint8_t>& px, int w, int x, int y) {
  const std::uint8_t* p = &px[std::size_t(4 * (y * w + x))];
  return {p[0], p[1], p[2], p[3]};
}

using Px = std::array<std::uint8_t, 4>;

TEST(VectorRaster, SolidFillLandsInTheTilesForm) {
  VectorNodeList roots = {make_vector_node(rect(1, 4, 4, 12.5f, 12, {255, 0, 0, 255}))};
  auto px = render_vector_region(build_draw_list(roots), {0, 0, 16, 16});
  EXPECT_EQ(rgba_at(px, 16, 8, 8), (Px{255, 0, 0, 255}));
  EXPECT_EQ(rgba_at(px, 16, 1, 1), (Px{0, 0, 0, 0}));
  // Half-covered edge pixel: partly opaque.
  EXPECT_EQ(rgba_at(px, 16, 12, 8)[3], 128);
}

TEST(VectorRaster, CornerRadiiCutTheFilledShape) {
  // A 16 x 16 square with 6-pixel corners: the pixel at each corner stays empty, the middle
  // of each edge stays filled, whatever the corner style.
  for (CornerStyle style : {CornerStyle::Round, CornerStyle::Chamfer, CornerStyle::Inverted}) {
    SCOPED_TRACE(int(style));
    VectorObject o = rect(1, 0, 0, 16, 16, {0, 0, 255, 255});
    for (Anchor& a : o.subpaths[0].anchors) {
      a.corner_radius = 6;
      a.corner_style = style;
    }
    auto px = render_vector_region(build_draw_list({make_vector_node(o)}), {0, 0, 16, 16});
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {15, 15}, {0, 15}}) EXPECT_EQ(at(px, 16, x, y)[3], 0) << x << "," << y;
    for (auto [x, y] : {std::pair{8, 0}, {15, 8}, {8, 15}, {0, 8}}) EXPECT_EQ(at(px, 16, x, y)[3], 255) << x << "," << y;
  }
}

TEST(VectorRaster, RegionsRenderTheSamePixelsAsTheWhole) {
  VectorObject a = rect(1, 3.5f, 2.25f, 27.5f, 20.5f, {20, 200, 90, 200});
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f};
  stroke.width = 3;
  stroke.dash = {4, 2};
  a.appearance.rows.push_back(stroke);
  VectorGroup g;
  g.id = 5;
  g.opacity = 0.5f;
  g.blend = BlendMode::Multiply;
  g.children = {make_vector_node(rect(2, 10, 10, 30, 30, {250, 250, 0, 255}))};
  VectorNodeList roots = {make_vector_node(a), make_vector_node(g)};
  auto items = build_draw_list(roots);
  auto whole = render_vector_region(items, {0, 0, 32, 32});
  for (CanvasRegion part : {CanvasRegion{0, 0, 16, 32}, CanvasRegion{16, 0, 32, 32}, CanvasRegion{5, 7, 19, 29}}) {
    auto piece = render_vector_region(items, part);
    for (std::int64_t y = part.y0; y < part.y1; ++y)
      for (std::int64_t x = part.x0; x < part.x1; ++x)
        ASSERT_EQ(rgba_at(piece, int(part.width()), int(x - part.x0), int(y - part.y0)), rgba_at(whole, 32, int(x), int(y)))
            << x << "," << y;
  }
}

// Each object is composited once: a later object whose box holds an earlier one's pixels (an
// outline around it, a large frame) leaves them as they were, and its own paint lands once.
TEST(VectorRaster, AnObjectsBoxAroundEarlierPaintCompositesOnlyItsOwn) {
  const VectorObject frame = outline(2, 2, 2, 30, 30, {0, 0, 255, 255}, 2);
  const VectorNodeList roots = {make_vector_node(rect(1, 10, 10, 20, 20, {255, 0, 0, 128})), make_vector_node(frame),
                                make_vector_node(rect(3, 12, 12, 14, 14, {0, 255, 0, 64}))};
  const auto px = render_vector_region(build_draw_list(roots), {0, 0, 32, 32});
  const auto red_alone = render_vector_region(build_draw_list({roots[0]}), {0, 0, 32, 32});
  EXPECT_EQ(rgba_at(px, 32, 17, 17), rgba_at(red_alone, 32, 17, 17)) << "the frame composited the red square again";
  EXPECT_EQ(rgba_at(px, 32, 17, 17)[3], 128);
  EXPECT_EQ(rgba_at(px, 32, 2, 16)[2], 255) << "the frame";
  EXPECT_GT(rgba_at(px, 32, 13, 13)[1], rgba_at(red_alone, 32, 13, 13)[1]) << "the green square";
}

TEST(VectorRaster, GroupOpacityAndBlendComposite) {
  VectorGroup g;
  g.id = 5;
  g.opacity = 0.5f;
  g.children = {make_vector_node(rect(2, 0, 0, 8, 8, {255, 255, 255, 255}))};
  auto px = render_vector_region(build_draw_list({make_vector_node(g)}), {0, 0, 8, 8});
  EXPECT_EQ(rgba_at(px, 8, 4, 4)[3], 128);
}

// Half-covering white over black: mixed in linear light it encodes to 188, on the stored
// values to 128, for an object's own alpha, its opacity and a group's opacity alike; and a
// screen blend at half opacity mixes its result in on the stored values too.
TEST(VectorRaster, ObjectsAndGroupsMixOnTheStoredValuesWhenTheDocumentDoes) {
  VectorObject faded = rect(3, 8, 0, 16, 8, {255, 255, 255, 255});
  faded.appearance.opacity = 0.5f;
  VectorGroup g;
  g.id = 4;
  g.opacity = 0.5f;
  g.children = {make_vector_node(rect(5, 16, 0, 24, 8, {255, 255, 255, 255}))};
  VectorObject screen = rect(6, 24, 0, 32, 8, {128, 128, 128, 255});
  screen.appearance.blend = BlendMode::Screen;
  screen.appearance.opacity = 0.5f;
  const VectorNodeList roots = {make_vector_node(rect(1, 0, 0, 32, 8, {0, 0, 0, 255})),
                                make_vector_node(rect(2, 0, 0, 8, 8, {255, 255, 255, 128})), make_vector_node(faded),
                                make_vector_node(g), make_vector_node(rect(7, 24, 0, 32, 8, {64, 64, 64, 255})),
                                make_vector_node(screen)};
  const auto items = build_draw_list(roots);
  const auto linear = render_vector_region(items, {0, 0, 32, 8});
  const auto stored = render_vector_region(items, {0, 0, 32, 8}, nullptr, nullptr, {}, ColorMixing::StoredValues);
  for (int x : {4, 12, 20}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(rgba_at(linear, 32, x, 4)[0], 188, 1);
    EXPECT_NEAR(rgba_at(stored, 32, x, 4)[0], 128, 1);
    EXPECT_EQ(rgba_at(stored, 32, x, 4)[3], 255);
  }
  // Screen of 128 over 64 is 160 (255 - 127 x 191 / 255); half of it over 64 on the stored
  // values is 112.
  EXPECT_NEAR(rgba_at(stored, 32, 28, 4)[0], 112, 1);
  EXPECT_GT(std::abs(int(rgba_at(linear, 32, 28, 4)[0]) - 112), 3);
}

// A random stack of whole-pixel rectangles (opaque paint, so cairo's pixels are the colours
// themselves) at random opacities and modes, some in groups with their own: drawn on the stored
// values it is the formulas' pass after pass, each pixel within a step of the bytes the passes
// give one after another in floats, in every region the scene is cut into.
TEST(VectorRaster, AStackMixedOnTheStoredValuesIsTheFormulasPassAfterPass) {
  constexpr int kW = 48, kH = 40;
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Normal, BlendMode::Screen, BlendMode::Multiply};
  struct Box {
    int x0, y0, x1, y1;
    std::array<std::uint8_t, 4> rgba;
    float opacity;
    BlendMode blend;
  };
  auto random_box = [&] {
    const int x0 = pick(0, kW - 2), y0 = pick(0, kH - 2);
    return Box{x0, y0, pick(x0 + 1, kW), pick(y0 + 1, kH),
               {std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255)), 255},
               float(pick(10, 100)) / 100.0f, modes[pick(0, 3)]};
  };
  auto object = [](std::uint64_t id, const Box& b) {
    VectorObject o = rect(id, float(b.x0), float(b.y0), float(b.x1), float(b.y1), b.rgba);
    o.appearance.opacity = b.opacity;
    o.appearance.blend = b.blend;
    return make_vector_node(o);
  };
  // The level pass after pass, through the formulas, in linear light.
  using Level = std::vector<LevelPixel>;
  auto mix_box = [&](Level& level, const Box& b) {
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        const LevelPixel src{srgb_decode_value(float(b.rgba[0]) / 255.0f), srgb_decode_value(float(b.rgba[1]) / 255.0f),
                             srgb_decode_value(float(b.rgba[2]) / 255.0f), 1.0f};
        LevelPixel& d = level[std::size_t(y * kW + x)];
        d = composite_level_pixel(layer_blend_index(std::uint32_t(b.blend)) + kStoredMixingCode, d, src, b.opacity,
                                  std::uint32_t(x), std::uint32_t(y));
      }
  };
  Level expected(kW * kH, LevelPixel{});
  VectorNodeList roots;
  std::uint64_t id = 1;
  for (int n = 0; n < 14; ++n) {
    if (n % 4 != 3) {
      const Box b = random_box();
      roots.push_back(object(id++, b));
      mix_box(expected, b);
      continue;
    }
    VectorGroup g;
    g.id = id++;
    g.opacity = float(pick(30, 100)) / 100.0f;
    g.blend = pick(0, 1) ? BlendMode::Normal : BlendMode::Screen;
    Level inside(kW * kH, LevelPixel{});
    for (int k = 0; k < 3; ++k) {
      const Box b = random_box();
      g.children.push_back(object(id++, b));
      mix_box(inside, b);
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (inside[i][3] > 0)
        expected[i] = composite_level_pixel(layer_blend_index(std::uint32_t(g.blend)) + kStoredMixingCode, expected[i],
                                            inside[i], g.opacity, std::uint32_t(i % kW), std::uint32_t(i / kW));
    roots.push_back(make_vector_node(g));
  }
  const auto items = build_draw_list(roots);
  auto byte = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  VectorRegionBuffers buffers;
  for (const CanvasRegion region : {CanvasRegion{0, 0, kW, kH}, CanvasRegion{5, 3, 29, 22}, CanvasRegion{17, 11, kW, kH}}) {
    const auto px = render_vector_region(items, region, nullptr, nullptr, {}, ColorMixing::StoredValues, &buffers);
    const int w = int(region.width());
    for (std::int64_t y = region.y0; y < region.y1; ++y)
      for (std::int64_t x = region.x0; x < region.x1; ++x) {
        const LevelPixel& e = expected[std::size_t(y * kW + x)];
        const Px got = rgba_at(px, w, int(x - region.x0), int(y - region.y0));
        const int want[4] = {byte(srgb_encode_value(e[0])), byte(srgb_encode_value(e[1])), byte(srgb_encode_value(e[2])),
                             byte(e[3])};
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(int(got[std::size_t(c)]), want[c], 1) << "pixel " << x << ", " << y << " channel " << c;
      }
  }
}

// Opaque paint of every byte lands as the formulas give it on the stored values, in linear
// light too: a column a byte, each colour's stored form taken back to linear light and encoded.
TEST(VectorRaster, OpaqueColoursOfEveryByteLandAsTheFormulasGiveThem) {
  VectorNodeList roots;
  for (int c = 0; c < 256; ++c)
    roots.push_back(make_vector_node(rect(std::uint64_t(c + 1), float(c), 0, float(c + 1), 2,
                                          {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2), 255})));
  const auto items = build_draw_list(roots);
  auto byte = [](float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored values" : "linear light");
    const auto px = render_vector_region(items, {0, 0, 256, 2}, nullptr, nullptr, {}, mixing_of(stored));
    for (int c = 0; c < 256; ++c) {
      const std::uint8_t want[3] = {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2)};
      for (int ch = 0; ch < 3; ++ch) {
        const float linear = srgb_decode_value(float(want[ch]) / 255.0f);
        const float back = stored ? level_from_stored_form(level_to_stored_form({linear, 0, 0, 1.0f}))[0] : linear;
        ASSERT_EQ(rgba_at(px, 256, c, 1)[std::size_t(ch)], byte(srgb_encode_value(back))) << "byte " << c << " channel " << ch;
      }
      ASSERT_EQ(rgba_at(px, 256, c, 1)[3], 255);
    }
  }
}

// Buffers handed from one render to the next draw what fresh ones draw: a group of two
// squares with a gap between them, drawn after a scene that painted into the gap through a
// group of its own.
TEST(VectorRaster, BuffersHandedOnDrawWhatFreshOnesDraw) {
  VectorGroup first;
  first.id = 1;
  first.opacity = 0.7f;
  first.children = {make_vector_node(rect(2, 0, 0, 32, 32, {200, 30, 40, 255}))};
  VectorGroup second;
  second.id = 3;
  second.opacity = 0.6f;
  second.children = {make_vector_node(rect(4, 2, 2, 8, 8, {10, 20, 230, 255})),
                     make_vector_node(rect(5, 20, 20, 28, 28, {10, 220, 30, 200}))};
  VectorObject multiply = rect(6, 4, 12, 24, 18, {250, 250, 20, 255});
  multiply.appearance.blend = BlendMode::Multiply;
  const VectorNodeList before_roots = {make_vector_node(first)};
  const VectorNodeList after_roots = {make_vector_node(second), make_vector_node(multiply)};
  const auto before = build_draw_list(before_roots), after = build_draw_list(after_roots);
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored values" : "linear light");
    VectorRegionBuffers buffers;
    render_vector_region(before, {0, 0, 32, 32}, nullptr, nullptr, {}, mixing_of(stored), &buffers);
    const auto handed_on = render_vector_region(after, {0, 0, 30, 30}, nullptr, nullptr, {}, mixing_of(stored), &buffers);
    EXPECT_EQ(handed_on, render_vector_region(after, {0, 0, 30, 30}, nullptr, nullptr, {}, mixing_of(stored)));
    EXPECT_EQ(rgba_at(handed_on, 30, 14, 6)[3], 0) << "the gap in the group";
  }
}

TEST(VectorRaster, OutsideStrokeLeavesTheFillAreaAlone) {
  VectorObject o = outline(1, 8, 8, 24, 24, {0, 0, 0, 255}, 4);
  AppearanceItem stroke = o.appearance.rows[1];
  stroke.align = 2;
  o.appearance.rows[1] = stroke;
  auto px = render_vector_region(build_draw_list({make_vector_node(o)}), {0, 0, 32, 32});
  EXPECT_EQ(rgba_at(px, 32, 9, 16)[3], 0) << "inside the fill area";
  EXPECT_EQ(rgba_at(px, 32, 6, 16)[3], 255) << "within the outside stroke";
  EXPECT_EQ(rgba_at(px, 32, 2, 16)[3], 0) << "past the stroke";
  stroke.align = 1;
  o.appearance.rows[1] = stroke;
  px = render_vector_region(build_draw_list({make_vector_node(o)}), {0, 0, 32, 32});
  EXPECT_EQ(rgba_at(px, 32, 10, 16)[3], 255);
  EXPECT_EQ(rgba_at(px, 32, 6, 16)[3], 0);
}

TEST(VectorRaster, ClipGroupClipsToItsLastObject) {
  VectorGroup g;
  g.id = 9;
  g.clip = true;
  g.children = {make_vector_node(rect(1, 0, 0, 32, 32, {255, 0, 0, 255})), make_vector_node(rect(2, 8, 8, 16, 16, {0, 0, 0, 255}))};
  auto px = render_vector_region(build_draw_list({make_vector_node(g)}), {0, 0, 32, 32});
  EXPECT_EQ(rgba_at(px, 32, 12, 12), (Px{255, 0, 0, 255}));
  EXPECT_EQ(rgba_at(px, 32, 20, 20)[3], 0);
}

// A clipping group inside another keeps its content inside both masks: a path clip cuts
// along both outlines, alpha masks multiply.
TEST(VectorRaster, NestedClipGroupsStayInsideBothMasks) {
  struct Case {
    const char* what;
    ClipMode outer, inner;
    std::uint8_t mask_alpha;    // of both mask rectangles
    std::uint8_t inside_both;  // alpha where both masks cover
  };
  const Case cases[] = {
      {"a path clip in a path clip", ClipMode::Clip, ClipMode::Clip, 255, 255},
      {"an alpha mask in a path clip", ClipMode::Clip, ClipMode::Alpha, 128, 128},
      {"a path clip in an alpha mask", ClipMode::Alpha, ClipMode::Clip, 128, 128},
      {"an alpha mask in an alpha mask", ClipMode::Alpha, ClipMode::Alpha, 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VectorGroup inner;
    inner.id = 10;
    inner.clip = true;
    inner.clip_mode = c.inner;
    // The inner mask covers the left 3/4; the outer one the top 3/4.
    inner.children = {make_vector_node(rect(1, 0, 0, 32, 32, {255, 0, 0, 255})),
                      make_vector_node(rect(2, 0, 0, 24, 32, {0, 0, 0, c.inner == ClipMode::Clip ? std::uint8_t(255) : c.mask_alpha}))};
    VectorGroup outer;
    outer.id = 11;
    outer.clip = true;
    outer.clip_mode = c.outer;
    outer.children = {make_vector_node(inner),
                      make_vector_node(rect(3, 0, 0, 32, 24, {0, 0, 0, c.outer == ClipMode::Clip ? std::uint8_t(255) : c.mask_alpha}))};
    const std::vector<DrawItem> items = build_draw_list({make_vector_node(outer)});
    for (const CanvasRegion region : {CanvasRegion{0, 0, 32, 32}, CanvasRegion{16, 16, 32, 32}}) {
      const auto px = render_vector_region(items, region);
      const int w = int(region.x1 - region.x0);
      const auto at = [&](int x, int y) { return rgba_at(px, w, x - int(region.x0), y - int(region.y0)); };
      EXPECT_NEAR(at(20, 20)[3], c.inside_both, 1) << "inside both masks";
      EXPECT_EQ(at(28, 20)[3], 0) << "outside the inner mask";
      EXPECT_EQ(at(20, 28)[3], 0) << "inside the inner mask, outside the outer one";
    }
  }
}

TEST(VectorRaster, UndrawableGeometryIsLeftOutWithoutHarm) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  VectorObject o = rect(1, 0, 0, 8, 8, {255, 255, 255, 255});
  SubPath bad;
  bad.anchors = {{{kNaN, 0}, {0, 0}, {0, 0}}, {{1e30f, 1e30f}, {1e30f, 1e30f}, {1e30f, 1e30f}}};
  o.subpaths.push_back(bad);
  o.subpaths.push_back(SubPath{});  // no anchors
  VectorObject huge = rect(2, -1e20f, -1e20f, 1e20f, 1e20f, {0, 0, 255, 255});
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  stroke.width = std::numeric_limits<float>::infinity();
  stroke.dash = {0, 0};
  o.appearance.rows.push_back(stroke);
  auto px = render_vector_region(build_draw_list({make_vector_node(huge), make_vector_node(o)}), {0, 0, 16, 16});
  EXPECT_EQ(rgba_at(px, 16, 4, 4), (Px{255, 255, 255, 255}));
}

TEST(VectorRaster, DashLengths) {
  EXPECT_EQ(sanitize_dash_lengths({10}), (std::vector<double>{10, 10}));
  EXPECT_EQ(sanitize_dash_lengths({5, -3}), (std::vector<double>{5, 0}));
  EXPECT_TRUE(sanitize_dash_lengths({0, 0}).empty());
  EXPECT_EQ(fit_dash_to_length({30, 20}, 400), (std::vector<double>{30, 20}));
  auto fitted = fit_dash_to_length({30, 25}, 400);
  ASSERT_TRUE(fitted);
  EXPECT_NEAR((*fitted)[0], 30.0 * 400 / 385, 1e-4);
  EXPECT_FALSE(fit_dash_to_length({30, 25}, 40).has_value()) << "shorter than one cycle";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A rectangle filled by a 2 x 2 mesh whose top points are red and bottom points blue, the mesh
// reaching past the outline on every side.
VectorObject mesh_rectangle() {
  VectorObject o = rect(1, 4, 4, 28, 28, {128, 128, 128, 255});
  AdvancedLive live;
  AdvMesh mesh;
  mesh.rows = mesh.columns = 2;
  mesh.points = {{{0, 0}, {255, 0, 0, 255}}, {{32, 0}, {255, 0, 0, 255}},
                 {{0, 32}, {0, 0, 255, 255}}, {{32, 32}, {0, 0, 255, 255}}};
  live.parameters = mesh;
  o.live = LiveData{AdvancedBox(std::move(live))};
  return o;
}

TEST(VectorRaster, AMeshFillPaintsTheMeshColoursInsideTheOutline) {
  const VectorNodeList roots = {make_vector_node(mesh_rectangle())};
  const auto px = render_vector_region(build_draw_list(roots), {0, 0, 32, 32});
  const Px top = rgba_at(px, 32, 16, 5), bottom = rgba_at(px, 32, 16, 26), middle = rgba_at(px, 32, 16, 16);
  EXPECT_GT(top[0], 200) << "red at the top, not the row's flat grey";
  EXPECT_LT(top[2], 60);
  EXPECT_GT(bottom[2], 200) << "blue at the bottom";
  EXPECT_LT(bottom[0], 60);
  EXPECT_GT(middle[0], 40) << "blended between";
  EXPECT_GT(middle[2], 40);
  EXPECT_EQ(rgba_at(px, 32, 1, 16)[3], 0) << "nothing outside the outline";
  EXPECT_EQ(rgba_at(px, 32, 16, 30)[3], 0);
  // A region of the canvas draws the same pixels as the whole.
  const auto part = render_vector_region(build_draw_list(roots), {8, 16, 32, 32});
  for (int y = 16; y < 32; ++y)
    for (int x = 8; x < 32; ++x) ASSERT_EQ(rgba_at(part, 24, x - 8, y - 16), rgba_at(px, 32, x, y)) << x << "," << y;
  // Without a paint the fill row draws nothing, mesh or not.
  VectorObject unpainted = mesh_rectangle();
  unpainted.appearance.rows[0].paint = NoPaint{};
  const auto none = render_vector_region(build_draw_list({make_vector_node(unpainted)}), {0, 0, 32, 32});
  EXPECT_EQ(rgba_at(none, 32, 16, 16)[3], 0);
}

}  // namespace
}  // namespace quoril
