/*
 * Checks the timeline edits on Timeline values built in memory: exposure keys and cel lifetime,
 * inserting, deleting and moving frames, playback steps, parent links, key tracks and audio. The
 * helpers write keys and cels straight into the maps, past the functions under test, so
 * next_cel_id does not advance and a replaced cel is not removed. Results are read back as raw
 * keys or as what a layer shows frame by frame, because a key holds until the next one and
 * different keys can show the same thing. Deleting a range is also compared with a simple
 * one-frame-at-a-time model over random timelines.
 */
#include "animation/timeline_ops.h"
#include "animation/frame_cels.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>

#include "support/exposure_keys.h"

namespace quoril {
namespace {

using Keys = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Sets the frame count alone; the rest keeps the defaults, so the current frame is 0 and no layer
// has keys.
Timeline with_frames(std::uint32_t count) {
  Timeline t;
  t.frame_count = count;
  return t;
}

// Stores a one-tile cel beside the key, so that the key does not point at nothing. A cel that is
// already stored is kept, which lets one cel be keyed at several frames.
void key(Timeline& t, std::uint64_t layer, std::uint32_t frame, std::uint64_t cel) {
  t.exposures[layer][frame] = cel;
  t.cels.try_emplace(cel, TileGrid(1));
}

// What the layer shows on every frame, with a blank cel (made by a move) written as 0.
std::vector<std::int64_t> shown(const Timeline& t, std::uint64_t layer, std::uint64_t first_new_cel) {
  std::vector<std::int64_t> out;
  for (std::uint32_t f = 0; f < t.frame_count; ++f) {
    const auto c = cel_shown_at_frame(t, layer, f);
    // -1 stands for no drawing, as before a layer's first key. Ids from first_new_cel up are
    // chosen by the code under test, so they are folded into 0; cels keyed by hand must stay below
    // that bound, which is 100 in these tests.
    out.push_back(!c ? -1 : *c >= first_new_cel ? 0 : static_cast<std::int64_t>(*c));
  }
  return out;
}

// What a new, imported or non-animated document starts with: one frame at 12 per second,
// looping, onion skin off but preset, nothing keyed.
TEST(TimelineOps, TheDefaultTimeline) {
  const Timeline t;
  EXPECT_EQ(t.frame_count, 1u);
  EXPECT_EQ(t.current_frame, 0u);
  EXPECT_EQ(t.frame_rate, 12u);
  EXPECT_EQ(t.playback_mode, PlaybackMode::Loop);
  EXPECT_FALSE(t.playing);
  EXPECT_EQ(t.pingpong_direction, 1);
  EXPECT_EQ(t.next_cel_id, 1u);
  EXPECT_EQ(t.tiles_per_cel, 0u);
  EXPECT_EQ(t.onion, (OnionSettings{false, 1, 1, 0.45f, {1.0f, 0.28f, 0.28f}, {0.3f, 0.55f, 1.0f}}));
  EXPECT_FALSE(t.loop_range);
  EXPECT_FALSE(t.audio);
  EXPECT_TRUE(t.exposures.empty() && t.cels.empty() && t.tags.empty() && t.onion_markers.empty());
  EXPECT_TRUE(t.transform_tracks.empty() && t.channel_tracks.empty() && t.transform_parents.empty());
  for (const KeyChannel& c : t.camera.channels) EXPECT_TRUE(c.empty());
}

TEST(TimelineOps, ExposureKeysHoldUntilTheNextKey) {
  Timeline t = with_frames(6);
  key(t, 1, 0, 5);
  key(t, 1, 3, 7);
  key(t, 2, 2, 9);
  // Cel 5 holds over frames 0 to 2 and cel 7 from 3 to the end. Layer 2 shows nothing until its
  // first key at 2.
  EXPECT_EQ(shown(t, 1, 100), (std::vector<std::int64_t>{5, 5, 5, 7, 7, 7}));
  EXPECT_EQ(shown(t, 2, 100), (std::vector<std::int64_t>{-1, -1, 9, 9, 9, 9}));
  EXPECT_EQ(test::exposure_keys(t, 1), (Keys{{0, 5}, {3, 7}}));
  // A layer without keys gives a null pointer and not an empty map, so callers have to test for
  // it.
  EXPECT_EQ(exposures_of_layer(t, 3), nullptr);
}

TEST(TimelineOps, FreshCelIdsWrapAndSkipUsedIds) {
  Timeline t = with_frames(2);
  key(t, 1, 0, 1);
  // At its maximum the counter wraps instead of handing that value out. It then passes over 0 and
  // over 1, which is in use, gives 2 and is left at 3.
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
  // The two cels inserted above have one key apiece, so taking those keys out must empty cels as
  // well.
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
  t.camera.channels[2][2] = {2.0f, KeyInterpolation::Linear};
  t.transform_tracks[1].channels[0][3] = {0.5f, KeyInterpolation::Linear};
  t.onion_markers = {{OnionMarkerKind::Pinned, 2, 0.5f}, {OnionMarkerKind::Offset, 2, 0.5f}};
  // Keys from frame 2 on move up by one and earlier ones stay: cel 6 goes from 2 to 3, the second
  // tag from 2 to 3 and the transform key from 3 to 4.
  ASSERT_EQ(insert_frame_at(t, 2), 2u);
  EXPECT_EQ(t.frame_count, 5u);
  EXPECT_EQ(test::exposure_keys(t, 1), (Keys{{0, 5}, {3, 6}}));
  EXPECT_EQ(shown(t, 1, 100)[2], 5);  // the new frame continues the hold
  EXPECT_EQ(t.tags, (std::map<std::uint32_t, std::uint8_t>{{1, 3}, {3, 4}}));
  EXPECT_TRUE(t.camera.channels[2].contains(3));
  EXPECT_TRUE(t.transform_tracks[1].channels[0].contains(4));
  // A pinned marker names a frame and moves with it. An offset marker holds a distance, so its 2
  // stays although it equals the insertion point.
  EXPECT_EQ(t.onion_markers[0].value, 3);
  EXPECT_EQ(t.onion_markers[1].value, 2);
  EXPECT_EQ(insert_frame_at(t, 99), 5u);  // past the end: a new last frame
  // At the cap the insertion is refused and the count stays as it was.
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
    t.onion_markers = {{OnionMarkerKind::Pinned, 0, 0.5f}, {OnionMarkerKind::Pinned, 5, 0.5f},
                       {OnionMarkerKind::Offset, -2, 0.5f}};
    t.current_frame = 4;
    // Layer 2 has another key, so it loses the one at 0 together with cel 6, and its key at 3
    // moves to 2. Layer 1 keeps its only key, without which it would show nothing at all.
    delete_frames_at(t, 0, 1);
    EXPECT_EQ(t.frame_count, 5u);
    EXPECT_EQ(test::exposure_keys(t, 1), (Keys{{0, 5}}));
    EXPECT_EQ(test::exposure_keys(t, 2), (Keys{{2, 7}}));
    EXPECT_EQ(find_cel(t, 6), nullptr);
    EXPECT_EQ(t.tags, (std::map<std::uint32_t, std::uint8_t>{{3, 2}}));
    // The marker pinned to the deleted frame goes, the one at 5 moves to 4 and the offset is left
    // alone.
    ASSERT_EQ(t.onion_markers.size(), 2u);
    EXPECT_EQ(t.onion_markers[0].value, 4);
    EXPECT_EQ(t.onion_markers[1].kind, OnionMarkerKind::Offset);
    EXPECT_EQ(t.current_frame, 3u);
  }
  struct Case {
    std::uint32_t frames, first, last, left, active_before, active_after;
  };
  // The two ends may come in either order and both are deleted: 5 and 2 remove frames 2 to 5,
  // leaving 6 of 10 and moving the current frame from 9 to 5. In 8 to 30 the end is cut to 9, so
  // two frames go and the current one falls back to the new last frame, 7. Asking for the whole
  // timeline leaves one frame.
  for (const Case c : {Case{10, 5, 2, 6, 9, 5}, Case{10, 8, 30, 8, 9, 7}, Case{6, 0, 5, 1, 2, 0},
                       Case{1, 0, 0, 1, 0, 0}}) {
    Timeline t = with_frames(c.frames);
    t.current_frame = c.active_before;
    key(t, 1, c.frames - 1, 9);
    delete_frame_range(t, c.first, c.last);
    EXPECT_EQ(t.frame_count, c.left) << c.first << ".." << c.last;
    EXPECT_EQ(t.current_frame, c.active_after) << c.first << ".." << c.last;
  }
}

TEST(TimelineOps, MovingAFrameCarriesEveryLayersDrawing) {
  struct Case {
    std::uint32_t frames;
    Keys keys;
    std::uint32_t from, to;
    std::vector<std::int64_t> expected;  // per new frame: the cel, 0 a new blank, -1 nothing
  };
  // In the fourth case frames 0 and 1 are empty and 7 holds from 2. Moving frame 2 to the front
  // puts 7 before the empty frames, so they need a blank cel, or 7 would hold on across them.
  // Moving frame 6 to 1 in the fifth case needs blanks at 2 to 4 for the same reason, while frame
  // 0 stays without a key.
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
    // Sets the ids of blanks made by the move apart from the keyed cels, as shown() expects.
    t.next_cel_id = 100;
    t.current_frame = c.from;
    move_frame(t, c.from, c.to);
    EXPECT_EQ(shown(t, 1, 100), c.expected) << c.from << " -> " << c.to;
    EXPECT_EQ(t.current_frame, c.to);
    for (const auto& [layer, keys] : t.exposures)
      for (const auto& [frame, cel] : keys) EXPECT_NE(find_cel(t, cel), nullptr);
  }
  Timeline t = with_frames(10);
  t.camera.channels[0][9] = {1.0f, KeyInterpolation::Linear};
  t.camera.channels[0][4] = {2.0f, KeyInterpolation::Linear};
  t.current_frame = 3;
  // Frames 3 to 5 slide down to fill the gap, so the camera key at 4 goes to 3 and the current
  // frame from 3 to 2. The key at 9 lies outside the moved stretch and stays.
  move_frame(t, 2, 5);
  EXPECT_TRUE(t.camera.channels[0].contains(9));
  EXPECT_TRUE(t.camera.channels[0].contains(3));
  EXPECT_EQ(t.current_frame, 2u);
}

