// Single-key edits: which are refused (and so push no undo step), and what the accepted
// ones leave in the tracks.
#include "animation/key_edits.h"

#include <gtest/gtest.h>

#include "animation/timeline_ops.h"

namespace quoril {
namespace {

Timeline keyed() {
  Timeline t;
  t.frame_count = 10;
  t.layer_tracks[1].channels[0][3] = TimelineKey{0.2f, 1};
  t.layer_tracks[1].channels[2][3] = TimelineKey{2, 1};
  t.layer_pivots[1] = {0.1f, 0.9f};
  channel_track_mut(t, 2, 20)[4] = TimelineKey{1.5f, 1};
  t.camera.channels[2][6] = TimelineKey{2, 2};
  return t;
}

TEST(KeyEdits, RefusedEditsAreToldApartBeforeAnySnapshot) {
  const Timeline t = keyed();
  using O = KeyOwner;
  struct Case {
    const char* what;
    bool accepted;
  };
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
  one.frame_count = 1;
  EXPECT_FALSE(channel_key_deletable(one, O::Layer, 1, 0, 3));
  EXPECT_FALSE(camera_key_interpolation_settable(one, 6, 1));
}

TEST(KeyEdits, DeletingTheLastKeysDropsTheirTracks) {
  Timeline t = keyed();
  delete_channel_key(t, KeyOwner::Layer, 1, 0, 3);
  EXPECT_TRUE(t.layer_tracks.contains(1));
  delete_channel_key(t, KeyOwner::Layer, 1, 2, 3);
  EXPECT_FALSE(t.layer_tracks.contains(1));
  EXPECT_FALSE(t.layer_pivots.contains(1)) << "the pivot goes with the track";
  delete_channel_key(t, KeyOwner::Layer, 2, 20, 4);
  EXPECT_FALSE(t.property_channels.contains(2));
  delete_channel_key(t, KeyOwner::Camera, 0, 8, 6);
  EXPECT_TRUE(t.camera.channels[2].empty());
}

TEST(KeyEdits, CameraKeyInterpolationKeysEveryChannel) {
  Timeline t = keyed();
  t.camera.channels[0][0] = TimelineKey{0.0f, 1};
  t.camera.channels[0][12] = TimelineKey{1.2f, 1};
  set_camera_key_interpolation(t, 6, 5);
  EXPECT_EQ(t.camera.channels[0].at(6), (TimelineKey{0.6f, 1}));   // the value it showed there
  EXPECT_EQ(t.camera.channels[1].at(6), (TimelineKey{0.5f, 1}));   // an empty channel's default
  EXPECT_EQ(t.camera.channels[2].at(6), (TimelineKey{2, 5}));      // zoom keeps Exponential
  EXPECT_EQ(t.camera.channels[3].at(6), (TimelineKey{0, 1}));
  // Linear on centre X and Exponential on zoom already read as Exponential.
  EXPECT_FALSE(camera_key_interpolation_settable(t, 6, 5));
  set_channel_key_interpolation(t, KeyOwner::Layer, 1, 2, 3, 5);
  EXPECT_EQ(t.layer_tracks.at(1).channels[2].at(3).interpolation, 5);
}

}  // namespace
}  // namespace quoril
