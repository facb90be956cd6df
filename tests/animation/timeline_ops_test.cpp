#include "animation/timeline_ops.h"
#include "animation/frame_cels.h"

#include <gtest/gtest.h>

#include <limits>

namespace quoril {
namespace {

using Keys = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

Timeline with_frames(std::uint32_t count) {
  Timeline t;
  t.frame_count = count;
  return t;
}

void key(Timeline& t, std::uint64_t layer, std::uint32_t frame, std::uint64_t cel) {
  t.exposures.push_back({layer, frame, cel});
  if (!find_cel(t, cel)) t.cels.push_back({cel, TileGrid(1)});
}

// What the layer shows on every frame, with a blank cel (made by a move) written as 0.
std::vector<std::int64_t> shown(const Timeline& t, std::uint64_t layer, std::uint64_t first_new_cel) {
  std::vector<std::int64_t> out;
  for (std::uint32_t f = 0; f < t.frame_count; ++f) {
    const auto c = cel_shown_at_frame(t, layer, f);
    out.push_back(!c ? -1 : *c >= first_new_cel ? 0 : static_cast<std::int64_t>(*c));
  }
  return out;
}

TEST(TimelineOps, ExposureKeysHoldUntilTheNextKey) {
  Timeline t = with_frames(6);
  key(t, 1, 0, 5);
  key(t, 1, 3, 7);
  key(t, 2, 2, 9);
  EXPECT_EQ(shown(t, 1, 100), (std::vector<std::int64_t>{5, 5, 5, 7, 7, 7}));
  EXPECT_EQ(shown(t, 2, 100), (std::vector<std::int64_t>{-1, -1, 9, 9, 9, 9}));
  EXPECT_EQ(exposures_of_layer(t, 1), (Keys{{0, 5}, {3, 7}}));
}

TEST(TimelineOps, FreshCelIdsWrapAndSkipUsedIds) {
  Timeline t = with_frames(2);
  key(t, 1, 0, 1);
  t.next_cel_id = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(insert_new_cel(t, 2, 0, {}), 2u);
  EXPECT_EQ(t.next_cel_id, 3u);
}

TEST(TimelineOps, CelsLiveWhileSomeKeyShowsThem) {
  Timeline t = with_frames(4);
  key(t, 1, 0, 5);
  key(t, 1, 2, 5);
  insert_new_cel(t, 1, 0, {});  // replaces one of two keys of cel 5: it stays
  EXPECT_NE(find_cel(t, 5), nullptr);
  insert_new_cel(t, 1, 2, {});  // replaces the last: it goes
  EXPECT_EQ(find_cel(t, 5), nullptr);
  remove_exposure_key(t, 1, 0);
  remove_exposure_key(t, 1, 2);
  EXPECT_FALSE(layer_has_exposures(t, 1));
  EXPECT_TRUE(t.cels.empty());
}

TEST(TimelineOps, InsertFrameShiftsEverythingKeyedAtOrAfterIt) {
  Timeline t = with_frames(4);
  key(t, 1, 0, 5);
  key(t, 1, 2, 6);
  t.tags = {{1, 3}, {2, 4}};
  t.camera.channels[2][2] = {2.0f, 1};
  t.layer_tracks[1].channels[0][3] = {0.5f, 1};
  t.onion_markers = {{OnionMarkerKind::PinnedFrame, 2, 0.5f}, {OnionMarkerKind::Offset, 2, 0.5f}};
  ASSERT_EQ(insert_frame_at(t, 2), 2u);
  EXPECT_EQ(t.frame_count, 5u);
  EXPECT_EQ(exposures_of_layer(t, 1), (Keys{{0, 5}, {3, 6}}));
  EXPECT_EQ(shown(t, 1, 100)[2], 5);  // the new frame continues the hold
  EXPECT_EQ(t.tags, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{1, 3}, {3, 4}}));
  EXPECT_TRUE(t.camera.channels[2].contains(3));
  EXPECT_TRUE(t.layer_tracks[1].channels[0].contains(4));
  EXPECT_EQ(t.onion_markers[0].value, 3);
  EXPECT_EQ(t.onion_markers[1].value, 2);
  EXPECT_EQ(insert_frame_at(t, 99), 5u);  // past the end: a new last frame
  Timeline full = with_frames(kMaxTimelineFrames);
  EXPECT_FALSE(insert_frame_at(full, 0));
  EXPECT_EQ(full.frame_count, kMaxTimelineFrames);
}

