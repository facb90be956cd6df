// The undo history holds an adjustment by forward declaration; the records define it. Both
// headers in one file is the point of this test.
#include "edit/undo_entry.h"
#include "records/fill_adjustment_records.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TEST(AdjustmentKind, UndoEntryHoldsTheRecordsAdjustment) {
  AdjustmentParamsEntry entry;
  entry.previous = std::make_shared<const AdjustmentKind>(ExposureData{0.5f, 0.25f, 1.0f});
  entry.kind_tag = static_cast<std::uint16_t>(entry.previous->index());
  EXPECT_EQ(entry.kind_tag, 9);
  EXPECT_EQ(std::get<ExposureData>(*entry.previous).exposure, 0.5f);
  EXPECT_EQ(*entry.previous, AdjustmentKind(ExposureData{0.5f, 0.25f, 1.0f}));
  EXPECT_NE(*entry.previous, AdjustmentKind(std::in_place_index<9>));
}

}  // namespace
}  // namespace quoril
