#include "canvas/canvas_view.h"
#include "canvas/compositor.h"
#include "canvas/tile_readback.h"
#include "canvas/tile_residency.h"
#include "platform_gpu/headless_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quoril;
using namespace quoril::testing;

namespace {

int worst_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 999;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// A compositor whose composite is written directly (as a composite would leave it), and the
// canvas views over it drawn into a frame texture of the size given.
struct ViewFixture {
  std::shared_ptr<gpu::Device> dev = shared_test_device();
  std::unique_ptr<Compositor> comp;
  ColorLookupSet lookup;
  std::optional<CanvasViewBinding> set;
  std::shared_ptr<gpu::Buffer> vb, ib;

  bool ready(std::uint32_t w, std::uint32_t h) {
    if (!dev) return false;
    auto c = create_compositor(dev, make_gpu_tile_store(dev, 16));
    if (!c) return false;
    comp = std::move(*c);
    reset_canvas(*comp, w, h);
    // The picture is written straight into the close level: every tile is held.
    std::fill(comp->close_held.begin(), comp->close_held.end(), 1);
    std::fill(comp->dirty.begin(), comp->dirty.end(), 0);
    comp->held_map_stale = true;
    refresh_held_map(*comp);
    lookup = create_color_lookup_set(*dev);
    auto made = build_canvas_view_binding(*dev, gpu::TextureFormat::Rgba8UnormSrgb, comp->levels,
                                          comp->pipelines.linear_sampler, comp->pipelines.nearest_sampler, lookup,
                                          close_views_of(*comp));
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    if (!made) return false;
    set = std::move(*made);
    const float quad[16] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    vb = dev->create_buffer({"", sizeof(quad), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    ib = dev->create_buffer({"", sizeof(indices), gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
    dev->queue().write_buffer(vb, 0, {reinterpret_cast<const std::uint8_t*>(quad), sizeof(quad)});
    dev->queue().write_buffer(ib, 0, {reinterpret_cast<const std::uint8_t*>(indices), sizeof(indices)});
    return true;
  }
  void write_composite(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                       std::uint32_t h) {
    dev->queue().write_texture({comp->close.texture, 0, {x, y, 0}}, rgba, {0, w * 4, h}, {w, h, 1});
    reduce_whole_close_level(*comp);  // as the tiles' composite makes the first smaller level
  }
  std::vector<std::uint8_t> draw(const std::shared_ptr<gpu::RenderPipeline>& pipeline,
                                 const std::shared_ptr<gpu::BindGroup>& group, std::uint32_t size) {
    auto frame = dev->create_texture({"frame", {size, size, 1}, 1, gpu::TextureDimension::D2,
                                      gpu::TextureFormat::Rgba8UnormSrgb,
                                      gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc, {}});
    auto enc = dev->create_command_encoder();
    {
      auto rp = enc.begin_render_pass({"", frame->create_view(), gpu::LoadOp::Clear, {}});
      rp.set_pipeline(pipeline);
      rp.set_bind_group(0, group);
      rp.set_vertex_buffer(vb);
      rp.set_index_buffer(ib, gpu::IndexFormat::Uint16);
      rp.draw_indexed(6);
    }
    dev->queue().submit(enc.finish());
    return read_texture(*dev, frame, 0, 0, size, size);
  }
};

// Opaque vertical stripes, `period` pixels apart, one pixel wide, of `grey` on black.
std::vector<std::uint8_t> stripes(std::uint32_t w, std::uint32_t h, std::uint32_t period, std::uint8_t grey) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = p[1] = p[2] = x % period == 0 ? grey : 0;
      p[3] = 255;
    }
  return px;
}

}  // namespace

TEST(CanvasViewLevels, TheLevelAViewReadsFollowsItsScale) {
  ViewFixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready(1024, 1024));  // five levels
  struct Case {
    float scale;
    std::uint32_t level;
  };
  for (const Case k : {Case{2.0f, 0}, Case{1.0f, 0}, Case{0.6f, 0}, Case{0.5f, 1}, Case{0.3f, 1}, Case{0.25f, 2},
                       Case{0.2f, 2}, Case{0.01f, 4}, Case{0.0f, 0}, Case{-1.0f, 0},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0},
                       Case{std::numeric_limits<float>::infinity(), 0}}) {
    EXPECT_EQ(composite_view_level(*f.comp, k.scale), k.level) << k.scale;
  }
  // A dirty chain at 100 % or closer draws nothing; at 25 % level 2 is brought current (level 1
  // is made with each composited tile, so its flags are never raised).
  for (std::size_t k = 1; k < f.comp->mip_dirty.size(); ++k)
    std::fill(f.comp->mip_dirty[k].begin(), f.comp->mip_dirty[k].end(), 1);
  auto enc = f.dev->create_command_encoder();
  EXPECT_FALSE(update_composite_mips(*f.comp, enc, true, 1.0f));
  EXPECT_FALSE(update_composite_mips(*f.comp, enc, true, 0.5f)) << "level 1 needs no pass";
  EXPECT_FALSE(update_composite_mips(*f.comp, enc, false, 0.25f)) << "switched off";
  EXPECT_TRUE(update_composite_mips(*f.comp, enc, true, 0.25f));
  f.dev->queue().submit(enc.finish());
  for (std::uint32_t k = 0; k < 2; ++k)
    EXPECT_EQ(std::count(f.comp->mip_dirty[k].begin(), f.comp->mip_dirty[k].end(), 1), 0) << k;
  EXPECT_GT(std::count(f.comp->mip_dirty[2].begin(), f.comp->mip_dirty[2].end(), 1), 0) << "level 3 not needed";
}

