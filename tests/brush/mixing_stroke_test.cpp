#include "brush/blur_stroke.h"
#include "brush/mixing_stroke.h"
#include "brush/stroke_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quoril {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A straight RGBA canvas: `left` up to column `split`, `right` from there on.
std::vector<std::uint8_t> two_colours(std::uint32_t w, std::uint32_t h, std::uint32_t split,
                                      std::array<std::uint8_t, 4> left, std::array<std::uint8_t, 4> right) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) std::copy_n((x < split ? left : right).data(), 4, px.data() + (y * w + x) * 4);
  return px;
}

// Loads pickup tiles out of a canvas-sized buffer and counts the tiles it was asked for.
PickupLoader loader_of(const std::vector<std::uint8_t>& canvas, std::uint32_t w, std::uint32_t h, int& asked) {
  return [&canvas, w, h, &asked](std::span<const std::uint64_t> cells) {
    std::vector<PickupTile> out;
    const std::uint64_t across = (w + 255) / 256;
    for (std::uint64_t cell : cells) {
      ++asked;
      PickupTile t(kPickupTileBytes, 0);
      const std::uint64_t x0 = cell % across * 256, y0 = cell / across * 256;
      for (std::uint64_t y = y0; y < std::min<std::uint64_t>(y0 + 256, h); ++y)
        for (std::uint64_t x = x0; x < std::min<std::uint64_t>(x0 + 256, w); ++x)
          std::copy_n(canvas.data() + (y * w + x) * 4, 4, t.data() + ((y - y0) * 256 + (x - x0)) * 4);
      out.push_back(std::move(t));
    }
    return std::optional<std::vector<PickupTile>>(std::move(out));
  };
}

SharedTip disc_tip() {
  auto tip = std::make_shared<TipImage>(TipImage{32, 32, std::vector<std::uint8_t>(32 * 32, 0)});
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (std::hypot(x + 0.5f - 16.0f, y + 0.5f - 16.0f) <= 16.0f) tip->pixels[y * 32 + x] = 255;
  return tip;
}

BrushPreset smudge_brush(float paint_amount = 0.0f) {
  BrushPreset b;
  b.size = 8.0f;
  b.flow = 1.0f;
  b.size_dynamics.enabled = false;
  b.paint_amount = paint_amount;
  return b;
}

Dab dab_at(float x, float y, float r = 4.0f) {
  Dab d;
  d.x = x, d.y = y, d.radius = r, d.opacity = 1.0f, d.hardness = 1.0f;
  return d;
}

// One stroke along y = 8 from x0 to x1, a dab every pixel, drained after every step.
struct Stroke {
  std::uint32_t w, h;
  MixingStrokeState st;
  StrokePreviewBuffers b;
  BrushPreset brush;
  SharedTip tip = disc_tip();
  SymmetrySettings symmetry;

  Stroke(std::uint32_t w_, std::uint32_t h_, BrushPreset br, SymmetrySettings s = {})
      : w(w_), h(h_), brush(br), symmetry(s) {
    reset_stroke_buffers(b, w, h);
  }
  void begin(float x, float y, MixSource source = MixSource::ActiveLayer, Rgbf start = {0, 0, 255}) {
    begin_mixing_stroke(st, source, 7, w, h, symmetry, {x, y}, brush, start, 0.0f);
  }
  void queue(std::initializer_list<Dab> dabs) {
    const std::vector<Dab> placed(dabs);
    MixQueueInput in;
    in.placed = placed;
    in.brush = &brush;
    in.tip = tip;
    in.symmetry = symmetry;
    in.brush_color = {0, 0, 255};
    queue_mixing_dabs(st, in);
  }
  const std::uint8_t* px(std::uint32_t x, std::uint32_t y) const { return b.color.data() + (std::size_t{y} * w + x) * 4; }
};

