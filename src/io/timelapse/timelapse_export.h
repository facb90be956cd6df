// The timelapse export: the finished segments of a recording turned into one MP4 file on a
// thread of its own, the cheapest way the settings allow: a plain copy of a single segment,
// a join of several segments' H.264 samples without decoding, or a decode and re-encode when
// the video must change (speed, crop, watermark, end card) or the segments cannot be joined.
// The output goes through a staging file that replaces the destination only when complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/timelapse/timelapse_recorder.h"
#include "io/raster/export_pixels.h"
#include "settings/app_settings.h"

namespace quoril {

struct TimelapseExportJob {
  std::vector<std::filesystem::path> segment_paths;
  std::pair<std::uint32_t, std::uint32_t> first_size{0, 0};
  std::filesystem::path destination;
  std::optional<WatermarkSettings> watermark;
  TimelapseAspect aspect = TimelapseAspect::Native;
  bool retimed = false;
  float frame_step = 1.0f;  // output ticks per source frame
  std::uint32_t frame_rate = kTimelapseFps;
  float end_card_s = 0.0f;
};

// The speed the export applies: 1 at real speed; Faster's multiplier; Fit to time's
// (frames / 30) / target (1 for a target not above 0); each within 0.05 .. 200.
float timelapse_export_speed(const TimelapseSettings& settings, std::uint32_t frames);
// The job for the recorder's finished segments; the watermark only when it is switched on.
TimelapseExportJob build_timelapse_export_job(const TimelapseRecorder& recorder, std::filesystem::path destination,
                                              std::optional<WatermarkSettings> watermark);
// The centred crop of the even-rounded recording size for an aspect; none for Native.
std::optional<CropRect> timelapse_crop_rect(std::uint32_t width, std::uint32_t height, TimelapseAspect aspect);
// Re-encoding: picture i (from 0) ends at tick floor((i + 1) x step + 1e-9).
std::uint64_t timelapse_picture_end_tick(std::uint64_t index, double step);

// The export thread's body: the written file's size in bytes, or the failure text.
std::expected<std::uint64_t, std::string> run_timelapse_export(const TimelapseExportJob& job);

// One running export.
class TimelapseExportHandle {
 public:
  explicit TimelapseExportHandle(TimelapseExportJob job);
  ~TimelapseExportHandle();
  const std::filesystem::path& destination() const { return destination_; }
  bool finished() const { return done_->load(); }
  // Joins a finished thread: its result, or "The export thread crashed." when it threw.
  struct Outcome {
    bool crashed = false;
    std::expected<std::uint64_t, std::string> result = 0;
  };
  std::optional<Outcome> poll();

 private:
  std::filesystem::path destination_;
  std::shared_ptr<std::atomic<bool>> done_;
  std::shared_ptr<Outcome> outcome_;
  std::thread thread_;
};

}  // namespace quoril