TEST(TimelineOps, NextPlaybackFrameByMode) {
  struct Case {
    PlaybackMode mode;
    std::uint32_t frames, at;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    std::vector<std::optional<std::uint32_t>> steps;
  };
  // Starting at 0, outside the range 2 to 4, the first step gives 3, one past the start of the
  // range. Ping-pong turns at the ends without showing them twice: 0, 1, 2, 1, 0. A range of one
  // frame keeps giving that frame, and Once gives no frame after the last.
  const Case cases[] = {
      {PlaybackMode::Loop, 3, 0, {}, {1, 2, 0, 1}},
      {PlaybackMode::Loop, 10, 0, {{2, 4}}, {3, 4, 2}},
      {PlaybackMode::PingPong, 3, 0, {}, {1, 2, 1, 0, 1}},
      {PlaybackMode::PingPong, 5, 3, {{3, 3}}, {3, 3, 3}},
      {PlaybackMode::Once, 3, 1, {}, {2, std::nullopt}},
  };
  for (const Case& c : cases) {
    Timeline t = with_frames(c.frames);
    t.playback_mode = c.mode;
    t.current_frame = c.at;
    t.loop_range = c.range;
    t.playing = true;
    for (const auto& want : c.steps) {
      const auto got = next_playback_frame(t);
      ASSERT_EQ(got, want);
      // next_playback_frame returns the frame and leaves storing it to the caller; without this
      // line the next step would start from the same place.
      if (got) t.current_frame = *got;
    }
    EXPECT_EQ(t.playing, c.steps.back().has_value());
  }
  // A timeline of one frame stops playing even in the default Loop mode, unlike a one-frame range
  // in a longer timeline.
  Timeline one = with_frames(1);
  one.playing = true;
  EXPECT_FALSE(next_playback_frame(one));
  EXPECT_FALSE(one.playing);
}

