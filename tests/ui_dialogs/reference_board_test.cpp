#include <gtest/gtest.h>

#include "ui_dialogs/reference_fixtures.h"

#include "ui/dialogs/reference_board_store.h"

namespace quoril {
namespace {

ReferencePixels solid(std::uint32_t w, std::uint32_t h, std::uint8_t v = 200) {
  return {std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, v), w, h};
}

TEST(ReferenceBoard, HitTestHandlesFirstThenTopmostImage) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 0, 0, 100, 100), reference_image_at(2, 50, 50, 100, 100)};
  const UiPoint o{10, 10};
  EXPECT_EQ(reference_board_hit_test(o, b, {70, 70}), (ReferenceHitResult{ReferenceHit::Image, 2}));
  EXPECT_EQ(reference_board_hit_test(o, b, {20, 20}), (ReferenceHitResult{ReferenceHit::Image, 1}));
  EXPECT_EQ(reference_board_hit_test(o, b, {500, 500}), ReferenceHitResult{});
  // No selection: a point near a corner inside the image hits the image.
  EXPECT_EQ(reference_board_hit_test(o, b, {108, 12}).kind, ReferenceHit::Image);
  b.selected = 1;
  EXPECT_EQ(reference_board_hit_test(o, b, {118, 10}), (ReferenceHitResult{ReferenceHit::TopRightHandle, 1}));
  EXPECT_NE(reference_board_hit_test(o, b, {119, 10}).kind, ReferenceHit::TopRightHandle);
  EXPECT_EQ(reference_board_hit_test(o, b, {110, 110}).kind, ReferenceHit::BottomRightHandle);
}

TEST(ReferenceBoard, AddingPlacesSelectsAndStopsAtTwentyFour) {
  ReferenceBoard b;
  ASSERT_TRUE(add_reference_image(b, solid(1000, 500)));
  // Never shown: a 320 × 320 view, so at most 192 points wide.
  EXPECT_FLOAT_EQ(b.images[0].scale, 192.0f / 1000.0f);
  EXPECT_FLOAT_EQ(b.images[0].position.x, 160 - 96);
  EXPECT_TRUE(b.fit_request);
  EXPECT_TRUE(b.modified);
  ASSERT_TRUE(add_reference_image(b, solid(10, 10)));
  EXPECT_EQ(b.selected, std::optional<std::uint64_t>(1));
  EXPECT_FLOAT_EQ(b.images[1].position.x, 160 - 5 + 24);  // stepped 24 points
  EXPECT_FALSE(add_reference_image(b, ReferencePixels{{1, 2, 3}, 2, 2}));  // pixels do not match
  for (std::size_t i = 2; i < kReferenceBoardMax; ++i) ASSERT_TRUE(add_reference_image(b, solid(4, 4)));
  EXPECT_FALSE(add_reference_image(b, solid(4, 4)));
  EXPECT_EQ(b.images.size(), kReferenceBoardMax);
}

TEST(ReferenceBoard, LargeImagesShrinkToTheLimit) {
  const ReferencePixels big = limit_reference_image(solid(4000, 1000, 77));
  EXPECT_EQ(big.width, 2048u);
  EXPECT_EQ(big.height, 512u);
  EXPECT_EQ(big.pixels.size(), 2048u * 512 * 4);
  EXPECT_EQ(big.pixels[4 * 1000 + 2], 77);  // a flat colour stays flat
  EXPECT_EQ(limit_reference_image(solid(2048, 3)).width, 2048u);
}

TEST(ReferenceBoard, SelectBringsToTopAndRemoveClearsTheSelection) {
  ReferenceBoard b;
  b.images = {reference_image_at(1, 0, 0, 1, 1), reference_image_at(2, 0, 0, 1, 1), reference_image_at(3, 0, 0, 1, 1)};
  select_reference_image(b, 1);
  EXPECT_EQ(b.images.back().id, 1u);
  EXPECT_EQ(b.images.front().id, 2u);
  select_reference_image(b, 99);
  EXPECT_EQ(b.selected, std::optional<std::uint64_t>(99));
  b.selected = 2;
  remove_reference_image(b, 2);
  EXPECT_FALSE(b.selected);
  EXPECT_EQ(b.images.size(), 2u);
}

TEST(ReferenceBoard, RotationTurnsTheShownPictureAndKeepsTheCentre) {
  // 3 × 2, flipped horizontally: shown as stored columns reversed.
  ReferenceImage i = reference_image_at(1, 10, 20, 3, 2);
  std::vector<std::uint8_t> px(3 * 2 * 4);
  for (std::uint8_t k = 0; k < 6; ++k) px[k * 4] = k;  // red = index y * 3 + x
  i.pixels = std::make_shared<const std::vector<std::uint8_t>>(px);
  i.scale = 2;
  i.flip_horizontal = true;
  rotate_reference_image(i, 1);
  EXPECT_EQ(i.width, 2u);
  EXPECT_EQ(i.height, 3u);
  EXPECT_FALSE(i.flip_horizontal);
  // Shown row 0 was 2 1 0, row 1 was 5 4 3; turned right, the top row is 5 2.
  const auto& out = *i.pixels;
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[4], 2);
  EXPECT_EQ(out[(2 * 2 + 1) * 4], 0);
  EXPECT_FLOAT_EQ(i.position.x, 10 + 3 - 2);
  EXPECT_FLOAT_EQ(i.position.y, 20 + 2 - 3);
  ReferenceImage back = i;
  rotate_reference_image(back, 0);
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ((*back.pixels)[0], 2);  // the flipped picture as it was shown
}

TEST(ReferenceBoard, RestoreRepairsIdsAndKeepsTwentyFour) {
  ReferenceBoards stored;
  stored.boards.emplace_back();
  for (std::uint64_t id : {5, 5, 0}) {
    ReferenceImageData d;
    d.id = id;
    d.width = d.height = 1;
    d.pixels = std::make_shared<const std::vector<std::uint8_t>>(4, 0);
    stored.boards[0].images.push_back(d);
  }
  stored.boards[0].zoom = 2;
  ReferenceBoard b = restore_reference_board(stored);
  ASSERT_EQ(b.images.size(), 3u);
  EXPECT_EQ(b.images[1].id, 1u);
  EXPECT_EQ(b.next_id, 2u);
  EXPECT_TRUE(b.changed);
  EXPECT_FALSE(b.modified);
  EXPECT_EQ(b.images[0].pixels, stored.boards[0].images[0].pixels);  // shared, not copied
  stored.boards[0].images.resize(30, stored.boards[0].images[2]);
  EXPECT_EQ(restore_reference_board(stored).images.size(), kReferenceBoardMax);
  // And back: the same images, view and shared pixels; nothing for an empty board.
  const auto saved = clone_reference_board(b);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->images.size(), 3u);
  EXPECT_EQ(saved->zoom, 2);
  EXPECT_FALSE(clone_reference_board(ReferenceBoard{}));
}

TEST(ReferenceBoard, ImportNotices) {
  EXPECT_FALSE(reference_import_notice({}, 0));
  EXPECT_EQ(reference_import_notice({"a.png (bad)", "b.jpg (bad)"}, 0)->body, "Could not load: a.png (bad), b.jpg (bad)");
  EXPECT_EQ(reference_import_notice({"a.png (bad)"}, 2)->body,
            "The board is full, so 2 images could not be added. Remove some images and try again.");
  EXPECT_NE(reference_import_notice({}, 1)->body.find("so 1 image could"), std::string::npos);
}

}  // namespace
}  // namespace quoril