// A canvas shown at a quarter of its size reads the composite's level 2, which the refresh
// keeps current: its 2 x 2 averages, not every fourth column of the full picture (which, on
// stripes four pixels apart, is all lit or all dark).
TEST(CanvasViewLevels, AZoomedOutViewShowsTheRefreshedSmallerLevel) {
  ViewFixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready(1024, 1024));
  Compositor& c = *f.comp;
  f.write_composite(stripes(1024, 1024, 4, 255), 0, 0, 1024, 1024);
  for (auto& level : c.mip_dirty) std::fill(level.begin(), level.end(), 1);
  const auto view_at_quarter = [&] {
    auto enc = f.dev->create_command_encoder();
    update_composite_mips(c, enc, true, 0.25f);
    f.dev->queue().submit(enc.finish());
    write_view_level(*f.dev, f.lookup, composite_view_level(c, 0.25f));
    return f.draw(canvas_view_pipeline(f.set->view, f.lookup, false), canvas_view_group(f.set->view, 0.25f), 256);
  };
  auto shown = view_at_quarter();
  auto level2 = read_back_texture_rgba(*f.dev, c.reduced, 0, 0, 256, 256,
                                       make_region_readback_buffer(*f.dev, 256, 256), 1);
  ASSERT_TRUE(level2.has_value());
  EXPECT_LE(worst_difference(shown, *level2), 3) << "the view shows level 2";
  // One lit column in four: a quarter of the light in linear terms, about 137 in sRGB.
  EXPECT_NEAR(shown[(100 * 256 + 100) * 4], 137, 4);

  // An edit of one tile reaches the small level the view reads, and only there.
  f.write_composite(std::vector<std::uint8_t>(256 * 256 * 4, 255), 256, 512, 256, 256);
  const std::uint64_t tile = 2 * 4 + 1;
  for (auto& level : c.mip_dirty) level[tile] = 1;
  const auto after = view_at_quarter();
  EXPECT_EQ(after[((128 + 10) * 256 + 64 + 10) * 4], 255) << "the edited tile's quarter is white";
  EXPECT_NEAR(after[((128 + 10) * 256 + 64 + 80) * 4], 137, 4) << "its neighbour is as it was";

  // Between two levels the view reads the larger one, which the refresh keeps current, not
  // the nearer smaller one: a level 2 left stale (red here) never shows at 30 %.
  std::vector<std::uint8_t> stale(256 * 256 * 4, 0);
  for (std::size_t i = 0; i < stale.size(); i += 4) stale[i] = stale[i + 3] = 255;
  f.dev->queue().write_texture({c.reduced, 1, {}}, stale, {0, 256 * 4, 256}, {256, 256, 1});
  write_view_level(*f.dev, f.lookup, composite_view_level(c, 0.3f));
  const auto between = f.draw(canvas_view_pipeline(f.set->view, f.lookup, false), canvas_view_group(f.set->view, 0.3f), 307);
  int reddish = 0;
  for (std::size_t i = 0; i < between.size(); i += 4) reddish += between[i] > between[i + 1] + 40 ? 1 : 0;
  EXPECT_EQ(reddish, 0) << "a level no pass refreshed showed";

  // Back at full size the view reads the full picture.
  write_view_level(*f.dev, f.lookup, composite_view_level(c, 1.0f));
  const auto full = f.draw(canvas_view_pipeline(f.set->view, f.lookup, false), canvas_view_group(f.set->view, 1.0f), 1024);
  EXPECT_EQ(full[(5 * 1024 + 4) * 4], 255);
  EXPECT_EQ(full[(5 * 1024 + 5) * 4], 0);
}