TEST(TimelineOps, DeletingFramesShiftsLaterOnesAndKeepsOneFrame) {
  {
    Timeline t = with_frames(6);
    key(t, 1, 0, 5);  // only key at 0: survives the deletion of frame 0
    key(t, 2, 0, 6);
    key(t, 2, 3, 7);
    t.tags = {{0, 1}, {4, 2}};
    t.onion_markers = {{OnionMarkerKind::PinnedFrame, 0, 0.5f}, {OnionMarkerKind::PinnedFrame, 5, 0.5f},
                       {OnionMarkerKind::Offset, -2, 0.5f}};
    t.active_frame = 4;
    delete_frames_at(t, 0, 1);
    EXPECT_EQ(t.frame_count, 5u);
    EXPECT_EQ(exposures_of_layer(t, 1), (Keys{{0, 5}}));
    EXPECT_EQ(exposures_of_layer(t, 2), (Keys{{2, 7}}));
    EXPECT_EQ(find_cel(t, 6), nullptr);
    EXPECT_EQ(t.tags, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{3, 2}}));
    ASSERT_EQ(t.onion_markers.size(), 2u);
    EXPECT_EQ(t.onion_markers[0].value, 4);
    EXPECT_EQ(t.onion_markers[1].kind, OnionMarkerKind::Offset);
    EXPECT_EQ(t.active_frame, 3u);
  }
  struct Case {
    std::uint32_t frames, first, last, left, active_before, active_after;
  };
  for (const Case c : {Case{10, 5, 2, 6, 9, 5}, Case{10, 8, 30, 8, 9, 7}, Case{6, 0, 5, 1, 2, 0},
                       Case{1, 0, 0, 1, 0, 0}}) {
    Timeline t = with_frames(c.frames);
    t.active_frame = c.active_before;
    key(t, 1, c.frames - 1, 9);
    delete_frame_range(t, c.first, c.last);
    EXPECT_EQ(t.frame_count, c.left) << c.first << ".." << c.last;
    EXPECT_EQ(t.active_frame, c.active_after) << c.first << ".." << c.last;
  }
}

TEST(TimelineOps, MovingAFrameCarriesEveryLayersDrawing) {
  struct Case {
    std::uint32_t frames;
    Keys keys;
    std::uint32_t from, to;
    std::vector<std::int64_t> expected;  // per new frame: the cel, 0 a new blank, -1 nothing
  };
  const Case cases[] = {
      {6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, 1, 4, {1, 3, 4, 5, 2, 6}},
      {6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, 4, 1, {1, 5, 2, 3, 4, 6}},
      {5, {{0, 7}}, 0, 3, {7, 7, 7, 7, 7}},
      {5, {{2, 7}}, 2, 0, {7, 0, 0, 7, 7}},
      {8, {{4, 7}}, 6, 1, {-1, 7, 0, 0, 0, 7, 7, 7}},
      {5, {{0, 7}, {1, 8}}, 0, 3, {8, 8, 8, 7, 8}},
  };
  for (const Case& c : cases) {
    Timeline t = with_frames(c.frames);
    for (const auto& [frame, cel] : c.keys) key(t, 1, frame, cel);
    t.next_cel_id = 100;
    t.active_frame = c.from;
    move_frame(t, c.from, c.to);
    EXPECT_EQ(shown(t, 1, 100), c.expected) << c.from << " -> " << c.to;
    EXPECT_EQ(t.active_frame, c.to);
    for (const CelExposure& e : t.exposures) EXPECT_NE(find_cel(t, e.cel_id), nullptr);
  }
  Timeline t = with_frames(10);
  t.camera.channels[0][9] = {1.0f, 1};
  t.camera.channels[0][4] = {2.0f, 1};
  t.active_frame = 3;
  move_frame(t, 2, 5);
  EXPECT_TRUE(t.camera.channels[0].contains(9));
  EXPECT_TRUE(t.camera.channels[0].contains(3));
  EXPECT_EQ(t.active_frame, 2u);
}

