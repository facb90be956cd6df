// The document tab strip's rules: the unsaved dot on a tab's label, and where a tab dragged
// along the strip lands.
#include <gtest/gtest.h>

#include <vector>

#include "ui/document_tab_strip.h"

namespace quoril {
namespace {

TEST(DocumentTabStrip, TheLabelCarriesTheUnsavedDot) {
  EXPECT_EQ(document_tab_label({"sketch", 1, false}), "sketch");
  EXPECT_EQ(document_tab_label({"sketch", 1, true}), "sketch \xE2\x80\xA2");
}

TEST(DocumentTabStrip, ADraggedTabLandsPastTheMiddlesItCrossed) {
  // Three tabs 100 points wide from x = 0, 110 and 220.
  const std::vector<float> left = {0, 110, 220}, width = {100, 100, 100};
  struct Case {
    std::size_t from;
    float x;
    std::optional<std::size_t> to;
  };
  for (const Case& c : {Case{0, 40, std::nullopt}, Case{0, 170, 1}, Case{0, 400, 2}, Case{2, 5, 0},
                        Case{2, 150, 1}, Case{2, 161, std::nullopt}, Case{1, 165, std::nullopt}, Case{5, 10, std::nullopt}}) {
    EXPECT_EQ(document_tab_drop_index(left, width, c.from, c.x), c.to) << c.from << " at " << c.x;
  }
}

}  // namespace
}  // namespace quoril