TEST(TimelineOps, TransformParentChainsStayAcyclicAndShort) {
  Timeline t;
  for (std::uint64_t l = 2; l <= 8; ++l) EXPECT_TRUE(set_transform_parent(t, l, l - 1));  // 8 layers
  // Layer 8 has 7 ancestors, which with itself makes the limit of 8. The length must be counted
  // through the descendants too: layer 1 under 20 has a short chain of its own, but would put nine
  // layers above one another.
  EXPECT_EQ(transform_parent_chain(t, 8).size(), 7u);
  EXPECT_FALSE(set_transform_parent(t, 9, 8));   // below the chain
  EXPECT_FALSE(set_transform_parent(t, 1, 20));  // above it
  EXPECT_FALSE(set_transform_parent(t, 3, 6));   // onto its own descendant
  EXPECT_FALSE(set_transform_parent(t, 4, 4));
  EXPECT_TRUE(set_transform_parent(t, 8, std::nullopt));
  // With layer 8 unlinked the chain ends at 7, so there is room for one more below it.
  EXPECT_TRUE(set_transform_parent(t, 9, 7));
}

TEST(TimelineOps, TagsAndHoldLengths) {
  Timeline t = with_frames(10);
  set_frame_tag(t, 3, 2);
  set_frame_tag(t, 3, 4);
  EXPECT_EQ(frame_tag(t, 3), 4);
  // 0 and 7 both clear the tag. It is set again at the end of the pass, so that the second value
  // has something to clear.
  for (const std::uint8_t off : {0, 7}) {
    set_frame_tag(t, 3, off);
    EXPECT_FALSE(frame_tag(t, 3));
    set_frame_tag(t, 3, 1);
  }
  key(t, 1, 0, 1);
  key(t, 1, 2, 2);
  key(t, 1, 5, 3);
  // A hold is lengthened by moving the next key, and the keys after that stay put. A length of 9
  // would take key 2 past the one at 5, so it stops at 4.
  EXPECT_TRUE(set_hold_length(t, 1, 0, 9));  // stops one frame before the drawing after next
  EXPECT_EQ(test::exposure_keys(t, 1), (Keys{{0, 1}, {4, 2}, {5, 3}}));
  EXPECT_TRUE(set_hold_length(t, 1, 0, 0));  // 0 counts as 1
  EXPECT_EQ(test::exposure_keys(t, 1), (Keys{{0, 1}, {1, 2}, {5, 3}}));
  EXPECT_TRUE(set_hold_length(t, 1, 1, 40));  // the last drawing can go up to the last frame
  EXPECT_EQ(test::exposure_keys(t, 1), (Keys{{0, 1}, {1, 2}, {9, 3}}));
  // There is no later key to move here, so the length cannot be set.
  EXPECT_FALSE(set_hold_length(t, 1, 9, 2));  // the layer's last drawing
  EXPECT_FALSE(set_hold_length(t, 1, 3, 2));  // not a key
}