TEST(MixingStroke, PickupShareRadiusAndPatternFollowTheirRules) {
  struct Share { float p, w, boost, expected; };
  for (const Share& c : {Share{1, 1, 0, 0.9f}, Share{1, 0.5f, 0, 0.45f}, Share{0, 0.01f, 0, 0.05f},
                         Share{1, 1, 3, 1.0f}, Share{0.5f, 0.5f, 0.5f, 0.45f}, Share{kNaN, 1, 0, 0.6f}})
    EXPECT_NEAR(mixing_pickup_share(c.p, c.w, c.boost), c.expected, 1e-6f) << c.p << " " << c.w << " " << c.boost;

  struct Radius { float r, share, expected; };
  for (const Radius& c : {Radius{100, 0, 15}, Radius{100, 0.01f, 5}, Radius{100, 1, 100}, Radius{5, 0, 1.5f},
                          Radius{5000, 1, 512}, Radius{-3, 0.5f, 1.5f}, Radius{kNaN, 0, 1.5f}})
    EXPECT_FLOAT_EQ(pickup_radius(c.r, c.share), c.expected) << c.r << " " << c.share;

  // n = 1: h2 = 1/2, h3 = 1/3; every point lies in the unit disc, nearer points weigh more.
  const auto& pattern = pickup_pattern();
  EXPECT_NEAR(pattern[0].dx, std::sqrt(0.5f) * std::cos(2.0943951f), 1e-6f);
  EXPECT_NEAR(pattern[0].dy, std::sqrt(0.5f) * std::sin(2.0943951f), 1e-6f);
  EXPECT_FLOAT_EQ(pattern[0].weight, 0.5f);
  for (const PickupPoint& p : pattern) {
    const float d2 = p.dx * p.dx + p.dy * p.dy;
    EXPECT_LE(d2, 1.0f + 1e-6f);
    EXPECT_NEAR(p.weight, 1.0f - d2, 1e-5f);
  }
}

// The placed runs are kept when their counts end where the dabs do; counts that only seem to,
// because the running position wrapped round past the largest count, give the one run over the
// whole batch instead.
TEST(MixingStroke, PlacedRunsAreKeptOnlyWhenTheirPositionsHold) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  BrushPreset brush = smudge_brush();
  brush.roundness = 0.5f;  // the placed runs are used
  SymmetrySettings mirror;
  mirror.mode = 1;
  mirror.centre = {32, 8};
  struct Case {
    const char* what;
    bool mirrored;
    std::vector<SpacingRecord> runs;
    std::vector<std::uint64_t> counts;  // of the batch's runs
  } cases[] = {
      {"runs that end with the dabs", false, {{1, 2, 0.5f}, {1, 3, 1}}, {1, 1}},
      {"mirrored runs that end with the dabs", true, {{1, 2, 0.5f}, {1, 3, 1}}, {2, 2}},
      {"runs that end short of the dabs", false, {{1, 2, 0.5f}}, {2}},
      {"a sum that wraps round onto the dab count", false, {{kMax, 2, 0.5f}, {3, 3, 1}}, {2}},
      {"a count that wraps round once mirrored", true, {{kMax / 2 + 1, 2, 0.5f}, {2, 3, 1}}, {4}},
  };
  for (const Case& c : cases) {
    Stroke s(64, 16, brush, c.mirrored ? mirror : SymmetrySettings{});
    s.begin(20, 8);
    const std::vector<Dab> placed{dab_at(20, 8), dab_at(22, 8)};
    MixQueueInput in;
    in.placed = placed;
    in.runs = c.runs;
    in.brush = &s.brush;
    in.tip = s.tip;
    in.symmetry = s.symmetry;
    queue_mixing_dabs(s.st, in);
    ASSERT_EQ(s.st.batches.size(), 1u) << c.what;
    std::vector<std::uint64_t> counts;
    for (const MixRun& r : s.st.batches[0].runs) counts.push_back(r.count);
    EXPECT_EQ(counts, c.counts) << c.what;
  }
}

