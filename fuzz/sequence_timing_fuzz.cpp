// Fuzz target for the sequence timing file (".timing.json") read by the image-sequence
// import. Limits named by the reader: kMaxSequenceTimingBytes (2 MiB), kMaxSequenceTicks
// (10,000 timeline frames), consecutive numbering, and a file name pattern that stays inside
// the folder. A refusal must say why; an accepted file gives one name per drawing, no name
// that leaves the folder, and holds that add up to its total.
#include <cstdlib>
#include <numeric>
#include <span>
#include <string>

#include "fuzz_driver.h"
#include "io/raster/sequence_timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto timing = quoril::read_sequence_timing(std::span<const uint8_t>(data, size));
  if (!timing) {
    if (timing.error().empty()) std::abort();
    return 0;
  }
  if (timing->holds.size() != timing->file_names.size()) std::abort();
  const std::uint64_t ticks = std::accumulate(timing->holds.begin(), timing->holds.end(), std::uint64_t{0});
  if (ticks != timing->total_ticks || ticks > quoril::kMaxSequenceTicks) std::abort();
  for (const std::string& name : timing->file_names)
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  const std::string text =
      "{ \"schema\": \"quoril.animation-timing\", \"version\": 1, \"frames_per_second\": 12, "
      "\"file_prefix\": \"walk_\", \"file_suffix\": \".png\", \"file_index_digits\": 4, "
      "\"frame_numbering\": \"one-based\", \"total_ticks\": 3, \"frames\": ["
      "{\"file_index\": 1, \"source_frame\": 5, \"hold_ticks\": 2}, "
      "{\"hold_ticks\": 1, \"file_index\": 2, \"source_frame\": 7}] }\n";
  return {std::vector<uint8_t>(text.begin(), text.end())};
}
