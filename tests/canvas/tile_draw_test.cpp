#include "canvas/tile_draw.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "platform_gpu/headless_device.h"
#include "canvas/srgb_bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace quoril;
using namespace quoril::testing;

namespace {

// Premultiplied stored bytes varying over the image, from a seed.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::uint32_t s = seed * 2654435761u + 7;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    const std::uint8_t a = std::uint8_t(s & 255);
    for (int c = 0; c < 3; ++c) px[i + c] = encode_srgb_byte(decode_srgb_byte(std::uint8_t(s >> (8 + 8 * c))) * (a / 255.0f));
    px[i + 3] = a;
  }
  return px;
}

std::array<float, 4> linear(const std::uint8_t* p) {
  return {decode_srgb_byte(p[0]), decode_srgb_byte(p[1]), decode_srgb_byte(p[2]), p[3] / 255.0f};
}

}  // namespace

TEST(TileDraw, TheBlockDescribesTheCellTheSlotAndTheFlags) {
  TileDraw d;
  d.canvas_width = 300, d.canvas_height = 260, d.cells_across = 2, d.cell = 3;
  d.slot_x = 512, d.slot_y = 1792, d.opacity = 1.5f, d.mode = 7;
  d.selection = true, d.stroke_applied = true, d.pipeline_selector = 2;
  auto b = tile_draw_block(d);
  auto f = [&](int i) { return std::bit_cast<float>(b[std::size_t(i)]); };
  EXPECT_FLOAT_EQ(f(0), 256.0f / 300.0f);
  EXPECT_FLOAT_EQ(f(1), 256.0f / 260.0f);
  EXPECT_FLOAT_EQ(f(2), 256.0f / 300.0f);
  EXPECT_FLOAT_EQ(f(3), 256.0f / 260.0f);
  EXPECT_EQ(f(4), 0.0f) << "no selection is active";
  EXPECT_EQ(f(5), 1.0f) << "opacity clamped";
  EXPECT_EQ(b[7], 7u);
  EXPECT_EQ(f(8), 1.0f);
  EXPECT_EQ(f(9), 512.0f);
  EXPECT_EQ(f(10), 1792.0f);
  EXPECT_EQ(f(11), 1.0f);
  d.selection_active = true, d.replace = true, d.opacity = std::nanf("");
  b = tile_draw_block(d);
  EXPECT_EQ(f(4), 1.0f);
  EXPECT_EQ(f(5), 0.0f) << "a NaN opacity lays nothing";
  EXPECT_EQ(f(8), 0.0f) << "a replacement carries no stroke flag";
  EXPECT_EQ(f(11), 0.0f);
}