// Deleting many frames at once gives what deleting them one at a time does: each frame's
// removal takes that frame's keys out and moves the later ones down, and from frame 0 a
// layer's only key at frame 0 stays.
TEST(TimelineOps, DeletingARangeMatchesDeletingItsFramesOneByOne) {
  using Map = std::map<std::uint32_t, std::uint64_t>;
  auto delete_one = [](std::map<std::uint64_t, Map>& layers, std::uint32_t lo) {
    for (auto& [layer, keys] : layers) {
      // Checked again at each single deletion, which matters for a range. With keys at 0 and 1,
      // deleting two frames from 0 first drops the key at 0 and moves the other there; as the only
      // key left, it then survives the second deletion.
      if (lo == 0 && keys.size() == 1 && keys.begin()->first == 0) continue;
      Map moved;
      for (const auto& [f, cel] : keys)
        if (f != lo) moved[f > lo ? f - 1 : f] = cel;
      keys = std::move(moved);
    }
  };
  // The fixed seed gives the same rounds on every run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(59);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t frames = 2 + rng() % 12;
    Timeline t = with_frames(frames);
    std::map<std::uint64_t, Map> want;
    std::uint64_t cel = 1;
    for (std::uint64_t layer = 1; layer <= 3; ++layer)
      for (std::uint32_t f = 0; f < frames; ++f)
        if (rng() % 3 == 0) {
          // Now and then the layer's first cel is used again, so that some cels have several keys
          // and must outlive the deletion of one of them.
          const std::uint64_t c = rng() % 4 == 0 && cel > 1 && !want[layer].empty() ? want[layer].begin()->second : cel++;
          key(t, layer, f, c);
          want[layer][f] = c;
        }
    KeyChannel channel;
    std::map<std::uint32_t, float> want_channel;
    for (std::uint32_t f = 0; f < frames; ++f)
      if (rng() % 2) {
        // The value records the frame the key started on, so a key that ends up on the wrong frame
        // can be told from its neighbours.
        channel[f] = ChannelKey{float(f), KeyInterpolation::Linear};
        want_channel[f] = float(f);
      }
    t.camera.channels[2] = channel;
    t.current_frame = rng() % frames;
    const std::uint32_t first = rng() % frames, count = 1 + rng() % frames;
    std::uint32_t active = t.current_frame, left = frames;
    // One frame has to remain, and a run that passes the end is moved back to fit. With 5 frames,
    // first 4 and count 3, n is 3 and lo is 2, so frames 2 to 4 go.
    const std::uint32_t n = std::min(count, frames - 1), lo = std::min(first, frames - n);
    for (std::uint32_t i = 0; i < n; ++i) {
      // The position stays at lo, because the later frames slide into it after each removal.
      delete_one(want, lo);
      std::map<std::uint32_t, float> moved;
      for (const auto& [f, v] : want_channel)
        if (f != lo) moved[f > lo ? f - 1 : f] = v;
      want_channel = std::move(moved);
      --left;
      // Deleting the current frame itself keeps its number, which then means the following frame,
      // cut to the last one. In the example above, a current frame of 4 goes to 3, then 2, then 1.
      if (lo < active) --active;
      active = std::min(active, left - 1);
    }
    delete_frames_at(t, first, count);
    ASSERT_EQ(t.frame_count, left);
    EXPECT_EQ(t.current_frame, active) << round;
    std::set<std::uint64_t> live;
    for (auto& [layer, keys] : want) {
      EXPECT_EQ(test::exposure_keys(t, layer), (Keys(keys.begin(), keys.end()))) << round << " layer " << layer;
      for (const auto& [f, c] : keys) live.insert(c);
    }
    std::set<std::uint64_t> stored;
    for (const auto& [id, pixels] : t.cels) stored.insert(id);
    // Equal sets catch both a cel left behind without a key and one removed while a key still
    // shows it.
    EXPECT_EQ(stored, live) << round;
    std::map<std::uint32_t, float> got_channel;
    for (const auto& [f, k] : t.camera.channels[2]) got_channel[f] = k.value;
    EXPECT_EQ(got_channel, want_channel) << round;
  }
}