TEST(TimelineOps, NextPlaybackFrameByMode) {
  struct Case {
    PlaybackMode mode;
    std::uint32_t frames, at;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    std::vector<std::optional<std::uint32_t>> steps;
  };
  const Case cases[] = {
      {PlaybackMode::Loop, 3, 0, {}, {1, 2, 0, 1}},
      {PlaybackMode::Loop, 10, 0, {{2, 4}}, {3, 4, 2}},
      {PlaybackMode::PingPong, 3, 0, {}, {1, 2, 1, 0, 1}},
      {PlaybackMode::PingPong, 5, 3, {{3, 3}}, {3, 3, 3}},
      {PlaybackMode::Once, 3, 1, {}, {2, std::nullopt}},
  };
  for (const Case& c : cases) {
    Timeline t = with_frames(c.frames);
    t.loop_mode = static_cast<std::uint8_t>(c.mode);
    t.active_frame = c.at;
    t.play_range = c.range;
    t.playing = true;
    for (const auto& want : c.steps) {
      const auto got = next_playback_frame(t);
      ASSERT_EQ(got, want);
      if (got) t.active_frame = *got;
    }
    EXPECT_EQ(t.playing, c.steps.back().has_value());
  }
  Timeline one = with_frames(1);
  one.playing = true;
  EXPECT_FALSE(next_playback_frame(one));
  EXPECT_FALSE(one.playing);
}

TEST(TimelineOps, TransformParentChainsStayAcyclicAndShort) {
  Timeline t;
  for (std::uint64_t l = 2; l <= 8; ++l) EXPECT_TRUE(set_transform_parent(t, l, l - 1));  // 8 layers
  EXPECT_EQ(transform_parent_chain(t, 8).size(), 7u);
  EXPECT_FALSE(set_transform_parent(t, 9, 8));   // below the chain
  EXPECT_FALSE(set_transform_parent(t, 1, 20));  // above it
  EXPECT_FALSE(set_transform_parent(t, 3, 6));   // onto its own descendant
  EXPECT_FALSE(set_transform_parent(t, 4, 4));
  EXPECT_TRUE(set_transform_parent(t, 8, std::nullopt));
  EXPECT_TRUE(set_transform_parent(t, 9, 7));
}

TEST(TimelineOps, TagsAndHoldLengths) {
  Timeline t = with_frames(10);
  set_frame_tag(t, 3, 2);
  set_frame_tag(t, 3, 4);
  EXPECT_EQ(frame_tag(t, 3), 4);
  for (const std::uint8_t off : {0, 7}) {
    set_frame_tag(t, 3, off);
    EXPECT_FALSE(frame_tag(t, 3));
    set_frame_tag(t, 3, 1);
  }
  key(t, 1, 0, 1);
  key(t, 1, 2, 2);
  key(t, 1, 5, 3);
  EXPECT_TRUE(set_hold_length(t, 1, 0, 9));  // stops one frame before the drawing after next
  EXPECT_EQ(exposures_of_layer(t, 1), (Keys{{0, 1}, {4, 2}, {5, 3}}));
  EXPECT_TRUE(set_hold_length(t, 1, 0, 0));  // 0 counts as 1
  EXPECT_EQ(exposures_of_layer(t, 1), (Keys{{0, 1}, {1, 2}, {5, 3}}));
  EXPECT_TRUE(set_hold_length(t, 1, 1, 40));  // the last drawing can go up to the last frame
  EXPECT_EQ(exposures_of_layer(t, 1), (Keys{{0, 1}, {1, 2}, {9, 3}}));
  EXPECT_FALSE(set_hold_length(t, 1, 9, 2));  // the layer's last drawing
  EXPECT_FALSE(set_hold_length(t, 1, 3, 2));  // not a key
}

}  // namespace
}  // namespace quoril
