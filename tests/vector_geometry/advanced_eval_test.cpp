/*
 * Checks how advanced parameters (a blend, a perspective, an envelope or a mesh) turn source
 * contours and an appearance into geometry, and which inputs are refused with which text. Small
 * builders make appearance rows, stored contours and a standard blend, and the tests vary one
 * property of these at a time. Blends are checked through the position of each intermediate piece,
 * and their style through a round trip to an appearance and back. Deformations are compared with a
 * densified copy of the source, since a mapping of the bounds onto themselves must leave the
 * sampled outline where it was.
 */
#include "vector/geometry/advanced_eval.h"

#include <gtest/gtest.h>

#include "vector/geometry/advanced_kernels.h"
#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

AppearanceItem row(AppearanceRowKind kind, VectorPaint paint = SolidPaint{}) {
  AppearanceItem r;
  r.kind = kind;
  r.paint = std::move(paint);
  return r;
}

Appearance with_rows(std::vector<AppearanceItem> rows) {
  Appearance a;
  a.rows = std::move(rows);
  return a;
}

// Converts contours to the form in which parameters store them. Position and both handles are
// carried over; the anchor kind is not.
std::vector<AdvSubPath> stored(const std::vector<SubPath>& subpaths) {
  std::vector<AdvSubPath> out;
  for (const SubPath& s : subpaths) {
    AdvSubPath a;
    a.closed = s.closed;
    for (const Anchor& p : s.anchors) a.anchors.push_back(AdvAnchor{p.pos, p.in_handle, p.out_handle});
    out.push_back(a);
  }
  return out;
}

// Averages the anchors' x, which tells how far a piece has travelled without depending on how many
// samples its contour has. At least one anchor is needed, as the count is the divisor.
float mean_x(const std::vector<SubPath>& subpaths) {
  double sum = 0;
  std::size_t n = 0;
  for (const SubPath& s : subpaths) {
    for (const Anchor& a : s.anchors) sum += a.pos[0], ++n;
  }
  return float(sum / n);
}

// The end shape is the usual 10-unit square moved 100 to the right, so a piece's shift in x,
// divided by 100, is its blend fraction.
AdvBlend square_blend(std::uint16_t steps, float spacing) {
  AdvBlend b;
  b.end = stored({test::square_path(100, 0, 10)});
  b.end_style.fill = Rgba8Bytes{255, 255, 255, 255};
  b.steps = steps;
  b.spacing = spacing;
  b.color_bias = 1;
  return b;
}

TEST(AdvancedEval, BlendSteps) {
  const std::vector<SubPath> source{test::square_path(0, 0, 10)};
  const Appearance look = with_rows({row(AppearanceRowKind::Fill)});

  // With no steps the two ends are still produced, and they keep their original anchors instead of
  // being resampled.
  auto ends = build_advanced_geometry(source, look, square_blend(0, 1));
  ASSERT_TRUE(ends.has_value()) << ends.error();
  ASSERT_EQ(ends->pieces.size(), 2u);
  EXPECT_EQ(ends->pieces[0].subpaths, source);
  EXPECT_EQ(ends->pieces[1].subpaths, std::vector{test::square_path(100, 0, 10)});
  EXPECT_TRUE(std::holds_alternative<SolidPaint>(*ends->paint));

  // With three steps the plain fractions are 1/4, 2/4 and 3/4. The spacing is an exponent on them,
  // so 2 gives 1/16, 4/16 and 9/16 and crowds the pieces toward the start.
  struct Case {
    float spacing;
    std::array<float, 3> at;
  } cases[] = {{1, {0.25f, 0.5f, 0.75f}}, {2, {0.0625f, 0.25f, 0.5625f}}};
  for (const Case& c : cases) {
    auto out = build_advanced_geometry(source, look, square_blend(3, c.spacing));
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->pieces.size(), 5u);
    // Pieces 0 and 4 are the ends, hence k + 1. The source square is centred at x = 5, so with
    // spacing 2 the first step is expected at 5 + 6.25 = 11.25.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean_x(out->pieces[k + 1].subpaths), 5 + 100 * c.at[k], 0.5f) << c.spacing;
    EXPECT_EQ(out->output.size(), 5u);
  }

  AdvBlend open_end = square_blend(1, 1);
  open_end.end[0].closed = false;
  AdvBlend bias = square_blend(1, 1);
  bias.color_bias = 20;
  // 256 steps is the highest count the range check admits, so this blend gets through to the later
  // anchor limit.
  AdvBlend too_many = square_blend(256, 1);
  struct Refusal {
    const char* name;
    Appearance look;
    AdvBlend blend;
    const char* error;
  } refusals[] = {
      {"open end", look, open_end, "Blend endpoints need matching open/closed contour counts."},
      {"bias", look, bias, "Blend steps must be 0 to 256; bias must be 0.1 to 10."},
      {"two fills", with_rows({row(AppearanceRowKind::Fill), row(AppearanceRowKind::Fill)}), square_blend(1, 1),
       "Blends require at most one fill and one stroke."},
  };
  for (const Refusal& r : refusals) {
    auto out = build_advanced_geometry(source, r.look, r.blend);
    // An unexpected success becomes an empty string, so it shows up as a mismatch under the case's
    // name and error() is not called on a result that has none.
    EXPECT_EQ(out.has_value() ? std::string() : out.error(), r.error) << r.name;
  }
  // Eight contours of 32 samples over 258 items go past the anchor limit.
  std::vector<SubPath> eight(8, test::square_path(0, 0, 10));
  // The end needs eight closed contours as well, or the contour count check would refuse first.
  // The total would be 8 * 32 * 258 = 66,048 anchors.
  too_many.end = stored(eight);
  EXPECT_EQ(build_advanced_geometry(eight, look, too_many).error(),
            "Reduce blend steps or source complexity to stay within the anchor limit.");
}