TEST(MixingStroke, RedSmudgedIntoWhiteIsCarriedAndFades) {
  constexpr std::uint32_t w = 64, h = 16;
  const auto canvas = two_colours(w, h, 32, {255, 0, 0, 255}, {255, 255, 255, 255});
  int asked = 0;
  Stroke s(w, h, smudge_brush());
  s.begin(20, 8);
  s.queue({dab_at(20, 8)});
  ASSERT_EQ(s.st.batches.size(), 1u);
  // One run over the batch: deposit and carry from the dab spacing, the brush size and pickup.
  const MixRun run = s.st.batches[0].runs.at(0);
  const float L = dab_spacing(s.brush, 0.5f), e = L / 8.0f;
  EXPECT_EQ(run.count, 1u);
  EXPECT_NEAR(run.deposit, 1.0f - std::pow(0.4f, e), 1e-5f);
  EXPECT_NEAR(run.carry, 1.0f - std::exp2(-L / 12.0f), 1e-5f);
  EXPECT_NEAR(s.st.batches[0].smear, 0.28f - 0.09f, 1e-6f);

  ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(canvas, w, h, asked)));
  EXPECT_FALSE(s.st.start_points) << "the start pickup is consumed";
  EXPECT_NEAR(s.st.carried_color[0][0], 255.0f, 0.01f);
  EXPECT_NEAR(s.st.carried_color[0][1], 0.0f, 0.01f) << "the touch-down picks up the red under it";
  EXPECT_EQ(s.px(20, 8)[0], 255);
  EXPECT_EQ(s.px(20, 8)[1], 0);
  EXPECT_NEAR(s.px(20, 8)[3], run.deposit * 255.0f, 1.0f) << "the dab lays the carried red at its deposit";

  for (float x = 21; x <= 48; x += 1) {
    s.queue({dab_at(x, 8)});
    ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(canvas, w, h, asked)));
  }
  EXPECT_EQ(asked, 1) << "the one tile is read once for the whole stroke";
  // Into the white the carried red pales step by step, and the stroke ends where the dabs did.
  EXPECT_LT(s.px(36, 8)[1], s.px(42, 8)[1]);
  EXPECT_LT(s.px(36, 8)[1], 200) << "red is dragged well into the white";
  EXPECT_GT(s.px(36, 8)[3], 0);
  EXPECT_EQ(s.px(60, 8)[3], 0) << "beyond the path nothing is painted";
  EXPECT_EQ(s.px(36, 1)[3], 0) << "outside the brush nothing is painted";
  ASSERT_TRUE(s.b.stroke_rect);
  EXPECT_EQ(s.b.stroke_rect->x1, 54u);
  EXPECT_FALSE(s.b.coverage_mode) << "opaque over opaque never thins";
}

TEST(MixingStroke, EachMirrorCopyCarriesItsOwnColour) {
  // Red left of the mirror axis x = 32, blue right of it: one drag on the red side smears red,
  // its mirrored copy smears blue.
  constexpr std::uint32_t w = 64, h = 16;
  const auto canvas = two_colours(w, h, 32, {255, 0, 0, 255}, {0, 0, 255, 255});
  SymmetrySettings mirror;
  mirror.mode = 1;
  mirror.centre = {32, 8};
  ASSERT_NEAR(map_point_through_symmetry(mirror, 1, {10, 8}, 0).position[0], 54.0f, 1e-4f);
  Stroke s(w, h, smudge_brush(), mirror);
  s.begin(10, 8);
  int asked = 0;
  for (float x = 10; x <= 24; x += 1) s.queue({dab_at(x, 8)});
  ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(canvas, w, h, asked)));
  ASSERT_EQ(s.st.carried_color.size(), 2u);
  EXPECT_GT(s.st.carried_color[0][0], 250.0f);
  EXPECT_LT(s.st.carried_color[0][2], 5.0f);
  EXPECT_LT(s.st.carried_color[1][0], 5.0f);
  EXPECT_GT(s.st.carried_color[1][2], 250.0f);
  EXPECT_EQ(s.px(16, 8)[0], 255);
  EXPECT_EQ(s.px(48, 8)[2], 255);
  EXPECT_EQ(s.px(48, 8)[0], 0) << "the mirrored copy never gets the red";
}

