// Single-key edits: which are refused (and so push no undo step), and what the accepted
// ones leave in the tracks.
#include "animation/key_edits.h"

#include <gtest/gtest.h>

#include <limits>

#include "animation/timeline_ops.h"

namespace quoril {
namespace {

// Shared starting point: layer 1 has keys at frame 3 on channels 0 and 2, layer 2 has one key at
// frame 4, and the camera has one at frame 6. Several tests below delete these keys down to the
// last one, so an extra key here would change what they prove.
Timeline keyed() {
  Timeline t;
  t.frame_count = 10;
  t.transform_tracks[1].channels[0][3] = ChannelKey{0.2f, KeyInterpolation::Linear};
  t.transform_tracks[1].channels[2][3] = ChannelKey{2, KeyInterpolation::Linear};
  t.transform_tracks[1].pivot = {0.1f, 0.9f};
  // Type 20 is not one of the fixed transform channels, so its keys live in channel_tracks rather
  // than transform_tracks; channel_track_mut makes the track when the layer has none.
  channel_track_mut(t, 2, 20)[4] = ChannelKey{1.5f, KeyInterpolation::Linear};
  // The camera's array starts at type 6, so channels[2] is what the tests address as type 8.
  t.camera.channels[2][6] = ChannelKey{2, KeyInterpolation::Smooth};
  return t;
}

// The timeline is const: these checks only answer whether an edit would be taken, and a refusal
// leaves nothing to roll back.
TEST(KeyEdits, RefusedEditsAreToldApartBeforeAnySnapshot) {
  const Timeline t = keyed();
  using O = KeyOwner;
  // True in the bool means the check answered as the row expects, not that the edit was accepted;
  // rows about refusals are negated in the table.
  struct Case {
    const char* what;
    bool accepted;
  };
  // The last argument of the interpolation checks is the raw number: 1 is Linear, 2 Smooth, 5
  // Exponential, and 6 is past the known ones. Exponential depends on the channel, so 5 is refused
  // on channel 0 but taken on channel 2 and on type 20.
  const Case cases[] = {
      {"layer key", channel_key_deletable(t, O::Layer, 1, 0, 3)},
      {"no key at the frame", !channel_key_deletable(t, O::Layer, 1, 0, 4)},
      {"a layer has no camera channel", !channel_key_deletable(t, O::Layer, 1, 8, 6)},
      {"the camera has no type 5 or 10", !channel_key_deletable(t, O::Camera, 0, 5, 6) && !channel_key_deletable(t, O::Camera, 0, 10, 6)},
      {"exponential on position", !channel_key_interpolation_settable(t, O::Layer, 1, 0, 3, 5)},
      {"exponential on scale", channel_key_interpolation_settable(t, O::Layer, 1, 2, 3, 5)},
      {"exponential on levels gamma", channel_key_interpolation_settable(t, O::Layer, 2, 20, 4, 5)},
      {"the interpolation it has", !channel_key_interpolation_settable(t, O::Layer, 1, 0, 3, 1)},
      {"an unknown interpolation", !channel_key_interpolation_settable(t, O::Layer, 1, 0, 3, 6)},
      {"camera key at a zoom key", camera_key_interpolation_settable(t, 6, 1)},
      {"camera key as it is", !camera_key_interpolation_settable(t, 6, 2)},
      {"no camera key there", !camera_key_interpolation_settable(t, 5, 1)},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.accepted) << c.what;
  Timeline one = keyed();
  // The keys stay in their maps and only the frame count drops, so the two refusals below come
  // from the timeline having a single frame.
  one.frame_count = 1;
  EXPECT_FALSE(channel_key_deletable(one, O::Layer, 1, 0, 3));
  EXPECT_FALSE(camera_key_interpolation_settable(one, 6, 1));
}

TEST(KeyEdits, DeletingTheLastKeysDropsTheirTracks) {
  Timeline t = keyed();
  // Channel 0 is now empty, but the key on channel 2 keeps the whole track alive. Once that one
  // goes too, the track is erased, even though a pivot was set on it.
  delete_channel_key(t, KeyOwner::Layer, 1, 0, 3);
  EXPECT_TRUE(t.transform_tracks.contains(1));
  delete_channel_key(t, KeyOwner::Layer, 1, 2, 3);
  EXPECT_FALSE(t.transform_tracks.contains(1));
  delete_channel_key(t, KeyOwner::Layer, 2, 20, 4);
  EXPECT_FALSE(t.channel_tracks.contains(2));
  // The camera is a plain member of the timeline, not a map entry, so losing its last key only
  // empties the channel.
  delete_channel_key(t, KeyOwner::Camera, 0, 8, 6);
  EXPECT_TRUE(t.camera.channels[2].empty());
}

TEST(KeyEdits, CameraKeyInterpolationKeysEveryChannel) {
  Timeline t = keyed();
  t.camera.channels[0][0] = ChannelKey{0.0f, KeyInterpolation::Linear};
  // With 0 at frame 0 and 1.2 at frame 12, frame 6 is halfway and shows 0.6. The key at 12 lies
  // past the last frame, 9, and still takes part in the interpolation.
  t.camera.channels[0][12] = ChannelKey{1.2f, KeyInterpolation::Linear};
  // One request for Exponential gives mixed results: channels that cannot take it are keyed
  // Linear, while the existing zoom key keeps its value 2 and changes from Smooth to Exponential.
  set_camera_key_interpolation(t, 6, 5);
  EXPECT_EQ(t.camera.channels[0].at(6), (ChannelKey{0.6f, KeyInterpolation::Linear}));   // the value it showed there
  EXPECT_EQ(t.camera.channels[1].at(6), (ChannelKey{0.5f, KeyInterpolation::Linear}));   // an empty channel's default
  EXPECT_EQ(t.camera.channels[2].at(6), (ChannelKey{2, KeyInterpolation::Exponential}));      // zoom keeps Exponential
  EXPECT_EQ(t.camera.channels[3].at(6), (ChannelKey{0, KeyInterpolation::Linear}));
  // Linear on centre X and Exponential on zoom already read as Exponential.
  EXPECT_FALSE(camera_key_interpolation_settable(t, 6, 5));
  set_channel_key_interpolation(t, KeyOwner::Layer, 1, 2, 3, 5);
  EXPECT_EQ(t.transform_tracks.at(1).channels[2].at(3).interpolation, KeyInterpolation::Exponential);
}

TEST(KeyEdits, WholeLayerAndCameraKeys) {
  Timeline t = keyed();
  // A key on one channel only: asking for an interpolation keys all six with their values.
  t.transform_tracks[1].channels[4][8] = ChannelKey{1.0f, KeyInterpolation::Smooth};
  // The only key at frame 8 is already Smooth, so asking for Smooth is refused even though the
  // other channels have no key there.
  EXPECT_FALSE(layer_key_interpolation_settable(t, 1, 8, 2));
  ASSERT_TRUE(layer_key_interpolation_settable(t, 1, 8, 5));
  set_layer_key_interpolation(t, 1, 8, 5);
  const LayerKeyTrack& track = t.transform_tracks.at(1);
  // ASSERT rather than EXPECT, because the at(8) lookups below would throw on a channel that was
  // left without a key.
  for (std::size_t c = 0; c < kKeyTrackChannels; ++c) ASSERT_TRUE(track.channels[c].contains(8)) << c;
  // Channels 0 and 2 had their last key at frame 3, so at frame 8 they still show 0.2 and 2, and
  // those values are what gets keyed.
  EXPECT_EQ(track.channels[0].at(8), (ChannelKey{0.2f, KeyInterpolation::Linear}));
  EXPECT_EQ(track.channels[2].at(8), (ChannelKey{2, KeyInterpolation::Exponential}));
  EXPECT_EQ(track.channels[4].at(8), (ChannelKey{1, KeyInterpolation::Linear}));
  EXPECT_FALSE(layer_key_interpolation_settable(t, 1, 8, 5)) << "it reads as Exponential now";

  // The pivot is limited, not refused: 9 is cut to 4, while -0.25 is inside the range and stays.
  set_layer_pivot(t, 1, 9, -0.25f);
  EXPECT_EQ(t.transform_tracks.at(1).pivot, (std::array<float, 2>{4, -0.25f}));
  EXPECT_FALSE(layer_pivot_settable(t, 3)) << "no keyed track";

  // Moves stay on their channel, replace a key at the target and stay inside the timeline.
  EXPECT_FALSE(channel_key_movable(t, KeyOwner::Layer, 1, 0, 3, 10));
  // Frame 10 is one past the end of a ten-frame timeline, a move onto the key's own frame changes
  // nothing, and type 2 is a layer channel the camera does not have.
  EXPECT_FALSE(channel_key_movable(t, KeyOwner::Layer, 1, 0, 3, 3));
  EXPECT_FALSE(channel_key_movable(t, KeyOwner::Camera, 0, 2, 6, 9));
  move_channel_key(t, KeyOwner::Layer, 1, 0, 3, 8);
  // Comparing the whole map shows both halves of the move: frame 3 is gone, and frame 8 holds one
  // key although it had one before.
  EXPECT_EQ(t.transform_tracks.at(1).channels[0], (KeyChannel{{8, {0.2f, KeyInterpolation::Linear}}}));
  move_channel_key(t, KeyOwner::Camera, 0, 8, 6, 9);
  EXPECT_EQ(t.camera.channels[2], (KeyChannel{{9, {2, KeyInterpolation::Smooth}}}));

  // Deleting every key of the layer leaves its parent link in place.
  ASSERT_TRUE(set_transform_parent(t, 1, 2));
  // Channel 2 still has its key at frame 3, since the move above took only channel 0; both frames
  // must be cleared before the track disappears.
  for (std::uint32_t f : {3u, 8u}) delete_layer_key(t, 1, f);
  EXPECT_FALSE(t.transform_tracks.contains(1));
  EXPECT_EQ(transform_parent_chain(t, 1), std::vector<std::uint64_t>{2});
  EXPECT_TRUE(camera_key_deletable(t, 9));
  delete_camera_key(t, 9);
  EXPECT_FALSE(camera_has_key_at(t, 9));
}

TEST(KeyEdits, PlacedKeysHoldThePoseShownThere) {
  Timeline t;
  t.frame_count = 20;
  ASSERT_TRUE(add_layer_key(t, 5, 4));  // a layer at rest
  for (std::size_t c = 0; c < kKeyTrackChannels; ++c)
    EXPECT_EQ(t.transform_tracks.at(5).channels[c].at(4), (ChannelKey{channel_default(std::uint8_t(c)), KeyInterpolation::Linear})) << c;
  // Between an Exponential scale key and the next: the scales keep Exponential.
  t.transform_tracks[6].channels[2] = {{0, {1, KeyInterpolation::Exponential}}, {10, {4, KeyInterpolation::Linear}}};
  t.transform_tracks[6].channels[3] = {{0, {1, KeyInterpolation::Exponential}}, {10, {4, KeyInterpolation::Linear}}};
  // Halfway between 1 and 4 an Exponential curve gives 1 * 4^0.5 = 2, where Linear would give 2.5,
  // so the expected 2 also proves which curve was sampled. Channels without keys get their
  // defaults as Linear.
  ASSERT_TRUE(add_layer_key(t, 6, 5));
  const LayerKeyTrack& six = t.transform_tracks.at(6);
  EXPECT_EQ(six.channels[2].at(5), (ChannelKey{2, KeyInterpolation::Exponential}));
  EXPECT_EQ(six.channels[0].at(5), (ChannelKey{0, KeyInterpolation::Linear}));
  EXPECT_EQ(six.channels[5].at(5), (ChannelKey{1, KeyInterpolation::Linear}));
  // Moving onto a frame where only opacity is keyed replaces that key and leaves the rest.
  t.transform_tracks[6].channels[5][12] = ChannelKey{0.3f, KeyInterpolation::Linear};
  EXPECT_FALSE(layer_key_movable(t, 6, 5, 5));
  // Frame 7 has no key to move, so the free target does not matter.
  EXPECT_FALSE(layer_key_movable(t, 6, 7, 12));
  move_layer_key(t, 6, 5, 12);
  EXPECT_EQ(t.transform_tracks.at(6).channels[5].at(12), (ChannelKey{1, KeyInterpolation::Linear}));
  EXPECT_FALSE(t.transform_tracks.at(6).channels[0].contains(5));

  // The result has three states: true for the first camera key, false for a later one that was
  // still added, and empty when no key could be placed.
  EXPECT_EQ(add_camera_key(t, 3), std::optional<bool>(true)) << "the first camera key";
  EXPECT_EQ(add_camera_key(t, 8), std::optional<bool>(false));
  EXPECT_EQ(t.camera.channels[2].at(8), (ChannelKey{1, KeyInterpolation::Linear}));
  move_camera_key(t, 8, 9);
  EXPECT_TRUE(camera_has_key_at(t, 9));
  EXPECT_FALSE(camera_has_key_at(t, 8));

  // A default timeline has one frame, and neither a layer nor the camera can be keyed on it. For
  // the camera, EXPECT_FALSE tests for an empty optional, not for a contained false.
  Timeline one;
  EXPECT_FALSE(add_layer_key(one, 5, 0));
  EXPECT_FALSE(add_camera_key(one, 0));
}

TEST(KeyEdits, ChannelValuesKeepOrTakeTheirInterpolation) {
  Timeline t;
  t.frame_count = 10;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN is replaced by the channel's default, here 1, so it never reaches the track. The
  // returned number is the frame the key landed on.
  EXPECT_EQ(set_channel_key(t, KeyOwner::Layer, 1, 5, 3, nan), std::optional<std::uint32_t>(3));
  EXPECT_EQ(t.transform_tracks.at(1).channels[5].at(3), (ChannelKey{1, KeyInterpolation::Linear}));
  // Both arguments are limited: frame 50 becomes the last frame, 9, and the value 100 becomes 64.
  // Callers need the returned frame, as it can differ from the one they asked for.
  EXPECT_EQ(set_channel_key(t, KeyOwner::Camera, 0, 8, 50, 100), std::optional<std::uint32_t>(9)) << "past the end";
  EXPECT_EQ(t.camera.channels[2].at(9).value, 64);
  EXPECT_FALSE(set_channel_key(t, KeyOwner::Layer, 1, 7, 3, 0.5f));
  EXPECT_FALSE(set_channel_key(t, KeyOwner::Camera, 0, 5, 3, 0.5f));
  EXPECT_TRUE(set_channel_key(t, KeyOwner::Camera, 0, 7, 3, 0.25f));
  EXPECT_EQ(t.camera.channels[1].at(3).value, 0.25f);
  // A key between two takes the earlier one's interpolation; a changed key keeps its own.
  t.transform_tracks[1].channels[0] = {{2, {0, KeyInterpolation::EaseIn}}, {8, {1, KeyInterpolation::Exponential}}};
  set_channel_key(t, KeyOwner::Layer, 1, 0, 5, 0.5f);
  EXPECT_EQ(t.transform_tracks.at(1).channels[0].at(5).interpolation, KeyInterpolation::EaseIn);
  set_channel_key(t, KeyOwner::Layer, 1, 0, 8, 0.7f);
  EXPECT_EQ(t.transform_tracks.at(1).channels[0].at(8), (ChannelKey{0.7f, KeyInterpolation::Exponential}));
  // No key comes before frame 0, so there is nothing to inherit and the new key is Linear; the
  // EaseIn key after it has no say.
  set_channel_key(t, KeyOwner::Layer, 1, 0, 0, 0.1f);
  EXPECT_EQ(t.transform_tracks.at(1).channels[0].at(0).interpolation, KeyInterpolation::Linear);
  // Layer 4 had no track for type 24, so the call creates one, and 300 is cut to that channel's
  // upper limit of 255.
  set_channel_key(t, KeyOwner::Layer, 4, 24, 1, 300);
  EXPECT_EQ(t.channel_tracks.at(4).front().keys.at(1).value, 255);
}

TEST(KeyEdits, EachOwnerOffersItsOwnChannels) {
  constexpr std::uint16_t kLevels = 0, kPosterize = 4;
  struct Case {
    KeyOwner owner;
    std::uint8_t type;
    std::optional<std::uint16_t> adjustment;
    bool offered;
  };
  // The transform types, such as 0 and 5, are offered with or without an adjustment. Higher types
  // need the matching one: 18 goes with Levels and 24 with Posterize. On the camera an adjustment
  // opens nothing.
  const Case cases[] = {
      {KeyOwner::Layer, 5, std::nullopt, true},     {KeyOwner::Layer, 7, std::nullopt, false},
      {KeyOwner::Layer, 18, std::nullopt, false},   {KeyOwner::Layer, 18, kPosterize, false},
      {KeyOwner::Layer, 24, kPosterize, true},      {KeyOwner::Layer, 18, kLevels, true},
      {KeyOwner::Layer, 0, kPosterize, true},       {KeyOwner::Layer, 25, kLevels, false},
      {KeyOwner::Camera, 7, std::nullopt, true},    {KeyOwner::Camera, 5, std::nullopt, false},
      {KeyOwner::Camera, 24, kPosterize, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(owner_offers_channel(c.owner, c.type, c.adjustment), c.offered)
        << "owner " << int(c.owner) << ", type " << int(c.type);
}

// A drag keys the frame once with what it showed, then writes the dragged values held to
// their ranges, keeping the key's interpolation.
TEST(KeyEdits, LiveEditsWriteIntoTheSeededKey) {
  Timeline t;
  t.frame_count = 10;
  // Writing values never creates a key: without one at the frame the call returns false, so
  // add_layer_key has to run first.
  EXPECT_FALSE(write_layer_key_values(t, 3, 2, TrackSample{}));
  ASSERT_TRUE(add_layer_key(t, 3, 2));
  t.transform_tracks[3].channels[2][2].interpolation = KeyInterpolation::Exponential;
  // Each channel has its own limits: 9 is cut to 4 on channel 0, 100 to 64 on channel 2 and 3 to 1
  // on channel 5, while 20 passes unchanged on channel 4.
  ASSERT_TRUE(write_layer_key_values(t, 3, 2, TrackSample{9, -0.5f, 100, 0.01f, 20, 3, 1}));
  const LayerKeyTrack& track = t.transform_tracks.at(3);
  EXPECT_EQ(track.channels[0].at(2), (ChannelKey{4, KeyInterpolation::Linear}));
  EXPECT_EQ(track.channels[1].at(2), (ChannelKey{-0.5f, KeyInterpolation::Linear}));
  EXPECT_EQ(track.channels[2].at(2), (ChannelKey{64, KeyInterpolation::Exponential}));
  EXPECT_EQ(track.channels[3].at(2), (ChannelKey{0.05f, KeyInterpolation::Exponential}));
  EXPECT_EQ(track.channels[4].at(2), (ChannelKey{20, KeyInterpolation::Linear}));
  EXPECT_EQ(track.channels[5].at(2), (ChannelKey{1, KeyInterpolation::Linear}));
  EXPECT_FALSE(write_camera_key_values(t, 2, CameraSample{}));
  ASSERT_TRUE(add_camera_key(t, 2));
  // The camera centre is not limited the way a layer's position is, so 7 stays 7, but a zoom of 0
  // is raised to 0.05.
  ASSERT_TRUE(write_camera_key_values(t, 2, CameraSample{7, -6, 0, 9, 1}));
  EXPECT_EQ(t.camera.channels[0].at(2).value, 7) << "the live edit leaves the centre as given";
  EXPECT_EQ(t.camera.channels[2].at(2).value, 0.05f);
}

}  // namespace
}  // namespace quoril
