/*
 * Tests painting a selection through quick mask: switching the mode on and off, turning stroke
 * alpha into changes of the selection plane, and turning away strokes that miss the canvas or come
 * without pixels. The session, the mode state and the undo history go through the calls together,
 * and each test compares all three afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "edit/quick_mask.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

std::vector<std::uint8_t> stroke(std::uint64_t pixels, std::uint8_t alpha) {
  std::vector<std::uint8_t> rgba(pixels * 4, 0);
  for (std::uint64_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = alpha;
  return rgba;
}

SelectionSession session() {
  SelectionSession s;
  s.mask = create_selection_mask(8, 8);
  return s;
}

TEST(QuickMask, RoundTripWithAndWithoutPainting) {
  auto s = session();
  QuickMaskState q;
  UndoHistory h;
  // Switching on with nothing selected fills the plane with 255; switching off unpainted must give
  // back the empty selection, not a fully selected one.
  toggle_quick_mask(q, s);
  EXPECT_TRUE(q.on);
  for (auto b : s.mask.selection_plane) EXPECT_EQ(b, 255);
  toggle_quick_mask(q, s);
  EXPECT_FALSE(q.on);
  EXPECT_FALSE(s.mask.non_empty);
  EXPECT_TRUE(h.undo.empty());

  toggle_quick_mask(q, s);
  const auto rgba = stroke(4, 255);
  // The rectangle is inclusive, so 2..3 each way takes the 4 stroke pixels. Protect at full alpha
  // lowers them from 255 to 0.
  EXPECT_FALSE(apply_stroke_to_selection(q, s, h, {2, 2, 3, 3}, rgba, StrokeEffect::Protect, 1.0f));
  toggle_quick_mask(q, s);
  EXPECT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(s.mask.selection_plane[2 * 8 + 2], 0);
  EXPECT_EQ(s.mask.selection_plane[0], 255);
  EXPECT_EQ(s.mask.selection_box, (PixelRect{0, 0, 7, 7}));

  // Undo of the stroke brings the painted pixels back.
  auto inverse = apply_selection_mask_change(s.mask, std::get<SelectionMaskChangeEntry>(std::move(h.undo[0].kind)));
  ASSERT_TRUE(inverse);
  EXPECT_EQ(s.mask.selection_plane[2 * 8 + 2], 255);
}

TEST(QuickMask, StrokeStrengthAndEffect) {
  struct Case {
    std::uint8_t start;
    StrokeEffect effect;
    float strength;
    std::uint8_t expect;
    bool entry;
  };
  // With alpha 128, Protect takes 255 to 127 and Select takes 0 to 128. Strength 2.0 gives the
  // same as 1.0, while 0 and NaN change nothing and so record nothing.
  const Case cases[] = {
      {255, StrokeEffect::Protect, 1.0f, 127, true}, {0, StrokeEffect::Select, 1.0f, 128, true},
      {255, StrokeEffect::Protect, 2.0f, 127, true}, {255, StrokeEffect::Protect, 0.0f, 255, false},
      {255, StrokeEffect::Protect, NAN, 255, false},
  };
  for (const auto& c : cases) {
    auto s = session();
    replace_selection_mask(s.mask, std::vector<std::uint8_t>(64, c.start));
    QuickMaskState q{true, false, false};
    UndoHistory h;
    apply_stroke_to_selection(q, s, h, {0, 0, 0, 0}, stroke(1, 128), c.effect, c.strength);
    EXPECT_EQ(s.mask.selection_plane[0], c.expect) << c.strength;
    EXPECT_EQ(h.undo.size(), c.entry ? 1u : 0u);
    EXPECT_EQ(q.painted, c.entry);
  }
}

TEST(QuickMask, RectangleOffTheCanvasAndFailedReadBack) {
  auto s = session();
  QuickMaskState q{true, false, false};
  UndoHistory h;
  EXPECT_FALSE(quick_mask_stroke_rect(s.mask, {8, 0, 9, 3}));
  EXPECT_EQ(quick_mask_stroke_rect(s.mask, {6, 6, 20, 20}), (PixelRect{6, 6, 7, 7}));
  EXPECT_FALSE(apply_stroke_to_selection(q, s, h, {9, 0, 10, 1}, stroke(4, 255), StrokeEffect::Select, 1.0f));
  // A missing read-back returns a status, unlike the stroke beside the canvas above; neither may
  // touch the selection, the history or the painted flag.
  auto status = apply_stroke_to_selection(q, s, h, {0, 0, 1, 1}, std::nullopt, StrokeEffect::Select, 1.0f);
  ASSERT_TRUE(status);
  EXPECT_FALSE(s.mask.non_empty);
  EXPECT_TRUE(h.undo.empty());
  EXPECT_FALSE(q.painted);
}

}  // namespace
}  // namespace quoril
