/*
 * Turns a frame range into a list with one cel per frame, builds the retimed list from it and
 * writes that back as sparse exposure keys. The frame-cap check and the planner start from the
 * same trimmed range, and for each kind the length the check computes must equal the length the
 * planner builds. Applying plans first and touches the timeline only when a plan came back. It
 * then clears the keys from the start on, places the new ones, puts the later ones back shifted,
 * and last releases cels and grows the frame count.
 */
#include "animation/retiming.h"

#include <algorithm>
#include <limits>

#include "animation/timeline_ops.h"

namespace quoril {

namespace {

// The cel shown at every frame first..last, walking the layer's keys once.
CelSequence shown_over(const ExposureMap& keys, std::uint32_t first, std::uint32_t last) {
  // Needs first <= last. The first pass of the loop consumes every key up to `first`, so a hold
  // that began before the range is picked up: keys {0: 7, 4: 9} over 2..5 give 7, 7, 9, 9.
  CelSequence out;
  out.reserve(last - first + 1);
  std::optional<std::uint64_t> showing;
  auto next = keys.begin();
  for (std::uint32_t f = first;; ++f) {
    while (next != keys.end() && next->first <= f) showing = (next++)->second;
    out.push_back(showing);
    // Leaving here rather than in the loop header keeps f from wrapping round when last is the
    // largest 32-bit value.
    if (f == last) break;
  }
  return out;
}

// A range already trimmed: `old` is never empty and its first entry has a cel.
struct Range {
  std::uint32_t start = 0;
  CelSequence old;
};

// The range from its first frame showing a cel; none when it shows none.
std::optional<Range> shown_range(const Timeline& t, std::uint64_t layer_id, std::uint32_t start, std::uint32_t end) {
  const ExposureMap* keys = exposures_of_layer(t, layer_id);
  if (end < start || end >= t.frame_count || !keys) return std::nullopt;
  CelSequence seq = shown_over(*keys, start, end);
  const auto first = std::find_if(seq.begin(), seq.end(), [](const auto& c) { return c.has_value(); });
  if (first == seq.end()) return std::nullopt;
  // Empty frames can only lead, since a key holds until the next one. With a first key at 4, the
  // range 2..7 skips 2 frames and becomes start 4 with 4 entries.
  const auto skipped = static_cast<std::uint32_t>(first - seq.begin());
  seq.erase(seq.begin(), first);
  return Range{start + skipped, std::move(seq)};
}

// Counts runs of equal cels, not keys: 7, 7, 9, 9, 7 is 3 holds, and two neighbouring keys of the
// same cel are one.
std::uint64_t hold_count(const CelSequence& s) {
  std::uint64_t holds = 0;
  for (std::size_t i = 0; i < s.size(); ++i) holds += i == 0 || s[i] != s[i - 1] ? 1 : 0;
  return holds;
}

}  // namespace

std::vector<TimingOperation> timing_operations(TimingListForm form) {
  const TimingOperation separator{"", "", TimingKind::Separator, 0};
  std::vector<TimingOperation> out{
      {"On 2s", "Hold every drawing in the range for 2 frames", TimingKind::HoldFor, 2},
      {"On 3s", "Hold every drawing in the range for 3 frames", TimingKind::HoldFor, 3},
      {"On 4s", "Hold every drawing in the range for 4 frames", TimingKind::HoldFor, 4},
      separator,
      {"Double Every Hold", "Each drawing holds twice as long as it does now", TimingKind::MultiplyHolds, 2},
      {"Triple Every Hold", "Each drawing holds three times as long as it does now", TimingKind::MultiplyHolds, 3},
  };
  if (form == TimingListForm::Full) {
    out.push_back({"Keep Every 2nd Drawing", "Drop the drawings in between and close the gaps (the inverse of doubling)",
                   TimingKind::KeepEvery, 2});
    out.push_back({"Keep Every 3rd Drawing", "Drop two of every three drawings and close the gaps", TimingKind::KeepEvery, 3});
    out.push_back(separator);
    out.push_back({"Reverse", "Play the range backwards: the drawings swap order, holds keep their lengths",
                   TimingKind::Reverse, 0});
  } else {
    // The short form has no keep or reverse entries, but still needs one separator before the
    // repeats.
    out.push_back(separator);
  }
  out.push_back({"Repeat Once", "Add one more pass of the range after it, sharing the drawings (a cycle)", TimingKind::Repeat, 1});
  out.push_back({"Repeat Twice", "Add two more passes of the range after it, sharing the drawings", TimingKind::Repeat, 2});
  out.push_back({"Repeat Three Times", "Add three more passes of the range after it, sharing the drawings", TimingKind::Repeat, 3});
  return out;
}

bool predict_retimed_frame_count(const Timeline& t, std::uint64_t layer_id, std::uint32_t start,
                                 std::uint32_t end, TimingKind kind, std::uint32_t amount) {
  const auto range = shown_range(t, layer_id, start, end);
  if (!range) return true;
  // An amount of 0 counts as 1 here, while Repeat uses the raw amount, where 0 means the single
  // existing pass. The 64-bit type keeps the products of two 32-bit numbers from overflowing.
  const std::uint64_t n = range->old.size(), v = std::max<std::uint32_t>(amount, 1);
  std::uint64_t w = 0;
  switch (kind) {
    case TimingKind::MultiplyHolds: w = n * v; break;
    // Rounds up because the first frame is always kept: 5 frames with amount 2 keep entries 0, 2
    // and 4, so (5 + 1) / 2 = 3.
    case TimingKind::KeepEvery: w = (n + v - 1) / v; break;
    case TimingKind::Reverse: w = n; break;
    case TimingKind::Repeat: w = n * (std::uint64_t{amount} + 1); break;
    default: {
      const std::uint64_t holds = hold_count(range->old);
      if (holds > std::numeric_limits<std::uint64_t>::max() / v) return false;
      w = holds * v;
    }
  }
  // A shorter result counts as no growth, as a retime never lowers the frame count. Two holds over
  // 5 frames put on 4s give 8, so a timeline of 24 frames is checked as 27.
  const std::uint64_t growth = w > n ? w - n : 0;
  return std::uint64_t{t.frame_count} + growth <= kMaxTimelineFrames;
}

std::optional<RetimePlan> plan_retime(const Timeline& t, std::uint64_t layer_id, std::uint32_t start,
                                      std::uint32_t end, TimingKind kind, std::uint32_t amount) {
  // Checked before the list is built, so a huge amount is refused without allocating its frames.
  if (!predict_retimed_frame_count(t, layer_id, start, end, kind, amount)) return std::nullopt;
  auto range = shown_range(t, layer_id, start, end);
  if (!range) return std::nullopt;
  const CelSequence& old = range->old;
  const std::size_t v = std::max<std::uint32_t>(amount, 1);
  CelSequence next;
  switch (kind) {
    case TimingKind::MultiplyHolds:
      for (const auto& c : old) next.insert(next.end(), v, c);
      break;
    case TimingKind::KeepEvery:
      for (std::size_t i = 0; i < old.size(); i += v) next.push_back(old[i]);
      break;
    case TimingKind::Reverse: next.assign(old.rbegin(), old.rend()); break;
    case TimingKind::Repeat:
      for (std::uint64_t pass = 0; pass <= amount; ++pass) next.insert(next.end(), old.begin(), old.end());
      break;
    // Kinds without a case of their own are handled as HoldFor, here and in the prediction. Each
    // run of equal cels is written once, v frames long, whatever its old length.
    default:
      for (std::size_t i = 0; i < old.size(); ++i)
        if (i == 0 || old[i] != old[i - 1]) next.insert(next.end(), v, old[i]);
  }
  if (next == old) return std::nullopt;
  // Taken before the return moves the old list out of the range.
  const auto n = static_cast<std::uint32_t>(old.size());
  return RetimePlan{range->start, n, std::move(range->old), std::move(next)};
}

std::optional<std::int64_t> apply_retime(Timeline& t, std::uint64_t layer_id, std::uint32_t start,
                                         std::uint32_t end, TimingKind kind, std::uint32_t amount) {
  const auto plan = plan_retime(t, layer_id, start, end, kind, amount);
  if (!plan) return std::nullopt;
  const std::uint32_t s = plan->start, n = plan->old_length;
  const auto m = static_cast<std::uint32_t>(plan->new_sequence.size());
  const std::int64_t delta = std::int64_t{m} - std::int64_t{n};
  const auto before = s > 0 ? cel_shown_at_frame(t, layer_id, s - 1) : std::nullopt;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> later, removed;
  bool keyed_at_start = false;
  ExposureMap& keys = t.exposures[layer_id];
  // Takes out every key from the start on; keys before it are not touched. Those past the range
  // are set aside to be shifted, those inside it are remembered for the release below.
  for (auto it = keys.lower_bound(s); it != keys.end(); it = keys.erase(it)) {
    if (it->first >= std::uint64_t{s} + n) {
      later.emplace_back(it->first, it->second);
    } else {
      keyed_at_start = keyed_at_start || it->first == s;
      removed.emplace_back(it->first, it->second);
    }
  }
  const auto& seq = plan->new_sequence;
  // Every entry from the start on shows a cel: the range starts at a shown frame, and
  // each operation only rearranges what it showed. Keys pushed onto one frame at the frame
  // cap: the first one placed stays.
  if (seq[0] && (!before || keyed_at_start || seq[0] != before)) keys.try_emplace(s, *seq[0]);
  // Only a change of cel gets a key, so equal neighbours merge into one hold. With keys {0: 7, 4:
  // 9, 6: 3} and 2..5 doubled, frame 2 needs no key, as 7 already runs into it; 9 moves to frame 6
  // and 3 to frame 10.
  for (std::uint32_t i = 1; i < m; ++i)
    if (seq[i] != seq[i - 1] && seq[i]) keys.try_emplace(s + i, *seq[i]);
  for (const auto& [frame, cel] : later) {
    // Signed arithmetic, since delta is negative when the range shrinks: 6 frames from 2 cut to 3
    // bring a key at 8 to 5, right behind the new end.
    const std::int64_t moved = std::max(std::int64_t{frame} + delta, std::int64_t{s} + m);
    keys.try_emplace(static_cast<std::uint32_t>(std::min<std::int64_t>(moved, kMaxTimelineFrames - 1)), cel);
  }
  // The timeline holds no empty exposure map. `keys` may refer to an erased map after this, so it
  // must not be used below.
  if (keys.empty()) t.exposures.erase(layer_id);
  // Comes after all keys are placed, because the new sequence may expose a removed key's cel
  // again.
  for (const auto& [frame, cel] : removed) release_cel_if_unexposed(t, layer_id, cel);
  if (delta > 0)
    t.frame_count = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{t.frame_count} + delta,
                                                                      std::numeric_limits<std::uint32_t>::max()));
  return delta;
}

}  // namespace quoril
