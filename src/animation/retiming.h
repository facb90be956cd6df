// Retiming one layer's drawings over a frame range: every drawing on 2s, 3s or 4s, every
// hold stretched, every second or third drawing kept, the range reversed or repeated as a
// cycle. A retime plans the new frame-by-frame sequence of cels first (checked against the
// frame cap before anything changes), then rewrites the layer's exposure keys from it; the
// keys after the range move with its end. Other layers keep their keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "animation/timeline.h"

namespace quoril {

enum class TimingKind : std::int32_t {
  Separator = -1,
  HoldFor = 0,       // every drawing held `amount` frames
  MultiplyHolds = 1, // every hold `amount` times as long
  KeepEvery = 2,     // every `amount`-th frame kept
  Reverse = 3,
  Repeat = 4,        // `amount` more passes of the range
};

struct TimingOperation {
  std::string label;
  std::string description;
  TimingKind kind = TimingKind::HoldFor;
  std::uint32_t amount = 0;
};

enum class TimingListForm : std::uint8_t { Full, Short };
// The operations the timeline offers, in menu order, with separators.
std::vector<TimingOperation> timing_operations(TimingListForm form);

// One entry per frame from the range start: the cel shown there, or none.
using CelSequence = std::vector<std::optional<std::uint64_t>>;
struct RetimePlan {
  std::uint32_t start = 0;  // the first frame of the range at which the layer shows a cel
  std::uint32_t old_length = 0;
  CelSequence old_sequence, new_sequence;
};

// Whether the retime keeps the timeline within the frame cap (true also when there is
// nothing to retime: the plan then refuses).
bool predict_retimed_frame_count(const Timeline& t, std::uint64_t layer_id, std::uint32_t start,
                                 std::uint32_t end, TimingKind kind, std::uint32_t amount);
// None when there is nothing to change (no drawing in the range, the result equals what is
// there) or the cap would be passed.
std::optional<RetimePlan> plan_retime(const Timeline& t, std::uint64_t layer_id, std::uint32_t start,
                                      std::uint32_t end, TimingKind kind, std::uint32_t amount);
// Plans and rewrites the layer's keys; the signed change of the range's length (the timeline
// grows by a positive one), or none and no change without a plan.
std::optional<std::int64_t> apply_retime(Timeline& t, std::uint64_t layer_id, std::uint32_t start,
                                         std::uint32_t end, TimingKind kind, std::uint32_t amount);

}  // namespace quoril
