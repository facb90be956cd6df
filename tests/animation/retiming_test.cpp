// Retiming a layer's drawings over a range: the new sequences, the keys written for them,
// the keys after the range moving with its end, and the frame cap checked beforehand.
#include "animation/retiming.h"

#include <gtest/gtest.h>

#include "animation/timeline_ops.h"
#include "support/exposure_keys.h"

namespace quoril {
namespace {

using Keys = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
// Cel ids, kept small and fixed so that the expected sequences and keys can be written out by
// hand.
constexpr std::uint64_t A = 1, B = 2, C = 3;

// Puts the given keys on layer 7, the one the tests retime, and stores a one-tile cel for them.
// try_emplace leaves a stored cel alone, so one cel can be keyed at several frames, as A and B are
// in the keep-every case.
Timeline with_keys(std::uint32_t frames, const Keys& keys) {
  Timeline t;
  t.frame_count = frames;
  for (const auto& [frame, cel] : keys) {
    t.exposures[7][frame] = cel;
    t.cels.try_emplace(cel, TileGrid(1));
  }
  return t;
}

CelSequence seq(std::initializer_list<std::uint64_t> cels) {
  CelSequence out;
  for (std::uint64_t c : cels) out.emplace_back(c);
  return out;
}

TEST(Retiming, SequencesAndKeysByOperation) {
  struct Case {
    const char* what;
    std::uint32_t frames;
    Keys keys;
    // Both ends belong to the range: 0 to 5 covers six frames.
    std::uint32_t start, end;
    TimingKind kind;
    // Its meaning follows the kind: frames per drawing for HoldFor, a factor for MultiplyHolds, a
    // step for KeepEvery, and extra copies for Repeat, where 2 turns two frames into six. The
    // Reverse cases pass 0.
    std::uint32_t amount;
    CelSequence want_new;
    Keys want_keys;
    std::int64_t delta;
    std::uint32_t frames_after;
  };
  // On 2s: frames 0 to 5 show A four times and B twice; two frames per drawing make 4, so the
  // delta is 4 - 6 = -2 and C moves from 6 to 4. The timeline stays at 8 frames, since shortening
  // a range takes none away, while doubling makes 12 of the 6 frames and lengthens it to 14.
  // Keeping the first and third drawings of A B A B leaves A A, which needs one key.
  const Case cases[] = {
      {"on 2s", 8, {{0, A}, {4, B}, {6, C}}, 0, 5, TimingKind::HoldFor, 2, seq({A, A, B, B}), {{0, A}, {2, B}, {4, C}}, -2, 8},
      {"double", 8, {{0, A}, {4, B}, {6, C}}, 0, 5, TimingKind::MultiplyHolds, 2, seq({A, A, A, A, A, A, A, A, B, B, B, B}),
       {{0, A}, {8, B}, {12, C}}, 6, 14},
      {"keep every 2nd", 4, {{0, A}, {1, B}, {2, A}, {3, B}}, 0, 3, TimingKind::KeepEvery, 2, seq({A, A}), {{0, A}}, -2, 4},
      {"reverse", 3, {{0, A}, {2, B}}, 0, 2, TimingKind::Reverse, 0, seq({B, A, A}), {{0, B}, {1, A}}, 0, 3},
      {"repeat twice", 2, {{0, A}, {1, B}}, 0, 1, TimingKind::Repeat, 2, seq({A, B, A, B, A, B}),
       {{0, A}, {1, B}, {2, A}, {3, B}, {4, A}, {5, B}}, 4, 6},
      // The range starts where the layer first shows a drawing; a hold running into it from
      // before continues without a key.
      {"starts at a drawing", 8, {{2, A}, {4, B}}, 0, 5, TimingKind::HoldFor, 1, seq({A, B}), {{2, A}, {3, B}}, -2, 8},
      {"hold runs in", 8, {{0, A}, {4, B}}, 2, 5, TimingKind::Reverse, 0, seq({B, B, A, A}), {{0, A}, {2, B}, {4, A}}, 0, 8},
  };
  for (const Case& c : cases) {
    Timeline t = with_keys(c.frames, c.keys);
    // The plan is taken before apply_retime changes the keys it is worked out from.
    const auto plan = plan_retime(t, 7, c.start, c.end, c.kind, c.amount);
    ASSERT_TRUE(plan) << c.what;
    EXPECT_EQ(plan->new_sequence, c.want_new) << c.what;
    EXPECT_EQ(apply_retime(t, 7, c.start, c.end, c.kind, c.amount), c.delta) << c.what;
    EXPECT_EQ(test::exposure_keys(t, 7), c.want_keys) << c.what;
    EXPECT_EQ(t.frame_count, c.frames_after) << c.what;
    // A cel has to go with its last key: keeping every 2nd drawing takes both keys of B away, so B
    // may not stay in cels.
    const ExposureMap& keys = t.exposures[7];
    for (const auto& [id, pixels] : t.cels)
      EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const auto& key) { return key.second == id; }))
          << c.what << ": cel " << id << " kept without a key";
  }
}

