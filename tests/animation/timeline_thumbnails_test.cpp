#include "animation/timeline_thumbnails.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace quoril {
namespace {

TEST(TimelineThumbnails, EdgeFollowsTheSizeAndFitsTheCanvas) {
  struct Case {
    std::uint8_t size;
    std::uint32_t w, h;
    std::pair<std::uint32_t, std::uint32_t> fitted;
  };
  for (const Case c : {Case{0, 1920, 1080, {32, 18}}, Case{1, 1920, 1080, {40, 22}}, Case{2, 1920, 1080, {72, 40}},
                       Case{7, 1920, 1080, {40, 22}},   // an unknown size reads as Medium
                       Case{1, 1080, 1920, {22, 40}},   // portrait: the height is the edge
                       Case{1, 500, 500, {40, 40}},
                       Case{2, 10000, 1, {72, 1}},      // never thinner than one pixel
                       Case{2, 1, 10000, {1, 72}}}) {
    EXPECT_EQ(fit_timeline_thumbnail(timeline_thumbnail_edge(c.size), c.w, c.h), c.fitted)
        << int(c.size) << " " << c.w << "x" << c.h;
  }
}

// Two layers (ids 10 below 20): layer 10 shows cel 1 on frames 0..9 and cel 2 from 10; layer
// 20 shows cel 3 from 0 and, linked, cel 1 again from 5 (a cel both layers show).
Timeline two_layer_timeline() {
  Timeline t;
  t.frame_count = 20;
  t.exposures = {{10, {{0, 1}, {10, 2}}}, {20, {{0, 3}, {5, 1}}}};
  t.cels = {{1, {}}, {2, {}}, {3, {}}};
  return t;
}

TEST(TimelineThumbnails, EveryCelIsListedOnceWithTheLayerShowingItNow) {
  const Timeline t = two_layer_timeline();
  const std::array<std::uint64_t, 2> bottom_first{10, 20};
  {
    const auto list = timeline_cel_list(t, bottom_first, 2);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].cel_id, 1u);
    EXPECT_EQ(list[0].shown_by, 0u);  // layer 10 shows cel 1 at frame 2
    EXPECT_EQ(list[1].cel_id, 2u);
    EXPECT_FALSE(list[1].shown_by);
    EXPECT_EQ(list[2].cel_id, 3u);
    EXPECT_EQ(list[2].shown_by, 1u);
  }
  {
    // At frame 7 both layers show cel 1: the upper one wins, and cel 3 shows nowhere.
    const auto list = timeline_cel_list(t, bottom_first, 7);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].shown_by, 1u);
    EXPECT_FALSE(list[2].shown_by);
  }
  // A layer left out of the list (gone from the document) lists nothing.
  const std::array<std::uint64_t, 1> only_upper{20};
  const auto list = timeline_cel_list(t, only_upper, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].cel_id, 3u);
  EXPECT_EQ(list[1].cel_id, 1u);
}

TEST(TimelineThumbnails, FramesAreMadeLowestFirstAFewAtATime) {
  std::set<std::uint32_t> made{0, 2};
  const auto has = [&](std::uint32_t f) { return made.contains(f); };
  EXPECT_EQ(frames_to_thumbnail(10, 3, has), (std::vector<std::uint32_t>{1, 3, 4}));
  made = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(frames_to_thumbnail(10, 3, has), (std::vector<std::uint32_t>{9}));
  made.insert(9);
  EXPECT_TRUE(frames_to_thumbnail(10, 3, has).empty());
}

TEST(TimelineThumbnails, OverIsPlainStraightAlpha) {
  using Px = std::array<std::uint8_t, 4>;
  struct Case {
    Px under, over, out;
  };
  for (const Case c : {
           Case{{0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},    // opaque covers
           Case{{0, 0, 255, 255}, {255, 0, 0, 0}, {0, 0, 255, 255}},      // clear leaves
           Case{{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},  // half over opaque
           Case{{0, 0, 0, 0}, {255, 0, 0, 128}, {255, 0, 0, 128}},        // half over nothing keeps its colour
           Case{{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},   // half over half
       }) {
    Px under = c.under;
    lay_thumbnail_over(under, c.over);
    EXPECT_EQ(under, c.out) << int(c.over[3]) << " over " << int(c.under[3]);
  }
  // Pictures of other sizes leave the frame alone.
  std::array<std::uint8_t, 8> two{};
  const std::array<std::uint8_t, 4> one{255, 255, 255, 255};
  lay_thumbnail_over(two, one);
  EXPECT_EQ(two, (std::array<std::uint8_t, 8>{}));
}

}  // namespace
}  // namespace quoril