TEST(CanvasViewLevels, TheCanvasGroupsAreMadeAgainOverEveryNewComposite) {
  ViewFixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready(300, 200));
  CanvasViewBinding& set = *f.set;
  Compositor& c = *f.comp;
  EXPECT_TRUE(canvas_groups_current(set, c.reduced));
  const auto groups = [&] {
    return std::array<std::uint64_t, 2>{set.view.view_group_default->id(), set.view.view_group_close_up->id()};
  };
  const auto before = groups();
  // The default view samples the whole chain, the close-up view too, through another sampler.
  EXPECT_EQ(std::get<ViewRef>(set.view.view_group_default->desc().entries[0].resource)->mip_level_count(),
            c.reduced->desc().mip_level_count);
  EXPECT_NE(std::get<std::shared_ptr<gpu::Sampler>>(set.view.view_group_default->desc().entries[1].resource),
            std::get<std::shared_ptr<gpu::Sampler>>(set.view.view_group_close_up->desc().entries[1].resource));

  reset_canvas(c, 640, 480);
  EXPECT_FALSE(canvas_groups_current(set, c.reduced)) << "the groups still hold the old composite";
  ASSERT_TRUE(rebind_canvas_view(*f.dev, set, c.levels, c.pipelines.linear_sampler, c.pipelines.nearest_sampler,
                                 f.lookup));
  EXPECT_TRUE(canvas_groups_current(set, c.reduced));
  const auto after = groups();
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NE(after[i], before[i]) << "group " << i;
  EXPECT_EQ(std::get<ViewRef>(set.view.view_group_default->desc().entries[0].resource)->texture(), c.reduced);

  // A composite without level views leaves every group as it was.
  EXPECT_FALSE(rebind_canvas_view(*f.dev, set, CompositeLevels{}, c.pipelines.linear_sampler,
                                  c.pipelines.nearest_sampler, f.lookup));
  EXPECT_EQ(groups(), after);
  // Dropped for a composite still being made: the old one's memory is let go.
  std::weak_ptr<gpu::Texture> old = c.reduced;
  drop_canvas_view_groups(set);
  reset_canvas(c, 64, 64);
  EXPECT_TRUE(old.expired());
  EXPECT_FALSE(canvas_groups_current(set, c.reduced));
}

// Between half and full size the view filters the close level. A held tile's edge must not mix in
// its neighbour's slot while the close level does not hold that neighbour yet (the slot holds
// another tile's picture, or none: a light line along the edge while the canvas fills in); once
// the neighbour is held the filter reads across the edge as over any other pixel.
TEST(CanvasViewLevels, AHeldTilesEdgeMixesInOnlyNeighboursTheCloseLevelHolds) {
  ViewFixture f;
  QUORIL_REQUIRE_GPU(f.dev);
  ASSERT_TRUE(f.ready(384, 384));  // 2 x 2 tiles, the close level whole
  Compositor& c = *f.comp;
  std::vector<std::uint8_t> white(384 * 384 * 4, 255), grey(256 * 256 * 4, 128);
  for (std::size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
  f.write_composite(white, 0, 0, 384, 384);
  f.write_composite(grey, 0, 0, 256, 256);
  // 193 frame pixels over 384 canvas pixels: frame pixel 128 reads canvas 255.67, three
  // quarters of it from the grey tile's last column and the rest from its neighbour's first.
  constexpr std::uint32_t kFrame = 193, kEdge = 128;
  write_view_level(*f.dev, f.lookup, composite_view_level(c, float(kFrame) / 384.0f));
  for (const bool neighbours_held : {false, true}) {
    SCOPED_TRACE(neighbours_held ? "neighbours held" : "neighbours not held yet");
    c.close_held = {1, neighbours_held, neighbours_held, neighbours_held};
    c.held_map_stale = true;
    refresh_held_map(c);
    const auto shown = f.draw(canvas_view_pipeline(f.set->view, f.lookup, false),
                              canvas_view_group(f.set->view, float(kFrame) / 384.0f), kFrame);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return int(shown[(std::size_t(y) * kFrame + x) * 4]); };
    if (!neighbours_held) {
      int off = 0;
      for (std::uint32_t y = 0; y <= kEdge; ++y)
        for (std::uint32_t x = 0; x <= kEdge; ++x) off += std::abs(at(x, y) - 128) > 1 ? 1 : 0;
      EXPECT_EQ(off, 0) << "pixels of the held tile mixed with a slot it does not hold; at its corner " << at(kEdge, kEdge);
    } else {
      EXPECT_GT(at(kEdge, 60), 140) << "the edge reads its held neighbour";
      EXPECT_GT(at(60, kEdge), 140);
      EXPECT_EQ(at(60, 60), 128);
    }
  }
}
