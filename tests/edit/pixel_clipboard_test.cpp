#include <gtest/gtest.h>

#include <vector>

#include "edit/pixel_clipboard.h"
#include "edit/selection_mask.h"
#include "edit/selection_shapes.h"

namespace quoril {
namespace {

std::vector<std::uint8_t> solid(std::uint64_t w, std::uint64_t h, std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> out(w * h * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) std::copy(px.begin(), px.end(), out.begin() + std::ptrdiff_t(i));
  return out;
}

SelectionMask rect_selection(std::uint64_t w, std::uint64_t h, float x0, float y0, float x1, float y1) {
  SelectionMask m = create_selection_mask(w, h);
  set_selection_rectangle(m, {x0, y0}, {x1, y1}, SelectionCombine::Replace, {});
  return m;
}

TEST(PixelClipboard, CopyScalesAlphaByCoverageWithHalvesAwayFromZero) {
  SelectionMask m = rect_selection(4, 1, 0, 0, 4, 1);
  m.selection_plane = {128, 128, 1, 0};
  refresh_selection_mask(m);
  std::vector<std::uint8_t> layer = {10, 20, 30, 255, 10, 20, 30, 1, 5, 5, 5, 1, 9, 9, 9, 255};
  const LayerForCopy one{"A", layer};
  auto clip = copy_layers_inside_selection(m, std::span(&one, 1));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->width, 3u);  // the box ends at the last selected pixel
  EXPECT_EQ(clip->height, 1u);
  EXPECT_TRUE(clip->layers.empty());
  // Coverage 128 over 255 -> 128; over alpha 1 -> round(128/255) = 1; coverage 1 over 1 -> 0.
  const std::vector<std::uint8_t> want = {10, 20, 30, 128, 10, 20, 30, 1, 5, 5, 5, 0};
  EXPECT_EQ(clip->pixels, want);
}

TEST(PixelClipboard, OnlyLayersWithPixelsContributeAndSeveralAreFlattened) {
  SelectionMask m = rect_selection(4, 4, 1, 1, 3, 3);
  const auto empty = solid(4, 4, {0, 0, 0, 0});
  const auto red = solid(4, 4, {255, 0, 0, 255});
  const auto half_blue = solid(4, 4, {0, 0, 255, 128});
  {
    const LayerForCopy layers[] = {{"empty", empty}, {"red", red}};
    auto clip = copy_layers_inside_selection(m, layers);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->layers.empty());
    EXPECT_EQ(clip->x, 1u);
    EXPECT_EQ(clip->y, 1u);
    EXPECT_EQ(clip->pixels, solid(2, 2, {255, 0, 0, 255}));
  }
  const LayerForCopy layers[] = {{"red", red}, {"blue", half_blue}};
  auto clip = copy_layers_inside_selection(m, layers);
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->layers.size(), 2u);
  EXPECT_EQ(clip->layers[1].name, "blue");
  // Half blue over opaque red.
  EXPECT_EQ(clip->pixels, solid(2, 2, {127, 0, 128, 255}));
  // Nothing selected, or nothing painted: no copy.
  const LayerForCopy none[] = {{"empty", empty}};
  EXPECT_FALSE(copy_layers_inside_selection(m, none));
  EXPECT_FALSE(copy_layers_inside_selection(create_selection_mask(4, 4), layers));
}

TEST(PixelClipboard, SharingLimitFollowsThePixelCount) {
  PixelClipboard clip;
  clip.width = 2880;
  clip.height = 2881;
  EXPECT_FALSE(too_large_to_share(clip));
  clip.height = 2882;
  auto detail = too_large_to_share(clip);
  ASSERT_TRUE(detail);
  EXPECT_NE(detail->find("2880x2882"), std::string::npos);
  clip.width = clip.height = ~std::uint64_t{0};
  EXPECT_TRUE(too_large_to_share(clip));
}

TEST(PixelClipboard, RefreshKeepsOwnCopyTakesForeignImagesAndRefusesHugeOnes) {
  PixelClipboard own;
  own.width = 2;
  own.height = 1;
  own.x = 7;
  own.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  own.layers = {{"a", own.pixels}, {"b", own.pixels}};
  std::optional<PixelClipboard> clip = own;
  std::optional<PublishedClipboardImage> published = PublishedClipboardImage{2, 1, fnv1a_64(own.pixels)};

  // The program's own image: the record with its layers and position stays.
  auto r = refresh_pixel_clipboard(clip, published, ForeignImage{2, 1, own.pixels, std::nullopt}, 100, 50);
  EXPECT_TRUE(r.go_on);
  EXPECT_EQ(clip->x, 7u);
  EXPECT_EQ(clip->layers.size(), 2u);

  // No image, or a malformed one: the record as it is.
  EXPECT_TRUE(refresh_pixel_clipboard(clip, published, std::nullopt, 100, 50).go_on);
  EXPECT_TRUE(refresh_pixel_clipboard(clip, published, ForeignImage{2, 2, own.pixels, std::nullopt}, 100, 50).go_on);
  EXPECT_EQ(clip->layers.size(), 2u);

  // An edge over 8192 stops the paste and keeps the record.
  r = refresh_pixel_clipboard(clip, published, ForeignImage{8193, 1, std::vector<std::uint8_t>(8193 * 4, 9), std::nullopt}, 100, 50);
  EXPECT_FALSE(r.go_on);
  ASSERT_TRUE(r.notice_body);
  EXPECT_NE(r.notice_body->find("8193x1"), std::string::npos);
  EXPECT_EQ(clip->layers.size(), 2u);

  // Another program's image replaces the record, centred, and forgets the published one.
  r = refresh_pixel_clipboard(clip, published, ForeignImage{8192, 1, std::vector<std::uint8_t>(8192 * 4, 9), std::nullopt}, 100, 50);
  EXPECT_TRUE(r.go_on);
  EXPECT_EQ(clip->width, 8192u);
  EXPECT_EQ(clip->x, 0u);  // wider than the canvas
  EXPECT_EQ(clip->y, 24u);
  EXPECT_TRUE(clip->layers.empty());
  EXPECT_FALSE(published);

  // Without a record and without an image there is nothing to paste.
  std::optional<PixelClipboard> none;
  EXPECT_FALSE(refresh_pixel_clipboard(none, published, std::nullopt, 10, 10).go_on);
}

