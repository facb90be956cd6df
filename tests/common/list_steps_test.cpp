#include <gtest/gtest.h>

#include "common/list_steps.h"

namespace quoril {
namespace {

TEST(ListSteps, ListedPresentEntriesKeepListedPresentKindedEntriesInOrder) {
  const std::array<std::uint8_t, 16> content{1, 2, 3};
  const std::vector<PresenceEntry> entries = {
      {5, content, 2, 1, {7, 8}},  // kept
      {6, content, 2, 1, {}},      // key not listed
      {5, content, 0, 1, {}},      // no kind
      {5, content, 3, 0, {}},      // not present
      {5, content, 3, 2, {}},      // a presence byte other than 1
      {9, {}, 4, 1, {1, 0}},       // kept
  };
  EXPECT_EQ(listed_present_entries(entries, {5, 9}),
            (std::vector<ListedEntry>{{5, content, 2, {7, 8}}, {9, {}, 4, {1, 0}}}));
  EXPECT_TRUE(listed_present_entries(entries, {}).empty());
}

TEST(ListSteps, FlaggedEntryValuesTakeOnlyFlagOne) {
  const std::vector<FlaggedEntry> entries = {{1, 10, 3}, {0, 11, 4}, {2, 12, 5}, {1, 13, 6}};
  EXPECT_EQ(flagged_entry_values(entries), (std::vector<std::pair<std::uint64_t, std::uint8_t>>{{10, 3}, {13, 6}}));
}

TEST(ListSteps, MenuSearchLowerCasesOnlyTheLabel) {
  const std::vector<MenuSearchEntry> entries = {
      {"Zoom In", "magnify"}, {"Rulers", "Guides measure"}, {"Show Grid", "lines"}, {"GUIDES", ""}};
  const auto all = [&](std::string_view q) {
    std::vector<std::size_t> out;
    std::size_t cursor = 0;
    while (const auto i = next_matching_menu_entry(entries, q, cursor)) out.push_back(*i);
    EXPECT_EQ(cursor, entries.size());
    return out;
  };
  EXPECT_EQ(all("zoom"), std::vector<std::size_t>{0});
  EXPECT_EQ(all("guides"), std::vector<std::size_t>{3});      // the keyword "Guides" keeps its case
  EXPECT_EQ(all("Guides"), std::vector<std::size_t>{1});      // a label is lower-cased, the query is not
  EXPECT_EQ(all("in"), (std::vector<std::size_t>{0, 2}));  // by label, then by keyword, in list order
  EXPECT_EQ(all(""), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(all("nothing").empty());
}

}  // namespace
}  // namespace quoril