TEST(MixingStroke, TransparentPickupAndThinning) {
  constexpr std::uint32_t w = 64, h = 16;
  int asked = 0;
  // On a transparent canvas the pickup is the fallback: without paint nothing is laid, with
  // paint the copy starts from the main colour.
  const std::vector<std::uint8_t> clear(std::size_t{w} * h * 4, 0);
  struct Case { float paint; bool paints; };
  for (const Case c : {Case{0.0f, false}, Case{0.5f, true}}) {
    Stroke s(w, h, smudge_brush(c.paint));
    s.begin(20, 8, MixSource::ActiveLayer, {0, 0, 255});
    for (float x = 20; x <= 30; x += 1) s.queue({dab_at(x, 8)});
    ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(clear, w, h, asked)));
    EXPECT_EQ(s.b.stroke_rect.has_value(), c.paints) << c.paint;
    if (c.paints) {
      EXPECT_EQ(s.px(25, 8)[2], 255);
      EXPECT_EQ(s.px(25, 8)[0], 0) << "the main colour is what it carries";
    } else {
      EXPECT_NEAR(s.st.carried_color[0][0], 255.0f, 0.01f) << "the carried colour is left as it was";
    }
  }

  // Half-transparent red dragged into opaque white: the first dab that would thin the paint
  // switches coverage on, with full coverage over what the stroke had painted so far.
  const auto canvas = two_colours(w, h, 32, {255, 0, 0, 128}, {255, 255, 255, 255});
  Stroke s(w, h, smudge_brush());
  s.begin(8, 8);
  for (float x = 8; x <= 20; x += 1) s.queue({dab_at(x, 8)});
  ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(canvas, w, h, asked)));
  ASSERT_FALSE(s.b.coverage_mode);
  ASSERT_TRUE(s.b.stroke_rect);
  std::vector<std::uint8_t> packed;
  ASSERT_TRUE(take_stroke_upload(s.b, packed)) << "shown before the switch";
  for (float x = 21; x <= 44; x += 1) s.queue({dab_at(x, 8)});
  ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(canvas, w, h, asked)));
  ASSERT_TRUE(s.b.coverage_mode);
  EXPECT_FLOAT_EQ(s.b.coverage[8 * w + 6], 1.0f) << "painted before the switch: all paint";
  EXPECT_LT(s.b.coverage[8 * w + 40], 1.0f) << "thinned where the transparent paint reached";
  ASSERT_TRUE(s.b.coverage_rect);
  // The earlier part's full coverage reaches the coverage texture with the next upload.
  const auto upload = take_stroke_upload(s.b, packed);
  ASSERT_TRUE(upload);
  EXPECT_LE(upload->x0, 6u);
  EXPECT_EQ(packed[(8 - upload->y0) * (upload->x1 - upload->x0 + 1) + 6 - upload->x0], 255);

  // The end of the stroke empties the state and the coverage it used.
  reset_mixing_stroke(s.st, s.b);
  EXPECT_FALSE(s.b.coverage_mode);
  EXPECT_TRUE(s.st.carried_color.empty() && s.st.tile_cache.empty() && s.st.batches.empty());
  EXPECT_TRUE(std::all_of(s.b.coverage.begin(), s.b.coverage.end(), [](float v) { return v == 0.0f; }));
}

