// The Appearance panel's objects grouped by graphic layer: one group per layer, in the order
// its first object comes, each group holding all of that layer's objects.
#include <gtest/gtest.h>

#include "ui/appearance/appearance_panel.h"

namespace quoril {
namespace {

TEST(AppearanceLayerGroups, EachLayerGetsOneGroupInTheOrderOfItsFirstObject) {
  const std::vector<AppearanceLayerRow> layers{{"A", 10, 1, true}, {"B", 20, 2, false}};
  const auto groups = group_objects_by_layer({{10, "one"}, {20, "two"}, {10, "three"}, {30, "stray"}}, layers);
  ASSERT_EQ(groups.size(), 3u);
  ASSERT_TRUE(groups[0].layer);
  EXPECT_EQ(groups[0].layer->name, "A");
  EXPECT_EQ(groups[0].objects, (std::vector<std::string>{"one", "three"}));
  ASSERT_TRUE(groups[1].layer);
  EXPECT_EQ(groups[1].layer->index, 2u);
  EXPECT_FALSE(groups[1].layer->editable) << "a locked layer keeps its header, with the note";
  EXPECT_FALSE(groups[2].layer) << "a layer the table does not hold has no header";
  EXPECT_EQ(groups[2].objects, (std::vector<std::string>{"stray"}));
  EXPECT_TRUE(group_objects_by_layer({}, layers).empty());
}

}  // namespace
}  // namespace quoril
