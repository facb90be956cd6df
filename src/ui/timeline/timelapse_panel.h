// The Timelapse dock tab: while recording, the recording status with Pause, Save copy and
// Stop, and the link that throws the recording away; otherwise the saved recording, the
// Recording, Watermark and Export sections, and the buttons that export the video, record
// (or continue) and delete it. Every choice is an action; the panel holds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/timelapse_sections.h"

namespace quoril {

class UiContext;

// What the panel shows this frame.
struct TimelapsePanelView {
  bool recording = false;
  bool paused = false;
  std::uint32_t frames = 0;         // finished segments and the open one
  double active_seconds = 0;        // drawing time of the open segment
  TimelapseOptionsView options;     // the Recording section
  WatermarkSectionInput watermark;  // the Watermark section
  std::uint8_t timing = 0;          // 0 Real speed, 1 Faster, 2 Fit to time
  float speed = 4.0f;
  float target_length_s = 30.0f;
  float end_card_s = 0.0f;
  std::uint8_t aspect = 0;  // 0 Native, 1 9:16, 2 1:1, 3 16:9
};

// A multiplier with two decimals below 1, one below 10, none from 10 on.
std::string timelapse_speed_text(float speed);
// "{} frames", then "= {:.1} s of video at real speed" or
// "= {:.1} s at real speed, {:.1} s at your ×{} export".
std::string timelapse_length_text(std::uint32_t frames, float speed);
// "Saved timelapse: {} frames ({:.1} s at real speed)".
std::string saved_timelapse_text(std::uint32_t frames);
// The Export section's summary line.
std::string timelapse_export_summary(std::uint32_t frames, std::uint8_t timing, float speed, float target_length_s,
                                     float end_card_s, std::uint8_t aspect, bool watermark_on);

void timelapse_panel(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions);

}  // namespace quoril
