// The timeline's readouts: clock times, the frame and time readout, the audio status line
// and the frames the trimmed audio clip covers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/commands/localisation.h"
#include "ui/timeline/timeline_text.h"

namespace quoril {
namespace {

TEST(TimelineText, ClockTimesRoundToTenthsAndCarryIntoMinutes) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0:00.0"},    {65.3, "1:05.3"},   {2.0, "0:02.0"},     {59.96, "1:00.0"}, {1.0 / 24, "0:00.0"},
      {-3.0, "0:00.0"},   {599.99, "10:00.0"}, {std::nan(""), "0:00.0"},
      {std::numeric_limits<double>::infinity(), "0:00.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(clock_text(c.seconds), c.text) << c.seconds;
}

TEST(TimelineText, FrameReadoutCountsFromOneAndReadsRateZeroAsOne) {
  EXPECT_EQ(frame_time_text(96, 48, 24), "Frame 49 / 96   0:02.0 / 0:04.0");
  // An empty timeline reads one frame; a rate of 0 is one frame a second.
  EXPECT_EQ(frame_time_text(0, 0, 24), "Frame 1 / 1   0:00.0 / 0:00.0");
  EXPECT_EQ(frame_time_text(3, 2, 0), "Frame 3 / 3   0:02.0 / 0:03.0");
}

TEST(TimelineText, AudioStatusPrefersTheProblemThenWaitsForTheDecode) {
  AudioTrackView a;
  a.duration = 12.04f;
  a.embedded = true;
  EXPECT_EQ(audio_status_text(a), "12.0 s, embedded");
  a.embedded = false;
  EXPECT_EQ(audio_status_text(a), "12.0 s, referenced by path");
  a.decoding = true;  // still decoding even though a duration is known
  EXPECT_EQ(audio_status_text(a), "Decoding audio");
  a.decoding = false;
  a.duration = 0;
  EXPECT_EQ(audio_status_text(a), "Decoding audio");
  a.problem = "the file is missing";
  EXPECT_EQ(audio_status_text(a), "the file is missing");
  a.problem.reset();
  a.duration = 3.5f;
  set_ui_language("de");
  EXPECT_EQ(audio_status_text(a), "3.5 s, über den Pfad verknüpft");
  a.decoding = true;
  EXPECT_EQ(audio_status_text(a), "Audio wird dekodiert");
  set_ui_language("en-US");
}

TEST(TimelineText, AudioClipCoversItsTrimmedLengthFromItsStartFrame) {
  AudioTrackView a;
  a.duration = 2.0f;
  a.start_frame = 3;
  FrameSpan s = audio_clip_frames(a, 12);
  EXPECT_EQ(s.first, 3);
  EXPECT_EQ(s.end, 27);
  a.trim_start = 0.5f;
  a.trim_end = 0.5f;
  a.start_frame = -4;
  s = audio_clip_frames(a, 12);
  EXPECT_EQ(s.first, -4);
  EXPECT_EQ(s.end, 8);
  // Trims longer than the sound leave an empty clip; an unknown duration covers nothing.
  a.trim_start = 5.0f;
  s = audio_clip_frames(a, 12);
  EXPECT_EQ(s.end, s.first);
  a = AudioTrackView{};
  s = audio_clip_frames(a, 0);
  EXPECT_EQ(s.end, s.first);
}

}  // namespace
}  // namespace quoril