TEST(PixelClipboard, PlacementKeepsTheCopiedSpotOrRecentres) {
  struct Case {
    std::uint64_t cw, ch, x, y, w, h;
    PixelRect want;
  };
  const Case cases[] = {
      {200, 200, 10, 10, 100, 100, {10, 10, 109, 109}},  // fits where it was copied
      {50, 50, 10, 10, 100, 100, {0, 0, 49, 49}},        // larger: centred at 0, cropped
      {200, 120, 10, 30, 100, 100, {50, 10, 149, 109}},  // fits across but not down: both recentred
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> scratch(c.cw * c.ch * 4, 77);
    const auto pixels = solid(c.w, c.h, {1, 2, 3, 255});
    auto rect = place_clipboard_pixels(scratch, c.cw, c.ch, c.x, c.y, c.w, c.h, pixels);
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, c.want);
    const std::size_t at = (c.want.y0 * c.cw + c.want.x0) * 4;
    EXPECT_EQ(scratch[at + 3], 255);
  }
  // Transparent pixels leave the zeroed scratch.
  std::vector<std::uint8_t> scratch(4 * 4 * 4, 77);
  const std::vector<std::uint8_t> pixels = {9, 9, 9, 0, 1, 1, 1, 255};
  auto rect = place_clipboard_pixels(scratch, 4, 4, 1, 1, 2, 1, pixels);
  ASSERT_TRUE(rect);
  EXPECT_EQ(scratch[(1 * 4 + 1) * 4 + 0], 0);
  EXPECT_EQ(scratch[(1 * 4 + 2) * 4 + 0], 1);
  EXPECT_EQ(scratch[0], 77);  // outside the rectangle nothing moves
}

TEST(PixelClipboard, EraseCoverageAndMaskErase) {
  SelectionMask m = rect_selection(2, 1, 0, 0, 1, 1);
  std::vector<std::uint8_t> scratch(2 * 4, 5);
  selection_erase_coverage(m, false, scratch, {0, 0, 1, 0});
  EXPECT_EQ(scratch[3], 255);
  EXPECT_EQ(scratch[7], 0);
  selection_erase_coverage(m, true, scratch, {0, 0, 1, 0});
  EXPECT_EQ(scratch[3], 0);
  EXPECT_EQ(scratch[7], 255);

  std::vector<std::uint8_t> plane = {255, 255, 100};
  const std::vector<std::uint8_t> sel = {255, 128, 0};
  EXPECT_TRUE(erase_mask_plane(plane, sel, false));
  EXPECT_EQ(plane, (std::vector<std::uint8_t>{0, 127, 100}));
  std::vector<std::uint8_t> outside = {255, 255, 100};
  EXPECT_TRUE(erase_mask_plane(outside, sel, true));
  EXPECT_EQ(outside, (std::vector<std::uint8_t>{255, 128, 0}));
  std::vector<std::uint8_t> untouched = {0, 0, 0};
  EXPECT_FALSE(erase_mask_plane(untouched, sel, false));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(PixelClipboard, ReaderNamedCopiesAndHeaderOnlyRefusals) {
  std::optional<PixelClipboard> clip = PixelClipboard{{1, 2, 3, 4}, {}, 1, 1, 3, 3};
  std::optional<PublishedClipboardImage> published = PublishedClipboardImage{1, 1, 42};
  // The private target named the program's own copy: kept without any pixels.
  EXPECT_TRUE(refresh_pixel_clipboard(clip, published, ForeignImage{1, 1, {}, 42}, 10, 10).go_on);
  EXPECT_EQ(clip->x, 3u);
  // Someone else's copy named by a hash that does not match, without pixels: kept as is.
  EXPECT_TRUE(refresh_pixel_clipboard(clip, published, ForeignImage{1, 1, {}, 43}, 10, 10).go_on);
  EXPECT_TRUE(published);
  // Refused from its header: the notice, nothing decoded.
  auto r = refresh_pixel_clipboard(clip, published, ForeignImage{60000, 60000, {}, std::nullopt}, 10, 10);
  EXPECT_FALSE(r.go_on);
  EXPECT_TRUE(r.notice_body);
}

}  // namespace
}  // namespace quoril