TEST(TimelineOps, KeyTracksParentLinksAndAudio) {
  Timeline t;
  track_for_layer_mut(t, 4).channels[0][1] = ChannelKey{0.5f, KeyInterpolation::Linear};
  EXPECT_NE(keyed_track_for_layer(t, 4), nullptr);
  EXPECT_EQ(keyed_track_for_layer(t, 5), nullptr);
  remove_layer_track(t, 4);
  EXPECT_TRUE(t.transform_tracks.empty());

  // Adjustment channels: one track per type, in the order they were made; empty ones go.
  channel_track_mut(t, 7, 12)[0] = ChannelKey{1, KeyInterpolation::Linear};
  // Asking for a track creates it even if no key follows. Type 10 on layer 7 and type 11 on layer
  // 8 therefore stay empty until the pruning, which also drops layer 8's entry.
  channel_track_mut(t, 7, 10);
  channel_track_mut(t, 7, 12)[3] = ChannelKey{2, KeyInterpolation::Linear};
  channel_track_mut(t, 8, 11);
  ASSERT_EQ(t.channel_tracks.at(7).size(), 2u);
  EXPECT_EQ(t.channel_tracks.at(7)[0].keys.size(), 2u);
  prune_channel_tracks(t);
  ASSERT_EQ(t.channel_tracks.size(), 1u);
  EXPECT_EQ(t.channel_tracks.at(7).size(), 1u);

  // Links are replaced as a whole; a pair that would close a cycle is dropped.
  replace_parent_links(t, {{3, 1}, {2, 1}, {1, 3}, {5, 5}});
  // The pairs are child, then parent. 3 under 1 is taken first, so 1 under 3 would close a loop,
  // and 5 cannot be its own parent.
  EXPECT_EQ(sorted_parent_links(t), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 1}, {3, 1}}));
  // A chain of 8 layers holds; a ninth above or below it is refused.
  replace_parent_links(t, {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}});
  EXPECT_EQ(sorted_parent_links(t).size(), 7u);
  EXPECT_FALSE(set_transform_parent(t, 9, 8));
  EXPECT_FALSE(set_transform_parent(t, 1, 9));

  // The parent command's check: a no-op or a refused link is not offered for an undo step.
  EXPECT_FALSE(transform_parent_settable(t, 3, 2));  // already so
  EXPECT_TRUE(transform_parent_settable(t, 3, 1));
  EXPECT_FALSE(transform_parent_settable(t, 2, 8)) << "a cycle";
  EXPECT_TRUE(transform_parent_settable(t, 3, std::nullopt));
  EXPECT_FALSE(transform_parent_settable(t, 1, std::nullopt)) << "no link to clear";

  AudioTrack audio;
  audio.source = LinkedAudio{"/music/take.wav"};
  audio.gain = std::numeric_limits<float>::quiet_NaN();
  audio.trim_start = -3;
  // Values are put in range on the way in: a gain that is not a number becomes 1 and a negative
  // trim becomes 0.
  set_audio_track(t, audio);
  ASSERT_TRUE(t.audio);
  EXPECT_EQ(t.audio->gain, 1.0f);
  EXPECT_EQ(t.audio->trim_start, 0.0f);
  set_audio_track(t, std::nullopt);
  EXPECT_FALSE(t.audio);
}