// A 300 x 260 canvas (2 x 2 cells, the right and bottom ones partial) laid into slots of a
// page: over an empty slot, over old pixels at half opacity, as an erase, and in place of them.
TEST(TileDraw, CellsLandInTheirSlotsOverOrInPlaceOfTheOldPixels) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  constexpr std::uint32_t W = 300, H = 260;
  auto res = create_tile_draw_resources(*dev);
  ASSERT_TRUE(res.has_value()) << res.error();
  CanvasUploadTextures upload = create_cleared_render_texture(*dev, W, H);
  EXPECT_EQ(read_texture(*dev, upload.color, 0, 0, W, H), std::vector<std::uint8_t>(W * H * 4, 0)) << "made cleared";
  const auto canvas = pattern(W, H, 1);
  std::vector<std::uint8_t> staging;
  upload_canvas_rect(dev->queue(), upload.color, canvas, W, staging, {0, 0, W - 1, H - 1});
  // Coverage: the left half of each cell row full, the right half none.
  std::vector<std::uint8_t> single(std::size_t{W} * H);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) single[y * W + x] = (x % 256) < 128 ? 255 : 0;
  dev->queue().write_texture({upload.single, 0, {}}, single, {0, W, H}, {W, H, 1});
  auto group = make_tile_draw_group(*dev, *res, upload.unorm_view,
                                    dev->create_sampler({}), upload.single_view, upload.single_view);

  SlotPage page = create_slot_page(*dev);
  const auto old = pattern(256, 256, 2);
  const auto page_bytes = [&](std::uint32_t x, std::uint32_t y) { return read_texture(*dev, page.texture, x, y, 256, 256); };
  const auto cell_byte = [&](std::uint64_t cell, std::uint32_t x, std::uint32_t y, int c) -> int {
    const std::uint32_t cx = std::uint32_t(cell % 2) * 256 + x, cy = std::uint32_t(cell / 2) * 256 + y;
    if (cx >= W || cy >= H) return 0;
    return canvas[(std::size_t(cy) * W + cx) * 4 + std::size_t(c)];
  };

  struct Case {
    const char* name;
    std::uint64_t cell;
    std::uint32_t slot_x, slot_y;
    bool old_pixels, replace, extra;
    float opacity;
    TileDrawMode mode;
  };
  const Case cases[] = {
      {"the partial corner cell over an empty slot", 3, 256, 0, false, false, false, 1.0f, TileDrawMode::Over},
      {"half opacity over old pixels", 0, 512, 256, true, false, false, 0.5f, TileDrawMode::Over},
      {"an erase of old pixels", 1, 0, 512, true, false, false, 1.0f, TileDrawMode::Erase},
      {"in place of old pixels, through the 8-bit texture", 2, 768, 768, true, true, true, 1.0f, TileDrawMode::Over},
  };
  std::uint32_t number = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.old_pixels) dev->queue().write_texture({page.texture, 0, {k.slot_x, k.slot_y, 0}}, old, {0, 256 * 4, 256}, {256, 256, 1});
    const auto neighbour = page_bytes(k.slot_x + 256, k.slot_y);
    TileDraw d;
    d.canvas_width = W, d.canvas_height = H, d.cells_across = 2, d.cell = k.cell;
    d.slot_x = k.slot_x, d.slot_y = k.slot_y, d.opacity = k.opacity, d.mode = std::uint32_t(k.mode);
    d.replace = k.replace, d.extra = k.extra, d.slot_number = number++;
    auto encoder = dev->create_command_encoder();
    encode_tile_draw(*dev, *res, encoder, group, page.unorm_view, page.unorm_view, page.texture, d);
    dev->queue().submit(encoder.finish());
    const auto got = page_bytes(k.slot_x, k.slot_y);
    int worst = 0;
    for (std::uint32_t y = 0; y < 256; ++y)
      for (std::uint32_t x = 0; x < 256; ++x) {
        const std::size_t i = (std::size_t(y) * 256 + x) * 4;
        std::uint8_t cell[4];
        for (int c = 0; c < 4; ++c) cell[c] = std::uint8_t(cell_byte(k.cell, x, y, c));
        const auto s = linear(cell);
        const auto b = k.old_pixels ? linear(&old[i]) : std::array<float, 4>{0, 0, 0, 0};
        const float cover = k.opacity * (k.extra && x >= 128 ? 0.0f : 1.0f);
        for (int c = 0; c < 4; ++c) {
          float o;
          if (k.replace) o = s[std::size_t(c)] * cover;
          else if (k.mode == TileDrawMode::Erase) o = b[std::size_t(c)] * (1.0f - s[3] * cover);
          else o = s[std::size_t(c)] * cover + b[std::size_t(c)] * (1.0f - s[3] * cover);
          const int want = c == 3 ? int(std::lround(std::clamp(o, 0.0f, 1.0f) * 255.0f)) : encode_srgb_byte(o);
          worst = std::max(worst, std::abs(int(got[i + std::size_t(c)]) - want));
        }
      }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(page_bytes(k.slot_x + 256, k.slot_y), neighbour) << "the draw stays inside its slot";
  }
  // A full-opacity cell over an empty slot keeps the canvas's bytes.
  const auto corner = page_bytes(256, 0);
  EXPECT_EQ(corner[(3 * 256 + 40) * 4 + 3], canvas[((256 + 3) * W + 256 + 40) * 4 + 3]);
  EXPECT_EQ(corner[(3 * 256 + 44) * 4 + 3], 0) << "past the canvas's right edge the cell is empty";

  // The single blend in its own submission.
  TileDraw again;
  again.canvas_width = W, again.canvas_height = H, again.cells_across = 2, again.cell = 0;
  again.slot_x = 1024, again.replace = true, again.slot_number = 9;  // both forced back
  const std::uint64_t first = render_tiles_pass(*dev, *res, group, page.unorm_view, page.unorm_view, page.texture, again);
  EXPECT_EQ(page_bytes(1024, 0)[3], canvas[3]) << "laid over the empty slot, not in place elsewhere";
  const std::uint64_t second = render_tiles_pass(*dev, *res, group, page.unorm_view, page.unorm_view, page.texture, again);
  EXPECT_GT(second, first);
}
