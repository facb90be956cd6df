// The Timelapse panel's readouts: the recording's length line at the export speed, the saved
// line, the Export section's summary, and how the speed is written.
#include <gtest/gtest.h>

#include "common/timelapse_rules.h"
#include "ui/timeline/timelapse_panel.h"

namespace quoril {
namespace {

TEST(TimelapsePanel, LengthLineAtTheExportSpeed) {
  struct Case {
    std::uint32_t frames;
    std::uint8_t timing;
    float speed, target;
    const char* text;
  } cases[] = {
      {90, 0, 4, 30, "90 frames = 3.0 s of video at real speed"},
      {900, 1, 4, 30, "900 frames = 30.0 s at real speed, 7.5 s at your \u00d74.0 export"},
      {900, 2, 4, 60, "900 frames = 30.0 s at real speed, 60.0 s at your \u00d70.50 export"},
      {900, 1, 1.04f, 30, "900 frames = 30.0 s of video at real speed"},  // within 0.05 of 1
      {900, 2, 4, 0, "900 frames = 30.0 s of video at real speed"},      // no target: speed 1
      {1, 0, 4, 30, "1 frame = 0.0 s of video at real speed"},           // one frame, not "1 frames"
      {1, 1, 4, 30, "1 frame = 0.0 s at real speed, 0.0 s at your \u00d74.0 export"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timelapse_length_text(c.frames, timelapse_export_speed_for(c.timing, c.speed, c.target, c.frames)), c.text);
  EXPECT_EQ(timelapse_export_speed_for(1, 500, 30, 10), 200.0f);
  EXPECT_EQ(timelapse_speed_text(15), "15");
  EXPECT_EQ(saved_timelapse_text(240), "Saved timelapse: 240 frames (8.0 s at real speed)");
  EXPECT_EQ(saved_timelapse_text(1), "Saved timelapse: 1 frame (0.0 s at real speed)");
}

TEST(TimelapsePanel, ExportSummary) {
  struct Case {
    std::uint32_t frames;
    std::uint8_t timing;
    float speed, target, hold;
    std::uint8_t aspect;
    bool watermark;
    const char* text;
  } cases[] = {
      {300, 1, 2, 30, 0, 0, false, "300 frames, a 5.0 s video at \u00d72.0"},
      {300, 1, 0.5f, 30, 0, 0, false, "300 frames, a 20.0 s video at \u00d70.50"},
      {300, 1, 15, 30, 0, 0, false, "300 frames, a 0.7 s video at \u00d715"},
      {3000, 2, 4, 10, 0, 0, false, "3000 frames, a 10.0 s video at \u00d710"},
      {3000, 2, 4, 0, 0, 0, false, "3000 frames, a 100.0 s video at \u00d71.0"},
      {90, 0, 4, 30, 0, 0, false, "90 frames, 3.0 s at real speed \u00b7 fast export"},
      {90, 0, 4, 30, 2, 0, false, "90 frames, 5.0 s at real speed"},
      {90, 0, 4, 30, 0, 2, false, "90 frames, 3.0 s at real speed"},
      {90, 0, 4, 30, 0, 0, true, "90 frames, 3.0 s at real speed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timelapse_export_summary(c.frames, c.timing, c.speed, c.target, c.hold, c.aspect, c.watermark), c.text);
}

}  // namespace
}  // namespace quoril
