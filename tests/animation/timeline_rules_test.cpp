/*
 * Exercises the limits that timeline data is held to, from two sides. The sanitize functions take
 * a whole value that may hold anything and repair it in place, while the marker commands change
 * one entry at a time and report whether it was added. Both sides share the same list limit of
 * eight and the same offset reach of twelve, but they differ on frame counts, which sanitizing
 * leaves alone and the setter clamps.
 */
#include "animation/timeline_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

using K = OnionMarkerKind;

TEST(TimelineRules, OnionMarkersKeepNonzeroOffsetsOnceEachUpToEight) {
  // Offset 0, offset 13 and the second entries for -12 and the previous key are dropped, so the
  // first of two duplicates wins. Three markers survive, the next five places go to offsets 1 to
  // 5, and 6 to 8 are cut.
  std::vector<OnionMarker> markers{
      {K::Offset, 0, 0.5f},          {K::Offset, 13, 0.5f},    {K::Offset, -12, 0.01f},
      {K::Offset, -12, 0.5f},        {K::PreviousKey, 0, 2.0f}, {K::PreviousKey, 0, 0.5f},
      {K::Pinned, 4, std::nanf("")}};
  for (std::int64_t v = 1; v <= 8; ++v) markers.push_back({K::Offset, v, 0.5f});
  sanitize_onion_markers(markers);
  ASSERT_EQ(markers.size(), 8u);
  EXPECT_EQ(markers[0], (OnionMarker{K::Offset, -12, 0.05f}));
  EXPECT_EQ(markers[1], (OnionMarker{K::PreviousKey, 0, 1.0f}));
  EXPECT_EQ(markers[2], (OnionMarker{K::Pinned, 4, 0.45f}));
  EXPECT_EQ(markers[7].value, 5);
}

TEST(TimelineRules, CameraAndAudioClamps) {
  LayerKeyTrack camera;
  // Each channel has its own range and its own fallback for NaN. Exponential survives only on
  // channel 2 here; on channel 0 it becomes Linear.
  camera.channels[0][0] = {9.0f, KeyInterpolation::Exponential};
  camera.channels[1][0] = {std::nanf(""), KeyInterpolation::Linear};
  camera.channels[2][0] = {100.0f, KeyInterpolation::Exponential};
  camera.channels[3][0] = {std::nanf(""), KeyInterpolation::Hold};
  sanitize_camera_track(camera);
  EXPECT_EQ(camera.channels[0][0], (ChannelKey{4.0f, KeyInterpolation::Linear}));
  EXPECT_EQ(camera.channels[1][0], (ChannelKey{0.5f, KeyInterpolation::Linear}));
  EXPECT_EQ(camera.channels[2][0], (ChannelKey{64.0f, KeyInterpolation::Exponential}));  // zoom keeps Exponential
  EXPECT_EQ(camera.channels[3][0], (ChannelKey{0.0f, KeyInterpolation::Hold}));

  AudioTrack audio;
  audio.start_frame = -5'000'000;
  audio.gain = std::nanf("");
  audio.trim_start = -1.0f;
  sanitize_audio_track(audio);
  EXPECT_EQ(audio.start_frame, -1'000'000);
  EXPECT_EQ(audio.gain, 1.0f);
  EXPECT_EQ(audio.trim_start, 0.0f);
}

TEST(TimelineRules, LoadedOnionRangeAndCelIds) {
  OnionSettings onion{true, 30, 2, 0.0f, {std::nanf(""), 2.0f, -1.0f}, {0.5f, 0.5f, 0.5f}};
  sanitize_onion_settings(onion);
  EXPECT_EQ(onion.frames_before, 30u);  // counts stay as stored
  EXPECT_FLOAT_EQ(onion.opacity, 0.05f);
  EXPECT_EQ(onion.tint_before, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
  // NaN takes the default 0.45, not the lower limit that 0.0 was raised to above.
  onion.opacity = std::nanf("");
  sanitize_onion_settings(onion);
  EXPECT_FLOAT_EQ(onion.opacity, 0.45f);

  // A reversed pair collapses onto its smaller end instead of being swapped.
  EXPECT_EQ(ordered_loop_range(std::pair{8u, 3u}), (std::pair{3u, 3u}));
  EXPECT_EQ(ordered_loop_range(std::pair{2u, 5u}), (std::pair{2u, 5u}));
  EXPECT_FALSE(ordered_loop_range(std::nullopt));

  Timeline t;
  EXPECT_EQ(next_cel_id_after(t), 1u);
  t.cels[9] = {};
  // Exposures count as well as cels: id 12 has no cel entry, yet the next id must pass it. At the
  // largest 64-bit id there is no next one, so the result is empty rather than wrapped to 0.
  t.exposures[1][0] = 12;
  EXPECT_EQ(next_cel_id_after(t), 13u);
  t.cels[std::numeric_limits<std::uint64_t>::max()] = {};
  EXPECT_FALSE(next_cel_id_after(t));
}

TEST(TimelineRules, MarkerCommandsKeepTheListsRules) {
  Timeline t;
  t.onion.opacity = 0.6f;
  for (std::int64_t offset : {-12, 12}) EXPECT_TRUE(add_offset_marker(t, offset));
  for (std::int64_t offset : {13, -13, 0, 12}) EXPECT_FALSE(add_offset_marker(t, offset)) << offset;
  EXPECT_EQ(t.onion_markers[0].opacity, 0.6f);
  EXPECT_TRUE(toggle_previous_key_marker(t));
  EXPECT_FALSE(toggle_previous_key_marker(t));
  EXPECT_EQ(t.onion_markers.size(), 2u);
  // Two offsets and six pins fill the list. From here false can mean either refused or removed, so
  // the size of 7 below is what shows that the pin on frame 2 went.
  for (std::uint32_t f = 0; f < 6; ++f) EXPECT_TRUE(toggle_pinned_marker(t, f));
  EXPECT_TRUE(onion_markers_full(t));
  EXPECT_FALSE(toggle_pinned_marker(t, 40)) << "full";
  EXPECT_FALSE(add_offset_marker(t, 3)) << "full";
  EXPECT_FALSE(toggle_pinned_marker(t, 2)) << "an existing pin goes";
  EXPECT_EQ(t.onion_markers.size(), 7u);
  set_onion_marker_opacity(t, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(t.onion_markers[0].opacity, 0.6f);
  set_onion_marker_opacity(t, 0, 3);
  EXPECT_EQ(t.onion_markers[0].opacity, 1.0f);
  remove_onion_marker(t, 0);
  // An index past the end changes nothing.
  remove_onion_marker(t, 99);
  EXPECT_EQ(t.onion_markers.front().value, 12);
  set_onion_frames(t.onion, 30, 4);
  EXPECT_EQ(t.onion.frames_before, 12u);
  EXPECT_EQ(t.onion.frames_after, 4u);
  set_onion_opacity(t.onion, 0);
  EXPECT_EQ(t.onion.opacity, 0.05f);
}

}  // namespace
}  // namespace quoril