TEST(MixingStroke, CompositeSourceWaitsForItsBackdropAndFailedLoadsKeepTheQueue) {
  constexpr std::uint32_t w = 32, h = 16;
  const auto canvas = two_colours(w, h, 32, {0, 200, 0, 255}, {0, 0, 0, 0});
  int asked = 0;
  Stroke s(w, h, smudge_brush(0.5f));
  s.begin(8, 8, MixSource::Composite, {0, 0, 255});
  s.queue({dab_at(8, 8)});
  ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(canvas, w, h, asked)));
  EXPECT_EQ(asked, 0) << "no backdrop: nothing is loaded";
  EXPECT_EQ(s.px(8, 8)[2], 255) << "every pickup pixel counts as transparent";

  // The engine only asks whether a backdrop is held; the loader reads it. A handle that is
  // never dereferenced stands in for the backdrop.
  const auto holder = std::make_shared<int>(0);
  s.st.backdrop = std::shared_ptr<CompositeBackdrop>(holder, reinterpret_cast<CompositeBackdrop*>(holder.get()));
  s.queue({dab_at(9, 8)});
  const PickupLoader failing = [&](std::span<const std::uint64_t>) {
    ++asked;
    return std::optional<std::vector<PickupTile>>();
  };
  EXPECT_FALSE(apply_stroke_dabs(s.st, s.b, failing));
  EXPECT_EQ(s.st.batches.size(), 1u) << "a failed read keeps the batch for the next frame";
  ASSERT_TRUE(apply_stroke_dabs(s.st, s.b, loader_of(canvas, w, h, asked)));
  EXPECT_GT(s.st.carried_color[0][1], 30.0f) << "the green of the backdrop is picked up";
}

