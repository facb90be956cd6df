// The sequence timing file (".timing.json") that a PNG-sequence export writes beside its
// PNGs: the frame rate, how long each drawing holds, and the exact PNG names. The reader
// takes only an unchanged file of this program, with consecutive numbering, within the
// timeline's limits, and with a file name pattern that cannot reach outside the folder.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::size_t kMaxSequenceTimingBytes = 2'097'152;
inline constexpr std::uint32_t kMaxSequenceTicks = 10'000;

struct SequenceTiming {
  std::vector<std::uint32_t> holds;  // timeline frames per drawing, in file order
  std::uint32_t frames_per_second = 12;
  std::uint32_t total_ticks = 0;
  std::vector<std::string> file_names;  // one per drawing, in file order
};

std::expected<SequenceTiming, std::string> read_sequence_timing(std::span<const std::uint8_t> bytes);

}  // namespace quoril