TEST(TimelineOps, AudioValueEditsHoldTheTracksRanges) {
  Timeline t;
  EXPECT_FALSE(set_audio_gain(t, 0.5f)) << "no track";
  AudioTrack embedded;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  embedded.source = EmbeddedAudio{"take", bytes};
  set_audio_track(t, embedded);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::int64_t start, shift;
    float trim_start, trim_end, gain;
    std::int64_t want_start;
    float want_trim_start, want_trim_end, want_gain;
  };
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  // The start is held to a million frames either way and the gain to 0 to 2, while infinite or NaN
  // trims become 0. Adding the largest 64-bit value to 5 would overflow, so the shift has to be
  // limited before or while it is added.
  for (const Case& c : {Case{2'000'000, 0, -1, nan, nan, 1'000'000, 0, 0, 1}, Case{-5'000'000, 0, inf, 3.5f, 3, -1'000'000, 0, 3.5f, 2},
                        Case{999'990, 100, 0.25f, 0, -0.5f, 1'000'000, 0.25f, 0, 0}, Case{5, big, 1, 1, 1, 1'000'000, 1, 1, 1},
                        Case{-5, -big, 1, 1, 1, -1'000'000, 1, 1, 1}}) {
    ASSERT_TRUE(set_audio_start_frame(t, c.start));
    ASSERT_TRUE(shift_audio_start(t, c.shift));
    // Success here means that there is a track, not that something changed: the last two cases
    // pass the same trims and gain. Muting differs, and returns false when the state is already as
    // asked.
    ASSERT_TRUE(set_audio_trims(t, c.trim_start, c.trim_end));
    ASSERT_TRUE(set_audio_gain(t, c.gain));
    EXPECT_EQ(audio_start_frame(*t.audio), c.want_start) << c.start << " + " << c.shift;
    EXPECT_EQ(t.audio->trim_start, c.want_trim_start);
    EXPECT_EQ(t.audio->trim_end, c.want_trim_end);
    EXPECT_EQ(t.audio->gain, c.want_gain);
  }
  // This compares pointers, so it holds only if the edits kept the same buffer and did not copy
  // it.
  EXPECT_EQ(std::get<EmbeddedAudio>(t.audio->source).bytes, bytes) << "the bytes stay shared";
  EXPECT_TRUE(set_audio_muted(t, true));
  EXPECT_FALSE(set_audio_muted(t, true));
  EXPECT_TRUE(t.audio->muted);
}

}  // namespace
}  // namespace quoril
