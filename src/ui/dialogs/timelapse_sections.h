// The recording and watermark sections of the timelapse settings, drawn inside the prompt that
// offers to record a timelapse (so the video size and the watermark can be set first). Every
// change is an action; the sections hold nothing between frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/app_settings.h"
#include "ui/color_panels/tint_timelapse_rows.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/watermark_window.h"

namespace quoril {

class UiContext;

// What the recording section shows: the recorder's settings, the canvas it records and, when
// the document's timelapse is continued, the video size it was saved at.
struct TimelapseOptionsView {
  TimelapseResolution resolution = TimelapseResolution::P1080;
  std::uint8_t quality = 25;    // the encoder's quantiser, 12 (sharpest) to 32
  std::uint8_t capture = 0;     // 0 every edit, 1 timed, 2 every edit + timed
  float interval_s = 1.0f;      // between timed captures, 0.2..10
  std::uint64_t recorded_bytes = 0;
  std::uint32_t canvas_width = 0, canvas_height = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> continuing;  // the saved video size
};

// "{} × {} video", "{} × {} video, scaled from {} × {}" or "... (continuing the saved timelapse)".
std::string timelapse_video_size_text(const TimelapseOptionsView& view);
// "Encoded as H.264, picked automatically." up to 4096 on the longer side, else HEVC.
std::string timelapse_encoder_text(const TimelapseOptionsView& view);
// The quality choice (0 Draft, 1 Good, 2 High, 3 Max) nearest the quantiser clamped to 12..32;
// a tie goes to the larger quantiser.
std::uint8_t timelapse_quality_choice(std::uint8_t quality);
// "Quality" with the buttons "Draft", "Good", "High" and "Max", the one nearest `quality` shown
// selected; another one clicked asks for its quantiser (32, 25, 18 or 12).
void timelapse_quality_row(std::uint8_t quality, std::vector<AppAction>& actions);
// "Recorded so far"'s size: "{:.2} GB", "{:.0} MB", "{:.1} MB" or "{} KB" (at least 1).
std::string recorded_size_text(std::uint64_t bytes);

// The "Recording" section: resolution (locked while continuing), the video size and encoder
// lines, the quality row, the size recorded so far, and the capture mode with its interval.
void timelapse_recording_panel(UiContext& context, const TimelapseOptionsView& view, std::vector<AppAction>& actions);

struct WatermarkSectionInput {
  WatermarkSettings settings;
  bool enabled = false;
  std::uint32_t canvas_width = 0, canvas_height = 0;
  void* canvas_texture = nullptr;
  WatermarkPreviewImage image;
};

// The "Watermark" section: the "On" switch, the chosen image with "Change…", then the
// placement block (preview, hint, size / opacity / margin), inside a closed "Placement"
// header when `collapsed`.
void watermark_section(UiContext& context, const WatermarkSectionInput& in, bool collapsed,
                       std::vector<AppAction>& actions);

}  // namespace quoril