TEST(AdvancedEval, BlendStyle) {
  SolidPaint tinted;
  tinted.tint = 0.5f;
  // Hiding a row doesn't take it out of consideration: a hidden stroke is refused, not ignored.
  AppearanceItem hidden_stroke = row(AppearanceRowKind::Stroke);
  hidden_stroke.visible = false;
  AppearanceItem dashed = row(AppearanceRowKind::Stroke);
  dashed.dash = {2, 2};
  // The single plain fill is acceptable by itself, so the refusal can come only from the blend
  // mode.
  Appearance screen = with_rows({row(AppearanceRowKind::Fill)});
  screen.blend = BlendMode::Screen;
  struct Case {
    const char* name;
    Appearance look;
    const char* error;
  } cases[] = {
      {"hidden stroke", with_rows({hidden_stroke}), "Outline styled strokes before blending."},
      {"dashed", with_rows({dashed}), "Outline styled strokes before blending."},
      {"tint", with_rows({row(AppearanceRowKind::Fill, tinted)}),
       "Blends currently support unlinked solid colors. Expand complex appearances first."},
      {"gradient", with_rows({row(AppearanceRowKind::Fill, GradientPaint{})}),
       "Blends currently support unlinked solid colors. Expand complex appearances first."},
      {"screen", screen, "Blends require Normal object blending."},
      {"two strokes", with_rows({row(AppearanceRowKind::Stroke), row(AppearanceRowKind::Stroke)}),
       "Blends require at most one fill and one stroke."},
  };
  for (const Case& c : cases) {
    auto style = blend_style_from_appearance(c.look);
    EXPECT_EQ(style.has_value() ? std::string() : style.error(), c.error) << c.name;
  }

  // An appearance without rows is valid and gives a style with neither colour and default stroke
  // settings.
  auto empty = blend_style_from_appearance({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, (BlendStyle{std::nullopt, std::nullopt, 0, 1, 0, 0, 4}));
  // A fill row whose paint is NoPaint reads back as an absent fill, not as an error.
  auto none_fill = blend_style_from_appearance(with_rows({row(AppearanceRowKind::Fill, NoPaint{})}));
  ASSERT_TRUE(none_fill.has_value());
  EXPECT_FALSE(none_fill->fill);

  const BlendStyle style{Rgba8Bytes{1, 2, 3, 255}, std::nullopt, 3, 0.5f, 1, 2, 7};
  auto back = blend_style_from_appearance(blend_style_appearance(style));
  ASSERT_TRUE(back.has_value());
  BlendStyle expected = style;
  // The round trip is not exact for a missing stroke, which comes back as a fully transparent
  // colour. The width and the other stroke settings must still survive.
  expected.stroke = Rgba8Bytes{0, 0, 0, 0};
  EXPECT_EQ(*back, expected);
}

TEST(AdvancedEval, Deformations) {
  const std::vector<SubPath> source{test::square_path(10, 20, 40)};
  // The deformed output has more anchors than the source, so it is compared with the source
  // sampled at the same density.
  const auto dense = densify_subpaths(source, 4).value();
  const Appearance look = with_rows({row(AppearanceRowKind::Fill)});
  // A failed ASSERT in here leaves only the lambda, and the test body goes on. The size checks
  // come first so that the loop can't index past either list.
  auto near_dense = [&](const std::vector<SubPath>& out) {
    ASSERT_EQ(out.size(), dense.size());
    ASSERT_EQ(out[0].anchors.size(), dense[0].anchors.size());
    for (std::size_t i = 0; i < out[0].anchors.size(); ++i) {
      EXPECT_NEAR(out[0].anchors[i].pos[0], dense[0].anchors[i].pos[0], 1e-3f);
      EXPECT_NEAR(out[0].anchors[i].pos[1], dense[0].anchors[i].pos[1], 1e-3f);
    }
  };

  // The corners are x,y pairs running top left, top right, bottom right, bottom left. They match
  // the bounds, so the mapping is the identity.
  AdvPerspective same{{10, 20, 50, 20, 50, 60, 10, 60}, {10, 20, 50, 60}};
  auto flat = build_advanced_geometry(source, look, same);
  ASSERT_TRUE(flat.has_value()) << flat.error();
  near_dense(flat->output);

  // A 3 by 3 grid in its default position over the same bounds is the envelope's identity.
  AdvEnvelope envelope{3, 3, {}, {10, 20, 50, 60}};
  for (VectorPoint p : default_envelope_grid(10, 20, 50, 60)) envelope.points.push_back(p);
  auto enveloped = build_advanced_geometry(source, look, envelope);
  ASSERT_TRUE(enveloped.has_value()) << enveloped.error();
  near_dense(enveloped->output);

  // A perspective that narrows the top pulls the top corners in.
  AdvPerspective narrowed{{20, 20, 40, 20, 50, 60, 10, 60}, {10, 20, 50, 60}};
  // The top edge now runs from x = 20 to 40 instead of 10 to 50, so the first anchor moves from x
  // = 10 to 20.
  auto pulled = build_advanced_geometry(source, look, narrowed);
  ASSERT_TRUE(pulled.has_value()) << pulled.error();
  EXPECT_NEAR(pulled->output[0].anchors[0].pos[0], 20, 1e-3f);

  // Exchanging the two top corners makes the left and right sides cross, so the quadrilateral is
  // no longer a simple one.
  AdvPerspective swapped{{50, 20, 10, 20, 50, 60, 10, 60}, {10, 20, 50, 60}};
  AdvPerspective flat_bounds = same;
  // Top and bottom are both 20, which leaves no height to map from.
  flat_bounds.bounds = {10, 20, 50, 20};
  AdvMesh mesh{2, 2, {{{0, 0}, {}}, {{10, 0}, {}}, {{0, 10}, {}}, {{10, 10}, {}}}};
  std::vector<SubPath> open{test::polygon_path({{0, 0}, {10, 0}}, false)};
  struct Refusal {
    const char* name;
    std::vector<SubPath> source;
    Appearance look;
    AdvParameters parameters;
    const char* error;  // nullptr: any refusal
  } refusals[] = {
      {"swapped corners", source, look, swapped, nullptr},
      {"flat bounds", source, look, flat_bounds, "Invalid source bounds."},
      {"mesh two fills", source, with_rows({row(AppearanceRowKind::Fill), row(AppearanceRowKind::Fill)}), mesh,
       "A mesh has one fill. Release the mesh before restructuring its fill rows."},
      {"mesh gradient", source, with_rows({row(AppearanceRowKind::Fill, GradientPaint{})}), mesh,
       "Use mesh node colors instead of replacing a mesh fill with another paint type."},
      {"mesh open", open, look, mesh, "A mesh gradient needs closed source contours."},
  };
  for (const Refusal& r : refusals) {
    auto out = build_advanced_geometry(r.source, r.look, r.parameters);
    ASSERT_FALSE(out.has_value()) << r.name;
    if (r.error) {
      EXPECT_EQ(out.error(), r.error) << r.name;
    }
  }
  // The mesh nodes span 0 to 10 while the source lies at 10 to 50 by 20 to 60, and the outline
  // still comes back equal. A mesh colours the shape and doesn't move its contours.
  auto meshed = build_advanced_geometry(source, look, mesh);
  ASSERT_TRUE(meshed.has_value()) << meshed.error();
  EXPECT_EQ(meshed->output, source);
}

}  // namespace
}  // namespace quoril
