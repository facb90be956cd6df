// One timelapse segment file opened for reading: its movie header parsed, the video track
// found and its declared numbers checked against the file before anything trusts them (a
// segment can come from someone else's document). Samples are then read one at a time in
// order. The reader belongs to the thread that opened it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct SegmentSample {
  std::vector<std::uint8_t> bytes;  // length-prefixed NAL units
  std::int64_t start = 0;           // in the track's timescale
  std::int64_t duration = 0;
  std::int64_t composition_offset = 0;
  bool sync = false;
};

struct SegmentReaderState;

struct TimelapseSegmentReader {
  TimelapseSegmentReader();
  TimelapseSegmentReader(TimelapseSegmentReader&&) noexcept;
  TimelapseSegmentReader& operator=(TimelapseSegmentReader&&) noexcept;
  ~TimelapseSegmentReader();

  std::unique_ptr<SegmentReaderState> reader;
  std::vector<std::uint8_t> sps, pps;  // empty for HEVC
  std::uint32_t track_id = 0;
  std::uint32_t sample_count = 0;
  std::uint32_t timescale = 0;
  std::uint8_t codec = 0;  // 0 H.264, 1 HEVC (older recordings)
  std::uint32_t width = 0, height = 0;
  std::filesystem::path path;
};

std::expected<TimelapseSegmentReader, std::string> open_timelapse_segment(const std::filesystem::path& path);
// The next sample of the video track (samples are read in order, from the first); none after
// the last. Failure: "could not read a segment frame: {}".
std::expected<std::optional<SegmentSample>, std::string> read_next_segment_sample(TimelapseSegmentReader& segment);

// The width in bytes (4, 2, 3 or 1, tried in that order) of the length prefixes that walk the
// sample exactly to its end with no zero length; none when no width fits.
std::optional<int> avcc_prefix_width(const std::vector<std::uint8_t>& sample);
// The sample as an Annex B stream; with `parameter_sets`, SPS and PPS first.
std::expected<std::vector<std::uint8_t>, std::string> avcc_to_annex_b(const TimelapseSegmentReader& segment,
                                                                      const std::vector<std::uint8_t>& sample,
                                                                      bool parameter_sets);

}  // namespace quoril
