// Key tracks read from a stored document: values held to their channels' ranges, the
// per-channel lists replacing what the combined keys gave for the targets they name, and
// tracks left without keys dropped.
#include "animation/timeline_load.h"

#include <gtest/gtest.h>

#include <limits>

namespace quoril {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(TimelineLoad, CombinedKeysAreHeldToTheirRanges) {
  Timeline t;
  const StoredCameraKey camera[] = {{3, {9, kNan}, 100, kNan, 5}, {3, {0.2f, 0.3f}, 2, 1, 7}, {1, {0, 0}, 0.01f, 7, 5}};
  load_camera_keys(t, camera);
  const auto& c = t.camera.channels;
  // A later key at a frame replaces an earlier one; a byte above 5 reads as Linear.
  EXPECT_EQ(c[0].at(3), (ChannelKey{0.2f, KeyInterpolation::Linear}));
  EXPECT_EQ(c[2].at(1), (ChannelKey{0.05f, KeyInterpolation::Exponential}));  // zoom keeps Exponential
  EXPECT_EQ(c[0].at(1).interpolation, KeyInterpolation::Linear);          // the centre does not
  EXPECT_EQ(c[3].at(1).value, 7);                  // rotation is not clamped

  const StoredLayerTrack tracks[] = {
      {1, {0.2f, 0.8f}, {}},  // no keys: no track, and its pivot goes with it
      {2, {kNan, 9}, {{4, {-9, kNan}, 2, 2, 10, 3, 5}, {0, {0.1f, 0.1f}, 100, 100, kNan, kNan, 2}}},
      {2, {0.25f, 0.75f}, {{6, {0, 0}, 1, 1, 0, 1, 1}}},
  };
  load_layer_key_tracks(t, tracks);
  EXPECT_FALSE(t.transform_tracks.contains(1));
  const LayerKeyTrack& track = t.transform_tracks.at(2);
  EXPECT_EQ(track.pivot, (std::array<float, 2>{0.25f, 0.75f}));  // the second record's pivot
  EXPECT_EQ(track.channels[0].at(4), (ChannelKey{-4, KeyInterpolation::Linear}));
  EXPECT_EQ(track.channels[1].at(4).value, 0);
  EXPECT_EQ(track.channels[2].at(4), (ChannelKey{2, KeyInterpolation::Exponential}));
  EXPECT_EQ(track.channels[3].at(4), (ChannelKey{2, KeyInterpolation::Exponential}));
  EXPECT_EQ(track.channels[4].at(4).value, 10);
  EXPECT_EQ(track.channels[5].at(4).value, 1);
  EXPECT_EQ(track.channels[2].at(0).value, 64);
  EXPECT_EQ(track.channels[4].at(0).value, 0);
  EXPECT_EQ(track.channels[5].at(0).value, 1);
  EXPECT_EQ(track.channels[0].size(), 3u);
}

TEST(TimelineLoad, ChannelListsReplaceWhatTheCombinedKeysGave) {
  Timeline t;
  const StoredLayerTrack tracks[] = {{2, {0.5f, 0.5f}, {{0, {0.1f, 0.1f}, 2, 2, 0.3f, 0.5f, 1}}},
                                     {3, {0.5f, 0.5f}, {{0, {0.1f, 0.1f}, 2, 2, 0.3f, 0.5f, 1}}}};
  load_layer_key_tracks(t, tracks);
  const StoredCameraKey camera[] = {{0, {0.5f, 0.5f}, 2, 0, 1}};
  load_camera_keys(t, camera);
  t.channel_tracks[5] = {ChannelTrack{ChannelType::Contrast, {{0, {0.5f, KeyInterpolation::Linear}}}}};
  const StoredChannelTrack lists[] = {
      {2, 4, {{9, 1.5f, 5}, {2, 0.5f, 1}}},      // layer 2: only these rotation keys stay
      {3, 0, {}},                                // layer 3: emptied, so its track goes
      {5, 12, {{0, 30, 1}}},                     // layer 5: clears its earlier channels first
      {5, 14, {{0, 2, 5}}},                      // a second adjustment type adds a track
      {kCameraKeyTarget, 8, {{4, 100, 5}}},      // the camera: zoom replaced, others emptied
      {5, 30, {{0, 1, 1}}},                      // unknown type: dropped
  };
  load_channel_keys(t, lists);
  const LayerKeyTrack& two = t.transform_tracks.at(2);
  EXPECT_EQ(two.channels[4], (KeyChannel{{2, {0.5f, KeyInterpolation::Linear}}, {9, {1.5f, KeyInterpolation::Linear}}}));
  for (std::size_t c : {0, 1, 2, 3, 5}) EXPECT_TRUE(two.channels[c].empty()) << c;
  EXPECT_FALSE(t.transform_tracks.contains(3));
  const auto& five = t.channel_tracks.at(5);
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five[0].channel_type, ChannelType::Exposure);
  EXPECT_EQ(five[0].keys.at(0).value, 20);  // exposure held to -20..20
  EXPECT_EQ(five[1].keys.at(0), (ChannelKey{2, KeyInterpolation::Exponential}));
  EXPECT_TRUE(t.camera.channels[0].empty());
  EXPECT_EQ(t.camera.channels[2], (KeyChannel{{4, {64, KeyInterpolation::Exponential}}}));
}

// Files of earlier builds name the camera's lists with target 0.
TEST(TimelineLoad, EarlierCameraListsStillOpen) {
  Timeline t;
  const StoredChannelTrack lists[] = {{0, 6, {{1, 0.25f, 1}}}, {0, 7, {{1, 0.75f, 1}}}};
  load_channel_keys(t, lists);
  EXPECT_EQ(t.camera.channels[0].at(1).value, 0.25f);
  EXPECT_EQ(t.camera.channels[1].at(1).value, 0.75f);
  EXPECT_TRUE(t.transform_tracks.empty());
}

}  // namespace
}  // namespace quoril