TEST(Retiming, NothingToRetimeAndTheFrameCap) {
  Timeline t = with_keys(8, {{0, A}, {2, B}, {4, C}});
  const Timeline before = t;
  EXPECT_FALSE(plan_retime(t, 7, 0, 5, TimingKind::HoldFor, 2)) << "already on 2s";
  EXPECT_FALSE(plan_retime(t, 7, 0, 5, TimingKind::MultiplyHolds, 1));
  EXPECT_FALSE(plan_retime(t, 7, 0, 5, TimingKind::Repeat, 0));
  EXPECT_FALSE(plan_retime(t, 8, 0, 5, TimingKind::Reverse, 0)) << "a layer without drawings";
  EXPECT_FALSE(plan_retime(t, 7, 5, 2, TimingKind::Reverse, 0));
  EXPECT_FALSE(plan_retime(t, 7, 0, 8, TimingKind::Reverse, 0)) << "past the end";
  EXPECT_FALSE(apply_retime(t, 7, 0, 5, TimingKind::HoldFor, 2));
  EXPECT_EQ(t.exposures, before.exposures);

  Timeline full = with_keys(9'990, {{0, A}, {4, B}});
  EXPECT_TRUE(predict_retimed_frame_count(full, 7, 0, 5, TimingKind::MultiplyHolds, 2));
  EXPECT_TRUE(apply_retime(full, 7, 0, 5, TimingKind::MultiplyHolds, 2));
  EXPECT_EQ(full.frame_count, 9'996u);
  // The doubling moved B's key to 8, so frames 0 to 5 now show A alone. Tripling would make 18 of
  // those 6 frames and reach 9,996 + 12 = 10,008, past the cap.
  EXPECT_FALSE(predict_retimed_frame_count(full, 7, 0, 5, TimingKind::MultiplyHolds, 3));
  EXPECT_FALSE(apply_retime(full, 7, 0, 5, TimingKind::MultiplyHolds, 3));
  EXPECT_EQ(full.frame_count, 9'996u);
  // Replacing 6 frames by 4,294,967,295 would wrap to 9,989 in 32 bits and pass for a legal count.
  EXPECT_TRUE(predict_retimed_frame_count(full, 7, 0, 5, TimingKind::HoldFor, 0xFFFFFFFFu) == false);
}

TEST(Retiming, MenuListsInBothForms) {
  auto labels = [](TimingListForm form) {
    std::vector<std::string> out;
    for (const auto& op : timing_operations(form)) out.push_back(op.kind == TimingKind::Separator ? "-" : op.label);
    return out;
  };
  EXPECT_EQ(labels(TimingListForm::Full),
            (std::vector<std::string>{"On 2s", "On 3s", "On 4s", "-", "Double Every Hold", "Triple Every Hold",
                                      "Keep Every 2nd Drawing", "Keep Every 3rd Drawing", "-", "Reverse",
                                      "Repeat Once", "Repeat Twice", "Repeat Three Times"}));
  // The short form has no Keep Every or Reverse entries.
  EXPECT_EQ(labels(TimingListForm::Short),
            (std::vector<std::string>{"On 2s", "On 3s", "On 4s", "-", "Double Every Hold", "Triple Every Hold", "-",
                                      "Repeat Once", "Repeat Twice", "Repeat Three Times"}));
}

}  // namespace
}  // namespace quoril