TEST(MixingStroke, LabMixingKeepsAColourAndShiftsLightness) {
  const Rgbf orange{230, 120, 40};
  const Rgbf same = mix_lab(orange, orange, 0.5f, 0.0f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(same[k], orange[k], 0.5f);
  const Rgbf grey = mix_lab({0, 0, 0}, {255, 255, 255}, 0.5f, 0.0f);
  EXPECT_NEAR(grey[0], 119.0f, 1.5f) << "L* 50 lies at sRGB 119";
  EXPECT_NEAR(grey[0], grey[2], 0.5f);
  EXPECT_GT(mix_lab({0, 0, 0}, {255, 255, 255}, 0.5f, 1.0f)[0], grey[0] + 40.0f);
}

TEST(MixingStroke, TheStrokeLaidOverTheLayerPaintsAndThinsIt) {
  // One stroke pixel over an opaque white layer pixel: paint covers, a thinning stroke (no
  // paint share) takes the layer away, and an empty stroke pixel leaves it as it was.
  struct Case { std::array<std::uint8_t, 4> stroke; bool coverage_mode; float coverage; std::array<std::uint8_t, 4> out; };
  const std::uint8_t white[4] = {255, 255, 255, 255};
  for (const Case& c : {Case{{255, 0, 0, 255}, false, 0.0f, {255, 0, 0, 255}},
                        Case{{0, 0, 0, 0}, false, 0.0f, {255, 255, 255, 255}},
                        Case{{0, 0, 0, 255}, true, 0.0f, {0, 0, 0, 0}},
                        Case{{255, 0, 0, 255}, true, 1.0f, {255, 0, 0, 255}}}) {
    StrokePreviewBuffers b;
    reset_stroke_buffers(b, 1, 1);
    std::copy_n(c.stroke.data(), 4, b.color.data());
    b.coverage_mode = c.coverage_mode;
    b.coverage[0] = c.coverage;
    std::array<std::uint8_t, 4> out{};
    composite_stroke_pixel(b, 0, white, out.data());
    EXPECT_EQ(out, c.out) << int(c.stroke[0]) << " " << int(c.stroke[3]) << " " << c.coverage;
  }
}

TEST(MixingStroke, TheUploadTakesWhatChangedWithItsCoverageInBytes) {
  StrokePreviewBuffers b;
  reset_stroke_buffers(b, 7, 2);
  std::vector<std::uint8_t> packed{1, 2, 3};
  EXPECT_FALSE(take_stroke_upload(b, packed)) << "nothing painted: nothing to upload";
  EXPECT_TRUE(packed.empty());

  // Coverage at or below 1/510 rounds to 0, anything above 1 holds at 255.
  const float row[7] = {1.0f, 0.5f, 1.0f / 511.0f, 1.0f / 509.0f, 1.5f, -0.25f, kNaN};
  std::copy_n(row, 7, b.coverage.begin() + 7);
  b.upload_rect = PixelRect{0, 1, 6, 1};
  EXPECT_EQ(take_stroke_upload(b, packed), (PixelRect{0, 1, 6, 1})) << "outside coverage mode the colour goes alone";
  EXPECT_TRUE(packed.empty());
  b.coverage_mode = true;
  for (const auto& [rect, bytes] : {std::pair{PixelRect{0, 1, 6, 1}, std::vector<std::uint8_t>{255, 128, 0, 1, 255, 0, 0}},
                                    std::pair{PixelRect{1, 1, 1, 1}, std::vector<std::uint8_t>{128}}}) {
    b.upload_rect = rect;
    EXPECT_EQ(take_stroke_upload(b, packed), rect);
    EXPECT_EQ(packed, bytes);
    EXPECT_FALSE(b.upload_rect) << "taken once";
  }
}

TEST(BlurStroke, SoftensAHardEdgeMoreWhereWorkedAgain) {
  constexpr std::uint32_t w = 64, h = 32;
  // Premultiplied opaque black left of x = 32, white right of it.
  const auto layer = two_colours(w, h, 32, {0, 0, 0, 255}, {255, 255, 255, 255});
  int loads = 0;
  const BlurTileLoader load = [&](std::span<const std::uint64_t> cells, std::span<std::uint8_t> into) {
    loads += int(cells.size());
    std::copy(layer.begin(), layer.end(), into.begin());
    return true;
  };
  struct Case { std::uint32_t radius; bool softens; };
  for (const Case c : {Case{3, true}, Case{0, false}}) {
    BlurStrokeState st;
    StrokePreviewBuffers b;
    reset_stroke_buffers(b, w, h);
    begin_blur_stroke(st, w, h, c.radius);
    st.queued = {dab_at(32, 16, 8)};
    ASSERT_TRUE(render_stroke_preview(st, b, load));
    const std::uint8_t* edge = b.color.data() + (16 * w + 29) * 4;
    EXPECT_EQ(edge[3], 255);
    if (c.softens) {
      EXPECT_GT(edge[0], 20) << "the black beside the edge takes on some white";
      const std::uint8_t first = edge[0];
      st.queued = {dab_at(32, 16, 8)};
      ASSERT_TRUE(render_stroke_preview(st, b, load));
      EXPECT_GT(edge[0], first) << "a second frame over the same place blurs further";
    } else {
      EXPECT_EQ(edge[0], 0) << "radius 0 lays the layer's own pixels";
    }
  }
  EXPECT_EQ(loads, 2) << "the one tile is read once per stroke";

  // Dabs wholly off the canvas do nothing and leave nothing to upload.
  BlurStrokeState st;
  StrokePreviewBuffers b;
  reset_stroke_buffers(b, w, h);
  begin_blur_stroke(st, w, h, 3);
  st.queued = {dab_at(-40, -40, 8)};
  ASSERT_TRUE(render_stroke_preview(st, b, load));
  EXPECT_FALSE(b.upload_rect);
  // A failed load keeps the buffers as they were.
  st.queued = {dab_at(10, 10, 4)};
  EXPECT_FALSE(render_stroke_preview(st, b, [](std::span<const std::uint64_t>, std::span<std::uint8_t>) { return false; }));
  EXPECT_FALSE(b.stroke_rect);
  EXPECT_TRUE(st.blurred.has_value()) << "the blurred copy is put back";
}

}  // namespace
}  // namespace quoril
